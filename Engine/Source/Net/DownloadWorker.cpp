// The worker of a Download: each pass advances the transfer by one small step and returns, so a
// stop takes effect between passes. Every wait in a pass is at most 1 ms.
#include "Net/Download.h"

#include "Memory/Mem.h"
#include "Misc/Number.h"
#include "Misc/Path.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <climits>
#include <cstring>

namespace TG {

Bool (*DownloadBodyAllocHook)(Long bytes) = nullptr;
Int    DownloadBodyFirstStep = 0;
void (*DownloadResolveHook)(MemPtr<SockAddr> addresses, const Str &host, Int port) = nullptr;

namespace {

constexpr Int  PassBytes      = 65536;          // the per-pass send and receive buffer
constexpr Int  MaxHeaderBytes = 65536;
constexpr Int  MaxRedirects   = 10;
constexpr Int  HostUnits      = 1024;
constexpr Long FirstGrowth    = 65536;
constexpr Long PassReadBytes  = 8388608;        // a known-length body's reads in one pass, at most
constexpr Long PrefaultFrom   = 1048576;        // a body block at least this large is made present ahead of the reads
constexpr Long PrefaultStep   = 8388608;        // how far ahead, in one call

enum HEADER_RESULT : Byte { HEADER_FAILED, HEADER_REDIRECT, HEADER_RESPONSE };

enum CHUNK_STATE : Byte {
   CHUNK_SIZE_START,                            // expecting the first hexadecimal digit of a size
   CHUNK_DATA,
   CHUNK_DATA_END,                              // expecting CR LF after the data
   CHUNK_FINISHED,                              // the last chunk was seen; trailers are never read
   CHUNK_SIZE,                                  // inside the size digits
   CHUNK_SIZE_REST,                             // skipping an extension up to LF
};

Bool StartsHttp (CChar8 *t) { return Starts(t, "http://") || Starts(t, "https://"); }
Bool StartsHttps(CChar8 *t) { return Starts(t, "https://"); }

CChar8 *Text(const Str8 &s) { return s.data() ? s.data() : ""; }

Int HexDigit(Byte c)
{
   if(c >= '0' && c <= '9') return c - '0';
   if(c >= 'a' && c <= 'f') return c - 'a' + 10;
   if(c >= 'A' && c <= 'F') return c - 'A' + 10;
   return -1;
}

Bool IsDigit(Char8 c) { return c >= '0' && c <= '9'; }

// 1 to 18 decimal digits and nothing else; -1 otherwise.
Long DecimalValue(CChar8 *t, Int n)
{
   if(n < 1 || n > 18) return -1;
   Long v = 0;
   for(Int i = 0; i < n; i++)
   {
      if(!IsDigit(t[i])) return -1;
      v = v * 10 + (t[i] - '0');
   }
   return v;
}

Char8 Lower(Char8 c) { return c >= 'A' && c <= 'Z' ? Char8(c + 32) : c; }

Bool Blank(Char8 c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Header fields: a line after the first whose name matches, ignoring case, right before ':'.
struct FieldCursor {
   const Str8 &header;
   CChar8     *name;
   Int         at = 0;                          // where the search goes on

   // The next matching line's value, trimmed of blanks; false when there is none.
   Bool next(Str8 &value)
   {
      CChar8 *const h = Text(header);
      const Int n = header.length(), nameLength = Int(std::strlen(name));
      for(; at < n; at++)
      {
         if(at == 0 || h[at - 1] != '\n') continue;
         if(at + nameLength >= n || h[at + nameLength] != ':') continue;
         Int i = 0;
         while(i < nameLength && Lower(h[at + i]) == Lower(name[i])) i++;
         if(i < nameLength) continue;
         Int from = at + nameLength + 1, to = from;
         while(to < n && h[to] != '\r' && h[to] != '\n') to++;
         at = to;
         while(from < to && Blank(h[from])) from++;
         while(to > from && Blank(h[to - 1])) to--;
         value.clear();
         for(Int k = from; k < to; k++) value += h[k];
         return true;
      }
      return false;
   }
};

Bool Field(const Str8 &header, CChar8 *name, Str8 &value)
{
   FieldCursor cursor{header, name};
   return cursor.next(value);
}

// Position after the scheme's "//" and the host (and port) of an absolute URL.
Int AuthorityEnd(const Str8 &url)
{
   CChar8 *const t = Text(url);
   CChar8 *const rest = SkipHttpPrefix(t);
   Int i = Int(rest - t);
   while(i < url.length() && t[i] != '/' && t[i] != '?') i++;
   return i;
}

Str8 Prefix(const Str8 &s, Int n)
{
   Str8 out;
   out.reserve(n);
   for(Int i = 0; i < n && i < s.length(); i++) out += s._d[i];
   return out;
}

CChar8 *NumberAt(CChar8 *t, Long &value)
{
   CalcValue v;
   CChar8 *const end = ParseNumber(t, v, false);
   if(!end || v.type != CVAL_INT || v.i < 0 || v.i > 9999) return nullptr;
   value = v.i;
   return end;
}

} // namespace

// A relative Location replaces the last path segment: it never changes scheme, host or port,
// and a URL without a path counts as "/".
Bool RedirectUrl(Str8 &url, const Str8 &location)
{
   const Bool wasHttps = StartsHttps(Text(url));
   Str8 next;
   if(StartsHttp(Text(location))) AppendUrlEscaped(next, location);
   else
   {
      const Int authority = AuthorityEnd(url);
      if(location.is() && location._d[0] == '/') next = Prefix(url, authority);
      else
      {
         Int end = 0;
         while(end < url.length() && url._d[end] != '?') end++;
         Int slash = end;
         while(slash > authority && url._d[slash - 1] != '/') slash--;
         next = Prefix(url, slash > authority ? slash : authority);
         if(slash <= authority) next += '/';
      }
      AppendUrlEscaped(next, location);
   }
   if(wasHttps && !StartsHttps(Text(next))) return false;
   url = next;
   return true;
}

namespace {

// The pieces of the date after the first ',' in order, up to the first one that does not fit.
void ReadHttpDate(CChar8 *t, DateTime &d)
{
   static constexpr CChar8 Months[] = "janfebmaraprmayjunjulaugsepoctnovdec";
   Long v = 0;
   if(!(t = NumberAt(t, v))) return;
   d.day = Byte(v);
   while(*t == ' ') t++;
   Int month = 0;
   for(; month < 12; month++)
      if(t[0] && t[1] && t[2] && Lower(t[0]) == Months[month * 3] && Lower(t[1]) == Months[month * 3 + 1] && Lower(t[2]) == Months[month * 3 + 2]) break;
   if(month == 12) return;
   d.month = Byte(month + 1);
   if(!(t = std::strchr(t, ' ')) || !(t = NumberAt(t + 1, v))) return;
   d.year = Short(v);
   if(!(t = NumberAt(t, v))) return;
   d.hour = Byte(v);
   if(*t != ':' || !(t = NumberAt(t + 1, v))) return;
   d.minute = Byte(v);
   if(*t != ':' || !(t = NumberAt(t + 1, v))) return;
   d.second = Byte(v);
}

} // namespace

// "Wed, 21 Oct 2015 07:28:00 GMT": day, month word, year, hour:minute:second; the zone is not read.
// A date that ends early ("Wed, 21 Oct 2015") counts as far as it was read.
Bool ParseHttpDate(CChar8 *text, DateTime &date)
{
   date.zero();
   CChar8 *const comma = text ? std::strchr(text, ',') : nullptr;
   if(!comma) return false;
   DateTime d;
   ReadHttpDate(comma + 1, d);
   if(!d.valid()) return false;
   date = d;
   return true;
}

Bool Download::finish()
{
   state = status >= 200 && status <= 299 ? DWNL_DONE : DWNL_ERROR;
   signal();
   return true;
}

Bool Download::pass()
{
   for(;;)
   {
      const Byte at = state;
      switch(state)
      {
         case DWNL_CONNECTING: if(!connectStep  ()) return false; break;
         case DWNL_CONNECTED : if(!handshakeStep()) return false; break;
         case DWNL_SENDING   : if(!sendStep     ()) return false; break;
         case DWNL_RECEIVING : return receiveStep();
         default: release(); return false;
      }
      if(state == at) return true;               // the step waits for a later pass
   }
}

Bool Download::isHttps()const { return StartsHttps(Text(url)); }

/******************************************************************************/
// connect
/******************************************************************************/
Bool Download::connectStep()
{
   Socket &socket = connection.socket;
   if(socket.is())
   {
      if(socket.wait(true, true, 1)) return connected();
      if(socket.failed()) connection.del();
      return true;
   }
   SockAddr address;
   if(!nextAddress(address) || !socket.create()) return error();
   switch(socket.connect(address))
   {
      case 1: return connected();
      case 2: return true;
   }
   connection.del();                             // the next pass tries the next address
   return true;
}

// The first attempt reads the URL and resolves its host; every attempt over https sets TLS up anew.
Bool Download::nextAddress(SockAddr &address)
{
   CChar8 *const t = Text(url);
   if(!StartsHttp(t)) return false;
   const Bool tls = isHttps();
   CChar8 *const rest = SkipHttpPrefix(t);
   if(flags & DWNL_STAGE)
   {
      if(!addresses.elms()) return false;
      address = addresses[0];
      addresses.remove(0);
   }
   else
   {
      flags |= DWNL_STAGE;
      Char8 host[HostUnits];
      Int n = 0;
      for(; rest[n] && rest[n] != '/' && rest[n] != '\\' && rest[n] != '?' && n < HostUnits - 1; n++) host[n] = rest[n];
      host[n] = 0;
      Int port = tls ? 443 : 80;
      if(Char8 *const colon = std::strchr(host, ':'))
      {
         *colon = 0;
         CalcValue v;
         ParseNumber(colon + 1, v, false);
         if(v.type != CVAL_INT || v.i < 1 || v.i > 65535) return false;
         port = Int(v.i);
      }
      if(!host[0]) return false;
      const Str name = FromUTF8(host);
      if(DownloadResolveHook) DownloadResolveHook(addresses, name, port);
      else Socket::resolve(addresses, name, port);
      if(!addresses.elms()) return false;
      address = addresses[0];
      addresses.remove(0);
   }
   return !tls || connection.setupTls(rest, flags & DWNL_INSECURE, wire);
}

Bool Download::connected()
{
   flags &= ~DWNL_STAGE;
   state = DWNL_CONNECTED;
   signal();
   return true;
}

Bool Download::handshakeStep()
{
   if(connection.hasTls())
   {
      Bool notVerified = false;
      const TLS_HANDSHAKE step = connection.handshake(flags & DWNL_INSECURE, notVerified);
      if(notVerified) flags |= DWNL_NOT_VERIFIED;
      if(step == TLS_HANDSHAKE_MORE) return true;
      if(step == TLS_HANDSHAKE_FAILED) return error();
   }
   tls_version = connection.tlsVersion();
   tls_cipher  = connection.tlsCipherSuite();
   state = DWNL_SENDING;
   signal();
   return true;
}

/******************************************************************************/
// send
/******************************************************************************/
Int Download::send(CPtr data, Int n)
{
   if(!connection.hasTls())
   {
      const Int sent = connection.socket.send(data, n);
      if(sent > 0) wire_sent += sent;
      return sent;
   }
   for(;;)
   {
      const Int r = connection.tlsSend(data, n);
      if(r == TLS_IO_WANT_READ  && !worker.wantStop()) { connection.socket.waitRead(1); continue; }
      if(r == TLS_IO_WANT_WRITE && !worker.wantStop()) { connection.socket.writable(); continue; }
      return r;
   }
}

Bool Download::sendRequest()
{
   if(!connection.socket.writable()) return true;
   const Int sent = send(request.data() + request_pos, request.length() - request_pos);
   if(sent <= 0) return error();
   request_pos += sent;
   if(request_pos >= request.length()) { request.del(); request_pos = 0; }
   return true;
}

Bool Download::sendUpload(UploadFile &upload, Long left)
{
   if(!connection.socket.writable()) return true;
   Byte buffer[PassBytes];
   const Int n = Int(left < PassBytes ? left : PassBytes);
   if(!upload.file.get(buffer, n)) return error();
   const Int sent = send(buffer, n);
   if(sent <= 0) return error();
   upload_sent += sent;
   if(upload.size >= 0) upload.size -= sent;
   if(sent < n && !upload.file.setPos(upload.file.pos() - (n - sent))) return error();
   return true;
}

Bool Download::sendStep()
{
   if(request.is()) return sendRequest();
   for(; upload_index < uploads.elms(); upload_index++)
   {
      UploadFile &upload = *uploads[upload_index];
      const Long left = UploadBytes(upload);
      if(left > 0) return sendUpload(upload, left);
      if(upload_index + 1 < uploads.elms())
      {
         request = "\r\n";
         request += UploadPartHead(part_head, *uploads[upload_index + 1], upload_index + 1);
         upload_index++;
         return sendRequest();
      }
   }
   if(closing.is())
   {
      request = closing;
      closing.del();
      return sendRequest();
   }
   state = DWNL_RECEIVING;
   signal();
   return true;
}

/******************************************************************************/
// receive
/******************************************************************************/
Int Download::receive(Ptr data, Int n)
{
   if(!connection.hasTls())
   {
      const Int received = connection.socket.receive(data, n);
      if(received > 0) wire_received += received;
      return received;
   }
   for(;;)
   {
      const Int r = connection.tlsReceive(data, n);
      if(r == TLS_IO_WANT_READ  && !worker.wantStop()) { if(!connection.tlsPending()) connection.socket.waitRead(1); continue; }
      if(r == TLS_IO_WANT_WRITE && !worker.wantStop()) { connection.socket.writable(); continue; }
      return r;
   }
}

Bool Download::receiveStep()
{
   const Bool headerDone = flags & DWNL_STAGE;
   // The last chunk ends the body whether or not the peer closes.
   if(headerDone && (flags & DWNL_CHUNKED) && chunk_state == CHUNK_FINISHED) return finalise();
   if(!connection.tlsPending() && !connection.socket.waitRead(1)) return true;
   if(!headerDone) return receiveHeader();
   if(size >= 0) return receiveKnown();
   if(flags & DWNL_CHUNKED) return receiveChunked();
   return receiveToClose();
}

Bool Download::receiveHeader()
{
   Byte buffer[PassBytes];
   const Int n = receive(buffer, PassBytes);
   if(n <= 0) return error();
   Int i = 0;
   while(i < n)
   {
      if(buffer[i] == 0 || header.length() >= MaxHeaderBytes) return fail();
      header += Char8(buffer[i++]);
      const Int h = header.length();
      if(h >= 4 && header._d[h - 1] == '\n' && header._d[h - 2] == '\r' && header._d[h - 3] == '\n' && header._d[h - 4] == '\r')
      {
         flags |= DWNL_STAGE;
         break;
      }
   }
   if(!(flags & DWNL_STAGE)) return true;
   switch(parseHeader())
   {
      case HEADER_FAILED  : return fail();
      case HEADER_REDIRECT: return true;
   }
   return placeFirstBody(buffer + i, n - i);
}

Bool Download::placeFirstBody(const Byte *data, Int n)
{
   if(size >= 0)
   {
      if(size > maxBodySize()) return refuseLarger();
      if(n > size) return fail();
      if(size > 0 && !growBody(n)) return fail();
      if(n > 0) std::memcpy(body, data, size_t(n));
      done += n;
      return done >= size ? finish() : true;
   }
   if(flags & DWNL_CHUNKED) return decodeChunks(data, n) ? true : fail();
   if(n > allowedBody()) return refuseLarger();
   appendBlocks(data, n);
   done += n;
   return true;
}

// Geometric growth from a first step, never beyond the announced size: a peer's word alone
// reserves nothing, and a failed allocation ends only this download.
Bool Download::growBody(Long least)
{
   if(least <= body_capacity && body) return true;
   if(!body) body_ready = 0;
   if(!body && ring_body && ring_capacity >= PassBytes && size > 0 && status == 200)
   {
      body = ring_body;                          // the body streams through the owner's ring
      body_capacity = ring_capacity;
      ring_used.store(true, std::memory_order_release);
      return true;
   }
   if(!body && lent_body && size > 0 && size <= lent_capacity)
   {
      body = lent_body;                          // already the announced size: it never grows
      body_capacity = size;
      return true;
   }
   const Long first = DownloadBodyFirstStep > 0 ? DownloadBodyFirstStep : FirstGrowth;
   Long want = body_capacity * 2 > first ? body_capacity * 2 : first;
   if(want < least) want = least;
   if(want > size) want = size;
   if(DownloadBodyAllocHook && !DownloadBodyAllocHook(want)) return false;
   Ptr block = body;
   if(!MemTryRealloc(block, want)) return false;
   body = static_cast<Byte *>(block);
   body_capacity = want;
   return true;
}

// Faulting a fresh page in from inside the socket copy costs several times what one call for many
// pages does; the pages go at most PrefaultStep beyond what has arrived, so a peer's announced
// length alone still makes nothing resident. Pages kept from an earlier body are passed over cheaply.
void Download::prefaultAhead()
{
   const Long got = done;
   if(body_capacity < PrefaultFrom || body_ready > got + PrefaultStep / 2) return;
   const Long from = body_ready > got ? body_ready : got;
   const Long to = body_capacity < got + PrefaultStep ? body_capacity : got + PrefaultStep;
   if(to > from) Platform::PrefaultForWrite(body + from, to - from);
   body_ready = to;
}

// One pass takes what has arrived, each read as large as the room left, until the socket (or the
// read-ahead below the TLS library) runs dry; a stop is seen between reads.
Bool Download::receiveKnown()
{
   if(ringBody()) return receiveRing();
   for(Long taken = 0;;)
   {
      if(done >= body_capacity && !growBody(done + 1)) return fail();
      prefaultAhead();
      const Long room = body_capacity - done;
      const Int  want = Int(room < INT_MAX ? room : INT_MAX);
      const Int  n = taken == 0 ? receive(body + done, want) : receiveMore(body + done, want);
      if(n == 0 && taken > 0) return true;      // nothing more yet: the next pass waits for it
      if(n <= 0) { freeBody(); return error(); }
      done += n;
      taken += n;
      if(done >= size) return finish();
      if(taken >= PassReadBytes || worker.wantStop()) return true;
   }
}

// Reads go up to the ring's end or to what the owner has not used yet, whichever comes first. A full
// ring waits for the owner's give-back once a pass, 1 ms at most, reading nothing meanwhile, so the
// socket's own window holds the peer back; space given back in that time is filled in the same pass.
Bool Download::receiveRing()
{
   Bool waited = false;
   for(Long taken = 0;;)
   {
      const Long got = done;
      const Long at = got % ring_capacity;
      Long room = ring_capacity - (got - ring_taken.load(std::memory_order_acquire));
      if(room > ring_capacity - at) room = ring_capacity - at;
      if(room > size - got) room = size - got;
      if(room <= 0)
      {
         if(waited || worker.wantStop()) return true;
         waited = true;
         ring_room.wait(1);
         continue;
      }
      const Int want = Int(room < INT_MAX ? room : INT_MAX);
      const Int n = taken == 0 ? receive(body + at, want) : receiveMore(body + at, want);
      if(n == 0 && taken > 0) return true;
      if(n <= 0) { freeBody(); ring_arrived.signal(); return error(); }
      const Long now = done += n;                // the bytes are in the ring before the owner sees them counted
      taken += n;
      if(now >= size) { const Bool r = finish(); ring_arrived.signal(); return r; }
      if(now >= ring_wanted.load()) ring_arrived.signal();
      if(taken >= PassReadBytes || worker.wantStop()) return true;
   }
}

Int Download::receiveMore(Ptr data, Int n)
{
   if(!connection.hasTls())
   {
      const Int received = connection.socket.receive(data, n);
      if(received == Platform::SOCKET_IO_WAIT) return 0;
      if(received == 0) return -1;               // the peer closed before the announced end
      if(received > 0) wire_received += received;
      return received;
   }
   const Int r = connection.tlsReceive(data, n);
   if(r == TLS_IO_WANT_READ || r == TLS_IO_WANT_WRITE) return 0;
   return r == 0 ? -1 : r;
}

Bool Download::receiveChunked()
{
   Byte buffer[PassBytes];
   const Int n = receive(buffer, PassBytes);
   if(n <= 0) return error();
   return decodeChunks(buffer, n) ? true : fail();
}

Bool Download::receiveToClose()
{
   Byte buffer[PassBytes];
   const Int n = receive(buffer, PassBytes);
   if(n <= 0) return finalise();
   if(n > allowedBody()) return refuseLarger();
   appendBlocks(buffer, n);
   done += n;
   return true;
}

Bool Download::finalise()
{
   if(done > 0)
   {
      if(DownloadBodyAllocHook && !DownloadBodyAllocHook(done)) return fail();
      Ptr block = nullptr;
      if(!MemTryRealloc(block, done)) return fail();
      body = static_cast<Byte *>(block);
      body_capacity = done;
      body_blocks.copyTo(body);
   }
   size = total_size = done.load();
   body_blocks.del();
   return finish();
}

Long Download::allowedBody()const
{
   const Long limit = maxBodySize() < INT_MAX ? maxBodySize() : INT_MAX;
   return limit - done;
}

void Download::appendBlocks(const Byte *data, Int n)
{
   Int at = body_blocks.addNum(n);
   while(n > 0)
   {
      const Int inBlock = Int(body_blocks.blockElms() - (UInt(at) & (body_blocks.blockElms() - 1)));
      const Int part = n < inBlock ? n : inBlock;
      std::memcpy(body_blocks.elm(at), data, size_t(part));
      data += part; at += part; n -= part;
   }
}

Bool Download::decodeChunks(const Byte *data, Int n)
{
   for(Int i = 0; i < n;)
   {
      const Byte c = data[i];
      switch(chunk_state)
      {
         case CHUNK_SIZE_START:
         case CHUNK_SIZE:
         {
            const Int digit = HexDigit(c);
            if(digit >= 0)
            {
               const Long grown = Long(chunk_left) * 16 + digit;
               if(grown > allowedBody()) { flags |= DWNL_TOO_LARGE; return false; }
               chunk_left = Int(grown);
               chunk_state = CHUNK_SIZE;
               i++;
               break;
            }
            if(chunk_state == CHUNK_SIZE_START) return false;
            if(c == '\n') { chunk_state = chunk_left ? CHUNK_DATA : CHUNK_FINISHED; i++; break; }
            if(c == ';' || c == ' ' || c == '\t' || c == '\r') { chunk_state = CHUNK_SIZE_REST; i++; break; }
            return false;
         }
         case CHUNK_SIZE_REST:
            if(c == '\n') chunk_state = chunk_left ? CHUNK_DATA : CHUNK_FINISHED;
            i++;
            break;
         case CHUNK_DATA:
         {
            const Int part = n - i < chunk_left ? n - i : chunk_left;
            appendBlocks(data + i, part);
            done += part;
            chunk_left -= part;
            i += part;
            if(!chunk_left) chunk_state = CHUNK_DATA_END;
            break;
         }
         case CHUNK_DATA_END:
            if(c == '\n') chunk_state = CHUNK_SIZE_START;
            else if(c != '\r') return false;
            i++;
            break;
         default: return true;                   // finished: the rest is ignored
      }
   }
   return true;
}

/******************************************************************************/
// the response header
/******************************************************************************/
Byte Download::parseHeader()
{
   CChar8 *const h = Text(header);
   if(header.length() < 13 || !Starts(h, "HTTP/1.1") || h[8] != ' ' || !IsDigit(h[9]) || !IsDigit(h[10]) || !IsDigit(h[11])
   || (h[12] != ' ' && h[12] != '\r')) return HEADER_FAILED;
   const Int code = (h[9] - '0') * 100 + (h[10] - '0') * 10 + (h[11] - '0');
   if(code < 100) return HEADER_FAILED;

   Str8 value;
   const Bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
   if(redirect && Field(header, "Location", value)) return followRedirect(value) ? HEADER_REDIRECT : HEADER_FAILED;
   status = UShort(code);

   if(Field(header, "Transfer-Encoding", value))
   {
      if(Equal(Text(value), "chunked")) flags |= DWNL_CHUNKED;
      else if(!Equal(Text(value), "identity")) return HEADER_FAILED;
   }
   Long length = -1;
   for(FieldCursor cursor{header, "Content-Length"}; cursor.next(value);)
   {
      const Long v = DecimalValue(Text(value), value.length());
      if(v < 0 || (length >= 0 && v != length)) return HEADER_FAILED;
      length = v;
   }
   const Bool bodyExpected = code >= 200 && code != 204 && code != 304;
   Bool rangeTotal = true;
   if(size == 0)
   {
      total_size = length >= 0 ? length : 0;
      rangeTotal = length < 0;
   }
   else if(!bodyExpected) size = total_size = 0;
   else size = total_size = (flags & DWNL_CHUNKED) ? -1 : length;

   if(Field(header, "Content-Range", value))
   {
      // "bytes first-last/total"
      CChar8 *const t = Text(value), *const slash = std::strchr(t, '/');
      if(rangeTotal)
      {
         const Long total = slash ? DecimalValue(slash + 1, Int(std::strlen(slash + 1))) : -1;
         if(total >= 0) total_size = total;
      }
      if(Starts(t, "bytes "))
      {
         Int n = 0;
         while(IsDigit(t[6 + n])) n++;
         if(t[6 + n] == '-') range_start = DecimalValue(t + 6, n);
      }
   }
   if(Field(header, "Last-Modified", value)) ParseHttpDate(Text(value), modified);
   return HEADER_RESPONSE;
}

Bool Download::followRedirect(const Str8 &location)
{
   if(!location.is() || redirects >= MaxRedirects || !RedirectUrl(url, location)) return false;
   redirects++;
   range_start = -1;
   flags &= ~DWNL_STAGE;
   header.del();
   connection.del();
   addresses.del();
   closing.del();
   request_pos = 0;
   request = RequestHead(size == 0 ? "HEAD" : "GET", url);
   AppendRange(request, offset, size);
   request += "\r\n";
   state = DWNL_CONNECTING;
   signal();
   return true;
}

} // namespace TG
