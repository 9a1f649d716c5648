#pragma once
// A Matroska/WebM segment index under mkvparser's names, built on Debian's libwebm callback parser.
// Segment::Load walks the whole file once and keeps only the index: the segment info, the track
// entries, the clusters with their times and, per block, its track, time and every frame's file
// position and length (laced frames resolved). Frame bytes stay in the file until Frame::Read.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace mkvparser {

class IMkvReader {                                      // the file the segment reads
public:
   virtual int Read(long long pos, long len, unsigned char *buf) = 0; // 0 when all len bytes were read, else negative
   virtual int Length(long long *total, long long *available) = 0;    // sizes in bytes; 0 on success
protected:
   virtual ~IMkvReader() = default;
};

struct EBMLHeader {
   long long Parse(IMkvReader *reader, long long &pos); // 0 and pos after the header, else negative
   std::string m_docType;
};

class Frame {
public:
   long long pos = 0;                                   // file position of the frame's first byte
   long      len = 0;                                   // bytes
   long      Read(IMkvReader *reader, unsigned char *buf)const; // len bytes into buf; 0 on success
};

class Cluster;

class Block {
public:
   long long    GetTrackNumber()const { return m_track; }
   int          GetFrameCount ()const { return int(m_frames.size()); }
   const Frame &GetFrame      (int index)const { return m_frames[size_t(index)]; }
   long long    GetTimeCode   (const Cluster *cluster)const; // cluster timecode plus the block's offset, in timecode units
   long long    GetTime       (const Cluster *cluster)const; // the same in nanoseconds

   long long          m_track = 0;
   short              m_timecode = 0;                   // relative to the cluster
   std::vector<Frame> m_frames;
};

class BlockEntry {
public:
   bool          EOS       ()const { return m_eos; }
   const Block  *GetBlock  ()const { return m_eos ? nullptr : &m_block; }
   const Cluster*GetCluster()const { return m_cluster; }
   long          GetIndex  ()const { return m_index; }

   const Cluster *m_cluster = nullptr;
   long           m_index = 0;
   bool           m_eos = false;
   Block          m_block;
};

class Track {
public:
   enum Type { kVideo = 1, kAudio = 2, kSubtitle = 0x11, kMetadata = 0x21 };

   long                 GetType        ()const { return m_type; }
   long                 GetNumber      ()const { return m_number; }
   const char          *GetCodecId     ()const { return m_codecId.c_str(); }
   const unsigned char *GetCodecPrivate(size_t &size)const; // null and 0 without private data
   long long            GetChannels    ()const { return m_channels; }      // audio tracks
   double               GetSamplingRate()const { return m_samplingRate; }  // audio tracks, Hz

   long                       m_type = 0;
   long                       m_number = 0;
   std::string                m_codecId;
   std::vector<unsigned char> m_codecPrivate;
   long long                  m_channels = 1;
   double                     m_samplingRate = 8000;
};

class Tracks {
public:
   unsigned long GetTracksCount  ()const { return (unsigned long)m_tracks.size(); }
   const Track  *GetTrackByIndex (unsigned long index)const;  // null past the count
   const Track  *GetTrackByNumber(long number)const;          // null when no track has it

   std::vector<Track> m_tracks;
};

class SegmentInfo {
public:
   long long GetTimeCodeScale()const { return m_timecodeScale; } // nanoseconds per timecode unit
   double    GetDuration     ()const { return m_duration; }      // in timecode units; negative when absent

   long long m_timecodeScale = 1000000;
   double    m_duration = -1;
};

class Segment;

class Cluster {
public:
   bool              EOS     ()const { return m_eos; }
   long              GetIndex()const { return m_index; }
   long long         GetTimeCode()const { return m_timecode; }
   long long         GetTime ()const;                          // nanoseconds
   long              Parse   (long long &pos, long &size)const; // the index is complete after Load: 1, nothing more to parse
   long              GetFirst(const BlockEntry *&first)const;   // 0; first is null without entries
   long              GetNext (const BlockEntry *current, const BlockEntry *&next)const; // 0; next is null after the last
   long              GetEntryCount()const { return long(m_entries.size()); }
   const BlockEntry *GetEntry(const Track *track, long long time_ns)const; // last block of the track at or before the time, else its first, else end of stream

   const Segment          *m_segment = nullptr;
   long                    m_index = -1;
   long long               m_timecode = 0;
   bool                    m_eos = false;
   std::vector<BlockEntry> m_entries;
};

class Segment {
public:
   static long long CreateInstance(IMkvReader *reader, long long pos, Segment *&segment); // 0 and a new segment, else negative and null
   long Load();                                         // 0 when the whole file was indexed, negative on malformed data

   const SegmentInfo *GetInfo  ()const { return &m_info; }
   const Tracks      *GetTracks()const { return &m_tracks; }
   unsigned long      GetCount ()const { return (unsigned long)m_clusters.size(); }
   const Cluster     *GetFirst ()const;                 // the first cluster, or the end-of-stream cluster without any
   const Cluster     *GetNext  (const Cluster *current)const; // null after the last
   const Cluster     *GetClusterByIndex(unsigned long index)const; // null past the count
   const Cluster     *GetEOS   ()const { return &m_eos; }
   const Cluster     *FindCluster(long long time_ns)const; // the last cluster at or before the time, the first when all are later, end of stream without any

   IMkvReader *m_pReader = nullptr;                     // callers may re-point it; the index never reads through it again after Load
   long long   m_start = 0;                             // file position of the segment's body
   long long   m_size = -1;                             // body bytes; -1 when unknown

private:
   Segment(IMkvReader *reader, long long start, long long size);
   friend class Indexer;

   SegmentInfo                           m_info;
   Tracks                                m_tracks;
   std::vector<std::unique_ptr<Cluster>> m_clusters;     // stable addresses: entries point at their cluster
   Cluster                               m_eos;
};

} // namespace mkvparser
