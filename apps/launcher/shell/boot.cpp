/*
 * Takes the launcher from its raw arguments to mounted game data before a window exists.
 * commonInitPre drives it: it reads the switches, sets the application flags and title, names the
 * log file, then calls mountGameData, which registers the object types, loads the paks and sets
 * the data folder. The results live in the engine's globals and in VNH_GAME_DATA, not in return
 * values. The log name has to be set before mounting, because mounting already writes log lines.
 */
#include "shell/boot.h"

#include "shell/platform_helpers.h"

#include "Application/Application.h"
#include "File/DataPath.h"
#include "File/File.h"
#include "File/PakSet.h"
#include "Game/Enum.h"
#include "Graphics/Display/Display.h"
#include "Misc/Log.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <cstring>
#include <filesystem>

#ifndef VNH_PROJECT_DATA
#define VNH_PROJECT_DATA "Bin/Data"
#endif

namespace {

std::string Utf8(const TG::Str &s)
{
   const TG::Str8 u = TG::ToUTF8(s);
   return u.data() ? std::string(u.data(), std::size_t(u.length())) : std::string();
}

bool EqualNoCase(const TG::Str &a, const char *b) { return TG::Compare(a.data(), b) == 0; }

bool StartsNoCase(const TG::Str &a, const char *b) { return a.data() && TG::Starts(a.data(), b); }

bool EndsTxt(const TG::Str &name)
{
   static constexpr char Txt[] = ".txt";
   const int n = name.length();
   if(n < 4) return false;
   for(int i = 0; i < 4; i++) if(TG::CaseDown(name[n - 4 + i]) != TG::Char(Txt[i])) return false;
   return true;
}

std::string ReadRunStampFile()
{
   TG::File f;
   if(!f.read(TG::Str("../run_stamp"))) return "";
   const TG::Long size = f.size();
   // The same 1 to 63 byte limits as in runStampOf; a larger file is refused whole, not cut.
   if(size < 1 || size > 63) return "";
   std::string bytes(std::size_t(size), '\0');
   if(!f.get(bytes.data(), int(size))) return "";
   return bytes;
}

struct ObjTypeRow {
   const char   *name;
   std::uint32_t words[4];
};

// Each row's four words become words 0 to 3 of that type's id, so their order within a row
// matters.
constexpr ObjTypeRow ObjTypes[] = {
   {"OBJ_BUILDING",    {0xb6dc086e, 0x49fb9066, 0x2659f3a0, 0x485e4312}},
   {"OBJ_CHR",         {0xc953e550, 0x44fad92d, 0x566b77b6, 0x82c3e121}},
   {"OBJ_DOOR",        {0xbcb97cdb, 0x4621ff71, 0xce9294b4, 0xf045cfb2}},
   {"OBJ_ITEM",        {0x993752b5, 0x42073b36, 0x2882c592, 0x58ad5176}},
   {"OBJ_LIGHT_POINT", {0xd71d0c31, 0x42a4377d, 0x226cf297, 0xed5ab0cf}},
   {"OBJ_SPAWN_POINT", {0x22c11708, 0x4ed6fd76, 0x4a773391, 0x7fdb04d0}},
   {"OBJ_STATIC",      {0x3d0e1ccf, 0x46c0d718, 0x2a25238c, 0x6f86e88f}},
   {"OBJ_TORCH",       {0xf2c98df8, 0x408e88d0, 0xb7a3b8bb, 0x09f885e1}},
   {"OBJ_TREE",        {0x4bb04e44, 0x416eb423, 0xee655680, 0x3e5a50d7}},
};

} // namespace

BootSwitches readBootSwitches(const TG::Mems<TG::Str> &args, bool headlessDefault)
{
   BootSwitches s;
   s.headless = headlessDefault;
   // Walking backwards lets the earliest switch win: with "--headless --showgui" the second
   // argument sets headless to false first, then the first sets it back to true. A "--logfile" at
   // the very end has no value and is ignored.
   for(int i = args.elms() - 1; i >= 0; i--)
   {
      const TG::Str &a = args[i];
      if(EqualNoCase(a, "--headless")) s.headless = true;
      else if(EqualNoCase(a, "--showgui")) s.headless = false;
      else if(EqualNoCase(a, "--logfile")) { if(i + 1 < args.elms()) s.logPath = args[i + 1]; }
      else if(StartsNoCase(a, "--logfile=")) s.logPath = TG::SkipStart(a, TG::Str("--logfile="));
   }
   return s;
}

std::string runStampOf(const std::string &bytes)
{
   if(bytes.empty() || bytes.size() > 63) return "";
   std::string kept;
   // Other bytes are dropped, not replaced, so the stamp can go into a file name without adding a
   // separator or a dot: "12/a" and a line feed become "12a". The result can be empty even for
   // input that was not.
   for(const char c : bytes)
      if(c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) kept += c;
   return kept;
}

TG::Str stampedLogName(const TG::Str &name, const std::string &stamp)
{
   // With stamp "7", "log.txt" becomes "log_r7.txt"; a name without the ending stays unstamped.
   if(stamp.empty() || !EndsTxt(name)) return name;
   return TG::SkipEnd(name, TG::Str(".txt")) + "_r" + stamp.c_str() + ".txt";
}

std::string bootStamp(const char *step)
{
   return std::string("[boot] ") + step + " at " + std::to_string(TG::Platform::ProcessAgeMs()) + " ms";
}

std::vector<std::string> commandLineArgs()
{
   std::vector<std::string> out;
   for(int i = 0; i < TG::App.args.elms(); i++) out.push_back(Utf8(TG::App.args[i]));
   return out;
}

void registerObjTypes()
{
   TG::Enum::Elm elms[std::size(ObjTypes)] = {};
   for(std::size_t i = 0; i < std::size(ObjTypes); i++)
   {
      // The array starts zeroed and the copy stops one short of the field, so the name keeps its
      // terminating zero even when it is cut.
      std::strncpy(elms[i].name, ObjTypes[i].name, sizeof elms[i].name - 1);
      for(int w = 0; w < 4; w++) elms[i].id.setWord(w, ObjTypes[i].words[w]);
   }
   TG::ObjType.create(TG::Str("ObjType"), TG::CMemPtr<TG::Enum::Elm>(elms, int(std::size(elms))));
}

void setupDataPath()
{
   // UTF-8 throughout: the value keeps any characters, resolved or not.
   const std::string given = getEnvUtf8("VNH_GAME_DATA");
   if(!given.empty())
   {
      std::error_code e;
      const auto canonical = std::filesystem::canonical(given, e);
      // canonical fails for a path that does not exist; the value is then used as given.
      const std::string resolved = e ? given : canonical.string();
      TG::SetDataPath(TG::FromUTF8(resolved.c_str()));
      // Written back so that later readers of the variable, and a client started with a copy of
      // this environment, get the same folder.
      setEnvUtf8("VNH_GAME_DATA", resolved.c_str());
   }
   else TG::SetDataPath(TG::Str(VNH_PROJECT_DATA));
   TG::LogLine(TG::Str("[assets] loose (0 asset + 0 world + 0 client paks, DataPath='") + TG::GetDataPath() + "')");
}

void mountGameData()
{
   TG::LogLine(TG::FromUTF8(bootStamp("mounting game data").c_str()));
   registerObjTypes();
   TG::App.loadPaksFromResources(nullptr);
   TG::Paks.addOrFatal(TG::Str("Bin/Engine.pak"));
   setupDataPath();
}

void commonInitPre(const TG::Str &title, const TG::Str &defaultLogName, bool vsync, bool headlessDefault, bool console)
{
   const BootSwitches s = readBootSwitches(TG::App.args, headlessDefault);
   TG::App.flags |= TG::APP_WORK_IN_BACKGROUND;
   // Headless also allows a missing GPU, so start-up does not depend on one.
   if(s.headless) TG::App.flags |= TG::APP_NO_DISPLAY | TG::APP_ALLOW_NO_GPU;
   TG::App.activeWait = 0;
   TG::App.title(title);
   // A path from the command line replaces the default name, and either one gets the run stamp.
   const TG::Str logName = s.logPath.is() ? s.logPath : defaultLogName;
   TG::SetLogName(stampedLogName(logName, runStampOf(ReadRunStampFile())));
   mountGameData();
   TG::D.setSync(vsync);
   if(console || TG::Platform::GetEnv("VNH_LOG_CONSOLE")) TG::ShowConsole(true);
   TG::SetLogOptions(false, false, false, false);
   TG::LogLine(TG::Str("InitPre() - log file: ") + logName);
   TG::LogLine(TG::Str("InitPre() - headless=") + (s.headless ? "1" : "0") + " D.created=" + (TG::D.created() ? "1" : "0"));
}
