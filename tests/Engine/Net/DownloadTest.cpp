/*
 * Checks how a download turns its parameters into an HTTP request, and how it starts, stops and
 * signals its event. The request tests create the download with the sixth argument true, which
 * leaves it connecting with its request already built, so the text can be read without a server.
 * The others check parameters refused inside create(), a second create() on a running object, and
 * a host that does not resolve.
 */
#include <gtest/gtest.h>

#include "Misc/Str.h"
#include "Net/Download.h"
#include "Platform/Socket.h"

#include <string>
#include <vector>

using namespace TG;

namespace {

std::string Text(const Str8 &s) { return std::string(s.data() ? s.data() : "", size_t(s.length())); }

// Params are filled in place: a copied Str stops at its first NUL, an assigned one does not.
struct P { Byte type; std::u16string name, value; };

// Appends unit by unit, so a zero unit inside the text is kept as part of it.
void Assign(Str &s, const std::u16string &units)
{
   s.clear();
   for(const char16_t c : units) s += Char(c);
}

struct Params {
   Mems<DownloadParam> list;
   Params(const std::vector<P> &ps)
   {
      list.setNum(Int(ps.size()));
      for(Int i = 0; i < list.elms(); i++) { list[i].type = ps[i].type; Assign(list[i].name, ps[i].name); Assign(list[i].value, ps[i].value); }
   }
};

// The length is given because the text begins with a zero unit, where a plain literal would end.
const std::u16string ZeroFF(u"\0\u00FF", 2);

std::string Body(const std::string &request) { return request.substr(request.find("\r\n\r\n") + 4); }

struct RequestCase {
   CChar8                  *url;
   std::vector<P>           params;
   Long                     offset, size;
   std::vector<std::string> present, absent;
};

std::vector<RequestCase> RequestCases()
{
   // Size -1 asks for everything, 0 makes a HEAD request without a range, and a positive size ends
   // the range at offset + size - 1, so 0 and 100 give bytes=0-99. In form fields DPT_BYTES sends
   // U+00FF as the single byte %FF, while DPT_TEXT sends U+00E9 as UTF-8, %C3%A9. That form body,
   // f=%00%FF&t%26=%C3%A9%2B, has the 23 bytes its header announces.
   return {
      {"https://host", {}, 0, -1, {"GET / HTTP/1.1\r\nHost: host\r\nConnection: close\r\nUser-Agent: Merok Windows\r\n\r\n"}, {"Range:"}},
      {"https://host:8443/a b?x=1", {}, 0, -1, {"GET /a%20b?x=1 HTTP/1.1\r\nHost: host:8443\r\n"}, {}},
      {"http://h/a\\b#c%\x7F", {}, 0, -1, {"GET /a/b%23c%25%7F HTTP/1.1\r\nHost: h\r\n"}, {}},
      {"http://h/p?x=1", {{DPT_QUERY, u"a&b", u"c=d+e"}}, 0, -1, {"GET /p?x=1&a%26b=c=d%2Be HTTP/1.1\r\n"}, {}},
      {"http://h/p", {{DPT_QUERY, u"a&b", u"c=d+e"}, {DPT_QUERY, u"q", u"1"}}, 0, -1, {"GET /p?a%26b=c=d%2Be&q=1 HTTP/1.1\r\n"}, {}},
      {"http://h/", {}, 0, 0, {"HEAD / HTTP/1.1\r\n"}, {"Range:"}},
      {"http://h/", {}, 0, 100, {"GET / HTTP/1.1\r\n", "Range: bytes=0-99\r\n"}, {}},
      {"http://h/", {}, 500, -1, {"Range: bytes=500-\r\n"}, {}},
      {"http://h/", {}, 500, 0, {"HEAD / HTTP/1.1\r\n"}, {"Range:"}},
      {"http://h/", {{DPT_HEADER, u"X-Token", u"a b=c"}}, 0, -1, {"User-Agent: Merok Windows\r\nX-Token: a b=c\r\n\r\n"}, {}},
      {"http://h/f", {{DPT_BYTES, u"f", ZeroFF}, {DPT_TEXT, u"t&", u"\u00E9+"}}, 0, -1,
       {"POST /f HTTP/1.1\r\n", "Content-type: application/x-www-form-urlencoded\r\nContent-Transfer-Encoding: binary\r\nContent-Length: 23\r\n\r\nf=%00%FF&t%26=%C3%A9%2B"},
       {"Range:"}},
   };
}

TEST(DownloadRequest, headsRangesQueryFieldsAndFormsAreBuiltFromTheCallersTexts)
{
   for(const RequestCase &c : RequestCases())
   {
      const Params params(c.params);
      Download d;
      d.create(c.url, params.list, {nullptr, 0}, c.offset, c.size, true);
      const std::string request = Text(d.request);
      EXPECT_EQ(d.state, DWNL_CONNECTING) << c.url;
      for(const std::string &p : c.present) EXPECT_NE(request.find(p), std::string::npos) << c.url << "\n" << request << "\nwants: " << p;
      for(const std::string &a : c.absent)  EXPECT_EQ(request.find(a), std::string::npos) << c.url << "\n" << request;
   }
}

TEST(DownloadRequest, multipartFormCarriesByteFieldsUploadHeadsAndTheExactLength)
{
   Mems<UploadFile> uploads;
   uploads.setNum(2);
   uploads[0].size = 5;                                      // unnamed: announced by its index
   uploads[1].name = u"a\"b\n";
   ASSERT_TRUE(uploads[1].file.writeMem(10));
   ASSERT_TRUE(uploads[1].file.setPos(3));                   // negative count: the 7 bytes to its end
   const Params params({{DPT_BYTES, u"f", ZeroFF}});

   Download d;
   d.create(u"https://host/up", params.list, uploads, 0, -1, true);
   const std::string request = Text(d.request);
   EXPECT_EQ(request.rfind("POST /up HTTP/1.1\r\n", 0), 0u);
   // 5 bytes announced for the first file plus 10 - 3 = 7 left in the second.
   EXPECT_EQ(d.upload_total, 12);

   const std::string marker = "boundary=\"";
   const size_t at = request.find(marker);
   ASSERT_NE(at, std::string::npos);
   // Takes the text between the quotes. The boundary differs from the parameters the test knows,
   // so all expected texts below are built from the one found here.
   const std::string boundary = request.substr(at + marker.size(), request.find('"', at + marker.size()) - at - marker.size());
   // 70 characters is the longest boundary that MIME allows.
   ASSERT_EQ(boundary.size(), 70u);
   EXPECT_EQ(boundary.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ()+_,-./:=?'"), std::string::npos);

   const std::string prefix = "--" + boundary + "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n"
                              "Content-Disposition: form-data; name=\"";
   const std::string head0 = prefix + "0\"; filename=\"0\"\r\nContent-Length: 5\r\n\r\n";
   // In the file name a"b with a line break at its end, the quote gets a backslash and the line
   // break is dropped, because either would break the quoted header value.
   const std::string head1 = prefix + "a\\\"b\"; filename=\"a\\\"b\"\r\nContent-Length: 7\r\n\r\n";
   const std::string closing = "\r\n--" + boundary + "--\r\n";
   // The built request ends with the head of the first upload. The file bytes, the heads of later
   // parts and the closing boundary are not in it.
   const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"\r\nContent-Type: form-data\r\n"
                            "Content-Length: 2\r\n\r\n" + std::string("\0\xFF", 2) + "\r\n" + head0;
   EXPECT_EQ(Body(request), body);
   EXPECT_EQ(Text(d.part_head), prefix);
   EXPECT_EQ(Text(d.closing), closing);
   EXPECT_EQ(Text(UploadPartHead(d.part_head, uploads[1], 1)), head1);
   // The announced length adds what follows the built body: 12 file bytes, the 2 bytes of the line
   // break before the second head, that head, and the closing boundary with its own leading line
   // break.
   const size_t length = body.size() + 12 + 2 + head1.size() + closing.size();
   EXPECT_NE(request.find("Content-Length: " + std::to_string(length) + "\r\nCache-Control: no-cache\r\n\r\n"), std::string::npos) << request;
}

TEST(DownloadHeader, lineBreaksNulOrAColonInTheNameEndTheRequestBeforeAnyConnection)
{
   int listener = -1;
   Platform::SockAddrStore local{};
   // Port 0 lets the system pick a free port, which is read back below to make the url.
   ASSERT_TRUE(Platform::SockAddrFromText(local, "127.0.0.1", 0));
   listener = Platform::SocketListen(local);
   ASSERT_GE(listener, 0);
   Platform::SockAddrStore bound{};
   Platform::SocketLocalAddress(listener, bound);
   const Str url = Str("http://127.0.0.1:") + Int(Platform::SockAddrPort(bound)) + "/";

   // A line break in a name or value would start a new header line, and a colon in the name would
   // move the point where the value begins.
   const Params cases({
      {DPT_HEADER, u"X", u"a\r"}, {DPT_HEADER, u"X", u"a\nHost: evil"}, {DPT_HEADER, u"X\n", u"v"},
      {DPT_HEADER, u"X", std::u16string(u"a\0b", 3)}, {DPT_HEADER, u"X:Y", u"v"},
   });
   for(Int i = 0; i < cases.list.elms(); i++)
   {
      const DownloadParam &p = cases.list[i];
      SyncEvent event(true);
      Download d;
      // Passes one parameter at a time, so each row is judged alone.
      d.create(url, CMemPtr<DownloadParam>(&p, 1), {nullptr, 0}, 0, -1, false, false, &event);
      EXPECT_EQ(d.state, DWNL_ERROR);
      EXPECT_EQ(d.status, 0);
      // create() refuses the parameter itself: no worker is made, and the event is already
      // signalled when it returns.
      EXPECT_FALSE(d.worker.created());
      EXPECT_FALSE(d.request.is());
      EXPECT_TRUE(event.wait(0));
   }
   // The listener sees no connection within 50 ms, so the refused requests did not reach the
   // network.
   EXPECT_FALSE(Platform::SocketWait(listener, true, false, 50));
   Platform::SocketClose(listener);
}

TEST(DownloadLifecycle, createOnARunningObjectStopsItAndSignalsTheOldEventWithStateNone)
{
   // Declared before the download and therefore destroyed after it, since the download holds plain
   // pointers to them.
   SyncEvent first(true), second(true);
   Download d;
   d.create(u"http://h/", {nullptr, 0}, {nullptr, 0}, 0, -1, true, false, &first);
   EXPECT_TRUE(first.wait(0));                               // connecting
   EXPECT_TRUE(d.worker.active());

   d.create(u"http://h/b", {nullptr, 0}, {nullptr, 0}, 0, -1, true, true, &second);
   EXPECT_TRUE(first.wait(0));                               // none, from the stop of the old request
   // A successful wait consumes the signal, so this shows that stopping the old request signalled
   // its event exactly once.
   EXPECT_FALSE(first.wait(0));
   EXPECT_TRUE(second.wait(0));
   EXPECT_EQ(d.event, &second);
   EXPECT_EQ(d.flags, DWNL_INSECURE);
   EXPECT_EQ(Text(d.url), "http://h/b");

   d.del();
   EXPECT_EQ(d.state, DWNL_NONE);
   EXPECT_TRUE(second.wait(0));
   // del() signals the event first and then lets go of it; the object can take another create()
   // afterwards.
   EXPECT_EQ(d.event, nullptr);
   EXPECT_FALSE(d.request.is());
   EXPECT_FALSE(d.worker.active());
}

TEST(DownloadLifecycle, aRequestToAHostThatDoesNotResolveEndsInErrorWithStatusZero)
{
   SyncEvent event(true);
   Download d;
   d.create(u"http://h/", {nullptr, 0}, {nullptr, 0}, 0, -1, false, false, &event);
   EXPECT_TRUE(d.wait(5000));
   EXPECT_EQ(d.state, DWNL_ERROR);
   EXPECT_EQ(d.status, 0);
   // -1 stays in the field and stands for the default maximum of 1 GiB.
   EXPECT_EQ(d.max_body, -1);
   EXPECT_EQ(d.maxBodySize(), 1LL << 30);
}

} // namespace
