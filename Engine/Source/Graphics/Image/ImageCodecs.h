#pragma once
// Which block formats the image code can encode and decode, and what the device holds.
#include "Graphics/Image/Image.h"

namespace TG {

Bool CanDecompress(IMAGE_TYPE type);       // false for a family whose optional codec is not registered

} // namespace TG
