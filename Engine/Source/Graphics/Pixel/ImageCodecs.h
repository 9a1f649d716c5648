#pragma once
// The optional whole-image encoders of the block formats whose codecs are not built in. Each is
// null until its codec registers it; a format whose encoder is missing cannot be made from pixels.
#include "Misc/Base.h"

namespace TG {

struct Image;

using ImageEncodeFunc = Bool (*)(Image &target, const Image &source); // success

struct ImageCodecsTable {
   ImageEncodeFunc bc67;                   // BC6H and BC7
   ImageEncodeFunc etc;                    // ETC1 and ETC2
   ImageEncodeFunc pvrtc;
   ImageEncodeFunc astc;
};
extern ImageCodecsTable ImageCodecs;

} // namespace TG
