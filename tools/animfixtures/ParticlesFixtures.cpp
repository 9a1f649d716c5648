/*
 * Builds "PRTC" files and the emitter shape stored inside them. Write puts the header, the fixed
 * fields, the elements, two ids and the shape in that order, without checking that the values
 * agree with one another. The shape arrives as ready bytes from Shape, so a test can pass in
 * others.
 */
#include "ParticlesFixtures.h"

#include "File/File.h"

#include <bit>
#include <cstring>

using namespace TG;

namespace PrtcFx {

namespace {

Bytes Contents(File &f)
{
   Bytes b(size_t(f.size()));
   f.setPos(0);
   f.readBytes(b.data(), Int(b.size()));
   return b;
}

void PutFlt(File &f, float v) { f.putUInt(std::bit_cast<UInt>(v)); }

void PutFields(File &f, const Fields &v)
{
   for(Byte b : v.options) f.putByte(b);
   f.putUInt(UInt(v.value7));
   for(Byte b : v.options8) f.putByte(b);
   for(float x : v.values10) PutFlt(f, x);
   for(float x : v.vectors21) PutFlt(f, x);
   for(float x : v.matrix) PutFlt(f, x);
   for(float x : v.values24) PutFlt(f, x);
   f.putU16(v.count31);
   f.putU16(v.count32);
   PutFlt(f, v.value33);
   f.putUInt(v.value34);
}

void PutId(File &f, const Id &id)
{
   UID uid;
   std::memcpy(uid.b, id.data(), 16);
   f.putID16(uid);
}

} // namespace

Bytes Shape(Byte type, const std::vector<float> &payload)
{
   File f;
   f.writeMemBlocks(256);
   // This is the shape's own version, independent of the record's.
   f.putVarUInt(0);
   f.putByte(type);
   for(float x : payload) PutFlt(f, x);
   return Contents(f);
}

Bytes Write(const Prtc &p)
{
   File f;
   f.writeMemBlocks(4096);
   f.put("PRTC", 4);
   f.putVarUInt(p.version);
   if(p.version == 0) return Contents(f);
   PutFields(f, p.fields);
   f.putByte(p.elementsStored);
   // The count is not taken from the elements, so a record can claim more or fewer than it
   // carries.
   f.putVarUInt(p.count);
   f.put(p.elements.data(), Int(p.elements.size()));
   PutId(f, p.image);
   PutId(f, p.secondImage);
   f.put(p.shape.data(), Int(p.shape.size()));
   return Contents(f);
}

Fields Sample()
{
   Fields v;
   v.options  = {2, 3, 4, 5, 6, 7};
   v.value7   = -123456;
   v.options8 = {8, 9};
   // The fractions keep the float groups apart: .5 here, .25 for the vectors and .75 for the
   // matrix. The later .5 values start at 24.5, above the 20.5 this loop ends with, so a misplaced
   // field shows.
   for(size_t i = 0; i < v.values10.size(); i++) v.values10[i] = 10.5f + float(i);
   for(size_t i = 0; i < v.vectors21.size(); i++) v.vectors21[i] = 21.25f + float(i);
   for(size_t i = 0; i < v.matrix.size(); i++) v.matrix[i] = 23.75f + float(i);
   for(size_t i = 0; i < v.values24.size(); i++) v.values24[i] = 24.5f + float(i);
   v.count31 = 3100;
   v.count32 = 3200;
   v.value33 = 33.5f;
   v.value34 = 0xA5A53434u;
   return v;
}

} // namespace PrtcFx
