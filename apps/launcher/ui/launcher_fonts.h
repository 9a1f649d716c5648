#pragma once
// The launcher's fonts: the CJK collection, Lato, the wordmark faces and the per-script fallback
// faces, registered with the document engine in the order its fallback search uses them. Each
// file is read once and its bytes stay for the process, because a face loaded from memory keeps
// using them. Paths are relative to the working directory. Main thread only.
#include <RmlUi/Core/StyleTypes.h>

#include <string>

bool loadLauncherFont (const std::string &path, const std::string &family, Rml::Style::FontStyle style,
                       Rml::Style::FontWeight weight, bool fallbackFace, int faceIndex, bool quiet);
void loadLauncherFonts(const std::string &language);   // every face the language's texts need; other scripts' faces wait
void loadLateLauncherFonts();                          // the faces loadLauncherFonts left, in their place in the search; once
void dropLauncherFontData();                           // forgets the bytes read, only while the document engine is stopped
