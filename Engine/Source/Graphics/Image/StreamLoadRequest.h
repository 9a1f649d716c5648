#pragma once
// One queued stream job: the loader's record and the file it read from, both owned by the job.
// Destroying a job closes its file and frees the record's data buffer.
#include "File/File.h"
#include "Graphics/Image/ImageHeader.h"

namespace TG {

struct StreamLoadRequest {
   Image      *target = nullptr;
   ImageHeader header;                     // its data buffer holds the mips loaded at once
   File        file;

   Bool process();                         // on the streaming thread: the complete image built and published
};

void StreamLoadQueueJob(StreamLoadRequest *job); // takes the job; the thread is made on the first one

} // namespace TG
