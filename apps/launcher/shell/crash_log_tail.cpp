/*
 * Keeps a bounded copy of the most recent log lines in a file of this process's own folder, for
 * crash reports to use. setupLogTail clears folders of ended processes, opens the tail, fills it
 * with the end of the existing log and then hooks into the engine's log; from there tailLogHook
 * appends each line and passes it on to the hook before it. TailWriter holds the same text in
 * memory and on disk under one lock, since any thread may log. closeLogTail unhooks, closes the
 * file and deletes the folder.
 */
#include "shell/crash_log_tail.h"

#include "shell/crash_reporting.h"
#include "shell/launcher_log.h"
#include "shell/platform_helpers.h"

#include "Misc/Log.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"
#include "Platform/Process.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr long SeedBytes = 32768;
constexpr char TailName[] = "log-tail.txt";

TailWriter                       *Tail = nullptr;   // made once, never freed: logging threads may still call in
std::atomic<TG::LogHookFunc>      PreviousHook{nullptr};
bool                              HookChained = false; // still called by a hook installed after it
std::string                       TailFolder;       // this process's folder, removed at the close

std::FILE *OpenUnbuffered(const std::string &path, const char *mode)
{
   std::FILE *const f = openFileUtf8(path, mode);
   // Without a buffer each write reaches the system at once, so lines already written survive a
   // crash of the process.
   if(f) std::setvbuf(f, nullptr, _IONBF, 0);
   return f;
}

// A test switch: while the named path exists every append waits, holding the lock.
void StallWhileTestPathExists()
{
   static const std::string stall = getEnvUtf8("VNH_CRASH_TEST_STALL");
   if(stall.empty()) return;
   std::error_code e;
   while(fs::exists(stall, e)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::string Utf8Of(const TG::Str &text)
{
   const TG::Str8 utf8 = TG::ToUTF8(text);
   return utf8.data() ? std::string(utf8.data(), std::size_t(utf8.length())) : std::string();
}

// The end of the engine's log file, from its first whole line.
std::string ReadSeed()
{
   const std::string name = Utf8Of(TG::GetLogName());
   std::error_code e;
   if(name.empty() || !fs::is_regular_file(name, e)) return "";
   std::FILE *const f = openFileUtf8(name, "rb");
   if(!f) return "";
   // Seeking to before the start of a file fails, so a failure here means the log is shorter than
   // SeedBytes and is read whole.
   const bool cut = std::fseek(f, -SeedBytes, SEEK_END) == 0;
   if(!cut) std::rewind(f);
   std::string seed(std::size_t(SeedBytes), '\0');
   seed.resize(std::fread(seed.data(), 1, seed.size(), f));
   std::fclose(f);
   if(!cut) return seed;
   const std::size_t lineFeed = seed.find('\n');
   // The cut usually lands inside a line, so everything up to the first line feed is dropped; with
   // no line feed nothing is left.
   return lineFeed == std::string::npos ? "" : seed.substr(lineFeed + 1);
}

// A decimal number at at that fits 32 bits and ends the line or is followed by a blank or CR.
std::optional<std::uint32_t> NumberAt(const std::string &line, std::size_t at, std::size_t *end = nullptr)
{
   std::uint64_t value = 0;
   std::size_t i = at;
   for(; i < line.size() && line[i] >= '0' && line[i] <= '9'; i++)
   {
      value = value * 10 + std::uint64_t(line[i] - '0');
      // Tested after every digit, so value stays below 2^32 and the next step cannot overflow 64
      // bits, however long the number.
      if(value > 0xFFFFFFFFu) return std::nullopt;
   }
   if(i == at || (i < line.size() && line[i] != ' ' && line[i] != '\r')) return std::nullopt;
   if(end) *end = i;
   return std::uint32_t(value);
}

std::optional<std::uint32_t> NumberAfter(const std::string &line, const std::string &prefix, std::size_t *end = nullptr)
{
   const std::size_t found = line.find(prefix);
   if(found == std::string::npos) return std::nullopt;
   return NumberAt(line, found + prefix.size(), end);
}

// The result is rebuilt from fixed text and parsed numbers, so nothing else of the line gets
// through: "[mail] result op=3 ok=1 extra" becomes "[mail] result op=3 ok=1". A number out of
// range, such as op=300, makes that pattern fail.
std::string SummaryLine(const std::string &line)
{
   static const std::string Malformed = "[mail] malformed CMDX_MAIL_LIST", Result = "[mail] result op=", Ok = " ok=",
                            Inbox = "[mail] inbox n=", Feedback = "[feedback] result ";
   if(line.find(Malformed) != std::string::npos) return Malformed + "\n";
   std::size_t opEnd = 0;
   if(const auto op = NumberAfter(line, Result, &opEnd); op && *op < 256 && line.compare(opEnd, Ok.size(), Ok) == 0)
      if(const auto ok = NumberAt(line, opEnd + Ok.size()); ok && *ok < 2)
         return Result + std::to_string(*op) + Ok + std::to_string(*ok) + "\n";
   if(const auto n = NumberAfter(line, Inbox)) return Inbox + std::to_string(*n) + "\n";
   if(const auto r = NumberAfter(line, Feedback); r && *r < 256) return Feedback + std::to_string(*r) + "\n";
   return "";
}

} // namespace

bool TailWriter::open(const std::string &target)
{
   const std::lock_guard hold(lock);
   if(file) std::fclose(file);
   file = OpenUnbuffered(target, "wb");
   path = target;
   buffer.clear();
   return file != nullptr;
}

void TailWriter::append(std::string line)
{
   const std::lock_guard hold(lock);
   if(!file) return;
   if(!line.empty() && line.back() == '\n') line.pop_back();
   // A line that is too long keeps its end, not its start.
   if(line.size() > LineLimit) line.erase(0, line.size() - LineLimit);
   if(buffer.size() + line.size() + 1 > Limit)
   {
      // Trimming goes down to half of Limit, so a rewrite of the whole file is needed only now and
      // then. LineLimit + 1 must not exceed Limit / 2, or this unsigned subtraction wraps. If
      // Limit were 100, a 9 byte line would give keep 40; a 95 byte buffer would then be cut at
      // 55, or further on at the next line start.
      const std::size_t keep = Limit / 2 - (line.size() + 1);
      std::size_t cut = buffer.size() > keep ? buffer.size() - keep : 0;
      if(cut > 0 && buffer[cut - 1] != '\n')
      {
         const std::size_t lineFeed = buffer.find('\n', cut);
         cut = lineFeed == std::string::npos ? buffer.size() : lineFeed + 1;
      }
      buffer.erase(0, cut);
      buffer += line;
      buffer += '\n';
      rewrite();
      return;
   }
   StallWhileTestPathExists();
   const std::size_t from = buffer.size();
   buffer += line;
   buffer += '\n';
   std::fwrite(buffer.data() + from, 1, buffer.size() - from, file);
}

// A failed rewrite leaves the old file; the buffer stays trimmed and appending goes on.
void TailWriter::rewrite()
{
   std::fclose(file);
   writeTmpAndRename(path, buffer);
   // Append mode continues after whichever file is now at path. If opening fails, file is null and
   // later appends return early.
   file = OpenUnbuffered(path, "ab");
}

void TailWriter::close()
{
   const std::lock_guard hold(lock);
   if(file) std::fclose(file);
   // The buffer is left alone, so content() still works after the close.
   file = nullptr;
}

std::string TailWriter::content()const
{
   const std::lock_guard hold(lock);
   return buffer;
}

std::string clientDiagnosticsSummary(const std::string &seed)
{
   std::string summary;
   for(const std::string &line : splitLines(seed)) summary += SummaryLine(line);
   return summary;
}

void pruneDeadTails(const std::string &tailsFolder, std::uint32_t ownId)
{
   std::vector<fs::path> dead;
   std::error_code e;
   for(fs::directory_iterator it(tailsFolder, e), end; !e && it != end; it.increment(e))
   {
      const std::string name = it->path().filename().string();
      char *rest = nullptr;
      const long id = std::strtol(name.c_str(), &rest, 10);
      // Only names that are a whole number count as process folders: "4711" is looked at, "notes"
      // and "12ab" stay.
      if(rest == name.c_str() || *rest || id == 0 || id == long(ownId)) continue;
      // An id outside 1 to 0x7FFFFFFF is taken as not running, without asking the system, so its
      // folder goes too.
      const bool running = id > 0 && id <= 0x7FFFFFFF && TG::Platform::ProcessRunning(std::uint32_t(id));
      if(!running) dead.push_back(it->path());
   }
   // Removal waits until the listing is finished, so the folder does not change under the
   // iterator.
   for(const fs::path &folder : dead) fs::remove_all(folder, e);
}

std::string setupLogTail(const std::string &crashFolder, const std::string &component)
{
   const std::uint32_t self = TG::Platform::CurrentProcessId();
   const std::string tails = crashFolder + "/tails";
   pruneDeadTails(tails, self);
   removeFileUtf8(crashFolder + "/" + TailName);
   TailFolder = tails + "/" + std::to_string(self);
   const bool client = component == "client";
   const std::string fileFolder = client ? TailFolder + "/diagnostics-v2" : TailFolder;
   std::error_code e;
   fs::create_directories(fileFolder, e);
   const std::string path = fileFolder + "/" + TailName;
   if(!Tail) Tail = new TailWriter;
   if(!Tail->open(path))
   {
      launcherLog("[crash] cannot open " + path + " -- reports go without the log");
      return "";
   }
   std::string seed = ReadSeed();
   if(client) seed = clientDiagnosticsSummary(seed);
   // The seed goes in before the hook is first set, so older lines stand ahead of new ones.
   for(const std::string &line : splitLines(seed)) Tail->append(line);
   if(!HookChained) PreviousHook = TG::LogHook.exchange(tailLogHook); // twice in the chain would loop
   HookChained = true;
   return path;
}

void tailLogHook(const TG::Str &line)
{
   if(Tail) Tail->append(Utf8Of(line));
   if(const TG::LogHookFunc previous = PreviousHook.load()) previous(line);
}

void closeLogTail()
{
   TG::LogHookFunc ours = tailLogHook;
   // Succeeds only while this hook is still the newest. If another was installed on top, that one
   // may go on calling it, so HookChained stays true and the next setup does not chain it twice.
   if(TG::LogHook.compare_exchange_strong(ours, PreviousHook.load())) HookChained = false;
   // Once closed, append does nothing, so a late call through the hook cannot write into the
   // folder being removed.
   if(Tail) Tail->close();
   if(TailFolder.empty()) return;
   std::error_code e;
   fs::remove_all(TailFolder, e);
   TailFolder.clear();
}
