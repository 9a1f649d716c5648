// The style sheet parser on a sheet linked from a fixed document and on the document's <style>
// block, then styling and layout of the document under it.
#include "rml_session.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// One file, "input.rcss", whose bytes are the input; every other path fails to open.
class InputFileInterface : public Rml::FileInterface {
public:
   explicit InputFileInterface(const std::string &bytes) : bytes(bytes) {}

   Rml::FileHandle Open(const Rml::String &path) override
   {
      if(path != "input.rcss" || open) return 0;
      open = true;
      at = 0;
      return 1;
   }
   void   Close(Rml::FileHandle) override { open = false; }
   size_t Read(void *buffer, size_t size, Rml::FileHandle) override
   {
      const size_t count = std::min(size, bytes.size() - at);
      bytes.copy(static_cast<char *>(buffer), count, at);
      at += count;
      return count;
   }
   bool Seek(Rml::FileHandle, long offset, int origin) override
   {
      const long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? long(at) : long(bytes.size());
      if(base + offset < 0 || size_t(base + offset) > bytes.size()) return false;
      at = size_t(base + offset);
      return true;
   }
   size_t Tell(Rml::FileHandle) override { return at; }

private:
   const std::string &bytes;
   size_t             at = 0;
   bool               open = false;
};

const char *const Body = R"(<body id="launcher" class="window frameless">
<div id="topbar" class="chip signed-in"><span id="title">Title</span><div class="menu hidden">menu</div></div>
<div id="news"><p class="item first">One <b>two</b> three</p><p class="item">Four</p><img src="x.png"/></div>
<div id="progress"><div id="bar" style="width: 40%;"></div></div><button id="btn-play"><span>Play</span></button>
</body></rml>)";

void Style(RmlSession &session, const std::string &head)
{
   Rml::ElementDocument *document = session.context->LoadDocumentFromMemory("<rml><head>" + head + "</head>" + Body);
   if(!document) return;   // a <style> block that ends the markup early
   document->Show();
   session.context->Update();
   if(Rml::Element *button = document->GetElementById("btn-play")) button->SetPseudoClass("hover", true);
   session.context->Update();
   document->Close();
   session.context->Update();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   const std::string text(reinterpret_cast<const char *>(data), size);
   InputFileInterface files(text);
   RmlSession session(&files);
   Style(session, R"(<link type="text/rcss" href="input.rcss"/>)");
   Style(session, "<style>" + text + "</style>");
   return 0;
}
