// The area path grid: its chunk body (versions 1 and 0) and the regrouping of its cells.
#include "Game/AreaPath.h"

#include "File/File.h"

#include <algorithm>
#include <vector>

namespace TG {
namespace {

constexpr Int LegacySide = 32;             // version 0 stores a fixed 32 x 32 grid

Bool CellsUsable(const Image &cells)
{
   return cells.mode == IMAGE_MEMORY && cells.d == 1 && cells.bytePP == 1 && cells.w >= 1 && cells.h >= 1
       && cells.w <= AreaPath::MaxSide && cells.h <= AreaPath::MaxSide;
}

// The links: a u32 count checked against the bytes left before the list is sized, then the raw
// entries. Entries naming a group the record does not have are dropped.
Bool LoadLinks(File &f, Memc<AreaPathLink> &links, Int groups)
{
   const UInt count = f.getUInt();
   if(!f.ok() || Long(count) * Long(sizeof(AreaPathLink)) > f.left()) { links.del(); return false; }
   links.setNum(Int(count));
   if(count && !f.get(links.data(), Int(count) * Int(sizeof(AreaPathLink)))) { links.del(); return false; }
   for(Int i = links.elms(); i-- > 0; )
      if(links[i].a >= groups || links[i].b >= groups) links.remove(i, true);
   return true;
}

} // namespace

void AreaPath::del()
{
   cells.del();
   links.del();
   groups     = 0;
   needsIndex = 0;
}

Bool AreaPath::load(File &f)
{
   needsIndex = 0;
   const UInt version = f.getVarUInt();
   Bool good = false;
   if(f.ok() && version == 1)
   {
      groups = f.getByte();
      good = f.ok() && cells.load(f) && CellsUsable(cells) && LoadLinks(f, links, groups);
   } else
   if(f.ok() && version == 0)
   {
      Byte grid[LegacySide * LegacySide];
      if(f.get(grid, sizeof(grid)))
      {
         groups = f.getByte();
         if(f.ok() && LoadLinks(f, links, groups) && cells.createMemory(LegacySide, LegacySide, IMAGE_R8_SIGN) && cells.lock(LOCK_WRITE))
         {
            for(Int y = 0; y < LegacySide; y++) std::copy_n(grid + y * LegacySide, LegacySide, cells.lockData + Long(y) * cells.pitch);
            cells.unlock();
            good = true;
         }
      }
   }
   if(good && f.ok()) return true;
   del();
   return false;
}

Bool AreaPath::save(File &f)const
{
   if(!CellsUsable(cells)) return false;
   f.putVarUInt(1).putByte(groups);
   if(!cells.save(f)) return false;
   f.putUInt(UInt(links.elms()));
   if(links.elms()) f.put(links.data(), links.elms() * Int(sizeof(AreaPathLink)));
   return f.ok();
}

void AreaPath::indexCells()
{
   if(!CellsUsable(cells) || !cells.lock(LOCK_READ_WRITE)) return;
   const Int w = cells.w, h = cells.h, n = w * h;
   std::vector<Byte> value(n);
   for(Int y = 0; y < h; y++) std::copy_n(cells.lockData + Long(y) * cells.pitch, w, value.data() + y * w);

   // 1. labels, from the last cell backwards; each its own root
   std::vector<Int> label(n, -1), root;
   for(Int i = n; i-- > 0; ) if(value[i] != Blocked) { label[i] = Int(root.size()); root.push_back(label[i]); }
   const auto walkable = [&](Int x, Int y) { return x >= 0 && y >= 0 && x < w && y < h && label[y * w + x] >= 0; };

   // 2. merge passes: a root takes in neighbouring roots that have taken in nothing this pass
   std::vector<Byte> absorbed(root.size());
   const Int passes = std::max(w, h) >= 48 ? 3 : 2;
   for(Int pass = 0; pass < passes; pass++)
   {
      std::fill(absorbed.begin(), absorbed.end(), Byte(0));
      for(Int y = 0; y < h; y++)
      for(Int x = 0; x < w; x++)
      {
         const Int l = label[y * w + x];
         if(l < 0 || root[l] != l) continue;
         const auto take = [&](Int nx, Int ny) {
            if(!walkable(nx, ny)) return;
            const Int m = label[ny * w + nx];
            if(m != l && root[m] == m && !absorbed[m]) { root[m] = l; absorbed[l] = 1; }
         };
         take(x + 1, y);
         take(x, y + 1);
         if(walkable(x + 1, y) || walkable(x, y + 1)) take(x + 1, y + 1);
      }
      for(Int &l : label) if(l >= 0) l = root[l];
   }

   // 3. group numbers from the last cell backwards; cells of groups past the last number are blocked
   std::vector<Int> number(root.size(), -1);
   Int count = 0;
   for(Int i = n; i-- > 0; )
   {
      if(label[i] < 0) { value[i] = Blocked; continue; }
      Int &g = number[label[i]];
      if(g < 0 && count < MaxGroups) g = count++;
      if(g < 0) { value[i] = Blocked; label[i] = -1; } else value[i] = Byte(g);
   }
   groups = Byte(count);

   // 4. links between touching groups; a corner counts only when a cell beside it is walkable
   links.clear();
   const Int dx[] = {-1, 1, 0, -1}, dy[] = {0, 1, 1, 1};
   for(Int y = h; y-- > 0; )
   for(Int x = w; x-- > 0; )
   {
      if(label[y * w + x] < 0) continue;
      const Byte g = value[y * w + x];
      for(Int k = 0; k < 4; k++)
      {
         const Int nx = x + dx[k], ny = y + dy[k];
         if(!walkable(nx, ny)) continue;
         const Byte o = value[ny * w + nx];
         if(o == g) continue;
         Byte cost = 5;
         if(dx[k] && dy[k])
         {
            if(!walkable(nx, y) && !walkable(x, ny)) continue;
            cost = 7;
         }
         const Byte a = std::min(g, o), b = std::max(g, o);
         Int found = links.elms();
         while(found-- > 0) if(links[found].a == a && links[found].b == b) break;
         if(found >= 0) links[found].cost = std::min(links[found].cost, cost);
         else           links.add(AreaPathLink{a, b, cost});
      }
   }

   for(Int y = 0; y < h; y++) std::copy_n(value.data() + y * w, w, cells.lockData + Long(y) * cells.pitch);
   cells.unlock();
   needsIndex = 0;
}

} // namespace TG
