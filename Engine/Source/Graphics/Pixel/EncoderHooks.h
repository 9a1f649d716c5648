#pragma once
// Whole-image encoders of the block families this system cannot encode itself: BC6H and BC7, ETC,
// PVRTC and ASTC. Each is null until something installs it, and nothing in the system does: the
// image copy fails into these types, and the image writer keeps such images in their hardware type.
#include "Misc/Base.h"

namespace TG {

struct Image;

using EncoderHookFunc        = Bool (*)(const Image &src, Image &dest);
using EncoderHookQualityFunc = Bool (*)(const Image &src, Image &dest, Int quality); // quality -1: the encoder's default

extern EncoderHookFunc        EncoderHookBC6H7; // IMAGE_BC6, IMAGE_BC7, IMAGE_BC7_SRGB
extern EncoderHookQualityFunc EncoderHookETC;   // IMAGE_ETC2_R to IMAGE_ETC2_RGBA_SRGB and IMAGE_ETC1
extern EncoderHookQualityFunc EncoderHookPVRTC; // the four PVRTC1 types
extern EncoderHookFunc        EncoderHookASTC;  // the sixteen ASTC types

} // namespace TG
