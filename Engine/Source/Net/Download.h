#pragma once
// Download: one HTTP/1.1 request at a time (GET, HEAD, or POST with form fields and uploaded
// files) over TCP or TLS on a worker thread of its own. The owner starts it with create, then
// polls the state (or waits on its event) and reads the result; nothing is called back.
#include "File/File.h"
#include "Memory/MemPtr.h"
#include "Misc/DateTime.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Thread.h"
#include "Net/Tls.h"

#include <atomic>

namespace TG {

enum DOWNLOAD_STATE : Byte {
   DWNL_NONE,
   DWNL_CONNECTING,
   DWNL_CONNECTED,                        // the TLS handshake runs in this state
   DWNL_SENDING,
   DWNL_RECEIVING,
   DWNL_DONE,                             // complete, status 200-299
   DWNL_ERROR,                            // any failure, or a complete response with another status
};

enum DOWNLOAD_PARAM_TYPE : Byte {
   DPT_QUERY,                             // appended to the URL
   DPT_TEXT,                              // form field sent as UTF-8
   DPT_BYTES,                             // form field whose characters are sent as their low 8 bits
   DPT_HEADER,                            // extra request header line "name: value"
};

struct DownloadParam {
   Str  name;
   Str  value;
   Byte type = DPT_QUERY;
};

struct UploadFile {
   File file;                             // open for reading, read from its current position
   Str  name;                             // empty: announced by its index
   Long size = -1;                        // bytes to send; negative: up to the file's end
};

enum DOWNLOAD_FLAG : Byte {
   DWNL_CHUNKED        = 1 << 0,
   DWNL_STAGE          = 1 << 1,          // connecting: addresses resolved; receiving: header complete
   DWNL_INSECURE       = 1 << 2,          // certificate verification optional
   DWNL_NOT_VERIFIED   = 1 << 3,          // the server's certificate did not verify (only with DWNL_INSECURE)
   DWNL_TOO_LARGE      = 1 << 4,          // failed: the body is longer than the largest allowed
};

constexpr Long DownloadDefaultMaxBody = 1LL << 30; // what a negative maximum body size stands for
constexpr Int  DownloadBoundaryLength = 70;

struct Download {
   Download();
  ~Download();
   Download(const Download &) = delete;
   Download &operator=(const Download &) = delete;

   Download &create(const Str &url, CMemPtr<DownloadParam> params = {nullptr, 0}, MemPtr<UploadFile> uploads = {nullptr, 0},
                    Long offset = 0, Long size = -1, Bool paused = false, Bool insecure = false, SyncEvent *event = nullptr);
   void stop();                           // asks the worker to stop; a paused one ends without its first pass
   Bool wait(Int ms = -1);                // for the worker's end; negative: without limit
   void del (Int ms = -1);                // ends any request and returns to idle; waits for the worker past ms

   Bool certificateNotVerified()const { return flags & DWNL_NOT_VERIFIED; }
   Bool bodyTooLarge          ()const { return flags & DWNL_TOO_LARGE; }
   Bool uploadsPresent        ()const { return uploads.elms() > 0; }
   Long maxBodySize           ()const { return max_body < 0 ? DownloadDefaultMaxBody : max_body; }
   Byte* takeBody(Long &length);          // once done: the body handed over (free it with MemFree), the download keeps none; null when it has none

   void signal();                         // the caller's event, after every change of state
   Bool error ();                         // ends the request in the error state; false, for the worker to return
   Bool fail  ();                         // a protocol failure: status 0 and no body, then error
   Bool refuseLarger();                   // fail, marked as a body over the largest allowed
   Bool finish();                         // done for status 200-299, else error with the status and body kept
   Int  send   (CPtr data, Int n);        // bytes sent or a negative failure; TLS retries in 1 ms waits until it moves or a stop
   Int  receive(Ptr  data, Int n);        // bytes received, 0 when the peer closed, or a negative failure; retries as send

   Byte     flags = 0, chunk_state = 0, redirects = 0;
   std::atomic<Byte> state{DWNL_NONE};    // a DOWNLOAD_STATE; callers poll it while the worker runs
   UShort   status = 0;                   // 0 until a status line was read, and after a protocol failure
   Int      chunk_left = 0;
   Int      request_pos = 0;              // request bytes already sent
   Int      upload_index = 0;
   Long     offset = 0;
   std::atomic<Long> done{0};             // body bytes received; callers may read it while the worker runs
   Long     size = 0;                     // asked: -1 all from offset, 0 header only; after the header: announced, -1 none
   std::atomic<Long> total_size{0};       // the whole resource, -1 until a response tells it; read as done
   Long     range_start = -1;             // first byte of a "Content-Range" answer, -1 without one
   Long     upload_sent = 0, upload_total = 0;
   Long     wire_sent = 0, wire_received = 0;
   Long     max_body = -1;                // negative: DownloadDefaultMaxBody; kept across requests
   Byte    *body = nullptr;               // engine heap, complete once done
   Long     body_capacity = 0;            // bytes at body; a known-length body grows towards size as it arrives
   Long     body_ready = 0;               // bytes at body whose pages were made present ahead of the reads
   // A block the owner lends for a body of announced length up to lent_capacity bytes: the body is
   // received straight into it, which is never freed or resized here (takeBody hands the same
   // pointer back). Kept across requests; the owner clears it before it frees the block.
   Byte    *lent_body = nullptr;
   Long     lent_capacity = 0;
   // A ring the owner lends to take a 200 response's body of announced length as it streams in: the
   // worker writes byte i at ring_body[i % ring_capacity] and never more than ring_capacity bytes
   // ahead of ring_taken, which the owner raises (up to done) once it has used the bytes below it.
   // ring_used tells, before done counts the first byte, that the body goes through the ring; then
   // takeBody gives nothing. Like the lent block it is kept across requests and never freed here.
   Byte    *ring_body = nullptr;
   Long     ring_capacity = 0;
   std::atomic<Long> ring_taken{0};
   std::atomic<Bool> ring_used{false};
   // The two sides of the ring wake each other instead of sleeping out their 1 ms waits. The worker
   // signals ring_arrived once done reaches ring_wanted, which the owner sets to what it waits for
   // (so it wakes once a piece, not once a read), and when the request ends; the owner signals
   // ring_room when it gives bytes back (giveRing). A bare store to ring_taken is still seen, within 1 ms.
   std::atomic<Long> ring_wanted{0};
   SyncEvent ring_arrived{true}, ring_room{true};
   void giveRing(Long upTo) { ring_taken.store(upTo, std::memory_order_release); ring_room.signal(); }
   Bool waitRing(Long least, Int ms);     // owner: until done reaches least or the request ends, ms at most
   CChar8  *tls_version = nullptr, *tls_cipher = nullptr; // owned by the TLS library
   MemPtr<UploadFile> uploads{nullptr, 0};
   SyncEvent *event = nullptr;
   DateTime modified;                     // from "Last-Modified"; zero when absent or invalid
   Str8     url;                          // UTF-8, escaped, query fields appended
   Str8     request;                      // bytes still to send: the head, later part heads and the closing line
   Str8     closing;                      // the multipart closing line
   Str8     header;                       // the response header
   Str8     part_head;                    // the fixed start of every upload part head
   Str      caller_url;                   // as the caller passed it
   Thread   worker;
   SecureSocket connection;
   TlsWire  wire{&connection.socket, &wire_sent, &wire_received};
   Memb<Byte>   body_blocks{65536};       // a body whose length was not announced
   Mems<SockAddr> addresses;              // still to be tried

   Bool pass();                           // one step of the worker; false ends it

private:
   Bool refusedHeader(CMemPtr<DownloadParam> params)const;
   void buildRequest (CMemPtr<DownloadParam> params, Bool formFields);
   void startWorker  (Bool paused);
   void release      ();                  // connection, body blocks, addresses and the 8-bit texts
   void freeBody     ();

   Bool isHttps       ()const;
   Bool connectStep   ();
   Bool nextAddress   (SockAddr &address);
   Bool connected     ();
   Bool handshakeStep ();
   Bool sendStep      ();
   Bool sendRequest   ();
   Bool sendUpload    (UploadFile &upload, Long left);
   Bool receiveStep   ();
   Bool receiveHeader ();
   Bool placeFirstBody(const Byte *data, Int n);
   Bool receiveKnown  ();
   Int  receiveMore   (Ptr data, Int n);  // like receive, but never waits: 0 when nothing has arrived yet
   Bool receiveChunked();
   Bool receiveToClose();
   Bool finalise      ();
   Bool growBody      (Long least);       // room for at least least bytes; false when the allocation fails
   Bool ringBody      ()const { return ring_used.load(std::memory_order_relaxed); }
   Bool receiveRing   ();
   void prefaultAhead ();                 // a large body's next pages present before the socket copies into them
   Bool decodeChunks  (const Byte *data, Int n);
   void appendBlocks  (const Byte *data, Int n);
   Long allowedBody   ()const;            // bytes a body of unannounced length may still add
   Byte parseHeader   ();                 // failed, a redirect followed, or a response to receive
   Bool followRedirect(const Str8 &location);
};

Str8 UploadPartHead(const Str8 &prefix, const UploadFile &upload, Int index); // the part head announcing upload index
Long UploadBytes   (const UploadFile &upload);                                // its bytes to send, a negative count resolved
Str8 RequestHead   (CChar8 *method, const Str8 &url);                          // method line, Host, Connection and User-Agent
void AppendRange   (Str8 &out, Long offset, Long size);                        // the Range line, when the request asks for one
void AppendUrlEscaped(Str8 &out, const Str8 &bytes);                           // URL escaping: control, space, '#', '%', 0x7F up; '\' as '/'
Bool RedirectUrl   (Str8 &url, const Str8 &location);                          // url changed to the Location's; false for a downgrade from https
Bool ParseHttpDate (CChar8 *text, DateTime &date);                             // "Last-Modified": false and zero unless valid

// Test hooks of the worker; null or 0 leaves the normal behaviour.
extern Bool (*DownloadBodyAllocHook)(Long bytes);                              // before every body allocation; false makes it fail
extern Int    DownloadBodyFirstStep;                                           // the first growth of a known-length body
extern void (*DownloadResolveHook)(MemPtr<SockAddr> addresses, const Str &host, Int port); // in place of Socket::resolve

} // namespace TG
