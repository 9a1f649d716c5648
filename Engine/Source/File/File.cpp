#include "File/File.h"

#include "File/Compress.h"
#include "File/DataPath.h"
#include "File/FileStream.h"
#include "File/Pak.h"
#include "File/PakSetLookup.h"
#include "Memory/Mem.h"
#include "Misc/Hash.h"
#include "Misc/Path.h"
#include "Misc/Str.h"
#include "Platform/FileIO.h"

#include <cstring>
#include <new>

namespace TG {
namespace {

constexpr Int  StdBufferSize = 65536;    // one disk buffer per File
constexpr Int  CopyPiece     = 131072;   // copies and digests move this much per read
constexpr Long StoreLimit    = INT_MAX_; // positions in a block store are 32-bit

template<typename T> T Min(T a, T b) { return a < b ? a : b; }
template<typename T> T Max(T a, T b) { return a > b ? a : b; }

// The part of n bytes that lies before a limit 'left' bytes away; none at or past it. Compared in
// 64 bits: a File may stand gigabytes past its end, and a narrowed remainder would read as room.
Int Within(Int n, Long left) { return left <= 0 ? 0 : Int(Min<Long>(n, left)); }

} // namespace

// ---------------------------------------------------------------------------------------------
// construction and closing

File::File(CPtr data, Long size, Cipher *cipher)
{
   if(size < 0 || (!data && size)) return;
   _kind   = FILE_MEM;
   _cipher = cipher;
   _memory = static_cast<Byte *>(const_cast<Ptr>(data)); // never written: a borrowed block is not writable
   _size   = _extent = size;
}

File::~File()
{
   del();
   MemFree(_buffer);
}

void File::del()
{
   switch(_kind)
   {
      case FILE_STD_READ:
      case FILE_STD_WRITE: flush(); Platform::FileClose(_handle); break; // a failed flush drops the tail unreported
      case FILE_MEM      : if(_owns_memory) MemFree(_memory); break;
      case FILE_MEMB     : _blocks.del(); break;
      case FILE_STREAM   : delete _stream; break;    // closes the pak File inside it
      default            : break;
   }
   _kind          = FILE_NONE;
   _writable      = false;
   _ok            = true;
   _owns_memory   = false;
   _buf_pos       = 0;
   _buf_len       = 0;
   _cipher_offset = 0;
   _offset        = 0;
   _pos           = 0;
   _size          = 0;
   _extent        = 0;
   _cipher        = nullptr;
   _pak           = nullptr;
   _handle        = -1;
   _memory        = nullptr;
   _stream        = nullptr;
}

// Every field is plain or a container that may move as raw bytes.
void File::swapContents(File &f) { MemSwap(this, &f, sizeof(File)); }
void File::swap(File &f) { swapContents(f); }

// ---------------------------------------------------------------------------------------------
// opening

Bool File::read(const Str &name, Cipher *cipher) { return read(name, cipher, nullptr, false); }

Bool File::read(const Str &name, Cipher *cipher, Bool *processed, Bool allowStream)
{
   if(readFromPaks(name, cipher, processed, allowStream)) return true;
   return readStd(name, cipher);
}

Bool File::readFromPaks(const Str &name, Cipher *cipher, Bool *processed, Bool allowStream)
{
   PakSetHit hit;
   if(FindInPakSet(name, &hit) && readPakFile(*hit.entry, *hit.pak, cipher, processed, allowStream)) return true;
   del();
   if(processed) *processed = false;
   return false;
}

Bool File::readPakFile(const PakEntry &entry, const Pak &pak, Cipher *cipher, Bool *processed, Bool allowStream)
{
   if(processed) *processed = false;
   if(entry.removed() || !openPakSource(entry, pak))
   {
      del();
      return false;
   }
   _cipher_offset = pak.cipherPerEntry ? 0 : Int(UInt(pak.cipherOffset) + UInt(entry.dataOffset));
   Bool copied = false;
   if(entry.compression && _size > 0)
   {
      if(!decompressEntry(entry, allowStream))
      {
         del();
         return false;
      }
      copied = true;
   }
   if(cipher)
   {
      if(!_cipher)
      {
         _cipher_offset = 0;
         _cipher        = cipher;
      }
      else
      {
         if(!cipherCopy(cipher))
         {
            del();
            return false;
         }
         copied = true;
      }
   }
   if(processed) *processed = copied;
   return true;
}

// A disk pak keeps its handle open across entries read through the same File: the next entry
// costs one seek.
Bool File::openPakSource(const PakEntry &entry, const Pak &pak)
{
   const Long start = pak.dataBase + Long(entry.dataOffset); // offsets were checked against 2^62 at load
   switch(pak.sourceKind)
   {
      case FILE_STD_READ:
         if(_kind != FILE_STD_READ || _writable || _pak != &pak)
         {
            if(!readStd(pak.path, pak.cipher, entry.storedSize)) return false;
            _pak = &pak;
         }
         _offset = start;
         if(!seekHandle(0)) return false;
         _size = _extent = entry.storedSize;
         ensureBuffer(Int(Min<Long>(entry.storedSize, StdBufferSize)));
         _ok     = true;
         _cipher = pak.cipher;
         return true;
      case FILE_MEM:
         if(start + Long(entry.storedSize) > pak.memorySize) return false; // a truncated memory pak: never read past its block
         del();
         _kind   = FILE_MEM;
         _memory = const_cast<Byte *>(pak.memory); // borrowed and never written: the File is not writable
         _size   = _extent = entry.storedSize;
         _offset = start;
         _cipher = pak.cipher;
         _pak    = &pak;
         return true;
      default: return false;
   }
}

// Large LZ4 and zstd entries may stream through a fixed window instead of being decompressed whole.
// The table's size is checked against what the stored bytes can produce before either is sized by it.
Bool File::decompressEntry(const PakEntry &entry, Bool allowStream)
{
   if(!SizeCanComeFrom(entry.compression, _size - _pos, entry.size)) return false;
   const Bool large = (entry.compression == COMPRESSION_LZ4  && entry.size > UInt(LZ4ChunkBytes))
                   || (entry.compression == COMPRESSION_ZSTD && entry.size > UInt(ZSTDBlockBytes));
   if(allowStream && large) return startStream(entry);
   File whole;
   if(!Decompress(*this, whole, entry.compression, _size - _pos, entry.size)) return false;
   whole.setPos(0);
   swapContents(whole);
   _writable = false; // read-only like every entry; 'whole' now holds the pak File and closes it
   return true;
}

Bool File::startStream(const PakEntry &entry)
{
   FileStream *const stream = entry.compression == COMPRESSION_LZ4 ? static_cast<FileStream *>(new FileStreamLZ4) : FileStreamZSTD::Create(entry.size);
   Byte *const window = stream->start();
   if(!window)
   {
      delete stream;
      return false;
   }
   swapContents(stream->inner()); // this File is now the stream's empty one
   _kind   = FILE_STREAM;
   _size   = _extent = entry.size;
   _stream = stream;
   _memory = window;
   return true;
}

Bool File::cipherCopy(Cipher *cipher)
{
   File copy;
   copy.writeMem(_size);
   if(!copyTo(copy)) return false;
   copy.setPos(0);
   swapContents(copy);
   _writable = false;
   _cipher   = cipher;
   return true;
}

Bool File::openStd(const Str &name)
{
   _handle = Platform::FileOpenRead(SystemPath(name).data());
   if(_handle >= 0) return true;
   const Str retry = InDataPath(name);
   if(!retry.is()) return false;
   _handle = Platform::FileOpenRead(SystemPath(retry).data());
   return _handle >= 0;
}

Bool File::readStd(const Str &name, Cipher *cipher, Long bufferLimit)
{
   del();
   if(!name.is() || !openStd(name)) return false;
   _kind = FILE_STD_READ;
   _size = Max<Long>(Platform::FileLength(_handle), 0);
   Long buffer = Min<Long>(_size, StdBufferSize);
   if(bufferLimit >= 0) buffer = Min(buffer, bufferLimit);
   if(!ensureBuffer(Int(buffer)))
   {
      del();
      return false;
   }
   _extent = _size;
   _cipher = cipher;
   return true;
}

Bool File::write(const Str &name, Cipher *cipher)
{
   del();
   if(!name.is()) return false;
   const Int handle = Platform::FileOpenWrite(SystemPath(name).data());
   if(handle < 0) return false;
   _handle   = handle;
   _kind     = FILE_STD_WRITE;
   ensureBuffer(StdBufferSize);
   _writable = true;
   _cipher   = cipher;
   return true;
}

Bool File::writeMem(Long size)
{
   if(_kind == FILE_MEM && _owns_memory && _writable && _size == size)
   {
      _ok            = true;
      _pos           = 0;
      _offset        = 0;
      _cipher_offset = 0;
      _cipher        = nullptr;
      return true;
   }
   del();
   if(size < 0) return false;
   _kind        = FILE_MEM;
   _memory      = static_cast<Byte *>(MemAlloc(size));
   _owns_memory = true;
   _writable    = true;
   _size        = _extent = size;
   return true;
}

Bool File::writeMemBlocks(Int elmsPerBlock)
{
   del();
   _blocks.~MembCore(); // the block size is fixed at construction
   new(&_blocks) MembCore(1, elmsPerBlock, nullptr, nullptr);
   _kind     = FILE_MEMB;
   _writable = true;
   return true;
}

void File::reset()
{
   if(_kind != FILE_MEMB) return;
   _blocks.keepFirstBlock();
   _size = _extent = _pos = _offset = 0;
   _cipher_offset = 0;
   _ok = true;
}

// ---------------------------------------------------------------------------------------------
// reading

void File::decryptAt(Byte *data, Int n, Long pos)
{
   if(_cipher && n > 0) _cipher->decrypt(data, data, n, Int(UInt(_cipher_offset) + UInt(ULong(pos))));
}

Int File::readBytes(Ptr dest, Int n)
{
   const Long before = _pos;
   if(!dest)
   {
      if(n > 0) setPos(_pos + n);
      return Int(_pos - before);
   }
   n = Within(n, _size - _pos);
   if(n <= 0) return 0;
   auto *to = static_cast<Byte *>(dest);
   switch(_kind)
   {
      case FILE_STD_WRITE:
         if(!switchToRead()) return 0;
         [[fallthrough]];
      case FILE_STD_READ: readStdBytes(to, n); break;
      case FILE_MEM:
         if(_cipher) _cipher->decrypt(to, _memory + _offset + _pos, n, cipherPos());
         else        std::memcpy(to, _memory + _offset + _pos, size_t(n));
         _pos += n;
         break;
      case FILE_MEMB  : readBlockBytes(to, n); break;
      case FILE_STREAM: readStreamBytes(to, n); break;
      default: break;
   }
   return Int(_pos - before);
}

// The window holds bufLen decoded bytes at bufPos; the stream decodes the next chunk only once
// they are all read, right after them, so the chunks it refers back to stay in place.
Int File::readStreamBytes(Byte *dest, Int n)
{
   Int done = 0;
   while(done < n)
   {
      if(!_buf_len && !(_buf_len = _stream->next(_buf_pos))) break; // the stream has ended
      const Int piece = Min(_buf_len, n - done);
      if(_cipher) _cipher->decrypt(dest + done, _memory + _buf_pos, piece, cipherPos());
      else        std::memcpy(dest + done, _memory + _buf_pos, size_t(piece));
      _buf_pos += piece;
      _buf_len -= piece;
      _pos     += piece;
      done     += piece;
   }
   return done;
}

// Back only over the decoded bytes still before bufPos; forward by decoding.
Bool File::setStreamPos(Long pos)
{
   if(pos < _pos)
   {
      const Long back = _pos - pos;
      if(back > _buf_pos) return false;
      _buf_pos -= Int(back);
      _buf_len += Int(back);
      _pos      = pos;
      return true;
   }
   while(_pos < pos)
   {
      if(!_buf_len && !(_buf_len = _stream->next(_buf_pos))) return false;
      const Int step = Int(Min<Long>(_buf_len, pos - _pos));
      _buf_pos += step;
      _buf_len -= step;
      _pos     += step;
   }
   return true;
}

// While reading, the handle stands at offset + pos + bufLen: the buffer holds read-ahead.
Int File::readStdBytes(Byte *dest, Int n)
{
   Int done = 0;
   while(done < n)
   {
      if(_buf_len)
      {
         const Int piece = Min(_buf_len, n - done);
         std::memcpy(dest + done, _buffer + _buf_pos, size_t(piece));
         _buf_pos += piece;
         _buf_len -= piece;
         _pos     += piece;
         done     += piece;
         continue;
      }
      const Int rest = n - done;
      if(rest >= _buf_size / 2) // large reads bypass the buffer
      {
         _buf_pos = 0; // what the buffer held no longer lies just before pos
         const Int got = Int(Platform::FileRead(_handle, dest + done, rest));
         decryptAt(dest + done, got, _pos);
         _pos += got;
         done += got;
         if(!got || done == n) break;
      }
      const Int fill = Within(_buf_size, _extent - _pos);
      if(fill <= 0) break;
      const Int got = Int(Platform::FileRead(_handle, _buffer, fill));
      if(got <= 0) break;
      decryptAt(_buffer, got, _pos);
      _buf_pos = 0;
      _buf_len = got;
   }
   return done;
}

Int File::readBlockBytes(Byte *dest, Int n)
{
   const Long block = _blocks.blockElms();
   Int done = 0;
   while(done < n)
   {
      const Long at    = _offset + _pos;
      const Int  piece = Int(Min<Long>(block - (at & (block - 1)), n - done));
      const Byte *from = static_cast<const Byte *>(_blocks.elm(Int(at)));
      if(_cipher) _cipher->decrypt(dest + done, from, piece, cipherPos());
      else        std::memcpy(dest + done, from, size_t(piece));
      _pos += piece;
      done += piece;
   }
   return done;
}

Bool File::switchToRead()
{
   if(_buf_pos || _buf_len)
   {
      const Long start = _pos;
      if(!flushBuffer()) _ok = false;
      _pos -= _buf_len; // the handle's place: what stayed unwritten is dropped
      _buf_pos = _buf_len = 0;
      if(!setPos(start)) return false;
   }
   _kind = FILE_STD_READ;
   return true;
}

Bool File::get(Ptr dest, Int n)
{
   if(n <= 0) return true;
   if(readBytes(dest, n) == n) return true;
   _ok = false;
   return false;
}

Bool File::getZeroFill(Ptr dest, Long n)
{
   auto *to = static_cast<Byte *>(dest);
   while(n > 0)
   {
      const Int piece = Int(Min<Long>(n, 1 << 30));
      const Int got   = readBytes(to, piece);
      if(got < piece)
      {
         std::memset(to + got, 0, size_t(n - got));
         _ok = false;
         return false;
      }
      to += piece;
      n  -= piece;
   }
   return true;
}

// ---------------------------------------------------------------------------------------------
// writing

// The bytes of the piece at the current position: encrypted, copied or zeros (encrypted too, so
// that they read back as zeros).
void File::encodeInto(Byte *to, const Byte *src, Int n)
{
   if(!src) std::memset(to, 0, size_t(n));
   if(_cipher) _cipher->encrypt(to, src ? src : to, n, cipherPos());
   else if(src) std::memcpy(to, src, size_t(n));
}

Int File::writeBytes(CPtr src, Int n)
{
   if(n <= 0) return 0;
   const Long before = _pos;
   const auto *from  = static_cast<const Byte *>(src);
   switch(_kind)
   {
      case FILE_STD_READ:
         if(!_writable || !switchToWrite()) return 0;
         [[fallthrough]];
      case FILE_STD_WRITE: writeStdBytes(from, n); break;
      case FILE_MEM      : if(_writable) writeMemBytes(from, n); break;
      case FILE_MEMB     : writeBlockBytes(from, n); break;
      default            : return 0;
   }
   if(_pos == before) return 0; // nothing written, also far past the end: the size stays
   _size   = Max(_size, _pos);
   _extent = Max(_extent, _size);
   return Int(_pos - before);
}

// While writing, the handle stands at offset + pos - bufLen: the buffer holds pending bytes.
Int File::writeStdBytes(const Byte *src, Int n)
{
   const Bool direct = src && !_cipher;
   Int done = 0;
   while(done < n)
   {
      const Int rest = n - done;
      if(direct && !_buf_len && rest >= _buf_size) // large unciphered writes bypass the buffer
      {
         const Int put = Int(Platform::FileWrite(_handle, src + done, rest));
         _pos += put;
         done += put;
         if(put < rest) break;
         continue;
      }
      const Int piece = Min(_buf_size - _buf_len, rest);
      if(piece <= 0) break;
      encodeInto(_buffer + _buf_len, src ? src + done : nullptr, piece);
      _buf_len += piece;
      _pos     += piece;
      done     += piece;
      if(_buf_len == _buf_size && !flushBuffer()) break;
   }
   return done;
}

Int File::writeMemBytes(const Byte *src, Int n)
{
   const Int piece = Within(n, _size - _pos); // a memory block never grows
   if(piece <= 0) return 0;
   encodeInto(_memory + _offset + _pos, src, piece);
   _pos += piece;
   return piece;
}

Int File::writeBlockBytes(const Byte *src, Int n)
{
   const Long start = _offset + _pos;
   n = Within(n, StoreLimit - start);
   if(n <= 0) return 0;
   if(start + n > _blocks.elms()) growBlocks(Int(start + n));
   const Long block = _blocks.blockElms();
   Int done = 0;
   while(done < n)
   {
      const Long at    = _offset + _pos;
      const Int  piece = Int(Min<Long>(block - (at & (block - 1)), n - done));
      encodeInto(static_cast<Byte *>(_blocks.elm(Int(at))), src ? src + done : nullptr, piece);
      _pos += piece;
      done += piece;
   }
   return done;
}

// New bytes of the store read as zeros, also the gap a write past the end leaves.
void File::growBlocks(Int count)
{
   Int at = _blocks.elms();
   _blocks.setNum(count);
   const Long block = _blocks.blockElms();
   while(at < count)
   {
      const Int piece = Int(Min<Long>(block - (at & (block - 1)), count - at));
      std::memset(_blocks.elm(at), 0, size_t(piece));
      at += piece;
   }
}

Bool File::switchToWrite()
{
   if(_buf_len)
   {
      const Long start = _pos;
      _pos += _buf_len; // the handle's place, past the read-ahead
      _buf_pos = _buf_len = 0;
      if(!setPos(start)) return false;
   }
   _buf_pos = 0;
   _kind    = FILE_STD_WRITE;
   return true;
}

Bool File::put(CPtr src, Int n)
{
   if(n <= 0) return true;
   if(writeBytes(src, n) == n) return true;
   _ok = false;
   return false;
}

Bool File::flushBuffer()
{
   if(!_buf_len) return true;
   const Int put = Int(Platform::FileWrite(_handle, _buffer, _buf_len));
   if(put == _buf_len)
   {
      _buf_len = 0;
      return true;
   }
   std::memmove(_buffer, _buffer + put, size_t(_buf_len - put));
   _buf_len -= put;
   return false;
}

Bool File::flush()
{
   if(_kind != FILE_STD_WRITE || flushBuffer()) return true;
   _ok = false;
   return false;
}

Bool File::ensureBuffer(Int n)
{
   if(_buf_size < n)
   {
      MemFree(_buffer);
      _buffer   = AllocBytes(n);
      _buf_size = n;
   }
   return n <= 0 || _buffer;
}

// ---------------------------------------------------------------------------------------------
// moving and sizing

Bool File::seekHandle(Long pos)
{
   const Long landed = Platform::FileSeek(_handle, _offset + pos);
   if(landed < 0) return false; // the handle did not move: buffer and position still agree with it
   _buf_pos = _buf_len = 0;
   _pos = landed - _offset;
   return _pos == pos;
}

Bool File::setPos(Long pos)
{
   if(pos == _pos) return true;
   if(pos < 0) return false;
   switch(_kind)
   {
      case FILE_STD_READ:
      {
         const Long delta = pos - _pos;
         if((delta > 0 && delta <= _buf_len) || (delta < 0 && -delta <= _buf_pos))
         {
            _buf_pos += Int(delta);
            _buf_len -= Int(delta);
            _pos      = pos;
            return true;
         }
         return seekHandle(pos);
      }
      case FILE_STD_WRITE:
         if(!flushBuffer())
         {
            _ok = false;
            _pos -= _buf_len; // the unwritten tail is dropped
            _buf_len = 0;
         }
         return seekHandle(pos);
      case FILE_MEM:
      case FILE_MEMB  : _pos = pos; return true;
      case FILE_STREAM: return setStreamPos(pos);
      default: return false;
   }
}

Bool File::setStdSize(Long size)
{
   if(_kind == FILE_STD_WRITE && !flushBuffer()) _ok = false;
   if(!Platform::FileSetLength(_handle, size)) return false;
   _size = _extent = size;
   if(_buf_len || _buf_pos)
   {
      // Read-ahead may lie past the new end, and a tail that could not be written is dropped.
      const Long keep = _pos;
      if(_kind == FILE_STD_WRITE) _pos -= _buf_len;
      else                        _pos += _buf_len;
      _buf_pos = _buf_len = 0;
      setPos(keep);
   }
   return true;
}

Bool File::setMemSize(Long size)
{
   if(!_owns_memory)
   {
      if(size > _size) return false; // the caller's block ends where it ends
      _size = _extent = size;
      return true;
   }
   MemRealloc(_memory, size, _size);
   if(size > _size) std::memset(_memory + _size, 0, size_t(size - _size));
   _size = _extent = size;
   return true;
}

Bool File::setSize(Long size)
{
   if(size == _size) return true;
   if(size < 0 || _offset) return false; // a pak entry or a window cannot be resized
   switch(_kind)
   {
      case FILE_STD_READ:
      case FILE_STD_WRITE: return setStdSize(size);
      case FILE_MEM      : return setMemSize(size);
      case FILE_MEMB     :
         if(size > StoreLimit) return false;
         if(size > _blocks.elms()) growBlocks(Int(size));
         else                      _blocks.setNum(Int(size));
         _size = _extent = size;
         return true;
      default: return false;
   }
}

Bool File::expectLeft(Long bytes)
{
   if(bytes <= 0 || bytes <= _size - _pos) return true;
   failToEnd();
   return false;
}

void File::detachCipher()
{
   // Read-ahead was deciphered as it came in, also what lies before bufPos that a backward move may reach again.
   if(_cipher && _kind == FILE_STD_READ && _buf_pos + _buf_len > 0)
   {
      const Long start = _pos - _buf_pos;
      _cipher->encrypt(_buffer, _buffer, _buf_pos + _buf_len, Int(UInt(_cipher_offset) + UInt(ULong(start))));
   }
   _cipher = nullptr;
}

Byte *File::takeMemory()
{
   if(_kind != FILE_MEM || !_owns_memory || _cipher || _offset) return nullptr;
   Byte *const block = _memory;
   _owns_memory = false;
   del();
   return block;
}

void File::failToEnd()
{
   _ok = false;
   setPos(_size);
}

Bool File::copyTo(File &dest, Long n)
{
   if(n < 0) n = Max<Long>(_size - _pos, 0);
   Byte piece[CopyPiece];
   while(n > 0)
   {
      const Int size = Int(Min<Long>(n, CopyPiece));
      if(readBytes(piece, size) != size)
      {
         _ok = false;
         return false;
      }
      if(dest.writeBytes(piece, size) != size)
      {
         dest._ok = false;
         return false;
      }
      n -= size;
   }
   return true;
}

SHA256Digest File::sha256()
{
   SHA256 hash;
   Byte piece[CopyPiece];
   while(_pos < _size)
   {
      const Int size = Int(Min<Long>(_size - _pos, CopyPiece));
      if(readBytes(piece, size) != size)
      {
         failToEnd();
         return {};
      }
      hash.update(piece, size);
   }
   setPos(_size);
   SHA256Digest digest;
   std::memcpy(digest.b, hash.finish(), sizeof(digest.b));
   return digest;
}

} // namespace TG
