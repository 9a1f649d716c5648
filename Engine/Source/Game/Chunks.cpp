#include "Game/Chunks.h"

#include "File/File.h"
#include "File/FileAccess.h"

namespace TG {

// Header forms a reader meets: 3 written today, 2 and 1 from older writers.
enum : UInt { ChunkFixedCount = 1, ChunkLegacy = 2, ChunkCurrent = 3 };

File *ChunkWriter::begin(const Str &name, const UInt version)
{
   if(!_file) return nullptr;
   end();
   _file->putByte(Byte(ChunkCurrent));
   _file->putStr(name);
   _file->putVarUInt(version);
   _chunkStart = _file->pos();
   _file->putUInt(0);
   return _file;
}

void ChunkWriter::end()
{
   if(!_file || !_chunkStart) return;
   const Long p = _file->pos();
   _file->setPos(_chunkStart);
   _file->putUInt(UInt(p - _chunkStart - 4));
   _file->setPos(p);
   _chunkStart = 0;
}

void ChunkWriter::finish()
{
   if(!_file) return;
   end();
   _file->putByte(0);
   _file = nullptr;
}

ChunkReader::ChunkReader(File *const f) : _file(f)
{
   if(!f) return;
   _chunkEnd  = f->pos();
   _savedSize = f->size();
}

// The window is the decoders' own (FileAccess): reads stop at the body's end, positions restart at
// 0, and closing it gives back the outer size exactly; the position then jumps over whatever the
// chunk's reader left unread.
void ChunkReader::leaveChunk()
{
   if(!_entered) return;
   FileAccess::closeWindow(*_file, _base, _savedSize);
   _file->setPos(_chunkEnd);
   _base    = 0;
   _entered = false;
}

File *ChunkReader::next()
{
   leaveChunk();
   const auto none = [this]() -> File * {
      _name.clear();
      _version = 0;
      return nullptr;
   };
   if(!_file) return none();
   if(!_file->setPos(_chunkEnd) || _file->pos() >= _file->size()) return none();
   switch(_file->getVarUInt())
   {
      case ChunkCurrent   : _file->getStr(_name);            _version = _file->getVarUInt(); break;
      case ChunkLegacy    : _file->getStrLegacy(_name);      _version = _file->getVarUInt(); break;
      case ChunkFixedCount: _file->getStrFixedCount(_name);  _version = _file->getUInt();    break;
      default: return none();
   }
   const UInt size = _file->getUInt();
   if(!_file->ok()) return none();
   _chunkEnd  = _file->pos() + size;
   _savedSize = _file->size();
   _base      = FileAccess::openWindow(*_file, size);
   _entered   = true;
   return _file;
}

} // namespace TG
