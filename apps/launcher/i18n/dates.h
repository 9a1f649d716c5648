#pragma once
// Dates, clock times and durations as catalog messages.
#include <cstdint>
#include <string>

std::string formatDuration(std::int64_t seconds, bool longStyle, int maxUnits); // one or two units joined by "time.join"
