#include "File/PakSet.h"

#include "Application/Error.h"
#include "File/PakLog.h"
#include "Platform/Platform.h"

namespace TG {

PakSet Paks;

// ---------------------------------------------------------------------------------------------
// the merged tree

struct PakTreeBuilder {
   Mems<const Pak *>  paks;                 // mounting order: the index is a pak's rank
   Memc<PakSetNode>  &nodes;                // the tree being built
   Int                rootCount = 0;
};

namespace {


struct KidRange {                           // one pak's children of a merged folder
   Int first, count, pak;
   Int next;                                // the node's next range, -1 at the end
};

struct LevelNode {                          // a node of the level being built
   const Pak      *pak;
   const PakEntry *entry;
   Int             kidHead, kidTail;        // into Level::kids, -1 without children
};

struct Level {
   Memc<LevelNode> nodes;                   // in name order once built
   Memc<KidRange>  kids;                    // every node's child ranges, linked per node

   LevelNode &newNode(const Pak *pak, const PakEntry *entry) { return nodes.New() = {pak, entry, -1, -1}; }
   void       addKids(LevelNode &node, const PakEntry &folder, Int pak);
};

void Level::addKids(LevelNode &node, const PakEntry &folder, Int pak)
{
   if(!folder.childCount) return;
   const Int at = kids.elms();
   kids.add({folder.firstChild, folder.childCount, pak, -1});
   if(node.kidTail >= 0) kids[node.kidTail].next = at;
   else                  node.kidHead = at;
   node.kidTail = at;
}

Int CompareLevelNodes(const LevelNode &a, const LevelNode &b) { return ComparePakName(a.entry->name, b.entry->name); }

struct Candidate { const PakEntry *entry; Int pak, sequence; };

Int CompareCandidates(const Candidate &a, const Candidate &b)
{
   if(const Int c = ComparePakName(a.entry->name, b.entry->name)) return c;
   return a.sequence < b.sequence ? -1 : a.sequence > b.sequence;
}

// One level from every pak's range of it: all candidates sorted once by name, equal names in
// mounting order, so each run of equal names resolves front to back.
void MergeLevel(const PakTreeBuilder &b, const Mems<PakRange> &ranges, Level &level)
{
   Memc<Candidate> candidates;
   for(Int p = 0; p < ranges.elms(); p++)
      for(Int j = 0; j < ranges[p].count; j++) candidates.add({&b.paks[p]->entries[ranges[p].first + j], p, candidates.elms()});
   candidates.sort(CompareCandidates);
   for(Int runStart = 0; runStart < candidates.elms();)
   {
      Int runEnd = runStart + 1;
      while(runEnd < candidates.elms() && !ComparePakName(candidates[runStart].entry->name, candidates[runEnd].entry->name)) runEnd++;
      Bool open = false; // the run's node is the level's last one while open
      for(Int i = runStart; i < runEnd; i++)
      {
         const Candidate &c = candidates[i];
         if(c.entry->removed())
         {
            if(open) level.nodes.removeLast();
            open = false;
            continue;
         }
         if(!open) level.newNode(nullptr, nullptr);
         open = true;
         LevelNode &node = level.nodes[level.nodes.elms() - 1];
         node.pak   = b.paks[c.pak];
         node.entry = c.entry;
         level.addKids(node, *c.entry, c.pak);
      }
      runStart = runEnd;
   }
}

Int FindLevelNode(const Memc<LevelNode> &nodes, Int count, CChar *name)
{
   Int low = 0, high = count;
   while(low < high)
   {
      const Int middle = (low + high) / 2;
      const Int c = ComparePakName(name, nodes[middle].entry->name);
      if(!c) return middle;
      if(c < 0) high = middle;
      else      low  = middle + 1;
   }
   return -1;
}

// The same level by merging pak after pak into a sorted list, re-sorted after each pak.
void MergeLevelOriginal(const PakTreeBuilder &b, const Mems<PakRange> &ranges, Level &level)
{
   for(Int p = 0; p < ranges.elms(); p++)
   {
      Memc<LevelNode> added;
      for(Int j = 0; j < ranges[p].count; j++)
      {
         const PakEntry &e = b.paks[p]->entries[ranges[p].first + j];
         const Int found = FindLevelNode(level.nodes, level.nodes.elms(), e.name);
         if(e.removed())
         {
            if(found >= 0) level.nodes.remove(found, true);
            continue;
         }
         LevelNode *node = found >= 0 ? &level.nodes[found] : &added.New();
         if(found < 0) *node = {nullptr, nullptr, -1, -1};
         node->pak   = b.paks[p];
         node->entry = &e;
         level.addKids(*node, e, p);
      }
      for(Int i = 0; i < added.elms(); i++) level.nodes.add(added[i]);
      level.nodes.sort(CompareLevelNodes);
   }
}

using MergeLevelFunc = void (*)(const PakTreeBuilder &b, const Mems<PakRange> &ranges, Level &level);

struct PendingLevel {                       // a built level whose folders still wait for their children
   Level level;
   Int   base;                              // the index of its first node in the tree
   Int   next = 0;                          // the next of its nodes to descend into
};

// The level's nodes go to the end of the tree, under their parent.
Int AppendLevel(PakTreeBuilder &b, const Level &level, Int parent)
{
   const Int base = b.nodes.elms();
   for(Int i = 0; i < level.nodes.elms(); i++) b.nodes.add({level.nodes[i].pak, level.nodes[i].entry, 0, 0});
   if(parent < 0) b.rootCount = level.nodes.elms();
   else
   {
      b.nodes[parent].firstChild = base;
      b.nodes[parent].childCount = level.nodes.elms();
   }
   return base;
}

// Depth first, as a recursion over levels would go, but on a list of pending levels: how deep
// folders nest is up to the pak file, the thread's stack is not.
void BuildTree(PakTreeBuilder &b, Mems<PakRange> &ranges, Int parent, MergeLevelFunc merge)
{
   Meml<PendingLevel> pending;
   PendingLevel &top = pending.New();
   merge(b, ranges, top.level);
   top.base = AppendLevel(b, top.level, parent);
   while(pending.elms())
   {
      PendingLevel &at = *pending[pending.elms() - 1];
      while(at.next < at.level.nodes.elms() && at.level.nodes[at.next].kidHead < 0) at.next++;
      if(at.next == at.level.nodes.elms())
      {
         pending.removeLast();
         continue;
      }
      const Int index = at.next++;
      for(Int p = 0; p < ranges.elms(); p++) ranges[p] = {0, 0};
      for(Int k = at.level.nodes[index].kidHead; k >= 0; k = at.level.kids[k].next)
      {
         const KidRange &kid = at.level.kids[k];
         ranges[kid.pak] = {kid.first, kid.count};
      }
      PendingLevel &below = pending.New();
      merge(b, ranges, below.level);
      below.base = AppendLevel(b, below.level, at.base + index);
   }
}

Bool SameNode(const PakSetNode &a, const PakSetNode &b)
{
   return a.pak == b.pak && a.entry == b.entry && a.firstChild == b.firstChild && a.childCount == b.childCount;
}

Bool VerifyRequested()
{
   const char *const value = Platform::GetEnv("TG_PAK_REBUILD_VERIFY");
   return value && value[0] == '1';
}

void StartRanges(const PakTreeBuilder &b, Mems<PakRange> &ranges)
{
   ranges.setNum(b.paks.elms());
   for(Int p = 0; p < b.paks.elms(); p++) ranges[p] = {0, b.paks[p]->rootCount};
}

} // namespace

void PakSet::buildMergedTree        (PakTreeBuilder &b, Mems<PakRange> &ranges, Int parent) { BuildTree(b, ranges, parent, MergeLevel); }
void PakSet::buildMergedTreeOriginal(PakTreeBuilder &b, Mems<PakRange> &ranges, Int parent) { BuildTree(b, ranges, parent, MergeLevelOriginal); }

namespace {

// The second builder's tree against the first, in one log line.
void VerifyTree(const PakTreeBuilder &built)
{
   Memc<PakSetNode> nodes;
   PakTreeBuilder original{{}, nodes};
   original.paks = built.paks;
   Mems<PakRange> ranges;
   StartRanges(original, ranges);
   PakSet::buildMergedTreeOriginal(original, ranges, -1);

   const Bool sameCounts = built.rootCount == original.rootCount && built.nodes.elms() == nodes.elms();
   Int difference = -1;
   if(sameCounts)
      for(Int i = 0; i < nodes.elms() && difference < 0; i++) if(!SameNode(built.nodes[i], nodes[i])) difference = i;
   Str line = "[pak] rebuild verify: ";
   line += sameCounts && difference < 0 ? "SAME" : "DIFFERENT";
   line += " ("; line += built.nodes.elms(); line += " files, "; line += built.rootCount;
   line += " root; original "; line += nodes.elms(); line += ", "; line += original.rootCount;
   if(difference >= 0) { line += "; first difference at "; line += difference; }
   line += ")";
   PakLog(line);
}

} // namespace

void PakSet::rebuild()
{
   ScopedSyncLock guard(lock);
   nodes.clear();
   PakTreeBuilder b{{}, nodes};
   b.paks.setNum(paks.elms());
   Int p = 0;
   for(MemlNode *n = paks.first(); n; n = n->next) b.paks[p++] = static_cast<const PakSetElm *>(n->elm());
   Mems<PakRange> ranges;
   StartRanges(b, ranges);
   buildMergedTree(b, ranges, -1);
   rootCount = b.rootCount;
   if(VerifyRequested()) VerifyTree(b);
}

// ---------------------------------------------------------------------------------------------
// mounting and lookup

Bool PakSet::add(const Str &name, Cipher *cipher, Bool rebuildNow)
{
   PakSetElm loaded;
   const Byte result = loaded.load(name, cipher);
   if(PakStartupLogging())
   {
      Str line = "PakSet.add(\"";
      line += name; line += "\") result="; line += Int(result); line += " files="; line += loaded.entries.elms();
      PakLog(line);
   }
   if(result != PAK_OK) return false;
   loaded.addedAs = name;
   ScopedSyncLock guard(lock);
   PakSetElm &mounted = paks.New();
   mounted.swap(loaded);
   mounted.addedAs.swap(loaded.addedAs);
   if(rebuildNow) rebuild();
   return true;
}

PakSet &PakSet::addOrFatal(const Str &name, Cipher *cipher, Bool rebuildNow)
{
   if(!add(name, cipher, rebuildNow)) FatalExit(Str("Can't load Pak \"") + name + "\"");
   return *this;
}

void PakSet::del()
{
   rootCount = 0;
   nodes.del();
   paks.del();
}

const PakSetNode *PakSet::find(CChar *path)const
{
   return FindPakPath(path, nodes.data(), rootCount, [](const PakSetNode &n) { return n.entry->name; });
}

} // namespace TG
