// Stand-ins for the sound bank and the WebM reader, which later work builds: the bank never holds
// a name, and a WebM file does not open.
#include "Sound/SoundStream.h"

namespace TG {

thread_local Bool SoundBankDecoding = false;

Bool SoundBankOpen(SoundStream &, const Str &) { return false; }
void SoundBankRelease(Ptr) {}
Bool OpenWebmStream(SoundStream &) { return false; }

} // namespace TG
