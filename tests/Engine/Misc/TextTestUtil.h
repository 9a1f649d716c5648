#pragma once
// Views of engine strings as standard strings, so that gtest compares and prints them by value
// (the engine's own == on Str is case-insensitive).
#include "Misc/Str.h"

#include <string>

inline std::u16string U(const TG::Str &s) { return s.data() ? std::u16string(s.data(), size_t(s.length())) : std::u16string(); }
inline std::string    B(const TG::Str8 &s) { return s.data() ? std::string(s.data(), size_t(s.length())) : std::string(); }
