// The launcher as the engine's application. Until its window and phases exist it says so in one
// line and asks the engine not to start: no window, display or input is made.
#include "Application/Application.h"
#include "Application/Loop.h"
#include "Application/Main.h"

#include <cstdio>

namespace {

void Draw() {}
bool Update() { return false; }

} // namespace

TG::State TG::StateMain{Draw, Update, nullptr, nullptr};

void InitPre()
{
   TG::App.flags |= TG::APP_WORK_IN_BACKGROUND | TG::APP_ALLOW_NO_GPU | TG::APP_NO_DISPLAY | TG::APP_DONT_START;
   TG::App.backgroundWait = 0;
   std::puts("Varnhollow launcher: engine foundation only so far; no window, patching or sign-in yet.");
}

bool Init() { return false; }

void Shut() {}
