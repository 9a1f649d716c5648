// Texture streaming: the queue of deferred mip loads, the "TG.StreamLoad" thread that serves it
// newest first, and the swap of finished images into their targets under GpuLock.
//
// Lock order: the queue's lock, StreamLoadLock and the done queue's lock are never held together,
// except StreamLoadLock then the done queue's (publishing a result); GpuLock comes before the done
// queue's lock. Images leave the queues under their lock but are released outside it, since a GPU
// image's release may take GpuLock.
#include "Graphics/Image/StreamLoad.h"

#include "Application/Seams.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Image/ImageCopyInternal.h"
#include "Graphics/Pixel/ImageCopy.h"
#include "Graphics/Image/StreamLoadRequest.h"
#include "Graphics/Image/TexBudget.h"
#include "Graphics/Lighting/GI.h"
#include "Memory/Mem.h"
#include "Memory/Memc.h"
#include "Misc/Number.h"
#include "Misc/Sync.h"
#include "Misc/Thread.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace TG {

namespace {

constexpr Int MaxMips = 32;

struct StreamLoadDone {
   Image *target = nullptr;
   Image *image  = nullptr;                // the complete image; owned
};

void Release(StreamLoadDone &done)
{
   delete done.image;
   done.image = nullptr;
}

// Stream flags are read without a lock by waiters while the thread or a canceller writes them.
Byte Flags(const Image &image) { return std::atomic_ref<Byte>(const_cast<Byte &>(image.streamFlags)).load(std::memory_order_acquire); }
void SetFlags(Image &image, const Byte f) { std::atomic_ref<Byte>(image.streamFlags).store(f, std::memory_order_release); }

SyncLock                   QueueLock;      // StreamLoadQueue's
Memc<StreamLoadRequest *>  StreamLoadQueue; // oldest first; the jobs are owned
SyncLock                   StreamLoadLock; // the in-flight target's writes
std::atomic<Image *>       InFlight{nullptr};
SyncLock                   DoneLock;       // StreamLoadDoneQueue's
Memc<StreamLoadDone>       StreamLoadDoneQueue;
std::atomic<Int>           DoneCount{0};   // elements of the done queue, read without its lock
SyncEvent                  StreamLoadEvent(true);
SyncCounter                StreamLoadCounter;
std::atomic<Int>           Waiters{0};
std::atomic<Bool>          HoldThread{false}, HoldInFlight{false}, FailCreation{false}, Running{false};

void ReleaseWaiters() { StreamLoadCounter.release(Waiters.load(std::memory_order_acquire)); }

Bool StreamLoadThread(Thread &thread);

// The thread is stopped and joined before the queues and events it uses are torn down at exit.
struct StreamThreadHolder {
   Thread thread;
  ~StreamThreadHolder()
   {
      if(!thread.created()) return;
      thread.stop();
      StreamLoadEvent.signal();
      thread.del();
   }
} StreamThread;

Bool Cancelled(const Image *target) { return InFlight.load(std::memory_order_acquire) != target; }

// A job that could not run: its target keeps its reduced image and reports the missing mips.
void FailTarget(Image *target)
{
   {
      ScopedSyncLock guard(StreamLoadLock);
      if(InFlight.load(std::memory_order_acquire) == target) SetFlags(*target, 2);
   }
   ReleaseWaiters();
}

Bool StreamLoadThread(Thread &thread)
{
   StreamLoadEvent.wait();
   for(;;) {
      while(HoldThread.load(std::memory_order_acquire) && !thread.wantStop()) Platform::SleepMs(1);
      if(thread.wantStop()) break;
      StreamLoadRequest *job = nullptr;
      {
         ScopedSyncLock guard(QueueLock);
         if(!StreamLoadQueue.elms()) break;
         job = StreamLoadQueue[StreamLoadQueue.elms() - 1];
         StreamLoadQueue.removeLast();
         // Stored while the queue's lock is held, so a cancel that no longer finds the job queued
         // finds it in flight.
         InFlight.store(job->target, std::memory_order_release);
         Running.store(true, std::memory_order_release);
      }
      if(!job->process()) FailTarget(job->target);
      {
         ScopedSyncLock guard(StreamLoadLock);
         InFlight.store(nullptr, std::memory_order_release);
      }
      delete job;                          // closes its file
      Running.store(false, std::memory_order_release);
   }
   return true;
}

// Under GpuLock: every finished job swapped into its target, last to first.
void ApplyDone()
{
   Memc<StreamLoadDone> applied;
   {
      ScopedSyncLock guard(DoneLock);
      for(Int i = StreamLoadDoneQueue.elms() - 1; i >= 0; i--) {
         StreamLoadDone &done = StreamLoadDoneQueue[i];
         Image &target = *done.target, &complete = *done.image;
         SetFlags(complete, 3);
         VkImageView_T *const oldView = target.vkView;
         alignas(Image) Byte swap[sizeof(Image)];
         std::memcpy(swap, static_cast<void *>(&target), sizeof(Image));
         std::memcpy(static_cast<void *>(&target), static_cast<void *>(&complete), sizeof(Image));
         std::memcpy(static_cast<void *>(&complete), swap, sizeof(Image));
         if(target.vkView != oldView && !(TexBudgetActive() && TexBudgetIsReloadSlot(&target))) {
            const Bool moved = VkBindlessUpdateView(&target, oldView, target.vkView);
            GIRT.noteImageChange(&target, oldView, target.vkView, Byte(moved));
         }
         ImageVersionBump(target);
         SetFlags(target, 0);
         SetFlags(complete, 0);
         applied.add(done);
      }
      StreamLoadDoneQueue.clear();
      DoneCount.store(0, std::memory_order_release);
   }
   for(Int i = 0; i < applied.elms(); i++) Release(applied[i]); // the reduced images
}

void MarkAndDrop(Image *target, Memc<StreamLoadRequest *> &jobs, Memc<StreamLoadDone> &dones, const Byte flags)
{
   {
      ScopedSyncLock guard(QueueLock);
      for(Int i = StreamLoadQueue.elms() - 1; i >= 0; i--) {
         StreamLoadRequest *job = StreamLoadQueue[i];
         if(target && job->target != target) continue;
         if(flags) SetFlags(*job->target, flags);
         job->target = nullptr;
         jobs.add(job);
         StreamLoadQueue.remove(i, false);
      }
      if(!target) StreamLoadQueue.del();
   }
   {
      ScopedSyncLock guard(StreamLoadLock);
      Image *const current = InFlight.load(std::memory_order_acquire);
      if(current && (!target || current == target)) {
         if(flags) SetFlags(*current, flags);
         InFlight.store(nullptr, std::memory_order_release);
      }
   }
   {
      ScopedSyncLock guard(DoneLock);
      for(Int i = StreamLoadDoneQueue.elms() - 1; i >= 0; i--) {
         StreamLoadDone &done = StreamLoadDoneQueue[i];
         if(target && done.target != target) continue;
         if(flags) SetFlags(*done.target, flags);
         dones.add(done);
         StreamLoadDoneQueue.remove(i, false);
      }
      if(!target) StreamLoadDoneQueue.del();
      DoneCount.store(StreamLoadDoneQueue.elms(), std::memory_order_release);
   }
}

void Destroy(Memc<StreamLoadRequest *> &jobs, Memc<StreamLoadDone> &dones)
{
   for(Int i = 0; i < jobs.elms(); i++) delete jobs[i];
   for(Int i = 0; i < dones.elms(); i++) Release(dones[i]);
   jobs.clear();
   dones.clear();
}

} // namespace

Bool StreamLoadRequest::process()
{
   ImageHeader &h = header;
   const Int fullMips = h.fullMips, deferred = h.deferred, loaded = h.loadedMips, read = deferred + loaded;
   if(fullMips > MaxMips || read > MaxMips || read < 1 || !h.data) return false;
   const IMAGE_TYPE ct = IMAGE_TYPE(h.createdType);

   // 1: how the deferred mips reach the buffer.
   h.layoutCase = !h.sameFormat ? 2 : h.mipLayoutsMatch(h.skip, deferred) ? 0 : 1;

   // Where each mip lies in the buffer of the complete layout, smallest first.
   Long offset[MaxMips] = {}, size = 0;
   for(Int t = read - 1; t >= 0; t--) { offset[t] = size; size += h.createdMipSize(t); }
   if(size > h.dataSize) return false;

   // 2: kept mips laid out for the reduced image moved into the complete image's layout.
   if(loaded > 0) {
      const Int rw = Int(h.loadedWidth), rh = Int(h.loadedHeight), rd = Int(h.loadedDepth);
      const Int pw = PaddedWidth(rw, rh, 0, ct), ph = PaddedHeight(rw, rh, 0, ct);
      Bool same = true;
      for(Int i = 0; i < loaded && same; i++) {
         const Int t = deferred + i;
         same = ImagePitch(pw, ph, i, ct) == ImagePitch(h.createdPadded[0], h.createdPadded[1], t, ct)
             && ImageBlocksY(pw, ph, i, ct) == ImageBlocksY(h.createdPadded[0], h.createdPadded[1], t, ct)
             && AtLeast1(rd >> i) == AtLeast1(h.createdPadded[2] >> t);
      }
      if(!same) {
         Ptr raw = MemAlloc(offset[deferred] + h.createdMipSize(deferred));
         Byte *const temp = static_cast<Byte *>(raw);
         const Byte *src = h.data;
         for(Int i = loaded - 1; i >= 0; i--) {
            const Int t = deferred + i;
            Byte *dst = temp + offset[t];
            const UInt sp = UInt(ImagePitch(pw, ph, i, ct)), dp = UInt(ImagePitch(h.createdPadded[0], h.createdPadded[1], t, ct));
            const Int  sr = ImageBlocksY(pw, ph, i, ct), dr = ImageBlocksY(h.createdPadded[0], h.createdPadded[1], t, ct);
            CopyMipDataFaces(src, dst, sp, dp, sr, dr, sp * UInt(sr), dp * UInt(dr), AtLeast1(rd >> i), AtLeast1(h.createdPadded[2] >> t), h.createdFaces);
         }
         const Long keptBytes = offset[deferred] + h.createdMipSize(deferred);
         std::memcpy(h.data, temp, size_t(keptBytes));
         MemFree(raw);
      }
   }

   // 3 and 4: the deferred mips, read after the kept ones (a re-read of every mip re-positions).
   const Byte *levels[MaxMips] = {};
   for(Int t = 0; t < read; t++) levels[t] = h.data + offset[t];
   if(deferred > 0) {
      if(h.layoutCase == 0) {
         Long bytes = 0;
         for(Int t = 0; t < deferred; t++) bytes += h.mipSize[h.skip + t];
         if(bytes > Long(0x7FFFFFFF) || !h.file->get(h.data + offset[deferred - 1], Int(bytes)) || !h.file->ok()) return false;
         if(Cancelled(target)) return true;
      } else
         for(Int t = deferred - 1; t >= 0; t--) {
            if(h.layoutCase == 2 && !h.file->setPos(h.dataStart + h.mipOffset[h.skip + t])) return false;
            if(!h.readMipInto(h.skip + t, t, h.data + offset[t])) return false;
            if(Cancelled(target)) return true;
         }
   }

   while(HoldInFlight.load(std::memory_order_acquire) && !Cancelled(target)) Platform::SleepMs(1);
   if(Cancelled(target)) return true;

   // 5: the complete image, published while the job is still wanted.
   auto *complete = new Image();
   std::memset(static_cast<void *>(complete), 0, sizeof(Image));
   if(!complete->createEx(h.fullWidth, h.fullHeight, h.fullDepth, ct, IMAGE_MODE(h.createMode), fullMips, 1, levels, 0)) { delete complete; return false; }
   if(Cancelled(target)) { delete complete; return true; }
   complete->type = IMAGE_TYPE(h.fileType);
   if(!complete->updateMipMaps(*complete, read - 1, 10, COPY_CONVERT_GAMMA, read - 1)) { delete complete; return false; }
   Bool published = false;
   {
      ScopedSyncLock guard(StreamLoadLock);
      if(InFlight.load(std::memory_order_acquire) == target) {
         ScopedSyncLock done(DoneLock);
         StreamLoadDoneQueue.add({target, complete});
         DoneCount.store(StreamLoadDoneQueue.elms(), std::memory_order_release);
         published = true;
      }
   }
   if(!published) delete complete;
   ReleaseWaiters();
   return true;
}

void StreamLoadQueueJob(StreamLoadRequest *job)
{
   Bool failed = false;
   {
      ScopedSyncLock guard(QueueLock);
      StreamLoadQueue.add(job);
      if(!StreamThread.thread.created()) {
         const Bool made = !FailCreation.load(std::memory_order_acquire)
                        && StreamThread.thread.create(StreamLoadThread, nullptr, 0, false, "TG.StreamLoad");
         if(!made) {
            // Nothing would ever serve the job and a waiter would wait for good: it fails now,
            // leaving the reduced image; the next job tries to make the thread again.
            StreamLoadQueue.removeLast();
            SetFlags(*job->target, 2);
            failed = true;
         }
      }
   }
   if(failed) {
      delete job;
      ReleaseWaiters();
      return;
   }
   StreamLoadEvent.signal();
}

Bool StreamLoadPending() { return DoneCount.load(std::memory_order_acquire) > 0; }

void StreamLoadApplyFrame()
{
   TexBudgetUpdate();
   if(StreamLoadPending()) ApplyDone();
}

void StreamLoadApply()
{
   if(!StreamLoadPending() && !TexBudgetDue()) return;
   ScopedSyncLock gpu(D.GpuLock);
   TexBudgetUpdate();
   ApplyDone();
}

Bool Image::waitStream()
{
   Byte f = Flags(*this);
   if(!(f & 1)) return !(f & 2);
   if(D.GpuLock.owned()) {
      // The frame's thread never blocks on the streaming thread: it holds what that one needs.
      if(StreamLoadPending() || TexBudgetDue()) {
         ScopedSyncLock gpu(D.GpuLock);
         TexBudgetUpdate();
         ApplyDone();
      }
      f = Flags(*this);
      return !(f & 1) && !(f & 2);
   }
   Waiters.fetch_add(1, std::memory_order_acq_rel);
   for(;;) {
      StreamLoadApply();
      if(!(Flags(*this) & 1)) break;
      StreamLoadCounter.wait();
   }
   Waiters.fetch_sub(1, std::memory_order_acq_rel);
   return !(Flags(*this) & 2);
}

void Image::cancelStream()
{
   const Byte f = Flags(*this);
   if(!f) return;
   if(f & 1) {
      Memc<StreamLoadRequest *> jobs;
      Memc<StreamLoadDone>      dones;
      MarkAndDrop(this, jobs, dones, 0);
      Destroy(jobs, dones);
   }
   SetFlags(*this, 0);
}

void ShutStreamLoad()
{
   SeamCalled("ShutStreamLoad");
   Thread &thread = StreamThread.thread;
   if(thread.created()) thread.stop();
   Memc<StreamLoadRequest *> jobs;
   Memc<StreamLoadDone>      dones;
   MarkAndDrop(nullptr, jobs, dones, 2);
   ReleaseWaiters();
   StreamLoadEvent.signal();
   thread.del();
   Destroy(jobs, dones);
}

Bool ImageIsCached(const Image *image)
{
   // The cache leaves GpuLock (every level this thread holds) around its own lock and re-enters it.
   return image && ImageCache.holds(image);
}

void StreamLoadHoldThread  (const Bool hold) { HoldThread.store(hold, std::memory_order_release); }
void StreamLoadHoldInFlight(const Bool hold) { HoldInFlight.store(hold, std::memory_order_release); }
Bool StreamLoadInFlight() { return InFlight.load(std::memory_order_acquire) != nullptr; }
void StreamLoadFailCreation(const Bool fail) { FailCreation.store(fail, std::memory_order_release); }

const Image *StreamLoadDoneAt(const Int i)
{
   ScopedSyncLock guard(DoneLock);
   return i >= 0 && i < StreamLoadDoneQueue.elms() ? StreamLoadDoneQueue[i].target : nullptr;
}

Bool StreamLoadIdle()
{
   {
      ScopedSyncLock guard(QueueLock);
      if(StreamLoadQueue.elms()) return false;
   }
   return !Running.load(std::memory_order_acquire) && !StreamLoadPending();
}

} // namespace TG
