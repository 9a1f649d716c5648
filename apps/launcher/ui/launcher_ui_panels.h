#pragma once
// The news panel, the notice strip, the Downloads overlay and the demonstration mode, as the
// tests see them; the per-frame steps are in launcher_ui_internal.h, the tab and link seams of the
// click dispatch in launcher_ui_controls.h.
// Main thread only; texts are UTF-8.
#include <cstddef>
#include <string>
#include <vector>

struct DownloadsTierRow;
struct DownloadsVoiceRow;
struct FeedNews;
struct FeedPost;

inline constexpr std::size_t NewsPostsKept   = 30;
inline constexpr double      TabSlideSeconds = 0.18;

// ---- news panel --------------------------------------------------------------------------------
std::string newsRowRml       (int index, const FeedPost &post);  // one generated row of news-list
std::string newsDateLabel    (const std::string &date);           // "YYYY-MM-DD..." formatted, else cut at 6 code points
void        renderNewsList   ();                                  // rebuilds news-list from the kept content
bool        measureActiveTab (float &left, float &width);        // the active tab's offset left and border width
void        placeTabUnderline(float left, float width);          // px, rounded half up
float       tabSlideFraction (double elapsed);                    // ease-out cubic of elapsed / the slide length
const FeedNews &shownNews    ();                                  // the kept copy

// ---- Downloads overlay -------------------------------------------------------------------------
std::string languageRowRml   (const std::string &code, const std::string &name, const std::string &current);
std::string tierRowRml       (const DownloadsTierRow &row);
std::string voiceRowRml      (const DownloadsVoiceRow &row);

// ---- demonstration mode ------------------------------------------------------------------------
FeedNews                 demoNews       ();                       // the built-in news content
std::vector<std::string> demoIdList     (const char *value);      // comma-separated ids, blanks dropped; null: none
void                     applyDemoState (const std::string &value);
void                     loadDemoFeed   ();
void                     demoHoverAndSplash();
void                     resetDemoClicks();                       // the click variables are read again at the next step
