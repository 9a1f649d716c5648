#pragma once
// The on-screen keyboard's hold on the controller. It has no keys yet: it never takes the controller,
// and there is nothing to tear down.
namespace Rml { class Context; }
struct ControllerState;

inline bool keyboardStep    (Rml::Context *, const ControllerState &, bool /*usable*/) { return false; } // true: it used the controller this frame
inline void keyboardShutdown(Rml::Context *) {}
