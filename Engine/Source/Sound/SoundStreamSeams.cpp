// Stand-in for the WebM reader, which later work builds: a WebM file does not open.
#include "Sound/SoundStream.h"

namespace TG {

Bool OpenWebmStream(SoundStream &) { return false; }

} // namespace TG
