// The news panel: the featured banner, the tabs with their sliding underline, the dated rows of
// the selected tab, and the notice strip. Feed and catalog texts are cut by code points and
// escaped before they become inner RML, so a feed never adds elements of its own.
#include "ui/launcher_ui.h"
#include "ui/launcher_ui_controls.h"
#include "ui/launcher_ui_internal.h"
#include "ui/launcher_ui_panels.h"

#include "feed/feed_document.h"
#include "i18n/dates.h"
#include "i18n/messages.h"

#include "Misc/Time.h"

#include <RmlUi/Core.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Keeps one copy of the news content and draws it into the document, along with the underline that
// follows the active tab. showNews replaces that copy and fills the banner, then renderNewsList
// rebuilds the rows for the chosen tab and records their links in the same order. selectNewsTab
// switches the tab and starts a slide, which stepTabUnderline carries on frame by frame. These
// functions share the state behind panel(), and a missing element is skipped, so calls made
// without a document still update what is kept.
constexpr std::size_t TitleLimit      = 120;
constexpr std::size_t DateLabelLimit  = 8;
constexpr std::size_t OtherDateLimit  = 6;
constexpr std::size_t NoticeLimit     = 160;
constexpr int         RowsWithBanner  = 5;
constexpr int         RowsOtherwise   = 8;

// What the panel remembers between calls; the document's elements are rebuilt or restyled from it.
struct NewsPanel {
   FeedNews                 content;
   // Compared with both a post's kind and a tab's data-kind attribute, so the three must use the
   // same words.
   std::string              tabKind = "news";
   std::string              placeholder;
   // Entry i is the link of the row whose data-idx is i; empty when the list shows the
   // placeholder.
   std::vector<std::string> rowLinks;
   // False until a tab could be measured; until then a tab change starts no slide.
   bool                     underlinePlaced = false;
   bool                     sliding         = false;
   // The ends of the slide in px; at rest the to pair is where the line stands.
   float                    fromLeft = 0, fromWidth = 0, toLeft = 0, toWidth = 0;
   double                   slideStart = 0;           // seconds of the engine frame clock
};

NewsPanel &panel()
{
   static NewsPanel state;
   return state;
}

double frameNow() { return TG::Time.appTime; }

// Where the underline stands now on a slide started at slideStart.
void underlineNow(const NewsPanel &p, float &left, float &width)
{
   // Each output is written after the last read of its own starting value, so selectNewsTab may
   // pass fromLeft and fromWidth themselves as the outputs.
   const float f = tabSlideFraction(frameNow() - p.slideStart);
   left = p.fromLeft + (p.toLeft - p.fromLeft) * f;
   width = p.fromWidth + (p.toWidth - p.fromWidth) * f;
}

// The leading decimal digits of bytes [from, from + count); 0 when there are none.
int leadingNumber(const std::string &text, const std::size_t from, const std::size_t count)
{
   int value = 0;
   // The caller makes sure that the range lies within the text. A non-digit ends the number early,
   // so "1x" gives 1.
   for(std::size_t i = from; i < from + count && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
   return value;
}

// 0 for Sunday, over the proleptic Gregorian calendar (Sakamoto's rule).
int weekdayOf(int year, const int month, const int day)
{
   static const int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
   // Guards the table lookup below; such a date gets a fixed weekday.
   if(month < 1 || month > 12) return 4;
   // January and February count with the year before, which puts the leap day at the end of the
   // counted year.
   if(month < 3) --year;
   // 2024-03-15 gives 2024 + 506 - 20 + 5 + 2 + 15 = 2532, and 2532 % 7 = 5, a Friday.
   const int w = (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
   // % keeps the sign of a negative sum, which year 0 can produce, so the result is folded back
   // into 0 to 6.
   return (w + 7) % 7;
}

void setClassOn(const char *id, const char *name, const bool on)
{
   if(Rml::Element *e = findElement(id)) e->SetClass(name, on);
}

} // namespace

float tabSlideFraction(const double elapsed)
{
   // Clamping holds the line at its start or end for times outside the slide. Halfway, at 0.09 s,
   // t is 0.5 and the result is 1 - 0.125 = 0.875.
   const double t = std::clamp(elapsed / TabSlideSeconds, 0.0, 1.0);
   const double rest = 1.0 - t;
   return static_cast<float>(1.0 - rest * rest * rest);
}

std::string newsDateLabel(const std::string &date)
{
   // The length test comes first, as it makes the indexing here and the three reads below valid.
   // Bytes after the tenth, such as a time of day, are ignored.
   if(date.size() < 10 || date[4] != '-' || date[7] != '-') return ellipsize(date, OtherDateLimit);
   DateFields fields;
   fields.year = leadingNumber(date, 0, 4);
   fields.month = leadingNumber(date, 5, 2);
   fields.day = leadingNumber(date, 8, 2);
   fields.weekday = weekdayOf(fields.year, fields.month, fields.day);
   return ellipsize(formatDate(fields, "launcher.news.date"), DateLabelLimit);
}

// The index goes into both the id and data-idx, and must be the position of the post's link in
// rowLinks. The title is cut before it is escaped, so the cut cannot split an entity such as
// &amp;.
std::string newsRowRml(const int index, const FeedPost &post)
{
   const std::string i = std::to_string(index);
   return "<div id=\"news-row-" + i + "\" class=\"news-row kind-" + escapeRml(post.kind) + "\" data-idx=\"" + i +
          "\"><div class=\"date\">" + escapeRml(newsDateLabel(post.date)) + "</div><div class=\"title\">" +
          escapeRml(ellipsize(post.title, TitleLimit)) + "</div></div>";
}

void renderNewsList()
{
   Rml::Element *const list = findElement("news-list");
   if(!list) return;
   NewsPanel &p = panel();
   p.rowLinks.clear();
   // A banner picture takes room from the list, so fewer rows fit beside it.
   const std::size_t limit = p.content.bannerImagePath.empty() ? RowsOtherwise : RowsWithBanner;
   std::string rml;
   for(const FeedPost &post : p.content.posts)
   {
      // Other kinds are skipped before the limit is tested, so they use up none of the rows.
      if(post.kind != p.tabKind) continue;
      if(p.rowLinks.size() >= limit) break;
      // The size before the push is this row's index, which keeps data-idx and rowLinks in step.
      rml += newsRowRml(static_cast<int>(p.rowLinks.size()), post);
      p.rowLinks.push_back(post.link);
   }
   if(p.rowLinks.empty()) rml = "<div class=\"news-empty\">" + escapeRml(p.placeholder) + "</div>";
   list->SetInnerRML(rml);
   // SetInnerRML made new elements, so the rows need their click listeners again after each
   // rebuild. The placeholder has no news-row class and gets none.
   for(int c = 0; c < list->GetNumChildren(); ++c)
   {
      Rml::Element *const row = list->GetChild(c);
      if(row && row->IsClassSet("news-row")) listenForClicks(row);
   }
}

void showNews(const FeedNews &news)
{
   NewsPanel &p = panel();
   p.content = news;
   // The cut counts posts of all kinds together, before the tab filter, so a tab can show fewer
   // rows than its limit.
   if(p.content.posts.size() > NewsPostsKept) p.content.posts.resize(NewsPostsKept);
   // Title and picture are judged separately: a picture without a title appears with the welcome
   // text and no kicker.
   const bool featured = !news.bannerTitle.empty();
   const bool picture = !news.bannerImagePath.empty();
   if(Rml::Element *title = findElement("news-banner-title"))
      title->SetInnerRML(escapeRml(ellipsize(featured ? news.bannerTitle : translateKey("launcher.news.welcome"), TitleLimit)));
   if(Rml::Element *kicker = findElement("news-banner-kicker"))
      kicker->SetInnerRML(featured ? escapeRml(translateKey("launcher.news.featured")) : std::string());
   setClassOn("news", "no-banner", !picture);
   if(Rml::Element *image = findElement("news-banner-img"))
   {
      if(picture) setImageDecorator("news-banner-img", news.bannerImagePath);
      else image->RemoveProperty("decorator");
      image->SetClass("empty", !picture);
   }
   setClassOn("news-more", "hidden", news.newsLink.empty());
   renderNewsList();
}

// The text is kept at once, but the list is rebuilt just when it has no rows, since rows hide the
// placeholder.
void setNewsPlaceholder(const std::string &text)
{
   NewsPanel &p = panel();
   if(text == p.placeholder) return;
   p.placeholder = text;
   if(p.rowLinks.empty()) renderNewsList();
}

// Fills blanks and draws nothing. showNews replaces the whole content, so a seeded link lasts
// until then.
void seedNewsDefaults(const std::string &newsPageUrl, const std::string &fetchingText)
{
   NewsPanel &p = panel();
   if(p.content.newsLink.empty()) p.content.newsLink = newsPageUrl;
   if(p.placeholder.empty()) p.placeholder = fetchingText;
}

void selectNewsTab(const std::string &kind)
{
   // An unknown kind leaves the tab, the list and the underline as they were.
   if(kind != "news" && kind != "notice" && kind != "patch") return;
   NewsPanel &p = panel();
   p.tabKind = kind;
   if(Rml::Element *tabs = findElement("news-tabs"))
      for(int c = 0; c < tabs->GetNumChildren(); ++c)
      {
         Rml::Element *const tab = tabs->GetChild(c);
         if(tab && tab->IsClassSet("tab")) tab->SetClass("active", tab->GetAttribute<Rml::String>("data-kind", "") == kind);
      }
   renderNewsList();
   float left = 0, width = 0;
   if(!p.underlinePlaced || !measureActiveTab(left, width)) return;
   // An interrupted slide goes on from where the line is, never from its old end.
   if(p.sliding) underlineNow(p, p.fromLeft, p.fromWidth);
   else
   {
      p.fromLeft = p.toLeft;
      p.fromWidth = p.toWidth;
   }
   // The new target is stored after the start was taken from the old one. A slide from 0 to 100
   // interrupted halfway goes on from 87.5.
   p.toLeft = left;
   p.toWidth = width;
   p.slideStart = frameNow();
   p.sliding = true;
}

// Reports the first active tab. A width of 0 counts as not measurable, and then the outputs may
// already have been written, so use them just on true.
bool measureActiveTab(float &left, float &width)
{
   Rml::Element *const tabs = findElement("news-tabs");
   if(!tabs) return false;
   for(int c = 0; c < tabs->GetNumChildren(); ++c)
   {
      Rml::Element *const tab = tabs->GetChild(c);
      if(!tab || !tab->IsClassSet("tab") || !tab->IsClassSet("active")) continue;
      left = tab->GetOffsetLeft();
      width = tab->GetBox().GetSize(Rml::BoxArea::Border).x;
      return width > 0;
   }
   return false;
}

void placeTabUnderline(const float left, const float width)
{
   Rml::Element *const line = findElement("tab-underline");
   if(!line) return;
   // The cast drops the fraction, so adding 0.5 rounds: 12.4 gives 12px and 12.5 gives 13px.
   line->SetProperty("left", std::to_string(static_cast<int>(left + 0.5f)) + "px");
   line->SetProperty("width", std::to_string(static_cast<int>(width + 0.5f)) + "px");
}

bool tabUnderlineMoving() { return panel().sliding; }

void stepTabUnderline()
{
   NewsPanel &p = panel();
   // Tried again each frame until the tab has a width; the line then appears in place without a
   // slide.
   if(!p.underlinePlaced)
   {
      float left = 0, width = 0;
      if(!measureActiveTab(left, width)) return;
      placeTabUnderline(left, width);
      p.toLeft = left;
      p.toWidth = width;
      p.underlinePlaced = true;
      return;
   }
   if(!p.sliding) return;
   // Cleared before the position is chosen, so the last step lands exactly on the target.
   if(frameNow() - p.slideStart >= TabSlideSeconds) p.sliding = false;
   float left = p.toLeft, width = p.toWidth;
   if(p.sliding) underlineNow(p, left, width);
   placeTabUnderline(left, width);
}

void setMotd(const std::string &level, const std::string &text)
{
   Rml::Element *const motd = findElement("motd");
   if(!motd) return;
   // Both parts are needed to show the strip. A level other than the three below shows it without
   // a level class.
   const bool shown = !level.empty() && !text.empty();
   motd->SetClass("info", shown && level == "info");
   motd->SetClass("maintenance", shown && level == "maintenance");
   motd->SetClass("offline", shown && level == "offline");
   motd->SetClass("hidden", !shown);
   if(Rml::Element *line = findElement("motd-text")) line->SetInnerRML(escapeRml(ellipsize(text, NoticeLimit)));
}

const FeedNews &shownNews() { return panel().content; }
// The next renderNewsList clears this vector, so don't hold a reference to one of its entries
// across a rebuild.
const std::vector<std::string> &newsRowLinks() { return panel().rowLinks; }
const std::string &newsBannerLink() { return panel().content.bannerLink; }
const std::string &newsPageLink() { return panel().content.newsLink; }
