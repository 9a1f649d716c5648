#pragma once
// The texture memory budget's registry, as the resource loaders see it: an image a loaded resource
// holds is handed over here. Nothing is tracked until the budget itself is built.
namespace TG {

struct Image;

inline void TexBudgetTrack(Image *) {}    // enters the image into the budget's registry while the budget runs

} // namespace TG
