#pragma once
// The first usable audio track of a WebM (Matroska) file, decoded block by block: Vorbis (kind 5)
// and Opus (kind 6). The container index comes from libs/mkvparser; frames are read from the
// stream's File when decoded. Video tracks are never decoded.
#include "Memory/Memc.h"
#include "Sound/SoundSnd.h"
#include "Sound/SoundStream.h"

#include <mkvparser/mkvparser.h>
#include <vorbis/codec.h>

namespace TG {

struct MkvReader : mkvparser::IMkvReader, SoundDecoder { // the stream's File as the segment reads it; 'file' is re-pointed by a move
   int Read  (long long pos, long len, unsigned char *buf) override; // 0 when all len bytes were read, else -1
   int Length(long long *total, long long *available) override;      // both the file size
   ~MkvReader() override = default;
};

struct WebmFile : MkvReader {
   WebmFile(const SoundStreamFormat &format, File &file, Int track, mkvparser::Segment *segment, Byte preRoll); // owns the segment
  ~WebmFile() override;

   virtual Bool seek  (Long pos);            // a PCM byte position; false before the first block or past the end
   virtual Bool decode(Byte *&out, Int &room, const Byte *frame, Int length, Int &written) = 0; // one frame; output into out first, the rest to 'decoded'
   Int          read  (Ptr data, Int size);  // bytes delivered; 0 at the end or on any error

   mkvparser::Segment          *segment = nullptr;
   const mkvparser::Cluster    *cluster = nullptr;
   const mkvparser::BlockEntry *entry   = nullptr;
   const mkvparser::Block      *block   = nullptr;
   Byte       preRoll      = 0;              // blocks decoded before a seek target
   Int        preSkipBytes = 0;              // Opus pre-skip × block align
   Int        frameIndex   = 0;              // inside the current block
   Int        skip         = 0;              // decoded bytes still to drop
   Int        track        = 0;              // the track's number
   Int        blockAlign   = 0;
   Int        rate         = 0;
   Long       total        = -1;             // PCM bytes of the stream; negative when unknown
   Memc<Byte> decoded;                       // PCM not yet delivered

   Long nextBlockNs();                       // time of the track's block after the current one, the current one's at the end; the position is kept
   Long bytesAt(Long ns)const;               // whole samples at the time, as bytes
   Bool nextBlock();                         // the track's next block; false at the end of the track
   Bool toTrackBlock();                      // forward from the current entry to the track's block
   Bool locate(Long timeNs);                 // the track's block at or before the time, by cluster then entry
   Bool lost();                              // cluster, entry and block cleared; false
};

struct WebmVorbisFile : WebmFile {
   using WebmFile::WebmFile;
  ~WebmVorbisFile() override;

   Bool seek  (Long pos) override;
   Bool decode(Byte *&out, Int &room, const Byte *frame, Int length, Int &written) override;
   Bool headers(const Byte *data, Int size); // the Xiph-laced codec private data; false when not accepted

   vorbis_info      info{};
   vorbis_comment   comment{};
   vorbis_dsp_state dsp{};
   vorbis_block     vb{};
   Bool             ready = false;           // all three headers accepted and synthesis set up
};

struct WebmOpusFile : WebmFile {
   using WebmFile::WebmFile;

   Bool seek  (Long pos) override;
   Bool decode(Byte *&out, Int &room, const Byte *frame, Int length, Int &written) override;

   OpusPacketDecoder opus;
};

} // namespace TG
