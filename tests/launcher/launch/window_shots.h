#pragma once
// What the window runs need beside the X server: a screen dump kept as a PNG file, and where the
// launcher's document places an element at a window size (laid out by the document engine with
// fixed font metrics, so only elements of a fixed size and place in dp are found exactly).
#include <string>
#include <vector>

namespace WindowShots {

struct Box { float left = 0, top = 0, width = 0, height = 0; };

bool writePng   (const std::string &path, int width, int height, const std::vector<unsigned char> &rgb); // rows of R, G, B bytes
bool documentBox(const std::string &rml, const char *id, int width, int height, Box &box);                // the element's border box, pixels at ratio 1

} // namespace WindowShots
