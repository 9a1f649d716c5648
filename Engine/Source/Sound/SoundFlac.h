#pragma once
// FLAC through libFLAC's stream decoder over the engine File (kind 2).
#include "Memory/Memc.h"
#include "Sound/SoundStream.h"

#include <FLAC/stream_decoder.h>

namespace TG {

struct FlacStream : SoundDecoder {
  ~FlacStream() override;

   Bool open(File &f, SoundStreamFormat &format);   // up to the end of the metadata; false deletes the decoder
   Int  read(Ptr data, Int size);
   void seek(Long sample);                          // carried out by the next read

   FLAC__StreamDecoder *decoder     = nullptr;
   Memc<Byte>           buffer;                     // decoded bytes the caller had no room for
   Int                  bufferRead  = 0;            // next undelivered byte of the buffer
   Int                  written     = 0;            // bytes the current decode gave the caller
   Int                  room        = -1;           // left in the caller's buffer; -1 while the metadata is read
   Long                 pendingSeek = -1;           // sample, or -1
   Ptr                  out         = nullptr;      // the caller's buffer; during the open the stream format

private:
   void writeFrame(const FLAC__Frame *frame, const FLAC__int32 *const channels[]);
   static FLAC__StreamDecoderReadStatus   Read    (const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes, void *client);
   static FLAC__StreamDecoderSeekStatus   Seek    (const FLAC__StreamDecoder *, FLAC__uint64 offset, void *client);
   static FLAC__StreamDecoderTellStatus   Tell    (const FLAC__StreamDecoder *, FLAC__uint64 *offset, void *client);
   static FLAC__StreamDecoderLengthStatus Length  (const FLAC__StreamDecoder *, FLAC__uint64 *length, void *client);
   static FLAC__bool                      Eof     (const FLAC__StreamDecoder *, void *client);
   static FLAC__StreamDecoderWriteStatus  Write   (const FLAC__StreamDecoder *, const FLAC__Frame *frame, const FLAC__int32 *const buffer[], void *client);
   static void                            Metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *metadata, void *client);
   static void                            Error   (const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {}
};

} // namespace TG
