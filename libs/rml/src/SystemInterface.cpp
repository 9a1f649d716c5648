#include "RmlUi/Core/SystemInterface.h"

#include <chrono>
#include <cstdio>

namespace Rml {

namespace {

// "a/./b/../c" -> "a/c"; ".." that has nothing left to take stays, and a leading "/" is kept.
String resolveDots(const String &path)
{
   const bool absolute = !path.empty() && path[0] == '/';
   StringList parts;
   size_t start = absolute ? 1 : 0;
   while(start <= path.size())
   {
      size_t end = path.find('/', start);
      if(end == String::npos) end = path.size();
      const String part = path.substr(start, end - start);
      const bool last = end == path.size();
      if(part == "..")
      {
         if(!parts.empty() && parts.back() != "..") parts.pop_back();
         else if(!absolute) parts.push_back(part);
      }
      else if(part != "." && (!part.empty() || last)) parts.push_back(part);
      start = end + 1;
   }
   String out = absolute ? "/" : "";
   for(size_t i = 0; i < parts.size(); ++i)
   {
      if(i) out += '/';
      out += parts[i];
   }
   return out;
}

} // namespace

SystemInterface::~SystemInterface() = default;

double SystemInterface::GetElapsedTime()
{
   static const auto start = std::chrono::steady_clock::now();
   return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int SystemInterface::TranslateString(String &translated, const String &input)
{
   if(&translated != &input) translated = input;
   return 0;
}

// A leading "/" is an absolute path and stays as given, whatever folder the document is in (a "\\"
// in it is part of a file name here). A ":" before any slash marks a scheme or a drive ("icon:",
// "C:/") and is kept as is.
void SystemInterface::JoinPath(String &translated_path, const String &document_path, const String &path)
{
   if(!path.empty() && path[0] == '/')
   {
      translated_path = path;
      return;
   }
   const size_t colon = path.find(':');
   if(colon != String::npos && path.find_first_of("/\\") > colon)
   {
      translated_path = path;
      return;
   }
   String joined = document_path.substr(0, document_path.find_last_of("/\\") + 1) + path;
   for(char &c : joined) if(c == '\\') c = '/';
   translated_path = resolveDots(joined);
}

bool SystemInterface::LogMessage(Log::Type, const String &message)
{
   std::fprintf(stderr, "%s\n", message.c_str());
   return true;
}

void SystemInterface::SetMouseCursor(const String &) {}
void SystemInterface::SetClipboardText(const String &text) { clipboard = text; }
void SystemInterface::GetClipboardText(String &text) { text = clipboard; }
void SystemInterface::ActivateKeyboard(Vector2f, float) {}
void SystemInterface::DeactivateKeyboard() {}

} // namespace Rml
