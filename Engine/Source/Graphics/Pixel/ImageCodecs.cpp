#include "Graphics/Pixel/ImageCodecs.h"

namespace TG {

ImageCodecsTable ImageCodecs{};

} // namespace TG
