#pragma once
// Small settings writes, one after another, off the main thread.
#include <chrono>
#include <functional>

struct SettingsWriter {
   void queue        (std::function<void()> task);                       // dropped once stopping began
   bool waitIdleUntil(std::chrono::steady_clock::time_point deadline);   // every task accepted so far finished; stops accepting
};

extern SettingsWriter *settingsWriter;             // the process-wide writer

void queueSettingsWrite(std::function<void()> task); // on the process-wide writer
