// Crash handler: runs on an alternate stack inside a dying process, so it uses only
// async-signal-safe calls and memory prepared before the crash.
#include "runtime.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace crash {

namespace {

// previous[] runs parallel to this list through indexOf. A signal added here also needs its own
// case in signalName and signalText, whose default answers for SIGILL.
constexpr int CaughtSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int SignalCount = sizeof CaughtSignals / sizeof CaughtSignals[0];
constexpr int MaxFrames = 128;
constexpr size_t AltStackBytes = 256 * 1024;
constexpr size_t EventBytes = 64 * 1024;
constexpr size_t LengthSlot = 20;               // blanks then digits: JSON allows the blanks

struct Prepared {                               // built at install, only read by the handler
   std::string tmpPath, reportPath, markerPath, envelopeHead, eventHead;
   std::vector<std::string> attachmentPaths, attachmentHeads; // heads up to the length slot
   std::vector<std::string> attachmentTails;                  // the rest of each item header
};

Prepared prepared;
std::atomic<const std::string *> scope{nullptr};
std::vector<const std::string *> retiredScopes;  // freed once the handler is gone
std::atomic<bool> installed{false}, handling{false};
struct sigaction previous[SignalCount];
stack_t previousStack;
alignas(16) char altStack[AltStackBytes];
char eventBuffer[EventBytes];
char copyBuffer[16 * 1024];
void *frames[MaxFrames];

// Nothing is allocated and no terminator is written; used is the length. As used never passes
// size, size - used cannot wrap, and a full buffer takes zero bytes from each further add.
struct Text {                                   // appends into a fixed buffer, dropping what does not fit
   char *data;
   size_t size, used = 0;

   void add(const char *s, size_t n)
   {
      if(n > size - used) n = size - used;
      std::memcpy(data + used, s, n);
      used += n;
   }
   void add(const char *s) { add(s, std::strlen(s)); }
   void add(const std::string &s) { add(s.data(), s.size()); }
   // Digits come out lowest first, so they are stored and then added in reverse: 305 is stored as
   // 5, 0, 3. The do loop gives 0 its one digit, and 24 places hold the 20 digits of the largest
   // 64-bit value.
   void decimal(unsigned long long v)
   {
      char digits[24];
      int n = 0;
      do { digits[n++] = char('0' + v % 10); v /= 10; } while(v);
      while(n) { const char c = digits[--n]; add(&c, 1); }
   }
   void hex(unsigned long long v)
   {
      add("0x");
      char digits[16];
      int n = 0;
      do { digits[n++] = "0123456789abcdef"[v & 15]; v >>= 4; } while(v);
      while(n) { const char c = digits[--n]; add(&c, 1); }
   }
};

// write may take fewer bytes than asked, so the loop goes on from where it stopped. An interrupted
// call is repeated; a return of 0 counts as failure, since repeating it might never end.
bool writeAll(int fd, const char *data, size_t n)
{
   while(n)
   {
      const ssize_t w = write(fd, data, n);
      if(w < 0 && errno == EINTR) continue;
      if(w <= 0) return false;
      data += w;
      n -= size_t(w);
   }
   return true;
}

const char *signalName(int sig)
{
   switch(sig)
   {
      case SIGSEGV: return "SIGSEGV";
      case SIGABRT: return "SIGABRT";
      case SIGBUS: return "SIGBUS";
      case SIGFPE: return "SIGFPE";
      default: return "SIGILL";
   }
}

const char *signalText(int sig)
{
   switch(sig)
   {
      case SIGSEGV: return "Segmentation fault";
      case SIGABRT: return "Abort";
      case SIGBUS: return "Bus error";
      case SIGFPE: return "Floating-point exception";
      default: return "Illegal instruction";
   }
}

// Pastes the JSON together in order: eventHead leaves the object open after a comma, the scope
// adds its members, and the last line closes every bracket. The caller needs the returned length
// because the buffer has no terminator.
size_t crashEvent(int sig)
{
   Text t{eventBuffer, sizeof eventBuffer};
   t.add(prepared.eventHead);
   t.add("\"timestamp\":");
   t.decimal(static_cast<unsigned long long>(time(nullptr)));
   t.add(",");
   if(const std::string *s = scope.load()) t.add(*s);
   t.add("\"exception\":{\"values\":[{\"type\":\"");
   t.add(signalName(sig));
   t.add("\",\"value\":\"");
   t.add(signalText(sig));
   t.add("\",\"mechanism\":{\"type\":\"signalhandler\",\"handled\":false,\"meta\":{\"signal\":{\"number\":");
   t.decimal(unsigned(sig));
   t.add(",\"name\":\"");
   t.add(signalName(sig));
   t.add("\"}}},\"stacktrace\":{\"frames\":[");
   const int count = backtrace(frames, MaxFrames);
   // backtrace puts the innermost frame first, so counting down writes the outermost first. Index
   // 0 comes last and takes no comma: three frames go out as 2, 1, 0.
   for(int i = count - 1; i >= 0; i--)
   {
      t.add("{\"instruction_addr\":\"");
      t.hex(reinterpret_cast<unsigned long long>(frames[i]));
      t.add(i ? "\"}," : "\"}");
   }
   t.add("]}}]}}");
   return t.used;
}

// Right-aligns the number so the header keeps its size whatever the value: 1234 becomes 16 blanks
// and four digits. pwrite leaves the file offset alone, so later writes still append at the end.
bool writeLength(int fd, off_t slot, unsigned long long length)
{
   char field[LengthSlot];
   std::memset(field, ' ', sizeof field);
   int at = int(sizeof field);
   do { field[--at] = char('0' + length % 10); length /= 10; } while(length && at > 0);
   return pwrite(fd, field, sizeof field, slot) == ssize_t(sizeof field);
}

// Copies the attachment as it stands; its item length is filled in once the bytes are known.
bool copyAttachment(int out, size_t index)
{
   const int in = open(prepared.attachmentPaths[index].c_str(), O_RDONLY | O_CLOEXEC);
   if(in < 0) return true;                       // a missing file travels as no item
   bool ok = writeAll(out, prepared.attachmentHeads[index].data(), prepared.attachmentHeads[index].size());
   const off_t slot = lseek(out, 0, SEEK_CUR);
   char blanks[LengthSlot];
   std::memset(blanks, ' ', sizeof blanks);
   ok = ok && writeAll(out, blanks, sizeof blanks) && writeAll(out, prepared.attachmentTails[index].data(), prepared.attachmentTails[index].size());
   unsigned long long copied = 0;
   for(ssize_t n; ok && (n = read(in, copyBuffer, sizeof copyBuffer)) != 0;)
   {
      // A read error ends the copy without failing the report: the item keeps the bytes copied so
      // far, and the length filled in below matches them.
      if(n < 0) { if(errno == EINTR) continue; break; }
      ok = writeAll(out, copyBuffer, size_t(n));
      copied += size_t(n);
   }
   close(in);
   return ok && writeAll(out, "\n", 1) && writeLength(out, slot, copied);
}

void markCrash()
{
   const int marker = open(prepared.markerPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
   if(marker >= 0) { writeAll(marker, "1\n", 2); close(marker); }
}

void writeCrashReport(int sig)
{
   markCrash();                                   // the next start knows of the crash even when the report fails
   const size_t eventLength = crashEvent(sig);
   const int fd = open(prepared.tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
   if(fd < 0) return;
   // copyBuffer is borrowed for this header, which must be written out before copyAttachment fills
   // the buffer again.
   Text itemHead{copyBuffer, sizeof copyBuffer};
   itemHead.add("{\"type\":\"event\",\"length\":");
   itemHead.decimal(eventLength);
   itemHead.add("}\n");
   bool ok = writeAll(fd, prepared.envelopeHead.data(), prepared.envelopeHead.size()) && writeAll(fd, copyBuffer, itemHead.used)
          && writeAll(fd, eventBuffer, eventLength) && writeAll(fd, "\n", 1);
   for(size_t i = 0; ok && i < prepared.attachmentPaths.size(); i++) ok = copyAttachment(fd, i);
   // fsync and close stand left of && so that they run even after a failure. The rename waits for
   // both, so a report appears under its final name only when fully written.
   ok = fsync(fd) == 0 && ok;
   ok = close(fd) == 0 && ok;
   if(!ok || rename(prepared.tmpPath.c_str(), prepared.reportPath.c_str()) != 0) unlink(prepared.tmpPath.c_str());
}

int indexOf(int sig)
{
   for(int i = 0; i < SignalCount; i++) if(CaughtSignals[i] == sig) return i;
   return -1;
}

// The signal then goes on as if this handler had not been there: to the previous handler, or to
// the default action once this one returns (a fault re-runs its instruction, a sent signal is raised).
void onCrash(int sig, siginfo_t *info, void *context)
{
   // Only the first signal writes a report. A crash inside the handler, or in another thread
   // meanwhile, goes straight to the hand-over and leaves the shared buffers alone.
   if(!handling.exchange(true)) writeCrashReport(sig);
   const int i = indexOf(sig);
   struct sigaction &before = previous[i];
   // The earlier action is back in place before it is called, so a repeat of the signal no longer
   // comes here. SA_SIGINFO tells which of the two handler members is valid.
   sigaction(sig, &before, nullptr);
   if(before.sa_flags & SA_SIGINFO) { if(before.sa_sigaction) before.sa_sigaction(sig, info, context); return; }
   if(before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) { before.sa_handler(sig); return; }
   signal(sig, SIG_DFL);
   raise(sig);
}

// Does the allocating work ahead of any crash. One id ties the report's name, envelope and event
// together, and the temporary file lies beside the report, so the rename stays within one folder.
void prepare(Runtime &runtime)
{
   namespace fs = std::filesystem;
   const std::string id = newEventId();
   prepared.reportPath = (fs::path(runtime.pendingFolder()) / reportName(id)).string();
   prepared.tmpPath = prepared.reportPath + ".tmp";
   prepared.markerPath = runtime.crashMarker();
   prepared.envelopeHead = envelopeHeader(id, runtime.dsn.text);
   prepared.eventHead = "{\"event_id\":\"" + id + "\",\"platform\":\"native\",\"level\":\"fatal\",";
   prepared.attachmentPaths = runtime.config.attachments;
   prepared.attachmentHeads.clear();
   prepared.attachmentTails.clear();
   for(const std::string &path : prepared.attachmentPaths)
   {
      prepared.attachmentHeads.push_back("{\"type\":\"attachment\",\"length\":");
      std::string tail = ",\"filename\":";
      appendJsonString(tail, fs::path(path).filename().string());
      prepared.attachmentTails.push_back(tail + "}\n");
   }
}

} // namespace

// The text is pasted as it stands in front of the exception member, so it must be empty or end
// with a comma. The old string is kept because the handler may be reading it.
void publishScope(const std::string &scopeJson)
{
   const std::string *const fresh = new std::string(scopeJson);
   if(const std::string *old = scope.exchange(fresh)) retiredScopes.push_back(old);
}

bool installCrashHandler(Runtime &runtime)
{
   if(installed) return false;
   prepare(runtime);
   // The first backtrace loads the unwinder; in the handler it must load nothing.
   backtrace(frames, MaxFrames);
   stack_t stack{};
   stack.ss_sp = altStack;
   stack.ss_size = sizeof altStack;
   // The alternate stack must be in place before SA_ONSTACK relies on it, so that a stack overflow
   // still leaves the handler room to run. It belongs to the calling thread alone.
   if(sigaltstack(&stack, &previousStack) != 0) return false;
   struct sigaction action{};
   action.sa_sigaction = onCrash;
   action.sa_flags = SA_SIGINFO | SA_ONSTACK;
   sigemptyset(&action.sa_mask);
   for(int i = 0; i < SignalCount; i++) sigaction(CaughtSignals[i], &action, &previous[i]);
   handling = false;
   installed = true;
   return true;
}

// The earlier handlers return first, so new signals no longer reach onCrash when the scope strings
// are freed. A second call finds installed false and does nothing.
void removeCrashHandler()
{
   if(!installed.exchange(false)) return;
   for(int i = 0; i < SignalCount; i++) sigaction(CaughtSignals[i], &previous[i], nullptr);
   sigaltstack(&previousStack, nullptr);
   if(const std::string *s = scope.exchange(nullptr)) retiredScopes.push_back(s);
   for(const std::string *s : retiredScopes) delete s;
   retiredScopes.clear();
}

} // namespace crash
