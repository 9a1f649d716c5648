#pragma once
// Animation: a read-only skeletal animation loaded from an "ANIM" file through the "Animation"
// cache. Per animated bone three key tracks (orientation, position, scale), a root track for the
// whole body, named time events, and four root matrices derived from the root track.
// Times are in the animation's own units; keys are ascending in time within a track.
#include "Animation/BoneType.h"
#include "Memory/Mems.h"
#include "Misc/Matrix.h"

namespace TG {

struct File;
struct Str;

enum ANIM_FLAG : Byte {
   ANIM_LINEAR = 1 << 0,                   // linear interpolation instead of Catmull-Rom
   ANIM_LOOP   = 1 << 1,                   // the tracks wrap from the last key to the first
};

// Key records are stored raw in files: plain floats, no padding.
struct OrientationKey {
   Flt      time;
   AxisPair orn;                           // dir: the bone's length axis, perp perpendicular to it
};
struct PositionKey {
   Flt time;
   Vec pos;
};
struct ScaleKey {
   Flt time;
   Vec scale;                              // offset per axis: factor 1 + s for s >= 0, 1 / (1 - s) below
};

struct AnimationParams {                   // what to sample
   Bool loop   = false;
   Bool linear = false;
   Flt  length = 0;
   Flt  time   = 0;
};

struct AnimationKeys {
   Mems<OrientationKey> orientations;
   Mems<PositionKey>    positions;
   Mems<ScaleKey>       scales;

   Bool sampleOrientation(const AnimationParams &params, AxisPair &orn)const; // false and dir (0, 0, 1), perp (0, 1, 0) without keys
   Bool samplePosition   (const AnimationParams &params, Vec &pos)const;      // false and zero without keys
   Bool sampleScale      (const AnimationParams &params, Vec &scale)const;    // the offset, not the factor; false and zero without keys
   void sampleMatrix     (const AnimationParams &params, Matrix &m)const;     // orientation axes scaled by the factors, position as pos
   void del              ();
};

Flt ScaleFactor(Flt s);                    // 1 + s for s >= 0, 1 / (1 - s) below

struct AnimationBone {
   AnimationKeys keys;
   Char8         name[32] = {};            // zero-terminated
   BoneType      type         = BONE_UNKNOWN;
   SByte         typeIndex    = 0;         // separate chains of one type; negative on one side of the body
   Byte          typeSubIndex = 0;         // position along the chain, 0 = first
};

struct AnimationEvent {                    // stored raw: 36 bytes
   Char8 name[32] = {};                    // zero-terminated
   Flt   time     = 0;
};

struct Animation {
   Mems<AnimationBone>  bones;
   Mems<AnimationEvent> events;            // ascending in time, except as stored by version 11 files
   AnimationKeys        rootKeys;          // the whole body
   Byte                 flags  = 0;        // ANIM_FLAG
   Flt                  length = 0;
   Matrix               rootStart;         // root track at time 0
   Matrix               rootEnd;           // root track at time = length
   Matrix               rootStartInv;
   Matrix               rootTransform;     // rootEnd · rootStartInv

   Animation();                            // empty: identity matrices
   Animation(const Animation &) = delete;
   Animation &operator=(const Animation &) = delete;

   Bool load(const Str &name);             // File::read (paks, then the disk); false leaves it emptied
   Bool load(File &f);                     // "ANIM" versions 0 to 11; false leaves it emptied
   void del ();                            // no bones, events or keys; flags and length 0; identity matrices

   AnimationParams params(Flt time)const;  // the animation's own loop, interpolation and length at a time
   void setRootMatrices   ();              // root track sampled at 0 and at length, then deriveRootMatrices
   void deriveRootMatrices();              // rootStartInv and rootTransform from rootStart and rootEnd
};

} // namespace TG
