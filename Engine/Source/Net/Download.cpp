#include "Net/Download.h"

#include "Misc/Path.h"
#include "Misc/Random.h"
#include "Misc/Text.h"

#include <cstring>

namespace TG {

namespace {

constexpr CChar8 HexDigits[] = "0123456789ABCDEF";
constexpr CChar8 BoundaryAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ()+_,-./:=?'";
constexpr Int    HostBufferBytes = 1024;

enum ESCAPE : Byte { ESCAPE_URL, ESCAPE_NAME, ESCAPE_VALUE };

Bool Escaped(Byte b, ESCAPE kind)
{
   if(b <= 0x20 || b >= 0x7F || b == '#' || b == '%') return true;
   if(kind == ESCAPE_NAME)  return b == '&' || b == '=';
   if(kind == ESCAPE_VALUE) return b == '&' || b == '+';
   return false;
}

void AppendEscaped(Str8 &out, const Str8 &bytes, ESCAPE kind)
{
   for(Int i = 0; i < bytes.length(); i++)
   {
      const Byte b = Byte(bytes._d[i]);
      if(kind == ESCAPE_URL && b == '\\') out += '/';
      else if(Escaped(b, kind)) { out += '%'; out += HexDigits[b >> 4]; out += HexDigits[b & 15]; }
      else out += Char8(b);
   }
}

Str8 LowBytes(const Str &s)                            // each character's low 8 bits, NULs kept
{
   Str8 out;
   out.reserve(s.length());
   for(Int i = 0; i < s.length(); i++) out += Char8(Byte(s._d[i]));
   return out;
}

Str8 FieldValue(const DownloadParam &p) { return p.type == DPT_BYTES ? LowBytes(p.value) : ToUTF8(p.value); }

void AppendField(Str8 &out, const DownloadParam &p)
{
   AppendEscaped(out, ToUTF8(p.name), ESCAPE_NAME);
   out += '=';
   AppendEscaped(out, FieldValue(p), ESCAPE_VALUE);
}

Str8 QuotedName(const Str &name)                       // '"' as '\"', control bytes left out
{
   const Str8 utf8 = ToUTF8(name);
   Str8 out;
   for(Int i = 0; i < utf8.length(); i++)
   {
      const Byte b = Byte(utf8._d[i]);
      if(b == '"') out += '\\';
      if(b >= 0x20) out += Char8(b);
   }
   return out;
}

Bool HeaderUnsafe(const Str &text, Bool name)          // a header line must stay one line with one name
{
   for(Int i = 0; i < text.length(); i++)
   {
      const Char c = text._d[i];
      if(c == '\r' || c == '\n' || c == 0 || (name && c == ':')) return true;
   }
   return false;
}

Bool IsFormField(const DownloadParam &p) { return p.type == DPT_TEXT || p.type == DPT_BYTES; }

Str8 NewBoundary()
{
   Str8 b;
   b.reserve(DownloadBoundaryLength);
   for(Int i = 0; i < DownloadBoundaryLength; i++) b += BoundaryAlphabet[Rnd.next(sizeof(BoundaryAlphabet) - 1)];
   return b;
}

Bool DownloadPass(Thread &thread) { return static_cast<Download *>(thread.user)->pass(); }

} // namespace

Str8 RequestHead(CChar8 *method, const Str8 &url)
{
   CChar8 *const rest = SkipHttpPrefix(url.data() ? url.data() : "");
   Char8 host[HostBufferBytes];
   PathFirstComponent(rest, host);
   // A query right after the host ("http://h?x") belongs to the path "/", not to the host.
   if(Char8 *const query = std::strchr(host, '?')) *query = 0;
   Int n = 0;
   while(rest[n] && rest[n] != '/' && rest[n] != '\\' && rest[n] != '?') n++;
   CChar8 *const path = rest[n] == '/' || rest[n] == '\\' ? rest + n + 1 : rest + n;

   Str8 head(method);
   head += " /"; head += path; head += " HTTP/1.1\r\nHost: "; head += host; head += "\r\n";
   head += "Connection: close\r\n";
   head += "User-Agent: Merok Windows\r\n";
   return head;
}

void AppendRange(Str8 &out, Long offset, Long size)
{
   if(size > 0) { out += "Range: bytes="; out += offset; out += '-'; out += offset + size - 1; out += "\r\n"; }
   else if(size < 0 && offset != 0) { out += "Range: bytes="; out += offset; out += "-\r\n"; }
}

void AppendUrlEscaped(Str8 &out, const Str8 &bytes) { AppendEscaped(out, bytes, ESCAPE_URL); }

Long UploadBytes(const UploadFile &upload) { return upload.size >= 0 ? upload.size : upload.file.size() - upload.file.pos(); }

Str8 UploadPartHead(const Str8 &prefix, const UploadFile &upload, Int index)
{
   Str8 n = upload.name.is() ? QuotedName(upload.name) : Str8();
   if(!n.is()) n += index;
   Str8 head(prefix);
   head += n; head += "\"; filename=\""; head += n; head += "\"\r\n";
   head += "Content-Length: "; head += UploadBytes(upload); head += "\r\n\r\n";
   return head;
}

Download::Download() = default;

Download::~Download() { del(); }

void Download::signal() { if(event) event->signal(); }

void Download::release()
{
   connection.del();
   body_blocks.del();
   addresses.del();
   url.del(); request.del(); closing.del(); header.del(); part_head.del();
}

void Download::freeBody()
{
   if(body == lent_body || (body && body == ring_body)) body = nullptr; // the owner's block stays the owner's
   else MemFree(body);
   body_capacity = body_ready = 0;
}

Bool Download::error()
{
   stop();
   release();
   state = DWNL_ERROR;
   signal();
   return false;
}

Bool Download::fail()
{
   status = 0;
   freeBody();
   return error();
}

Bool Download::refuseLarger()
{
   flags |= DWNL_TOO_LARGE;
   return fail();
}

Byte *Download::takeBody(Long &length)
{
   length = 0;
   if(state != DWNL_DONE || !body || ringBody()) return nullptr;
   Byte *const taken = body;
   length = size >= 0 ? size : done.load();
   body = nullptr;
   body_capacity = body_ready = 0;
   return taken;
}

// The store and the load of done are both sequentially consistent, so either the worker sees the
// new ring_wanted and signals, or this sees the bytes; a signal before the wait is kept by the event.
Bool Download::waitRing(Long least, Int ms)
{
   ring_wanted.store(least);
   if(done.load() >= least) return true;
   return ring_arrived.wait(ms);
}

void Download::stop() { if(worker.active()) worker.stop(); }

Bool Download::wait(Int ms) { return worker.active() ? worker.wait(ms) : true; }

void Download::del(Int ms)
{
   stop();
   worker.del(ms);
   release();
   uploads = MemPtr<UploadFile>(nullptr, 0);
   caller_url.del();
   freeBody();
   if(state != DWNL_NONE) { state = DWNL_NONE; signal(); }
   flags = chunk_state = redirects = 0;
   status = 0;
   chunk_left = request_pos = upload_index = 0;
   offset = done = size = total_size = 0;
   ring_taken = 0;
   ring_used = false;
   ring_wanted = 0;
   ring_arrived.reset();                          // a wake left from the last request means nothing now
   ring_room.reset();
   range_start = -1;
   upload_sent = upload_total = wire_sent = wire_received = 0;
   tls_version = tls_cipher = nullptr;
   event = nullptr;
   modified = DateTime();
}

Bool Download::refusedHeader(CMemPtr<DownloadParam> params)const
{
   for(Int i = 0; i < params.elms(); i++)
   {
      const DownloadParam &p = *params[i];
      if(p.type == DPT_HEADER && (HeaderUnsafe(p.name, true) || HeaderUnsafe(p.value, false))) return true;
   }
   return false;
}

Download &Download::create(const Str &url_, CMemPtr<DownloadParam> params, MemPtr<UploadFile> uploads_, Long offset_, Long size_,
                           Bool paused, Bool insecure, SyncEvent *event_)
{
   if(uploads_.elms() <= 0) uploads_ = MemPtr<UploadFile>(nullptr, 0);
   del();
   flags = insecure ? DWNL_INSECURE : 0;
   caller_url = url_;
   offset = offset_;
   size = size_;
   total_size = -1;
   range_start = -1;
   uploads = uploads_;
   event = event_;
   for(Int i = uploads.elms() - 1; i >= 0; i--) upload_total += UploadBytes(*uploads[i]);

   // A header text that could end its line early would let the caller's data forge the request.
   if(refusedHeader(params)) { error(); return *this; }

   state = DWNL_CONNECTING;
   signal();

   AppendEscaped(url, ToUTF8(caller_url), ESCAPE_URL);
   Bool query = false;
   for(Int i = 0; i < url.length(); i++) if(url._d[i] == '?') { query = true; break; }
   Bool formFields = false;
   for(Int i = 0; i < params.elms(); i++)
   {
      const DownloadParam &p = *params[i];
      if(p.type == DPT_QUERY) { url += query ? '&' : '?'; query = true; AppendField(url, p); }
      else if(IsFormField(p)) formFields = true;
   }
   buildRequest(params, formFields);
   startWorker(paused);
   return *this;
}

void Download::buildRequest(CMemPtr<DownloadParam> params, Bool formFields)
{
   CChar8 *const method = uploadsPresent() || formFields ? "POST" : size == 0 ? "HEAD" : "GET";
   request = RequestHead(method, url);
   AppendRange(request, offset, size);
   for(Int i = 0; i < params.elms(); i++)
   {
      const DownloadParam &p = *params[i];
      if(p.type != DPT_HEADER) continue;
      request += ToUTF8(p.name); request += ": "; request += ToUTF8(p.value); request += "\r\n";
   }

   Str8 body_text;
   if(uploadsPresent())
   {
      const Str8 boundary = NewBoundary();
      for(Int i = 0; i < params.elms(); i++)
      {
         const DownloadParam &p = *params[i];
         if(!IsFormField(p)) continue;
         const Str8 value = FieldValue(p);
         body_text += "--"; body_text += boundary; body_text += "\r\n";
         body_text += "Content-Disposition: form-data; name=\""; body_text += QuotedName(p.name); body_text += "\"\r\n";
         body_text += "Content-Type: form-data\r\n";
         body_text += "Content-Length: "; body_text += value.length(); body_text += "\r\n\r\n";
         body_text += value; body_text += "\r\n";
      }
      part_head = "--"; part_head += boundary; part_head += "\r\n";
      part_head += "Content-Type: application/octet-stream\r\n";
      part_head += "Content-Transfer-Encoding: binary\r\n";
      part_head += "Content-Disposition: form-data; name=\"";
      body_text += UploadPartHead(part_head, *uploads[0], 0);
      closing = "\r\n--"; closing += boundary; closing += "--\r\n";

      Long length = body_text.length() + upload_total + closing.length();
      for(Int i = 1; i < uploads.elms(); i++) length += 2 + UploadPartHead(part_head, *uploads[i], i).length();
      request += "Content-Type: multipart/form-data; boundary=\""; request += boundary; request += "\"\r\n";
      request += "Content-Length: "; request += length; request += "\r\n";
      request += "Cache-Control: no-cache\r\n";
   }
   else if(formFields)
   {
      for(Int i = 0; i < params.elms(); i++)
      {
         const DownloadParam &p = *params[i];
         if(!IsFormField(p)) continue;
         if(body_text.is()) body_text += '&';
         AppendField(body_text, p);
      }
      request += "Content-type: application/x-www-form-urlencoded\r\n";
      request += "Content-Transfer-Encoding: binary\r\n";
      request += "Content-Length: "; request += body_text.length(); request += "\r\n";
   }
   request += "\r\n";
   request += body_text;
}

void Download::startWorker(Bool paused)
{
   worker.del();
   if(!worker.create(DownloadPass, this, 0, paused, "TG.Download")) error();
}

} // namespace TG
