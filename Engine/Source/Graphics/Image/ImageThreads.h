#pragma once
// The image worker pool: one process-wide ThreadPool whose workers ("TG.Image #0", ...) are made on
// first use, one fewer than the processor's threads, so that the caller of a loop is the last one.
#include "Misc/ThreadPool.h"

namespace TG {

ThreadPool &ImageThreads();

} // namespace TG
