#pragma once
// What a bone is in the body: the stored byte of skeleton and animation bones, matched by
// animation bindings and bone maps when the names differ. Values are stored in files: never renumber.
#include "Misc/Base.h"

namespace TG {

enum BoneType : Byte {
   BONE_UNKNOWN   =  0,
   BONE_SPINE     =  1,
   BONE_SHOULDER  =  2,
   BONE_UPPER_ARM =  3,
   BONE_FOREARM   =  4,
   BONE_HAND      =  5,
   BONE_FINGER    =  6,
   BONE_UPPER_LEG =  7,
   BONE_LOWER_LEG =  8,
   BONE_FOOT      =  9,
   BONE_TOE       = 10,
   BONE_NECK      = 11,
   BONE_HEAD      = 12,
   BONE_JAW       = 13,
   BONE_TONGUE    = 14,
   BONE_NOSE      = 15,
   BONE_EYE       = 16,
   BONE_EYELID    = 17,
   BONE_EYEBROW   = 18,
   BONE_EAR       = 19,
   BONE_BREAST    = 20,
   BONE_BUTT      = 21,
   BONE_TAIL      = 22,
   BONE_WING      = 23,
   BONE_CAPE      = 24,
   BONE_HAIR      = 25,
};

} // namespace TG
