/*
 * Reports an Esc press by asking the engine keyboard for it.
 */
#include "shell/launcher_keys.h"

#include "Input/Keyboard.h"

namespace {
constexpr unsigned char KeyEscape = 0x1B; // virtual-key code
} // namespace

bool escPushed() { return TG::Keyboard.pushed(KeyEscape); }
