// Layout of a page the size of the launcher document (300 elements, 60 text nodes) by the
// document engine, against litehtml laying out the same page as HTML with the same fixed advances.
#include <benchmark/benchmark.h>

#include <litehtml.h>

#include <string>

#include "RmlUi/Core.h"

namespace {

// Both engines read this one string, so their pages differ only in the wrapping markup. The sizes
// make each title wrap once: a row has 600 - 2 * 4 = 592 px for text, room for 74 characters of 8
// px at font size 16, and the 78 characters of the title need 624 px, so the last word drops to a
// second line.
const char *const PageStyle =
   "body { display: block; font-family: stub; font-size: 16px; width: 1280px; }"
   ".panel { display: block; width: 600px; padding: 8px; margin: 4px; border: 1px solid #c5a76a; }"
   ".row { display: block; padding: 4px; margin-bottom: 2px; }"
   ".chip { display: inline-block; width: 80px; height: 20px; padding: 2px; }"
   ".date { display: inline-block; width: 60px; }"
   ".title { display: block; line-height: 20px; }"
   ".badge { display: inline; }";

// 12 panels of 5 rows; a row is itself, two chips, a title with text and a badge: 60 rows of 5
// elements and one text node each.
std::string pageBody()
{
   std::string body;
   for(int panel = 0; panel < 12; ++panel)
   {
      body += "<div class=\"panel\">";
      // The tags follow each other without blanks between them; whitespace there could become
      // further text nodes and change the amount of work.
      for(int row = 0; row < 5; ++row)
         body += "<div class=\"row\"><div class=\"chip\"></div><div class=\"date\"></div><div class=\"title\">Realm news "
                 "and patch notes for the week, with a title long enough to wrap once</div><span class=\"badge\"></span></div>";
      body += "</div>";
   }
   return body;
}

// Stand-in metrics for litehtml, the same as the document engine's stub font.
class FixedAdvanceContainer final : public litehtml::document_container {
public:
   // The font handle is the pixel size itself, so text_width can work from it without a font table
   // and delete_font has nothing to free. Integer division rounds down: size 16 gives ascent 12,
   // descent 3, height 20 and x-height 8.
   litehtml::uint_ptr create_font(const litehtml::tchar_t *, int size, int, litehtml::font_style, unsigned int, litehtml::font_metrics *fm) override
   {
      fm->ascent = size * 4 / 5;
      fm->descent = size / 5;
      fm->height = size * 5 / 4;
      fm->x_height = size / 2;
      fm->draw_spaces = true;
      return litehtml::uint_ptr(size);
   }
   void delete_font(litehtml::uint_ptr) override {}
   int  text_width(const litehtml::tchar_t *text, litehtml::uint_ptr font) override
   {
      int n = 0;
      // Counts code points, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
      // skipped, so a two-byte letter adds one.
      for(const char *p = text; *p; ++p) n += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
      // Each code point is half the font size wide: 5 characters at size 16 take 5 * 8 = 40 px.
      return n * (int(font) / 2);
   }
   void draw_text(litehtml::uint_ptr, const litehtml::tchar_t *, litehtml::uint_ptr, litehtml::web_color, const litehtml::position &) override {}
   int  pt_to_px(int pt) const override { return pt; }
   int  get_default_font_size() const override { return 16; }
   const litehtml::tchar_t *get_default_font_name() const override { return "stub"; }
   void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker &) override {}
   void load_image(const litehtml::tchar_t *, const litehtml::tchar_t *, bool) override {}
   void get_image_size(const litehtml::tchar_t *, const litehtml::tchar_t *, litehtml::size &sz) override { sz = {}; }
   void draw_background(litehtml::uint_ptr, const litehtml::background_paint &) override {}
   void draw_borders(litehtml::uint_ptr, const litehtml::borders &, const litehtml::position &, bool) override {}
   void set_caption(const litehtml::tchar_t *) override {}
   void set_base_url(const litehtml::tchar_t *) override {}
   void link(const std::shared_ptr<litehtml::document> &, const litehtml::element::ptr &) override {}
   void on_anchor_click(const litehtml::tchar_t *, const litehtml::element::ptr &) override {}
   void set_cursor(const litehtml::tchar_t *) override {}
   void transform_text(litehtml::tstring &, litehtml::text_transform) override {}
   void import_css(litehtml::tstring &, const litehtml::tstring &, litehtml::tstring &) override {}
   void set_clip(const litehtml::position &, const litehtml::border_radiuses &, bool, bool) override {}
   void del_clip() override {}
   void get_client_rect(litehtml::position &client) const override { client = litehtml::position(0, 0, 1280, 720); }
   // A null result leaves litehtml to create its own element for the tag.
   std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t *, const litehtml::string_map &,
                                                     const std::shared_ptr<litehtml::document> &) override
   {
      return nullptr;
   }
   void get_media_features(litehtml::media_features &media) const override
   {
      // Cleared first, so the fields not set below are zero rather than indeterminate.
      media = {};
      media.type = litehtml::media_type_screen;
      media.width = media.device_width = 1280;
      media.height = media.device_height = 720;
   }
   void get_language(litehtml::tstring &language, litehtml::tstring &culture) const override
   {
      language = "en";
      culture.clear();
   }
};

class QuietSystem final : public Rml::SystemInterface {
public:
   // Returning true tells the library to carry on after the message; nothing is printed, which
   // keeps console output out of the timings.
   bool LogMessage(Rml::Log::Type, const Rml::String &) override { return true; }
};

// Brings the library up with one laid-out page and takes it down again, so each benchmark function
// starts from the same state. The system interface is a member because the library keeps a pointer
// to it: the destructor's body calls Shutdown before the members are destroyed.
struct RmlPage {
   RmlPage()
   {
      Rml::SetSystemInterface(&system);
      Rml::Initialise();
      context = Rml::CreateContext("bench", {1280, 720});
      context->LoadDocumentFromMemory("<rml><head><style>" + std::string(PageStyle) + "</style></head><body>" + pageBody() + "</body></rml>");
      // The first layout happens here, outside the timed loops.
      context->Update();
   }
   ~RmlPage() { Rml::Shutdown(); }

   QuietSystem   system;
   // Owned by the library and released by Shutdown, so it is not deleted here.
   Rml::Context *context = nullptr;
};

// A size change lays the whole page out again; the two sizes alternate.
void BM_RmlLayout(benchmark::State &state)
{
   RmlPage page;
   int width = 1280;
   for(auto _ : state)
   {
      // The first pass already goes from 1280 to 1281, so no iteration asks for the size the page
      // has.
      width = width == 1280 ? 1281 : 1280;
      page.context->SetDimensions({width, 720});
      page.context->Update();
   }
}
BENCHMARK(BM_RmlLayout);

// The constructor has done the first layout and nothing changes afterwards, so this measures what
// an Update costs with no layout due.
void BM_RmlUnchangedUpdate(benchmark::State &state)
{
   RmlPage page;
   for(auto _ : state) page.context->Update();
}
BENCHMARK(BM_RmlUnchangedUpdate);

// One chip of one row changes width: only its row, panel and the page are laid out again.
void BM_RmlOneBoxChanged(benchmark::State &state)
{
   RmlPage page;
   // Indices count from zero: the document, its sixth panel, that panel's third row, and the first
   // chip in it.
   Rml::Element *chip = page.context->GetRootElement()->GetChild(0)->GetChild(5)->GetChild(2)->GetChild(0);
   bool wide = false;
   for(auto _ : state)
   {
      wide = !wide;
      // The style sheet gives 80px, so the first pass sets 90px and each later pass changes the
      // value again.
      chip->SetProperty("width", wide ? "90px" : "80px");
      page.context->Update();
   }
}
BENCHMARK(BM_RmlOneBoxChanged);

void BM_LitehtmlLayout(benchmark::State &state)
{
   // The document keeps pointers to the container and the context, so both are declared before it
   // and destroyed after it.
   FixedAdvanceContainer container;
   litehtml::context context;
   // litehtml takes its element defaults from this sheet. Without the rule for head and style, the
   // text of the style sheet could be laid out as part of the page.
   context.load_master_stylesheet("html, body, div, p { display: block; } head, style { display: none; } span { display: inline; }");
   const std::string html = "<html><head><style>" + std::string(PageStyle) + "</style></head><body>" + pageBody() + "</body></html>";
   // Parsing and style matching stay outside the loop; the timed part is render alone.
   litehtml::document::ptr document = litehtml::document::createFromUTF8(html.c_str(), &container, &context);
   int width = 1280;
   for(auto _ : state)
   {
      width = width == 1280 ? 1281 : 1280;
      benchmark::DoNotOptimize(document->render(width));
   }
}
BENCHMARK(BM_LitehtmlLayout);

} // namespace

BENCHMARK_MAIN();
