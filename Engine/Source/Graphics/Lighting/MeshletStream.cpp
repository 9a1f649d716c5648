// The meshlet stream cache: its folder, its reader thread and the requests of disk-streamed nodes,
// their cancelling, and the writer of an entry's stream file.
#include "Graphics/Lighting/Meshlet.h"

#include "File/File.h"
#include "File/FileSystem.h"
#include "Misc/Str.h"
#include "Platform/Platform.h"

#include <algorithm>

namespace TG {

namespace {

constexpr CChar8 StreamRoot[] = ".meshlet_stream";
constexpr UInt   StreamMagic = 0x534D4754; // "TGMS"
constexpr UInt   StreamVersion = 1;
constexpr ULong  StreamHeaderBytes = 16;   // magic, version, meshlet count, extra count

// size bytes of file from pos into out, a chunk at a time; false on a short read or a stop request
Bool ReadRange(File &file, ULong pos, UInt size, Memc<Byte> &out, const Thread &thread)
{
   out.clear();
   if(!size) return true;
   if(file.size() < 0 || pos > ULong(file.size()) || size > ULong(file.size()) - pos) return false; // shorter than asked
   if(!file.setPos(Long(pos))) return false;
   out.setNumDiscard(Int(size));
   for(UInt done = 0; done < size;)
   {
      if(thread.wantStop()) return false;
      const Int n = Int(std::min<UInt>(size - done, MeshletStreamReadChunk));
      if(!file.get(out.data() + done, n)) return false;
      done += UInt(n);
   }
   return true;
}

// One wake-up: every queued request taken and read, the queue left empty before the next wait.
Bool ReadStep(Thread &thread)
{
   MeshletStreamCacheClass &cache = *static_cast<MeshletStreamCacheClass *>(thread.user);
   cache.wake.wait(-1);
   while(!thread.wantStop())
   {
      MeshletStreamRequest *request = nullptr;
      {
         const ScopedSyncLock guard(cache.lock);
         if(!cache.queue.elms()) break;
         request = cache.queue[0];
         cache.queue.remove(0, true);
      }
      if(cache.readHook) cache.readHook(*request);

      // nobody else touches a taken request until done is set
      File file;
      const Bool read = file.readStd(request->path) &&
                        ReadRange(file, request->meshletOffset, request->meshletBytes, request->meshletData, thread) &&
                        ReadRange(file, request->extraOffset, request->extraBytes, request->extraData, thread);
      file.del();

      const ScopedSyncLock guard(cache.lock);
      if(!read) request->failed = true;
      request->done = true;
      if(request->cancelled) GpuMeshletClass::deleteStreamRequest(request); // no longer pending: nobody else will
   }
   return !thread.wantStop();
}

} // namespace

SyncEvent &InitMeshletStreamEvent()
{
   static SyncEvent event(true);
   return event;
}

MeshletStreamCacheClass::MeshletStreamCacheClass() : wake(InitMeshletStreamEvent()) {}

// Process exit: the reader is asked, woken and waited for, never killed; then the requests nobody
// consumed are freed (every live request is on the pending list once the reader has stopped).
MeshletStreamCacheClass::~MeshletStreamCacheClass()
{
   stopReader();
   for(Int i = pending.elms(); --i >= 0;) GpuMeshletClass::deleteStreamRequest(pending[i]);
   pending.clear();
   queue.clear();
}

Bool MeshletStreamCacheClass::start()
{
   if(!folder.is()) [&] {
      // ours alone: owner-only, named by the process, so no other process or user chooses what is in it
      const Str root(StreamRoot);
      if(!CreatePrivateDirectory(root) && !IsFolderItself(root)) return;
      const Str mine = root + "/" + UInt(Platform::CurrentProcessId());
      if(!CreatePrivateDirectory(mine))
      {
         // left behind by an ended process that had our id
         if(!IsFolderItself(mine) || !RemoveDirectoryTree(mine) || !CreatePrivateDirectory(mine)) return;
      }
      folder = mine;
   }();
   // reading needs only the thread: an entry's file may have been placed by its maker
   if(!thread.created()) thread.create(ReadStep, this, 0, false, "TG.MeshletRead");
   return thread.created();
}

void MeshletStreamCacheClass::stopReader()
{
   if(!thread.created()) return;
   thread.stop();
   if(thread.paused()) thread.resume();
   wake.signal();
   thread.wait(-1);                        // the reader looks at its stop request between chunks and requests
   thread.del();
}

Bool MeshletStreamCacheClass::ownsPath(const Str &path)const
{
   if(!folder.is() || path.length() <= folder.length() + 1) return false;
   for(Int i = 0; i < folder.length(); i++) if(path[i] != folder[i]) return false;
   if(path[folder.length()] != '/') return false;
   const Int from = folder.length() + 1;
   for(Int i = from; i < path.length(); i++) if(path[i] == '/' || path[i] == '\\' || path[i] == ':') return false;
   const Int n = path.length() - from;
   if((n == 1 && path[from] == '.') || (n == 2 && path[from] == '.' && path[from + 1] == '.')) return false;
   return true;                            // the folder itself is relative and holds no ".."
}

void MeshletStreamCacheClass::removeFolder()
{
   if(!folder.is()) return;
   RemoveDirectoryTree(folder);            // links are removed, never entered
   folder.clear();
   RemoveEmptyDirectory(Str(StreamRoot));  // kept while another process's folder is in it
}

void GpuMeshletClass::deleteStreamRequest(MeshletStreamRequest *&request)
{
   delete request;
   request = nullptr;
}

void GpuMeshletClass::cancelStreamRequests(Entry &e)
{
   if(e.render)
   {
      MeshletStreamCacheClass &cache = MeshletStreamCache;
      const ScopedSyncLock guard(cache.lock);
      for(Int i = cache.pending.elms(); --i >= 0;)
      {
         MeshletStreamRequest *request = cache.pending[i];
         if(request->render != e.render) continue;
         Int queued = -1;
         for(Int q = 0; q < cache.queue.elms(); q++) if(cache.queue[q] == request) { queued = q; break; }
         if(queued >= 0)
         {
            cache.queue.remove(queued, true);
            deleteStreamRequest(request);
         }
         else if(request->done) deleteStreamRequest(request);
         else request->cancelled = true;   // being read: the reader deletes it
         cache.pending.remove(i, false);
      }
   }
   if(e.diskStreaming && e.ownsStreamFile && MeshletStreamCache.ownsPath(e.streamPath)) DeletePlainFile(e.streamPath);
   e.diskStreaming = false;
   e.ownsStreamFile = false;
   e.streamPath.clear();
   e.render = nullptr;
}

void GpuMeshletClass::dropStream(Entry &entry) { cancelStreamRequests(entry); }

Bool GpuMeshletClass::writeStreamFile(Entry &e)
{
   const Int meshlets = e.sourceMeshlets.elms() / 16;
   if(e.sourceMeshlets.elms() % 16 || (e.hasExtra && e.sourceExtra.elms() < meshlets)) return false;
   if(!MeshletStreamCache.start() || !MeshletStreamCache.folder.is()) return false;

   const Str name = MakeUniqueFileName(MeshletStreamCache.folder + "/entry", Str("mstream"));
   if(!name.is()) return false;
   const Str temporary = name + SafeOverwriteSuffix;
   const ULong extraOffset = StreamHeaderBytes + ULong(meshlets) * 16;
   const UInt extraCount = e.hasExtra ? UInt(meshlets) : 0;
   Bool written = false;
   {
      File file;
      if(file.write(temporary))
      {
         file.putUInt(StreamMagic).putUInt(StreamVersion).putUInt(UInt(meshlets)).putUInt(extraCount);
         file.put(e.sourceMeshlets.data(), e.sourceMeshlets.elms());
         if(extraCount) file.put(e.sourceExtra.data(), Int(extraCount * 8));
         written = file.flush() && file.ok() && file.pos() == Long(extraOffset + ULong(extraCount) * 8);
      }
   }
   // complete before it takes its name: a reader never sees half a file
   if(!written || !RenameFile(temporary, name))
   {
      DeletePlainFile(temporary);
      return false;
   }
   if(e.diskStreaming && e.ownsStreamFile && MeshletStreamCache.ownsPath(e.streamPath)) DeletePlainFile(e.streamPath);
   e.streamPath = name;
   e.ownsStreamFile = true;
   e.diskStreaming = true;
   e.meshletFileOffset = StreamHeaderBytes;
   e.extraFileOffset = extraOffset;
   return true;
}

} // namespace TG
