#pragma once
// Skeleton: a read-only bone hierarchy loaded from a "SKEL" file through the "Skeleton" cache:
// bones with a rest pose, a type triple per bone, attachment slots and matrix records, and a cache
// of the animations bound to its bones. After loading, parents come before their children, the
// roots lead the list and each bone's children are contiguous.
#include "Animation/BoneType.h"
#include "File/Cache.h"
#include "Memory/Mems.h"
#include "Memory/MemPtr.h"
#include "Misc/Shape.h"

namespace TG {

struct Animation;
struct File;
struct Str;

using BoneID = UShort;                     // bone index
constexpr BoneID NoBone = 0xFFFF;

enum BONE_FLAG : Byte {
   BONE_FLAG_SPAN = 1 << 0,                // the shape reaches through single in-line descendants to the next flagged bone
};

// Stored raw by files of versions 8 and 9: the exact layout is part of the format. The rest pose
// first: dir (unit, the bone's length axis), perp (unit, perpendicular to dir), pos (where it starts).
struct SkeletonBone : AxisPairPos {
   Char8    name[32] = {};                 // zero-terminated
   BoneType type         = BONE_UNKNOWN;
   SByte    typeIndex    = 0;              // separate chains of one type; negative on one side of the body
   Byte     typeSubIndex = 0;              // position along the chain of same-typed bones, 0 = first
   Byte     reserved0    = 0;
   BoneID   parent       = NoBone;
   UShort   firstChild   = 0;              // children are firstChild .. firstChild + childrenCount - 1
   Byte     childrenCount = 0;
   Byte     flags        = 0;              // BONE_FLAG
   UShort   reserved1    = 0;
   Flt      length       = 0.3f;           // the bone ends at pos + dir * length
   Flt      width        = 0.2f;           // shape radius as a fraction of the length
   Vec      offset{0, 0, 0};               // added to the shape's centre
   Capsule  shape{0.06f, 0.3f, Vec(0, 0, 0.5f), Vec(0, 1, 0)};

   SkeletonBone() : AxisPairPos{{Vec(0, 0, 1), Vec(0, 1, 0)}, Vec(0, 0, 0)} {}
   Vec end()const { return pos + dir * length; }
};

struct SkeletonSlot : AxisPairPos {        // stored raw by versions 8 and 9
   Char8  name[32] = {};                   // zero-terminated
   BoneID bone       = NoBone;
   BoneID secondBone = NoBone;

   SkeletonSlot() : AxisPairPos{{Vec(0, 0, 1), Vec(0, 1, 0)}, Vec(0, 0, 0)} {}
};

struct SkeletonMatrixRecord {              // stored raw by version 9
   Matrix matrix;
   Byte   extra[32] = {};                  // carried unchanged

   SkeletonMatrixRecord() { matrix.identity(); }
};

struct AnimationBinding {                  // an animation mapped onto a skeleton's bones
   Animation *animation = nullptr;         // an element of the global "Animation" cache, kept there uncounted
   Mems<Byte> boneMap;                     // per animation bone: the skeleton bone, 255 for none
};

struct ChildRecord {                       // working record of the type-index pass
   Byte   chainRoot   = 0;                 // typed and at sub-index 0
   Byte   side        = 0;                 // 0 or 1
   Byte   sideCode    = 0;                 // 0 undecided, 1 positive side, 255 negative side
   BoneID bone        = NoBone;
   UShort depth       = 0;
   UShort outputIndex = 0;
   UShort parentRecord = 0xFFFF;
   Flt    angle       = 0;
};

Bool containsWord(CChar8 *name, CChar8 *word); // the word in the name at a word boundary, letters compared without case

struct Skeleton {
   Mems<SkeletonBone>         bones;
   Mems<SkeletonSlot>         slots;
   Mems<SkeletonMatrixRecord> matrices;
   Cache                      animations{"Animation"}; // AnimationBinding by animation file name

   Skeleton();
   Skeleton(const Skeleton &) = delete;
   Skeleton &operator=(const Skeleton &) = delete;

   Bool load(const Str &name);             // File::read (paks, then the disk); false leaves it emptied
   Bool load(File &f);                     // "SKEL" versions 0 to 9; false leaves it emptied
   void del ();                            // bindings, bones, slots and matrix records

   Int  findBone(CChar8 *name, BoneType type = BONE_UNKNOWN, Int typeIndex = 0, Int typeSubIndex = 0)const; // best match, -1 for none
   void sortBones();                       // parents first, children contiguous; bones no root leads to dropped
   void sortBones(MemPtr<BoneID> remap);   // and the old-to-new index map (NoBone for dropped bones)

   void classifyBones  ();                 // type, type index and sub-index of every bone from the names and the hierarchy
   void orderChildBones(BoneID bone, UShort parentRecord, UShort depth, Byte sideCode, MemtBase<ChildRecord> &out)const; // NoBone: the roots
   void buildBoneShapes();                 // every bone's capsule
};

} // namespace TG
