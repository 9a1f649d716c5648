// The two per-frame GI probe diagnostics. Both stay silent unless their variable asks for them,
// and they only read the probe renderer's images, each under a read lock.
#include "Graphics/Lighting/GI.h"

#include "Graphics/Shader/ShaderFile.h"
#include "Misc/Color.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Platform/Platform.h"

#include <algorithm>

namespace TG {

Memc<UInt> GiProbeLastSeen;

namespace {

Int ReadInt(CChar8 *const name, const Int unset)
{
   CChar8 *const text = Platform::GetEnv(name);
   return text ? TextToInt(text) : unset;
}

// Read once per process; not guarded: a race only repeats the read.
struct StaleState {
   // -1 means not read yet. Once read, the period is at least 1, which the modulo in reportStale
   // relies on.
   Int   on = -1, period = -1;
   ULong frame = 0;                        // calls while the report is on
   ULong reports = 0;
};
StaleState Stale;

struct VerifyState {
   Int  on = -1, at = -1;
   UInt calls = 0;
};
VerifyState Verify;

// Raising each dimension to at least 1 keeps the total at 1 or more. The default grid gives 16 * 8
// * 16 * 3 = 6144 probes.
Int ProbeTotal(const GIClass &gi)
{
   return std::max(1, gi.gridX) * std::max(1, gi.gridY) * std::max(1, gi.gridZ) * std::max(1, gi.cascades);
}

// The update list's entries mark their probes seen at frame F.
void NoteUpdates(GIClass &gi, const Int total)
{
   Image &list = gi.probeUpdateList;
   if(!list.type || !list.lock(LOCK_READ)) return;
   const Int limit = std::clamp(gi.updateListLimit, 0, 256);
   const Int n = std::min(list.w, limit);
   for(Int i = 0; i < n; i++)
   {
      // An entry of -1 reads as 0xFFFFFFFF and is skipped without ending the walk, since used
      // entries may follow it. The bound on total keeps a stale or foreign index from writing
      // outside GiProbeLastSeen, which reportStale has already sized to total.
      const UInt h = list.pixel(i, 0);
      if(h != 0xFFFFFFFFu && h < UInt(total)) GiProbeLastSeen[Int(h)] = UInt(Stale.frame);
   }
   list.unlock();
}

void WriteStaleReport(GIClass &gi, const Int total)
{
   const ULong P = ULong(Stale.period), F = Stale.frame;
   Image &demand = gi.probeDemand;
   // Without a readable demand map the report still goes out, but the filter below is off and
   // every probe counts as visible.
   const Bool readable = demand.type && demand.lock(LOCK_READ);
   ULong visible = 0, never = 0, sum = 0, buckets[5] = {};
   UInt  worst = 0;
   const Int gx = std::max(1, gi.gridX), gy = std::max(1, gi.gridY), gz = std::max(1, gi.gridZ);
   for(Int n = total - 1; n >= 0; n--)
   {
      if(readable)
      {
         // The index runs x fastest, then y, z and cascade, while the map stacks its rows by z,
         // then y, then cascade. With the default grid, n = 5020 gives x = 12, y = 1, z = 7,
         // cascade = 2, so the pixel is column 12, row 7 + 16 * (1 + 8 * 2) = 279.
         const Int x = n % gx, y = (n / gx) % gy, z = (n / (gx * gy)) % gz, cascade = n / (gx * gy * gz);
         if(!(demand.pixel(x, z + gz * (y + gy * cascade)) & 0x00FFFF00u)) continue;
      }
      visible++;
      const UInt seen = GiProbeLastSeen[n];
      // Probes never updated have no age, so they stay out of the worst age, the mean and the
      // buckets.
      if(!seen) { never++; continue; }
      // Both operands are the low 32 bits of the frame count, so the unsigned difference stays
      // right when that count wraps.
      const UInt age = UInt(F) - seen;
      worst = std::max(worst, age);
      sum  += age;
      // Each bound belongs to the older bucket. With a period of 120, age 119 falls in the first,
      // 120 in the second, 300 in the third, 500 in the fourth and 960 in the last.
      buckets[age < P ? 0 : age < 2 * P ? 1 : age < 4 * P ? 2 : age < 8 * P ? 3 : 4]++;
   }
   if(readable) demand.unlock();
   // The mean covers only probes that have an age; the test avoids dividing by zero when there are
   // none, which includes no visible probe at all.
   const ULong mean = visible == never ? 0 : sum / (visible - never);
   Str line = Str("[GI_STALE] f");
   line += F;
   line += " probes=";
   line += total;
   line += readable ? " visible=" : " visible=n/a(";
   line += visible;
   line += " vis_never=";
   line += never;
   line += " vis_worst_age=";
   line += worst;
   line += " vis_mean_age=";
   line += mean;
   line += "  buckets(<";
   line += P;
   line += "/<";
   line += 2 * P;
   line += "/<";
   line += 4 * P;
   line += "/<";
   line += 8 * P;
   line += "/older)=";
   for(Int i = 0; i < 5; i++) { if(i) line += "/"; line += buckets[i]; }
   if(!readable) line += "  [demand map unreadable -- numbers include off-screen probes and mean nothing]";
   LogLine(line);
   Stale.reports++;
}

CChar8 *const FaceNames[GICaptureFaces] = {"R", "L", "U", "D", "F", "B"};

Str ShaderState()
{
   ShaderFile *const file = static_cast<ShaderFile *>(ShaderFileCache.get(u"GI", nullptr, false));
   if(!file) return Str("null");
   // A dummy entry is not null either, so it has to be told apart before the compute shaders are
   // counted.
   if(ShaderFileCache.dummy(file)) return Str("DUMMY");
   Str s = Str("real(cs=");
   s += file->computeShaders.elms();
   s += ")";
   return s;
}

void WriteStateLine(const GIClass &gi)
{
   Str line = Str("[GI_VERIFY] state: active=");
   line += gi.enabled();
   line += " created=";
   line += gi.created;
   line += " filled=";
   line += gi.filled;
   line += " GI_shader=";
   line += ShaderState();
   line += " atlas=";
   if(gi.created) { line += gi.atlas.w; line += "x"; line += gi.atlas.h; }
   else line += "none";
   LogLine(line);
}

void WriteCentreTexel(GIClass &gi)
{
   if(!gi.created || !gi.filled || !gi.atlas.type || !gi.atlas.lock(LOCK_READ)) return;
   // Probe (0, 0, 0) owns the tile at the atlas origin, whose interior covers texels 1 to 16, so
   // (9, 9) lies just past its middle. One nonzero channel is enough for the OK verdict.
   const Color c = gi.atlas.color(9, 9);
   gi.atlas.unlock();
   Str line = Str("[GI_VERIFY] probe(0,0,0) center texel=(");
   line += c.r; line += ", "; line += c.g; line += ", "; line += c.b;
   line += ")  => ";
   line += (c.r || c.g || c.b) ? "FILLED OK" : "EMPTY/FAIL";
   LogLine(line);
}

void WriteFace(GIClass &gi, const Int face)
{
   ImageRT *const target = gi.captureColor[0][face].get();
   if(!target || !target->type || !target->lock(LOCK_READ)) return;
   // The shorter side sets the spacing, giving about 16 samples along it: a 128 x 128 face is read
   // every 8 texels, 256 samples in all. Sides under 16 would give a step of 0 and an endless
   // loop, hence the minimum of 1.
   const Int w = target->w, h = target->h, step = std::max(1, std::min(w, h) / 16);
   ULong r = 0, g = 0, b = 0, samples = 0;
   Int largest = 0;
   for(Int y = 0; y < h; y += step)
      for(Int x = 0; x < w; x += step)
      {
         const Color c = target->color(x, y);
         r += c.r; g += c.g; b += c.b; samples++;
         largest = std::max(largest, Int(c.r) + c.g + c.b);
      }
   target->unlock();
   if(samples) { r /= samples; g /= samples; b /= samples; }
   Str line = Str("[GI_CAPTURE] face ");
   line += FaceNames[face];
   line += " "; line += w; line += "x"; line += h;
   line += " avg=("; line += r; line += ","; line += g; line += ","; line += b;
   line += ") maxSum="; line += largest;
   LogLine(line);
}

struct TileStats { Int r = 0, g = 0, b = 0, minSum = 0, maxSum = 0; };

TileStats Stats(const Image &atlas, const Int x, const Int y, const Int z, const Int gridZ)
{
   TileStats s;
   GIClass::probeTileStats(atlas, x, y, z, gridZ, s.r, s.g, s.b, s.minSum, s.maxSum);
   return s;
}

void WriteAtlasScan(GIClass &gi, const Int N, const Int C)
{
   if(!gi.created || N <= 2 || !gi.atlas.type || !gi.atlas.lock(LOCK_READ)) return;
   const Image &atlas = gi.atlas;
   const Int gx = std::max(1, gi.gridX), gy = std::max(1, gi.gridY), gz = std::max(1, gi.gridZ);
   // Only probes the cursor has passed are scanned, and at most 256 of them, which bounds the time
   // the atlas stays locked.
   const Int scan = std::max(0, std::min(C, 256));
   Int nonblack = 0, brightest = 0;
   TileStats best;
   ULong variation = 0;
   for(Int i = 0; i < scan; i++)
   {
      const TileStats s = Stats(atlas, i % gx, (i / gx) % gy, i / (gx * gy), gz);
      if(s.r || s.g || s.b) nonblack++;
      // The first probe is taken unconditionally, so an all-black scan still names probe 0; on a
      // tie the lower index stays.
      if(!i || s.maxSum > best.maxSum) { best = s; brightest = i; }
      if(i) variation += GIClass::probeTileDifference(atlas, i, i - 1, gx, gy, gz);
   }
   if(scan < 1) best = TileStats();
   // The tile readers need the atlas locked, so this comparison and the centre tile are finished
   // before the unlock, and the text is built after it.
   const ULong diff = GIClass::probeTileDifference(atlas, 0, N - 1, gx, gy, gz);
   const Int cx = gx / 2, cy = gy / 2, cz = gz / 2;
   const TileStats centre = Stats(atlas, cx, cy, cz, gz);
   gi.atlas.unlock();

   Str line = Str("[GI_M3] CENTER probe(");
   line += cx; line += ","; line += cy; line += ","; line += cz;
   line += ") tile avg=("; line += centre.r; line += ","; line += centre.g; line += ","; line += centre.b;
   line += ") sum[min "; line += centre.minSum; line += ",max "; line += centre.maxSum;
   line += "] (irradiance ~= cube_avg/6 for a 1-of-6-faces-lit probe)";
   LogLine(line);

   // Success needs a difference both between neighbouring probes and between the first and last
   // probe. A scan of fewer than two probes has no neighbours to compare, so its variation is 0
   // and the verdict is FAIL.
   CChar8 *const verdict = variation < 1 || diff < 1 ? "FAIL" : "TIME-SLICED integration writes distinct per-probe radiance OK";
   line = Str("[GI_M3] scan ");
   line += scan; line += " probes: nonblack="; line += nonblack;
   line += " brightest=probe#"; line += brightest;
   line += " avg=("; line += best.r; line += ","; line += best.g; line += ","; line += best.b;
   line += ") max="; line += best.maxSum;
   line += "  adjacent-probe variation="; line += variation;
   line += "  diff(captured#0,analytic#"; line += N - 1; line += ")="; line += diff;
   line += "  => "; line += verdict;
   LogLine(line);
}

void WriteCapture(GIClass &gi)
{
   // Cascades are left out here, unlike in ProbeTotal: the default grid gives 2048, not 6144.
   const Int N = std::max(1, gi.gridX) * std::max(1, gi.gridY) * std::max(1, gi.gridZ);
   Int budget = ReadInt("TG_GI_GEOM", gi.captureBudget);
   // This amounts to a clamp to 1..16: 40 becomes 16, 0 becomes 1 and 7 stays.
   if(budget > 15) budget = 16; else if(budget < 2) budget = 1;
   const Int C = gi._next_probe[0];
   Str line = Str("[GI_M3] round-robin cursor _next_probe[0]=");
   line += C; line += "/"; line += N;
   line += " (~"; line += std::min(C, N); line += " probes captured) budget/frame="; line += budget;
   LogLine(line);
   for(Int face = 0; face < GICaptureFaces; face++) WriteFace(gi, face);
   WriteAtlasScan(gi, N, C);
}

} // namespace

void GIClass::reportStale()
{
   if(Stale.on < 0) Stale.on = ReadInt("TG_GI_STALE", 0);
   if(!Stale.on) return;
   if(Stale.period < 0) Stale.period = std::max(1, ReadInt("TG_GI_STALE_EVERY", 120));
   const Int total = ProbeTotal(*this);
   // A changed grid gives the indexes new meanings, so the whole history is dropped and every
   // probe counts as never updated again.
   if(GiProbeLastSeen.elms() != total)
   {
      GiProbeLastSeen.setNum(total);
      std::fill_n(GiProbeLastSeen.data(), total, 0u);
   }
   // Counting up before the updates are noted makes the first stamp 1, which leaves 0 free to mean
   // never. Noting them before the report gives a probe updated in this call an age of 0.
   Stale.frame++;
   NoteUpdates(*this, total);
   if(Stale.frame % ULong(Stale.period) == 0) WriteStaleReport(*this, total);
}

void GIClass::verifyProbes()
{
   if(Verify.on < 0) Verify.on = ReadInt("TG_GI_VERIFY", 0);
   if(!Verify.on) return;
   if(Verify.at < 0) Verify.at = std::max(1, ReadInt("TG_GI_VERIFY_AT", 400));
   // The equality lets a single call through: with the default of 400, calls 399 and 401 both
   // return here.
   if(++Verify.calls != UInt(Verify.at)) return;
   WriteStateLine(*this);
   WriteCentreTexel(*this);
   if(captureEnabled()) WriteCapture(*this);
}

// Interior texels only: the border repeats the neighbours for filtering.
void GIClass::probeTileStats(const Image &atlas, const Int x, const Int y, const Int z, const Int gridZ,
                             Int &r, Int &g, Int &b, Int &minSum, Int &maxSum)
{
   // The + 1 steps over the tile's border. With gridZ = 16, probe (3, 2, 5) sits in tile row 5 + 2
   // * 16 = 37, so its interior starts at x = 55, y = 667.
   const Int x0 = x * GIAtlasTile + 1, y0 = (z + y * gridZ) * GIAtlasTile + 1;
   Int sr = 0, sg = 0, sb = 0;
   // This start lies far above 765, the largest sum of three 8-bit channels, so the first texel
   // replaces it.
   minSum = 1048576;
   maxSum = 0;
   for(Int ty = 0; ty < 16; ty++)
      for(Int tx = 0; tx < 16; tx++)
      {
         const Color c = atlas.color(x0 + tx, y0 + ty);
         sr += c.r; sg += c.g; sb += c.b;
         const Int sum = Int(c.r) + c.g + c.b;
         minSum = std::min(minSum, sum);
         maxSum = std::max(maxSum, sum);
      }
   // 256 is the 16 x 16 interior texel count. The division truncates, so a channel total below 256
   // averages to 0, and a nearly black tile can miss the nonblack count while maxSum still shows
   // its light.
   r = sr / 256;
   g = sg / 256;
   b = sb / 256;
}

ULong GIClass::probeTileDifference(const Image &atlas, const Int a, const Int b, const Int gridX, const Int gridY, const Int gridZ)
{
   const auto origin = [&](const Int i, Int &x0, Int &y0) {
      // z is not wrapped, so an index must stay below gridX * gridY * gridZ to land on a tile of
      // the first cascade.
      const Int x = i % gridX, y = (i / gridX) % gridY, z = i / (gridX * gridY);
      x0 = x * GIAtlasTile + 1;
      y0 = (z + y * gridZ) * GIAtlasTile + 1;
   };
   Int ax, ay, bx, by;
   origin(a, ax, ay);
   origin(b, bx, by);
   ULong sum = 0;
   for(Int ty = 0; ty < 16; ty++)
      for(Int tx = 0; tx < 16; tx++)
      {
         const Color p = atlas.color(ax + tx, ay + ty), q = atlas.color(bx + tx, by + ty);
         // Absolute differences keep brighter and darker texels from cancelling out, so the sum is
         // 0 only when both interiors match in every colour channel.
         sum += ULong(std::abs(Int(p.r) - q.r) + std::abs(Int(p.g) - q.g) + std::abs(Int(p.b) - q.b));
      }
   return sum;
}

} // namespace TG
