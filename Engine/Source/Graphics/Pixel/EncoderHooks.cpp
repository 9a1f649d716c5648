/*
 * Holds the storage of the encoder pointers, constant-initialised to null before dynamic
 * initialisers run.
 */
#include "Graphics/Pixel/EncoderHooks.h"

namespace TG {

EncoderHookFunc        EncoderHookBC6H7 = nullptr;
EncoderHookQualityFunc EncoderHookETC   = nullptr;
EncoderHookQualityFunc EncoderHookPVRTC = nullptr;
EncoderHookFunc        EncoderHookASTC  = nullptr;

} // namespace TG
