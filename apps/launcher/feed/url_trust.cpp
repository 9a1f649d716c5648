/*
 * Decides which feed addresses are accepted. readFeedUrl cleans and limits a JSON string, then
 * isTrustedUrl checks its bytes, scheme and host, with extractUrlHost splitting off the
 * lower-cased host and port. The site domain is accepted over https on any port, while the
 * developer host must match with its port, over http or https.
 */
#include "feed/url_trust.h"

#include "feed/feed.h"
#include "feed/feed_document.h"
#include "shell/platform_helpers.h"

#include <cstring>

namespace {

bool allowedUrlByte(const unsigned char c)
{
   if((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
   // strchr also finds the terminating zero, so a zero byte has to be excluded first.
   return c && std::strchr("-._~:/?#[]@!$&'()*+,;=%", c);
}

bool hostNameByte(const unsigned char c)
{
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// True for empty text, which is why the port check tests for that separately.
bool allDigits(const std::string &text)
{
   for(const char c : text) if(c < '0' || c > '9') return false;
   return true;
}

// Read once per process; a static's initialisation is safe against concurrent first calls.
const std::string &devHost()
{
   static const std::string host = toLowerAscii(getEnvUtf8("VNH_LAUNCHER_ALLOW_HOST"));
   return host;
}

bool onSiteDomain(const std::string &host)
{
   const std::string domain = FeedSiteDomain;
   if(host == domain) return true;
   // The shortest subdomain is one character, a dot and the domain. The dot is part of the
   // comparison, so a longer name that merely ends in the same letters does not match.
   if(host.size() < domain.size() + 2) return false;
   return host.compare(host.size() - domain.size() - 1, std::string::npos, "." + domain) == 0;
}

} // namespace

// start is the index just past the scheme's slashes. "Play.Example:8443/x" read from 0 gives
// "play.example:8443". On failure authority is left untouched.
bool extractUrlHost(const std::string &url, const std::size_t start, std::string &authority)
{
   if(start >= url.size()) return false;
   const std::size_t end = url.find_first_of("/?#", start);
   const std::string whole = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
   // Text before an '@' is user information rather than the host, so such addresses are refused
   // outright.
   if(whole.empty() || whole.find('@') != std::string::npos) return false;
   const std::size_t colon = whole.find(':');
   const std::string name = whole.substr(0, colon);
   if(colon != std::string::npos)
   {
      const std::string port = whole.substr(colon + 1);
      if(port.empty() || port.size() > 5 || !allDigits(port)) return false;
   }
   if(name.empty() || name.front() == '.' || name.back() == '.' || name.find("..") != std::string::npos) return false;
   for(const char c : name) if(!hostNameByte(static_cast<unsigned char>(c))) return false;
   authority = toLowerAscii(whole);
   return true;
}

bool isTrustedUrl(const std::string &url)
{
   if(url.empty()) return false;
   for(const char c : url) if(!allowedUrlByte(static_cast<unsigned char>(c))) return false;
   std::string authority;
   if(url.rfind("https://", 0) == 0)
   {
      if(!extractUrlHost(url, 8, authority)) return false;
      // The developer host is compared with the port still attached; the port is cut off only for
      // the domain test below.
      if(!devHost().empty() && authority == devHost()) return true;
      return onSiteDomain(authority.substr(0, authority.find(':')));
   }
   if(url.rfind("http://", 0) == 0 && !devHost().empty()) return extractUrlHost(url, 7, authority) && authority == devHost();
   return false;
}

// A value of another type or an empty string gives "" silently; an overlong or refused address
// also adds a warning, which quotes at most 120 bytes of a refused one.
std::string readFeedUrl(const JsonValue &value, const std::string &label, std::vector<std::string> &warnings)
{
   if(value.type != JsonType::String) return "";
   const std::string url = sanitizeControlChars(value.text);
   if(url.empty()) return "";
   if(url.size() > FeedUrlMaxBytes)
   {
      warnings.push_back(label + ": URL over " + std::to_string(FeedUrlMaxBytes) + " bytes - dropped");
      return "";
   }
   if(isTrustedUrl(url)) return url;
   warnings.push_back(label + ": refused URL (scheme/host not allowed): " + url.substr(0, 120));
   return "";
}
