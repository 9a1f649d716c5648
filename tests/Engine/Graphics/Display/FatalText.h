#pragma once
// Death tests of fatal texts: the text a fatal exit ends with goes to standard error, no error box.
#include "Application/Application.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <cstdio>

namespace TG::Fixture {

inline void FatalTextToStderr()
{
   App.flags |= APP_NO_ERROR_BOX;
   App.errorHook = [](CChar *text) {
      const Str8 utf8 = ToUTF8(Str(text));
      std::fprintf(stderr, "%s\n", utf8.data() ? utf8.data() : "");
   };
}

} // namespace TG::Fixture
