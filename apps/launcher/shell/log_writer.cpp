/*
 * Moves log writing off the threads that log. Start puts OnLogLine into the engine's log hook; it
 * converts each line to UTF-8 and pushes it to a LineQueue, whose thread hands whole batches to a
 * FileBatchWriter. That writer passes lines to the hook that was there before and appends them to
 * the file. The hooks find the shared state through the atomic Writer pointer, so it is set before
 * they are installed and cleared before the queue is stopped. Stop gives hooks and log name back,
 * then waits a limited time for the queue to empty.
 */
#include "shell/log_writer.h"

#include "shell/launcher_log.h"
#include "shell/platform_helpers.h"

#include "Application/Application.h"
#include "Misc/Number.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vnh::log_writer {

// ---- queue -------------------------------------------------------------------------------------

LineQueue::LineQueue(std::size_t budgetBytes, BatchWriter batchWriter, SteadyClock steadyClock)
   : budget(budgetBytes), writer(std::move(batchWriter)), clock(std::move(steadyClock)) {}

LineQueue::~LineQueue() { stopUntil(std::chrono::steady_clock::now() + std::chrono::seconds(5)); }

void LineQueue::setStallReport(StallReport report) { stallReport = std::move(report); }
void LineQueue::setDropReport (DropReport  report) { dropReport  = std::move(report); }

void LineQueue::startThread()
{
   // The lock covers the check and the thread's creation, so two callers cannot start two threads.
   // started is set last, so it stays false if creating the thread throws.
   const std::lock_guard lock(mutex);
   if(started) return;
   thread = std::thread([this] { run(); });
   started = true;
}

bool LineQueue::push(std::string line)
{
   const std::lock_guard lock(mutex);
   // Refusing lines once stopping is set keeps accepted fixed, so the target taken by stopUntil is
   // final.
   if(stopping) return false;
   // A line larger than the whole budget still goes into an empty queue.
   if(queuedBytes + line.size() > budget && !lines.empty())
   {
      // With a budget of 100 and 90 bytes queued, a line of 20 is dropped, while a later one of 5
      // still fits. The count is reported after the next batch.
      droppedSinceBatch++;
      return false;
   }
   // The writer waits only on an empty queue and takes every queued line at once, so only the
   // line that ends the emptiness wakes it: a burst of lines costs one wake-up, not one each.
   const bool wasEmpty = lines.empty();
   queuedBytes += line.size();
   lines.push_back(std::move(line));
   accepted++;
   if(wasEmpty) work.notify_one();
   return true;
}

void LineQueue::run()
{
   std::unique_lock lock(mutex);
   for(;;)
   {
      // Waiting lines are looked at before stopping, so a stop request still gets the queue
      // written before the thread returns.
      while(lines.empty())
      {
         if(stopping) { idle.notify_all(); return; }
         work.wait(lock);
      }
      Batch batch(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
      lines.clear();
      queuedBytes = 0;
      // The drop count is taken under the same lock as the batch, so each drop is added to the
      // total and reported once.
      const std::uint64_t droppedNow = droppedSinceBatch;
      dropped += droppedNow;
      droppedSinceBatch = 0;
      writing = true;
      // The disk is touched without the mutex, so push does not wait for a slow write.
      lock.unlock();

      const auto begin = clock();
      writer(batch);
      const double seconds = std::chrono::duration<double>(clock() - begin).count();

      lock.lock();
      written += batch.size();
      // Wakes flushUntil as soon as the lines are written. writing stays true until the reports
      // below are done, which is what stopUntil waits for as well.
      idle.notify_all();
      const bool stopped = stopping;
      lock.unlock();
      // The reports log lines of their own, which come back through push and take the mutex, so
      // they must run unlocked. When stopping, push would refuse those lines, so the reports are
      // skipped.
      if(!stopped)
      {
         if(droppedNow && dropReport) dropReport(droppedNow);
         if(seconds >= StallThreshold && stallReport) stallReport(batch.size(), seconds);
      }
      lock.lock();
      writing = false;
      idle.notify_all();
   }
}

bool LineQueue::flushUntil(std::chrono::steady_clock::time_point deadline)
{
   std::unique_lock lock(mutex);
   // Without a thread nothing would empty the queue, so waiting could only run into the deadline.
   if(!started) return lines.empty();
   // The goal is fixed at entry: with 12 accepted and 9 written the wait ends at 12, even if other
   // threads keep adding lines.
   const std::uint64_t target = accepted;
   return idle.wait_until(lock, deadline, [&] { return written >= target; });
}

bool LineQueue::stopUntil(std::chrono::steady_clock::time_point deadline)
{
   std::unique_lock lock(mutex);
   // A queue that never started, or a second stop, gets an immediate answer without waiting or
   // joining again.
   if(!started || stopping)
   {
      stopping = true;
      return lines.empty() && !writing;
   }
   const std::uint64_t target = accepted;
   stopping = true;
   work.notify_one();
   const bool done = idle.wait_until(lock, deadline, [&] { return written >= target && !writing; });
   lock.unlock();
   if(done) thread.join();
   else     thread.detach();
   return done;
}

std::uint64_t LineQueue::droppedTotal()const
{
   const std::lock_guard lock(mutex);
   return dropped + droppedSinceBatch;
}

// ---- file --------------------------------------------------------------------------------------

namespace {

bool IsPlainFileOrMissing(const std::string &path)
{
   std::error_code e;
   const auto status = std::filesystem::status(path, e);
   // Some libraries set an error code for a missing file and some do not, so both branches accept
   // not_found. Folders, pipes and devices answer false; they are then not checked for size or
   // opened to look for a byte-order mark.
   if(e) return status.type() == std::filesystem::file_type::not_found || status.type() == std::filesystem::file_type::none;
   return status.type() == std::filesystem::file_type::regular || status.type() == std::filesystem::file_type::not_found;
}

} // namespace

FileBatchWriter::FileBatchWriter(std::string logPath, TG::LogHookFunc previous)
   : path(std::move(logPath)), plainFile(path.empty() || IsPlainFileOrMissing(path)), previousHook(previous) {}

bool FileBatchWriter::fresh()const
{
   if(!plainFile) return false;
   std::error_code e;
   const auto size = std::filesystem::file_size(path, e);
   // A size that cannot be read counts as fresh, which covers the file that does not exist yet.
   return e || size == 0;
}

void FileBatchWriter::decide(bool isFresh)
{
   // The encoding is settled with the first batch and kept, so the file's head is not read again
   // for every batch.
   if(encoding != Undecided) return;
   encoding = Utf8;
   if(!plainFile || isFresh) return;
   std::FILE *const f = openFileUtf8(path, "rb");
   if(!f) return;
   unsigned char head[3] = {};
   const std::size_t n = std::fread(head, 1, sizeof head, f);
   std::fclose(f);
   // A file shorter than two bytes cannot hold the FF FE mark and stays UTF-8.
   if(n >= 2 && head[0] == 0xFF && head[1] == 0xFE) encoding = Utf16;
}

void FileBatchWriter::writeLine(std::FILE *f, const std::string &line)const
{
   if(encoding != Utf16)
   {
      std::fwrite(line.data(), 1, line.size(), f);
      return;
   }
   const TG::Str units = TG::FromUTF8(line.c_str());
   std::string bytes;
   bytes.reserve(std::size_t(units.length()) * 2);
   for(int i = 0; i < units.length(); i++)
   {
      // Low byte first, as the file's FF FE mark announces: U+00E9 is written as E9 00.
      bytes += char(units[i] & 0xFF);
      bytes += char(units[i] >> 8);
   }
   std::fwrite(bytes.data(), 1, bytes.size(), f);
}

void FileBatchWriter::operator()(const Batch &batch)
{
   // The earlier hook gets its lines here, on the writer thread, and gets them even when there is
   // no log file.
   if(previousHook) for(const auto &line : batch) previousHook(TG::FromUTF8(line.c_str()));
   if(path.empty()) return;
   // This must be asked before the file is opened, since "ab" creates a missing file. Asking for
   // every batch means a file removed or emptied while running gets its byte-order mark again.
   const bool isFresh = fresh();
   decide(isFresh);
   std::FILE *const f = openFileUtf8(path, "ab");
   if(!f)
   {
      // The count adds up over failed batches and goes into the file ahead of the first batch that
      // can be written again.
      lost += batch.size();
      return;
   }
   if(isFresh)
   {
      encoding = Utf8;
      std::fwrite("\xEF\xBB\xBF", 1, 3, f);
   }
   if(lost)
   {
      writeLine(f, launcherStamp(std::chrono::system_clock::now()) + "[log] " + std::to_string(lost) + " line(s) lost: the log file could not be opened\n");
      lost = 0;
   }
   for(const auto &line : batch) writeLine(f, line);
   std::fclose(f);
}

// ---- the process-wide writer -------------------------------------------------------------------

namespace {

struct WriterState {
   std::string     logPath;               // absolute, UTF-8; empty without a log file
   TG::Str         savedLogName;
   TG::LogHookFunc previousHook = nullptr;
   void          (*previousErrorHook)(TG::CChar *text) = nullptr;
   LineQueue       queue;

   WriterState(std::string path, TG::Str name, TG::LogHookFunc previous)
      : logPath(path), savedLogName(name), previousHook(previous), queue(ByteBudget, FileBatchWriter(path, previous)) {}
};

std::atomic<WriterState *> Writer{nullptr};

void OnLogLine(const TG::Str &line)
{
   WriterState *const state = Writer.load();
   if(!state) return;
   const TG::Str8 utf8 = TG::ToUTF8(line);
   // A conversion without data becomes an empty string, because a std::string cannot be built from
   // a null pointer.
   state->queue.push(utf8.data() ? std::string(utf8.data(), std::size_t(utf8.length())) : std::string());
}

void OnFatalError(TG::CChar *text)
{
   WriterState *const state = Writer.load();
   if(!state) return;
   // Gives the queued lines up to one second to reach the file before the earlier error hook takes
   // over.
   state->queue.flushUntil(std::chrono::steady_clock::now() + std::chrono::seconds(1));
   if(state->previousErrorHook) state->previousErrorHook(text);
}

std::string AbsoluteUtf8(const TG::Str &name)
{
   const TG::Str8 utf8 = TG::ToUTF8(name);
   const std::string plain = utf8.data() ? utf8.data() : "";
   std::error_code e;
   const auto absolute = std::filesystem::absolute(plain, e);
   return e ? plain : absolute.string();
}

// This line goes through the log hook into the same queue that reported the stall.
void StallLine(std::size_t lines, double seconds) { launcherLog(stallText(lines, seconds)); }

void DropLine(std::uint64_t dropped) { launcherLog(dropText(dropped)); }

void AtExit() { Stop(); }

} // namespace

std::string stallText(std::size_t lines, double seconds)
{
   const TG::Str8 number = TG::ToUTF8(TG::DoubleToStr(seconds, 1));
   return "[log] writing " + std::to_string(lines) + " line(s) took " + (number.data() ? number.data() : "") + " s: the disk stalled (nothing waited for it)";
}

std::string dropText(std::uint64_t dropped) { return "[log] " + std::to_string(dropped) + " line(s) dropped while the disk held the log writer up"; }

bool Running() { return Writer.load() != nullptr; }

void Start(const Options &options)
{
   if(Running()) return;
   if(options.syncVariable)
   {
      const char *const value = TG::Platform::GetEnv(options.syncVariable);
      if(value && value[0] == '1')
      {
         launcherLog(std::string("[log] ") + options.syncVariable + "=1: lines are written on the thread that logs them");
         return;
      }
   }
   // The name has to be read before it is cleared below; it is kept in the state so that Stop can
   // restore it.
   const TG::Str name = TG::GetLogName();
   const std::string path = name.is() ? AbsoluteUtf8(name) : std::string();
   auto *const state = new WriterState(path, name, TG::LogHook.load());
   state->queue.setStallReport(StallLine);
   state->queue.setDropReport(DropLine);
   // Order matters: OnLogLine discards lines while Writer is null, so the state is published
   // before the hook is installed.
   Writer.store(state);
   state->queue.startThread();
   TG::LogHook.store(OnLogLine);
   TG::SetLogName(TG::Str());
   state->previousErrorHook = TG::App.errorHook;
   TG::App.errorHook = OnFatalError;
   // A static initialiser runs once, so starting again after a Stop does not register the exit
   // step twice.
   static const bool registered = std::atexit(AtExit) == 0;
   (void)registered;
   launcherLog("[log] written by its own thread (" + (path.empty() ? std::string("no log file") : path) + ")");
}

void Stop()
{
   WriterState *const state = Writer.load();
   if(!state) return;
   TG::LogHookFunc ours = OnLogLine;
   // The hook is put back only if it is still ours; one installed later by other code stays in
   // place. The error hook is treated the same way.
   TG::LogHook.compare_exchange_strong(ours, state->previousHook);
   TG::SetLogName(state->savedLogName);
   if(TG::App.errorHook == OnFatalError) TG::App.errorHook = state->previousErrorHook;
   Writer.store(nullptr);
   // A thread that did not finish may still use the state, so it is only freed once joined.
   if(state->queue.stopUntil(std::chrono::steady_clock::now() + std::chrono::seconds(5))) delete state;
}

} // namespace vnh::log_writer

// Returns at once when no writer runs. Otherwise it waits for the lines accepted before the call,
// not for later ones.
bool logWriterFlush(int ms)
{
   vnh::log_writer::WriterState *const state = vnh::log_writer::Writer.load();
   return !state || state->queue.flushUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}
