#pragma once
// The launcher's short HTTPS requests to its services, over the engine's Download.
#include "Memory/MemPtr.h"
#include "Misc/Str.h"
#include "Net/Download.h"

#include <atomic>
#include <string>

// A form POST that blocks for at most about 10 s. True only for a 2xx reply; body then holds the
// reply unless it was empty. httpCode gets the status of any reply, else 0. A set cancel ends the
// wait within 100 ms.
bool postForm(const TG::Str8 &url, TG::CMemPtr<TG::DownloadParam> fields, std::string &body,
              int *httpCode, const std::atomic<bool> *cancel);

TG::DownloadParam formField(const std::string &name, const std::string &value); // sent byte for byte

void        logTlsOnce   (const TG::Download &download, const std::string &url); // "[tls] host version suite" once per host
std::string urlHost      (const std::string &url);   // authority of an "https://" address, port kept; "" otherwise
std::string percentEncode(const std::string &text);  // all but RFC 3986 unreserved bytes as %XX
