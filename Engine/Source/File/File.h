#pragma once
// File: the one object every loader and saver reads and writes bytes through: a disk file, a
// memory block, a growing block store, or an entry of a mounted pak (stored, decompressed whole or
// decoded piece by piece). Every open leaves it open at position 0, or empty.
// A short exact transfer or a failed flush clears 'ok', which stays clear until the next open:
// loaders read a whole record and test it once. Used by one thread at a time.
#include "Memory/Memb.h"
#include "Misc/UID.h"

namespace TG {

struct FileStream;
struct Pak;
struct PakEntry;
struct Str;
struct Str8;
struct Vec;
struct Matrix3;

enum FILE_KIND : Byte {
   FILE_NONE,          // closed
   FILE_STD_READ,      // a system file, reading through the buffer
   FILE_STD_WRITE,     // a system file, writing through the buffer
   FILE_MEM,           // one memory block, owned or borrowed
   FILE_MEMB,          // a growing store of memory blocks
   FILE_STREAM,        // a compressed pak entry decoded piece by piece
};

struct Cipher {        // applied to every byte going into (encrypt) or coming out of (decrypt) a File
   virtual void encrypt(Ptr dest, CPtr src, Int size, Int pos) = 0; // pos: cipher offset plus the low 32 bits of the first byte's position
   virtual void decrypt(Ptr dest, CPtr src, Int size, Int pos) = 0; // dest may be src
protected:
  ~Cipher() = default;
};

struct SHA256Digest { Byte b[32] = {}; Bool operator==(const SHA256Digest &d)const = default; };

struct File {
   // construction and closing
   File() = default;
   File(CPtr data, Long size, Cipher *cipher = nullptr);  // a borrowed, read-only block; a negative size leaves it empty
  ~File();
   File(const File &) = delete;
   File &operator=(const File &) = delete;
   void del();                                            // closes what is open; the buffer stays for the next open
   void swap(File &f);                                    // every field exchanged: what a record holding a File moves with

   // state
   FILE_KIND kind()const { return _kind; }
   Bool      ok  ()const { return _ok; }
   Long      pos ()const { return _pos; }
   Long      size()const { return _size; }
   Long      left()const { return _size - _pos; }
   void      restoreOk() { _ok = true; }              // for a reader that tries the same bytes again after another failed
   Long      offset      ()const { return _offset; }      // where position 0 lies in the source
   Int       cipherOffset()const { return _cipher_offset; }
   Cipher   *cipher      ()const { return _cipher; }
   const Pak*pak         ()const { return _pak; }         // the pak whose entry this File reads, or null

   // opening: each closes first; false leaves the File empty
   Bool read          (const Str &name, Cipher *cipher = nullptr);
   Bool read          (const Str &name, Cipher *cipher, Bool *processed, Bool allowStream); // the pak set, then the disk
   Bool readFromPaks  (const Str &name, Cipher *cipher, Bool *processed, Bool allowStream);
   Bool readStd       (const Str &name, Cipher *cipher = nullptr, Long bufferLimit = -1);   // the disk; a relative name missing as given is tried under the data path
   Bool readPakFile   (const PakEntry &entry, const Pak &pak, Cipher *cipher, Bool *processed, Bool allowStream); // *processed: the data was decompressed or copied
   Bool write         (const Str &name, Cipher *cipher = nullptr);                          // created or truncated; the name as given
   Bool writeMem      (Long size);                        // an owned, writable block of exactly size bytes; kept when it already is one
   Bool writeMemBlocks(Int elmsPerBlock);                 // an empty, writable block store
   void reset         ();                                 // a block store emptied down to its first block; other kinds unchanged

   // transfer: counts, never past the size when reading
   Int  readBytes   (Ptr dest, Int n);                    // null dest skips n bytes and may move past the size
   Int  writeBytes  (CPtr src, Int n);                    // null src writes zeros
   Bool get         (Ptr dest, Int n);                    // exact: false and 'ok' cleared when fewer moved
   Bool put         (CPtr src, Int n);
   Bool setPos      (Long pos);
   Bool setSize     (Long size);                          // truncates or extends; never for a pak entry or a window
   Bool flush       ();                                   // writes what is buffered; false and 'ok' cleared when that fails
   Bool flushBuffer ();                                   // false keeps the unwritten tail at the buffer's start
   Bool ensureBuffer(Int n);
   Bool copyTo      (File &dest, Long n = -1);            // n < 0: everything from pos to the size
   Bool expectLeft  (Long bytes);                         // whether that many bytes are left; otherwise 'ok' cleared and the position at the end
   void detachCipher();                                   // the cipher dropped; bytes it already deciphered put back in stored form
   Byte*takeMemory  ();                                   // an owned block at offset 0 without cipher handed over, the File closed; null for anything else

   // fixed-width codings, little-endian; short reads give zeros and clear 'ok'
   Byte    getByte          ();
   UShort  getUShort        ();
   UShort  getU16           () { return getUShort(); }
   UInt    getUInt          ();
   File   &getUIntInto      (UInt &v) { v = getUInt(); return *this; }
   ULong   getULong         ();
   UID     getUID           ();
   Vec     getVec           ();
   Bool    getVecs          (Ptr dest, Int count);       // count x 12 bytes (positions, or three 32-bit indices); short: the rest zeros, 'ok' cleared, false
   Matrix3 getMatrix3       ();
   Bool    getZeroFill      (Ptr dest, Long n);
   Bool    getChar16ZeroFill(Char *dest, Int n);          // n units
   File   &putByte          (Byte v);
   File   &putU16           (UShort v);
   File   &putUInt          (UInt v);

   // variable-length integers
   File  &putVarUInt      (UInt v);                       // 1 to 5 bytes, 7 bits each, low bits first
   UInt   getVarUInt      ();
   File  &getVarUInt      (UInt &v) { v = getVarUInt(); return *this; }
   File  &putVarInt       (Int v);                        // sign in bit 6 of the first byte
   Int    getVarInt       ();
   File  &getVarInt       (Int &v) { v = getVarInt(); return *this; }
   Int    getVarIntLegacy ();                             // the older form: positives stored minus one
   File  &getVarIntLegacy (Int &v) { v = getVarIntLegacy(); return *this; }
   File  &putVarULong     (ULong v);                      // 1 to 9 bytes
   ULong  getVarULong     ();

   // strings: a varInt length, positive for bytes, negative for UTF-16 units
   File  &putStr          (const Str  &s);                // bytes unless a unit is above 255
   File  &putStr          (const Str8 &s);                // always bytes
   File  &putStr          (CChar *t);
   File  &getStr          (Str  &s);
   Str    getStr          ();
   File  &getStr8         (Str8 &s);                      // units narrowed to their low byte
   File  &getStrInto      (Char8 *buffer, Int size);      // at most size - 1 characters and a 0; the rest skipped
   File  &getStrLegacy    (Str  &s);                      // the same three with the older length
   File  &getStr8Legacy   (Str8 &s);
   File  &getStrIntoLegacy(Char8 *buffer, Int size);
   File  &putStrFixedCount(const Str &s);                 // a u32 count, bit 31 for UTF-16 units (any unit above 127)
   File  &getStrFixedCount(Str &s);
   Str    getStrFixedCount();
   Str8   getStr8Raw      ();                             // a u32 length, then the characters and a 0
   Str    getStrRaw       ();

   // identifiers, references, digest
   File        &putID16        (const UID &id);           // the bytes up to the last non-zero one, after their count
   UID          getID16        ();
   File        &putResourceName(CChar *name);             // none, a short UID text as its 16 bytes, or the name
   Str          getResourceName();
   SHA256Digest sha256         ();                        // of the bytes from pos to the size; ends at the size

private:
   friend struct FileAccess;                              // the codecs and streams: source window, direct output, memory held
   Int  readStdBytes   (Byte *dest, Int n);
   Int  readBlockBytes (Byte *dest, Int n);
   Int  writeStdBytes  (const Byte *src, Int n);
   Int  writeMemBytes  (const Byte *src, Int n);
   Int  writeBlockBytes(const Byte *src, Int n);
   void encodeInto     (Byte *to, const Byte *src, Int n); // null src: zeros
   void growBlocks     (Int count);                   // the new bytes zeroed
   Bool switchToRead   ();                            // a written disk File moving to reading
   Bool switchToWrite  ();                            // and back
   Bool seekHandle     (Long pos);                    // the buffer emptied and the handle at pos
   Bool setStdSize     (Long size);
   Bool setMemSize     (Long size);
   Bool openStd        (const Str &name);
   Bool openPakSource  (const PakEntry &entry, const Pak &pak); // the entry's stored bytes, positioned at 0
   Bool decompressEntry(const PakEntry &entry, Bool allowStream);
   Bool startStream    (const PakEntry &entry);       // the pak File moves into the stream
   Int  readStreamBytes(Byte *dest, Int n);
   Bool setStreamPos   (Long pos);
   Bool cipherCopy     (Cipher *cipher);              // a memory copy read through the current cipher, then read through the given one
   void swapContents   (File &f);                     // every field: a handle travels with its buffer and read-ahead
   Int  cipherPos      ()const { return Int(UInt(_cipher_offset) + UInt(ULong(_pos))); }
   void decryptAt      (Byte *data, Int n, Long pos);
   void failToEnd      ();                            // 'ok' cleared, the position at the end

   UInt  getVarIntBits (Bool &sign);                  // m and the sign bit of a varInt in either form
   File &putVarIntBits (Bool sign, UInt m);
   File &putStrUnits   (CChar *t, Int length, Bool legacyLength);
   Bool  storedStrFits (Int length);                  // a stored length checked against the bytes left
   template<typename C> void  readChars(C *dest, Int count, Bool wide);
   template<typename S> File &getStrAs (S &s, Int length);
   File &getStrIntoAs  (Char8 *buffer, Int size, Int length);
   template<typename S> S getRawStrAs();

   FILE_KIND _kind          = FILE_NONE;
   Bool      _writable      = false;
   Bool      _ok            = true;
   Bool      _owns_memory   = false;                      // FILE_MEM: the block is freed on close
   Int       _buf_pos       = 0;                          // reading: next unread byte of the buffer
   Int       _buf_len       = 0;                          // reading: bytes unread; writing: bytes pending
   Int       _buf_size      = 0;
   Int       _cipher_offset = 0;
   Long      _offset        = 0;                          // where position 0 lies in the source
   Long      _pos           = 0;
   Long      _size          = 0;                          // reads stop here
   Long      _extent        = 0;                          // bytes the source holds from the offset; read-ahead stops here
   Cipher   *_cipher        = nullptr;                    // not owned
   const Pak*_pak           = nullptr;                    // the pak whose stored entry this File reads: a disk File reuses its handle; not owned
   Byte     *_buffer        = nullptr;                    // the disk buffer, kept across opens
   Int       _handle        = -1;                         // disk kinds
   Byte     *_memory        = nullptr;                    // FILE_MEM: the block; FILE_STREAM: the stream's window
   FileStream*_stream       = nullptr;                    // FILE_STREAM, owned
   MembCore  _blocks{1, 65536, nullptr, nullptr};         // FILE_MEMB: bytes, positions in 32 bits
};

} // namespace TG
