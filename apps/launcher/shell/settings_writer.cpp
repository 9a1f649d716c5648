// Tasks run at once on the caller's thread.
#include "shell/settings_writer.h"

namespace {
SettingsWriter Writer;
bool           Stopping = false;
} // namespace

SettingsWriter *settingsWriter = &Writer;

void SettingsWriter::queue(std::function<void()> task)
{
   if(!Stopping && task) task();
}

bool SettingsWriter::waitIdleUntil(std::chrono::steady_clock::time_point)
{
   Stopping = true;
   return true;
}

void queueSettingsWrite(std::function<void()> task) { settingsWriter->queue(std::move(task)); }
