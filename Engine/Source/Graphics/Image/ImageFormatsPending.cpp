// The image file kinds whose readers and writers are not built yet. Each refuses, so import moves on
// to the next reader in the slot it will fill, and export fails without touching the disk.
#include "Graphics/Image/Image.h"

namespace TG {

Bool Image::importPSD(File &)             { del(); return false; }
Bool Image::importDDS(File &, IMAGE_MODE) { del(); return false; }
Bool Image::importHDR(File &)             { del(); return false; }


} // namespace TG
