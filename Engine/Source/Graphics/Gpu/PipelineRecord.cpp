/*
 * Hashes shaders and devices into identities, describes the state a pipeline is built with, and
 * stores both as records that are checked on loading. Module contents pass through VkSpirvHash
 * into VkPsoKeyHash. A state carries such a 128-bit identity, a record carries the state, and the
 * record's check value is built over that of the state. Writing and reading must keep the same
 * field order, and the hashes must stay stable between runs, or stored records are refused. The
 * list functions merge equal records and drop those whose shader identity has changed; they take
 * no lock on the lists they are given.
 */
#include "Graphics/Gpu/PipelineProfile.h"

#include "File/File.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Misc/Text.h"

#include <volk.h>

#include <cstring>

namespace TG {

// ---------------------------------------------------------------------------------------------
// Hash

void VkPsoHash::byte(Byte b)
{
   // Both halves take every byte but mix it differently, and unsigned overflow simply wraps. A
   // change to either line alters the check values, so records stored earlier would be refused on
   // loading.
   lo = (lo ^ b) * 0x100000001B3ull;
   hi = (hi ^ (ULong(b) + 0x9E3779B97F4A7C15ull + (hi << 6) + (hi >> 2))) * 0xC2B2AE3D27D4EB4Full;
}

void VkPsoHashBytes(VkPsoHash &h, CPtr data, Int n)
{
   const Byte *const p = static_cast<const Byte *>(data);
   for(Int i = 0; i < n; i++) h.byte(p[i]);
}

// Low byte first on any machine: 0x01020304 enters as 04, 03, 02, 01.
void VkPsoHashInt(VkPsoHash &h, UInt v)   { for(Int i = 0; i < 4; i++) h.byte(Byte(v >> (8 * i))); }
void VkPsoHashU64(VkPsoHash &h, ULong v)  { for(Int i = 0; i < 8; i++) h.byte(Byte(v >> (8 * i))); }

VkPsoHash128 VkPsoHashFinish(const VkPsoHash &h)
{
   VkPsoHash128 r;
   r.hi = h.hi ^ (h.lo * 0x20001ull);
   // An all-zero result is turned into 1 in the low half, since VkPsoState::valid refuses a zero
   // identity.
   r.lo = (!h.lo && !r.hi) ? 1 : h.lo;
   return r;
}

ULong VkPsoHashFold(const VkPsoHash128 &h, ULong factor) { return h.lo ^ (h.hi * factor); }

namespace {

constexpr UInt SpirvMagic = 0x07230203, OpDecorate = 71, OpMemberDecorate = 72, DecorationRelaxedPrecision = 0, DecorationBinding = 33;

UInt Word(const Byte *p, Int i) { UInt w; std::memcpy(&w, p + 4 * i, 4); return w; }

File &PutU64(File &f, ULong v)
{
   Byte b[8];
   for(Int i = 0; i < 8; i++) b[i] = Byte(v >> (8 * i));
   f.put(b, 8);
   return f;
}

void HashName(VkPsoHash &h, const Str8 &name)
{
   // The length goes first so that neighbouring names cannot run together: "ab" then "c" differs
   // from "a" then "bc".
   VkPsoHashInt(h, UInt(name.length()));
   VkPsoHashBytes(h, name.data(), name.length());
}

} // namespace

// Walks the module one instruction at a time, so that relaxed-precision decorations and binding
// numbers do not affect the result. Data without a full header, the magic number or a whole number
// of words is hashed byte by byte with its length.
VkPsoHash128 VkSpirvHash(CPtr spirv, Int bytes)
{
   VkPsoHash h;
   VkPsoHashInt(h, 5);
   const Byte *const p = static_cast<const Byte *>(spirv);
   if(bytes < 20 || bytes % 4 || Word(p, 0) != SpirvMagic)
   {
      VkPsoHashInt(h, UInt(bytes));
      VkPsoHashBytes(h, p, bytes);
      return VkPsoHashFinish(h);
   }
   const Int words = bytes / 4;
   for(Int i = 0; i < 5; i++) VkPsoHashInt(h, Word(p, i));
   for(Int at = 5; at < words;)
   {
      // The high half holds the length in words, the low half the opcode: 0x00040047 is a
      // four-word OpDecorate, opcode 71.
      const UInt first = Word(p, at), count = first >> 16, opcode = first & 0xFFFF;
      // A zero length would loop for ever and a too large one would read past the end, so a marker
      // is hashed and the walk stops.
      if(!count || count > UInt(words - at)) { VkPsoHashInt(h, 0xBAD50001u); break; }
      // A relaxed-precision decoration is skipped whole, so modules that differ only in it get the
      // same hash.
      const Bool precision = (opcode == OpDecorate && count == 3 && Word(p, at + 2) == DecorationRelaxedPrecision)
                          || (opcode == OpMemberDecorate && count == 4 && Word(p, at + 3) == DecorationRelaxedPrecision);
      if(!precision)
      {
         // The engine renumbers bindings when it patches a stage: they are not part of its identity.
         const Bool binding = opcode == OpDecorate && count == 4 && Word(p, at + 2) == DecorationBinding;
         // Word 3 is the binding number and goes in as 0, so Binding 3 and Binding 9 on the same
         // target hash alike.
         for(UInt w = 0; w < count; w++) VkPsoHashInt(h, binding && w == 3 ? 0 : Word(p, at + Int(w)));
      }
      at += Int(count);
   }
   return VkPsoHashFinish(h);
}

// Counts and presence bytes go before the parts that vary in length, so a missing stage or link
// cannot pass for a neighbouring field. The stages run from the last to the first; changing that
// order changes the identities.
VkPsoHash128 VkPsoKeyHash(const Shader &shader, const ShaderFile &file)
{
   VkPsoHash h;
   VkPsoHashInt(h, 5);
   VkPsoHashInt(h, file.specConstants);
   HashName(h, shader.name);
   for(Int stage = ShaderGraphicsStages - 1; stage >= 0; stage--)
   {
      VkPsoHashInt(h, UInt(stage));
      const Shader::Stage &s = shader.stage[stage];
      // A negative code index becomes a huge unsigned value here and so counts as an absent stage.
      const Bool present = UInt(s.code) < UInt(file.data[stage].elms());
      h.byte(present ? 1 : 0);
      if(present)
      {
         const Mems<Byte> &code = file.data[stage][s.code].code;
         const VkPsoHash128 module = VkSpirvHash(code.data(), code.elms());
         VkPsoHashU64(h, module.lo);
         VkPsoHashU64(h, module.hi);
      }
      const Int links = s.bufferLinks ? s.bufferLinks->elms() : 0;
      VkPsoHashInt(h, UInt(links));
      for(Int i = 0; i < links; i++)
      {
         const BufferLink &link = (*s.bufferLinks)[i];
         VkPsoHashInt(h, UInt(link.slot));
         Str8 name;
         if(LinkedBufferName(link.buffer, name)) HashName(h, name);
         else VkPsoHashInt(h, 0);
      }
   }
   VkPsoHashInt(h, UInt(shader.spec.elms() * 2)); // an id and a value per constant
   for(Int i = 0; i < shader.spec.elms(); i++)
   {
      VkPsoHashInt(h, shader.spec[i].id);
      VkPsoHashInt(h, UInt(shader.spec[i].value));
   }
   return VkPsoHashFinish(h);
}

// ---------------------------------------------------------------------------------------------
// Device identity

ULong VkPsoDeviceIdentity::hash()const
{
   VkPsoHash h;
   VkPsoHashU64(h, 0x314D5241574F5350ull); // "PSOWARM1"
   for(UInt v : {1u, 5u, 0x01020304u, vendorID, deviceID, driverVersion, apiVersion}) VkPsoHashInt(h, v);
   VkPsoHashBytes(h, pipelineCacheUUID, 16);
   return VkPsoHashFold(VkPsoHashFinish(h), VkPsoFoldWarm);
}

VkPsoDeviceIdentity VkPsoDeviceIdentity::Current()
{
   VkPsoDeviceIdentity identity;
   if(!VkPhysicalDeviceHandle || !VkDeviceQueries.properties) return identity;
   VkPhysicalDeviceProperties2 properties{};
   properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
   VkDeviceQueries.properties(VkPhysicalDeviceHandle, &properties);
   identity.vendorID = properties.properties.vendorID;
   identity.deviceID = properties.properties.deviceID;
   identity.driverVersion = properties.properties.driverVersion;
   identity.apiVersion = properties.properties.apiVersion;
   std::memcpy(identity.pipelineCacheUUID, properties.properties.pipelineCacheUUID, 16);
   return identity;
}

// ---------------------------------------------------------------------------------------------
// State

namespace {

// The image type whose Vulkan format this is: searched from the last type down, the first decides.
const ImageTypeInfo *TypeOfFormat(UInt format)
{
   if(!format) return nullptr;
   for(Int t = IMAGE_TYPES - 1; t > 0; t--)
      if(ImageTypeInfos[t].format == format) return &ImageTypeInfos[t];
   return nullptr;
}

Bool ValidSampleCount(Byte s) { return s == 1 || s == 2 || s == 4 || s == 8 || s == 16 || s == 32 || s == 64; }

Bool ValidVertexInput(const VkPsoState &s)
{
   // Without vertex input the related fields must be zero, so that such states have only one form
   // to compare and hash.
   if(!s.hasVertexInput) return !s.attributeCount && !s.binding && !s.stride && !s.inputRate;
   if(s.inputRate > 1) return false;
   UInt locations = 0;
   for(Int i = 0; i < s.attributeCount; i++)
   {
      const VkPsoAttribute &a = s.attributes[i];
      // All attributes share the state's one binding. The location must stay below 32 to fit the
      // bit mask. With a stride of 32, offset 28 passes and 32 fails, while stride 0 skips the
      // offset test.
      if(a.binding != s.binding || !a.format || a.location >= 32 || (s.stride && a.offset >= s.stride)) return false;
      if(locations & (1u << a.location)) return false;
      locations |= 1u << a.location;
   }
   return true;
}

} // namespace

Bool VkPsoColorFormatUsable(UInt format)
{
   const ImageTypeInfo *const type = TypeOfFormat(format);
   return type && !type->d && !type->compressed;
}

Bool VkPsoDepthFormatUsable(UInt format)
{
   if(!format) return true;
   const ImageTypeInfo *const type = TypeOfFormat(format);
   return type && type->d;
}

Bool VkPsoReplacePlaceholders(VkPsoState &s, UInt format)
{
   Bool found = false;
   for(Int i = 0; i < s.colorCount && i < 4; i++)
      if(s.colorFormats[i] == VkPsoSwapchainFormat) { s.colorFormats[i] = format; found = true; }
   return found;
}

Bool VkPsoState::valid(const VkPsoState &s, Bool allowPlaceholder)
{
   // The count is tested before ValidVertexInput runs, which would otherwise walk past the sixteen
   // attributes.
   if(s.identity.zero() || s.attributeCount > 16 || !ValidVertexInput(s)) return false;
   if(s.colorCount > 4 || !ValidSampleCount(s.samples) || s.flags >= 256 || s.topology > 10) return false;
   for(Int i = 0; i < 4; i++)
   {
      const UInt f = s.colorFormats[i];
      // Slots past colorCount must be zero, because equal compares and checkValue hashes all four.
      if(i >= s.colorCount) { if(f) return false; continue; }
      if(f == VkPsoSwapchainFormat) { if(!allowPlaceholder) return false; continue; }
      if(!VkPsoColorFormatUsable(f)) return false;
   }
   return VkPsoDepthFormatUsable(s.depthFormat);
}

Bool VkPsoState::equal(const VkPsoState &a, const VkPsoState &b)
{
   if(!(a.identity == b.identity) || a.hasVertexInput != b.hasVertexInput || a.attributeCount != b.attributeCount || a.binding != b.binding ||
      a.stride != b.stride || a.inputRate != b.inputRate)
      return false;
   for(Int i = 0; i < a.attributeCount && i < 16; i++)
   {
      const VkPsoAttribute &x = a.attributes[i], &y = b.attributes[i];
      if(x.location != y.location || x.binding != y.binding || x.format != y.format || x.offset != y.offset) return false;
   }
   return a.blend == b.blend && a.depthCompare == b.depthCompare && a.depthBias == b.depthBias && a.reserved == b.reserved &&
          a.topology == b.topology && a.samples == b.samples && a.colorCount == b.colorCount && a.flags == b.flags &&
          !std::memcmp(a.colorFormats, b.colorFormats, sizeof(a.colorFormats)) && a.depthFormat == b.depthFormat;
}

// Covers the same fields that saveState writes; a field added to the state has to go into both,
// into loadState and into equal.
ULong VkPsoState::checkValue(const VkPsoState &s)
{
   VkPsoHash h;
   VkPsoHashU64(h, s.identity.lo);
   VkPsoHashU64(h, s.identity.hi);
   h.byte(s.hasVertexInput);
   h.byte(s.attributeCount);
   VkPsoHashInt(h, s.binding);
   VkPsoHashInt(h, s.stride);
   VkPsoHashInt(h, s.inputRate);
   for(Int i = 0; i < s.attributeCount && i < 16; i++)
      for(UInt v : {s.attributes[i].location, s.attributes[i].binding, s.attributes[i].format, s.attributes[i].offset}) VkPsoHashInt(h, v);
   for(Byte b : {s.blend, s.depthCompare, s.depthBias, s.reserved, s.topology, s.samples, s.colorCount}) h.byte(b);
   VkPsoHashInt(h, s.flags);
   for(Int i = 3; i >= 0; i--) VkPsoHashInt(h, s.colorFormats[i]);
   VkPsoHashInt(h, s.depthFormat);
   return VkPsoHashFold(VkPsoHashFinish(h), VkPsoFoldState);
}

// ---------------------------------------------------------------------------------------------
// Record

void VkPsoRecord::init() { *this = VkPsoRecord(); }

// Does not validate the state itself; VkPsoRecord::save does so first. The check value goes last,
// after the fields it covers.
Bool VkPsoRecord::saveState(File &f, const VkPsoState &s)
{
   const Int n = s.attributeCount > 16 ? 16 : s.attributeCount;
   PutU64(f, s.identity.lo);
   PutU64(f, s.identity.hi).putByte(s.hasVertexInput).putByte(Byte(n));
   f.putUInt(s.binding).putUInt(s.stride).putUInt(s.inputRate);
   for(Int i = 0; i < n; i++) f.putUInt(s.attributes[i].location).putUInt(s.attributes[i].binding).putUInt(s.attributes[i].format).putUInt(s.attributes[i].offset);
   for(Byte b : {s.blend, s.depthCompare, s.depthBias, s.reserved, s.topology, s.samples, s.colorCount}) f.putByte(b);
   f.putUInt(s.flags);
   for(Int i = 3; i >= 0; i--) f.putUInt(s.colorFormats[i]);
   PutU64(f.putUInt(s.depthFormat), VkPsoState::checkValue(s));
   return f.ok();
}

// Reads in the exact order of saveState. On failure s holds what was read so far, so the caller
// must not use it.
Bool VkPsoRecord::loadState(File &f, VkPsoState &s, Bool allowPlaceholder)
{
   s = VkPsoState();
   s.samples = 0;                          // read from an all-zero state
   s.identity.lo = f.getULong();
   s.identity.hi = f.getULong();
   s.hasVertexInput = f.getByte() ? 1 : 0;
   s.attributeCount = f.getByte();
   // Has to come before the loop, which would write past the attribute array.
   if(s.attributeCount > 16) return false;
   s.binding = f.getUInt();
   s.stride = f.getUInt();
   s.inputRate = f.getUInt();
   for(Int i = 0; i < s.attributeCount; i++)
   {
      VkPsoAttribute &a = s.attributes[i];
      a.location = f.getUInt();
      a.binding = f.getUInt();
      a.format = f.getUInt();
      a.offset = f.getUInt();
   }
   for(Byte *b : {&s.blend, &s.depthCompare, &s.depthBias, &s.reserved, &s.topology, &s.samples, &s.colorCount}) *b = f.getByte();
   s.flags = f.getUInt();
   for(Int i = 3; i >= 0; i--) s.colorFormats[i] = f.getUInt();
   s.depthFormat = f.getUInt();
   const ULong check = f.getULong();
   return f.ok() && VkPsoState::valid(s, allowPlaceholder) && check == VkPsoState::checkValue(s);
}

Bool VkPsoRecord::valid(const VkPsoRecord &r)
{
   const auto nameOk = [](const Str8 &n) { return n.length() >= 1 && n.length() <= 1024; };
   return nameOk(r.file) && nameOk(r.technique) && VkPsoState::valid(r.state, true);
}

// Leaves out resolved and inProgress, which belong to the run and are not stored.
ULong VkPsoRecord::checkValue(const VkPsoRecord &r)
{
   VkPsoHash h;
   h.byte(r.critical);
   HashName(h, r.file);
   HashName(h, r.technique);
   VkPsoHashU64(h, VkPsoState::checkValue(r.state));
   return VkPsoHashFold(VkPsoHashFinish(h), VkPsoFoldRecord);
}

Bool VkPsoRecord::save(File &f, const VkPsoRecord &r)
{
   if(!valid(r)) return false;
   f.putByte(r.critical).putStr(r.file).putStr(r.technique);
   if(!saveState(f, r.state)) return false;
   PutU64(f, checkValue(r));
   return f.ok();
}

Bool VkPsoRecord::load(File &f, VkPsoRecord &r)
{
   r.init();
   const Byte critical = f.getByte();
   r.critical = critical & 1;
   f.getStr8(r.file).getStr8(r.technique);
   if(!f.ok() || !loadState(f, r.state, true)) return false;
   const ULong check = f.getULong();
   // Only 0 and 1 are accepted for the critical byte: 3 is cut to 1 above but refused here.
   return critical < 2 && f.ok() && valid(r) && check == checkValue(r);
}

// Orders by check value first and falls back on names and flag for ties, so the result does not
// depend on the order of insertion but is not alphabetical.
Int VkPsoRecordCompare(const VkPsoRecord &a, const VkPsoRecord &b)
{
   const ULong ca = VkPsoRecord::checkValue(a), cb = VkPsoRecord::checkValue(b);
   if(ca != cb) return ca < cb ? -1 : 1;
   if(const Int c = Compare(a.file, b.file)) return c < 0 ? -1 : 1;
   if(const Int c = Compare(a.technique, b.technique)) return c < 0 ? -1 : 1;
   return a.critical < b.critical ? -1 : a.critical > b.critical ? 1 : 0;
}

namespace {

Bool SameNames(const Str8 &file, const Str8 &technique, const Str8 &otherFile, const Str8 &otherTechnique)
{
   return Equal(file, otherFile) && Equal(technique, otherTechnique);
}

} // namespace

// Returns false only when the list is full and the record is new. A duplicate is merged: adding a
// critical copy of a plain record leaves one record, now critical.
Bool VkPsoAddRecord(Memc<VkPsoRecord> &list, const VkPsoRecord &record)
{
   for(Int i = list.elms() - 1; i >= 0; i--)
   {
      VkPsoRecord &r = list[i];
      if(SameNames(r.file, r.technique, record.file, record.technique) && VkPsoState::equal(r.state, record.state))
      {
         r.critical |= record.critical;
         r.resolved |= record.resolved;
         return true;
      }
   }
   if(list.elms() >= VkPsoMaxRecords) return false;
   list.add(record);
   return true;
}

// Keeps one identity per file and technique and removes the records that carry another one. Going
// from A to B with two records on A and one on B returns 2; an unchanged identity returns 0
// without a scan.
Int VkPsoAddAlias(Memc<VkPsoRecord> &records, Memc<VkPsoAlias> &aliases, const Str8 &file, const Str8 &technique, const VkPsoHash128 &identity)
{
   Int found = -1;
   for(Int i = aliases.elms() - 1; i >= 0; i--)
      if(SameNames(aliases[i].file, aliases[i].technique, file, technique)) { found = i; break; }
   if(found >= 0)
   {
      if(aliases[found].identity == identity) return 0;
      aliases[found].identity = identity;
   }
   else
   {
      VkPsoAlias &a = aliases.New();
      a.file = file;
      a.technique = technique;
      a.identity = identity;
   }
   Int removed = 0;
   // Backwards, so that a removal does not move a record not yet visited.
   for(Int i = records.elms() - 1; i >= 0; i--)
   {
      const VkPsoRecord &r = records[i];
      if(SameNames(r.file, r.technique, file, technique) && !(r.state.identity == identity))
      {
         records.remove(i, true);
         removed++;
      }
   }
   return removed;
}

} // namespace TG
