#pragma once
// The launcher's log file written by a thread of its own, so that a slow disk never holds up a
// thread that logs. Every engine log line reaches it through the engine's log-line hook.
#include "Misc/Log.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vnh::log_writer {

struct Options {
   const char *syncVariable = nullptr;    // a value beginning with "1" keeps the writing on the logging threads
};

using Batch        = std::vector<std::string>;
using BatchWriter  = std::function<void(const Batch &lines)>;
using StallReport  = std::function<void(std::size_t lines, double seconds)>;
using DropReport   = std::function<void(std::uint64_t dropped)>;
using SteadyClock  = std::function<std::chrono::steady_clock::time_point()>;

constexpr std::size_t ByteBudget     = 4194304;
constexpr double      StallThreshold = 2.0; // seconds

// Lines waiting for the writer thread, within a byte budget; full, it drops the newest lines.
class LineQueue {
public:
   LineQueue(std::size_t budget, BatchWriter writer, SteadyClock clock = std::chrono::steady_clock::now);
  ~LineQueue();
   LineQueue(const LineQueue &) = delete;
   LineQueue &operator=(const LineQueue &) = delete;

   void setStallReport(StallReport report);
   void setDropReport (DropReport report);
   void startThread   ();                 // once; a failed start throws the system error
   bool push          (std::string line); // false when dropped
   bool flushUntil    (std::chrono::steady_clock::time_point deadline); // every line accepted so far written
   bool stopUntil     (std::chrono::steady_clock::time_point deadline); // flushed and the thread joined; else detached
   std::uint64_t droppedTotal()const;

private:
   void run();

   mutable std::mutex      mutex;
   std::condition_variable work, idle;
   std::deque<std::string> lines;
   std::size_t             queuedBytes = 0, budget;
   std::uint64_t           droppedSinceBatch = 0, dropped = 0, accepted = 0, written = 0;
   bool                    started = false, stopping = false, writing = false;
   BatchWriter             writer;
   SteadyClock             clock;
   StallReport             stallReport;
   DropReport              dropReport;
   std::thread             thread;
};

// Appends batches to one file: a fresh file starts with the UTF-8 byte-order mark, a file that
// begins with FF FE is continued in UTF-16 little-endian.
class FileBatchWriter {
public:
   FileBatchWriter(std::string path, TG::LogHookFunc previousHook); // path UTF-8; empty: no file
   void operator()(const Batch &lines);

private:
   enum Encoding { Undecided, Utf8, Utf16 };
   bool fresh    ()const;
   void decide   (bool isFresh);
   void writeLine(std::FILE *f, const std::string &line)const;

   std::string     path;
   bool            plainFile = true;
   Encoding        encoding = Undecided;
   TG::LogHookFunc previousHook;
   std::uint64_t   lost = 0;              // lines of batches whose file could not be opened
};

std::string stallText(std::size_t lines, double seconds); // the stall report's line
std::string dropText (std::uint64_t dropped);

void Start  (const Options &options);     // takes the engine's log file over; nothing when a writer runs
void Stop   ();                           // the exit step: hooks and log name given back, queue written
bool Running();

} // namespace vnh::log_writer

bool logWriterFlush(int ms);              // every line queued so far written within ms; true when no writer runs
