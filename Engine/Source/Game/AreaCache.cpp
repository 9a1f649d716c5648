// The on-disk cache of generated areas. A file is the 28-byte header (magic, version, signature,
// the flags the area was generated with) followed by the area data as its writer produces it,
// without water, which is rebuilt after every load. The scatter is never stored either: it
// follows from the seed, the key and the heights, so it is rebuilt from the height image.
#include "Game/ProcGen.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "File/File.h"
#include "File/FileSystem.h"
#include "Game/AreaData.h"
#include "Game/ProcGenScatter.h"
#include "Game/ProcGenWorld.h"
#include "Game/World.h"
#include "Mesh/Heightmap/Heightmap.h"
#include "Misc/DateTime.h"

namespace TG::ProcGen {

ULong stampSignature = 0;
Flt   stampAreaSize  = 0;

namespace {

constexpr UInt CacheMagic     = 0x43414350; // "PCAC" read as a little-endian uint32
constexpr UInt CacheVersion   = 10;
constexpr Int  CacheBlockSize = 64 * 1024;

// The sector folder: floor division by 32 through the arithmetic shift, so -1 and -32 lie in
// sector -1 and -33 in -2.
Str SectorFolder(const AreaCache &cache, const Vec2i &key)
{
   Str dir = cache.folder;
   dir += Int(key.x >> 5);
   dir += ", ";
   dir += Int(key.y >> 5);
   const Int n = dir.length();
   if(n && dir[n - 1] != '/' && dir[n - 1] != '\\') dir += '\\';
   return dir;
}

Str FileName(const AreaCache &cache, const Vec2i &key, const Str &dir)
{
   Str path = dir;
   path += Int(key.x);
   path += ", ";
   path += Int(key.y);
   const Dbl s = stampAreaSize;
   if(stampSignature && s > 0)
   {
      const Dbl x0 = Dbl(key.x) * s, x1 = x0 + s, z0 = Dbl(key.y) * s, z1 = z0 + s;
      for(Int i = 0; i < stamps.elms(); i++)
      {
         const HeightStamp &st = stamps[i];
         if(x1 >= st.minX && x0 <= st.maxX && z1 >= st.minZ && z0 <= st.maxZ)
         {
            char hex[24];
            std::snprintf(hex, sizeof(hex), "~%016llX", static_cast<unsigned long long>(stampSignature));
            path += hex;
            break;
         }
      }
   }
   (void)cache;
   return path;
}

UInt GetU32(File &f, Bool &ok)
{
   Byte b[4] = {};
   if(!f.get(b, 4)) ok = false;
   return UInt(b[0]) | UInt(b[1]) << 8 | UInt(b[2]) << 16 | UInt(b[3]) << 24;
}

void PutU32(File &f, const UInt v)
{
   const Byte b[4] = {Byte(v), Byte(v >> 8), Byte(v >> 16), Byte(v >> 24)};
   f.put(b, 4);
}

// The scatter from a height image of absolute heights; skipped when its width is no heightmap
// resolution (2^k + 1 within 3..129).
void RebuildScatter(Game::Area::Data &data, const Int seed, const Vec2i &key, const Flt areaSize)
{
   const Image &img = data.heights;
   if(img.w <= 0 || !(areaSize > 0)) return;
   Heightmap hm;
   hm.setSize(img.w);
   if(hm.res() != img.w || hm.heights.type != IMAGE_F32 || !hm.heights.lockData) return;
   const Int n = hm.res();
   for(Int y = 0; y < n; y++)
   {
      Flt *row = reinterpret_cast<Flt *>(hm.heights.lockData + Long(hm.heights.pitch) * y);
      for(Int x = 0; x < n; x++) row[x] = (x < img.w && y < img.h) ? img.pixelF(x, y) / areaSize : 0;
   }
   scatterArea(data, seed, key, areaSize, hm);
}

// NaN results count as unchanged.
Bool Changed(const Flt given, const Flt result)
{
   return !std::isnan(result) && result != given;
}

} // namespace

void AreaCache::reset()
{
   lock.lock();
   enabled      = 0;
   bytesWritten = 0;
   filesWritten = 0;
   folder.del();
   lock.unlock();
}

Str cacheFileName(const AreaCache &cache, const Vec2i &key)
{
   return FileName(cache, key, SectorFolder(cache, key));
}

Bool readCacheFile(File &f, const Byte signature[16], const Int jobFlags, Game::Area::Data &data)
{
   Bool ok = true;
   const UInt magic   = GetU32(f, ok);
   const UInt version = GetU32(f, ok);
   Byte stored[16] = {};
   if(!f.get(stored, 16)) ok = false;
   const UInt fileFlags = GetU32(f, ok);
   if(!ok || magic != CacheMagic || version != CacheVersion || std::memcmp(stored, signature, 16)) return false;
   const UInt want = UInt(jobFlags) & ~UInt(Game::PROCGEN_WATER); // water is rebuilt after loading, never stored
   if(want != (fileFlags & want)) return false;
   return data.load(f);
}

Bool readCache(AreaCache &cache, const Vec2i &key, const Int jobFlags, Game::Area::Data &data, const Int seed, const Flt areaSize)
{
   cache.lock.lock();
   const Str path = cacheFileName(cache, key);
   cache.lock.unlock();

   File f;
   if(!f.read(path) || !readCacheFile(f, cache.signature, jobFlags, data)) return false;
   f.del();
   RebuildScatter(data, seed, key, areaSize);
   return true;
}

Bool writeCache(AreaCache &cache, const Vec2i &key, const Int flags, Game::Area::Data &data)
{
   if(!cache.enabled || cache.readOnly) return false;
   File mem;
   if(!mem.writeMemBlocks(CacheBlockSize)) return false;
   mem.put("PCAC", 4);
   PutU32(mem, CacheVersion);
   mem.put(cache.signature, 16);
   PutU32(mem, UInt(flags));

   Memc<WaterMesh> water;                  // the data sees no water while it is saved
   water.swap(data.water);
   const Bool saved = data.save(mem) && mem.ok();
   water.swap(data.water);
   if(!saved) return false;

   cache.lock.lock();
   const Str dir  = SectorFolder(cache, key);
   const Str path = FileName(cache, key, dir);
   cache.lock.unlock();

   CreateDirectories(dir);
   DateTime utc;
   utc.getUTC();
   const Long size = mem.size();
   mem.setPos(0);
   if(!SafeOverwrite(mem, path, &utc)) return false; // the temporary is gone, the old file stays

   cache.lock.lock();
   cache.filesWritten++;
   cache.bytesWritten += ULong(size);
   cache.lock.unlock();
   return true;
}

Bool appEditsArea(const Vec2i &key, const Flt areaSize, const Int resolution)
{
   if(!heightCallback || resolution <= 1 || !(areaSize > 0)) return false;
   const Flt step = areaSize / Flt(resolution - 1);
   const Dbl cx = Dbl(key.x) * areaSize, cz = Dbl(key.y) * areaSize;
   for(Int row = resolution - 1; row >= 0; row--)
      for(Int col = resolution - 1; col >= 0; col--)
      {
         const Flt x = Flt(cx + Dbl(Flt(col) * step)), z = Flt(cz + Dbl(Flt(row) * step));
         if(Changed( 4321.5f, heightCallback(x, z,  4321.5f))) return true;
         if(Changed(-1234.5f, heightCallback(x, z, -1234.5f))) return true;
      }
   return false;
}

Bool writeCache(Game::WorldManager &world, const Vec2i &key, const Ptr data, const Int flags)
{
   return data && writeCache(world.gen.cache, key, flags, *static_cast<Game::Area::Data *>(data));
}

} // namespace TG::ProcGen
