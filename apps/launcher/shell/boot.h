#pragma once
// The boot step before the window exists: switches, flags, title, log file name, game data and
// data folder, vertical sync, console, and the launcher's view of its own arguments.
#include "Memory/Mems.h"
#include "Misc/Str.h"

#include <string>
#include <vector>

struct BootSwitches {
   bool    headless = false;
   TG::Str logPath;                       // from the command line, as given; empty when none
};

BootSwitches readBootSwitches(const TG::Mems<TG::Str> &args, bool headlessDefault); // walked from the last argument
std::string  runStampOf      (const std::string &bytes);  // the kept characters; "" for 0 or more than 63 bytes
TG::Str      stampedLogName  (const TG::Str &name, const std::string &stamp); // "_r" + stamp before a ".txt" ending

void commonInitPre(const TG::Str &title, const TG::Str &defaultLogName, bool vsync, bool headlessDefault, bool console);
void mountGameData   ();                  // object types, Bin/Engine.pak (fatal when missing), data folder
void registerObjTypes();                  // the "ObjType" enumeration
void setupDataPath   ();                  // VNH_GAME_DATA resolved, else the project's data folder
std::string bootStamp(const char *step);  // "[boot] " + step + " at " + ms since the process started + " ms"
std::vector<std::string> commandLineArgs(); // the arguments after the program name, UTF-8
