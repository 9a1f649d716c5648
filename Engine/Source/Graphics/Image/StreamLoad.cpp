#include "Graphics/Image/Image.h"

namespace TG {

// No stream loads are queued until texture streaming exists: every level is present.
Bool Image::waitStream  () { return true; }
void Image::cancelStream() {}

} // namespace TG
