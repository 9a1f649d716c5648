#pragma once
// The launcher's user interface as the rest of the launcher sees it. All of it runs on the main
// thread but prepareUi, which may run on another before initUi; texts are UTF-8 and already translated.
#include <string>
#include <utility>
#include <vector>

struct DownloadsPanelModel;
struct FeedNews;

enum PlayButtonState : int { PLAY_READY = 0, PLAY_UPDATE = 1, PLAY_BUSY = 2, PLAY_ERROR = 3, PLAY_OFFLINE = 4 };
enum StatusPipState  : int { PIP_UNKNOWN = 0, PIP_OPEN = 1, PIP_DEGRADED = 2, PIP_OFFLINE = 3 };

void launcherWindowPreInit();                                 // frame mode, scale and window size before the window exists
bool prepareUi           (int width, int height);             // the document loaded and laid out at that size, without the device: on one thread, before initUi and with nothing else of the interface running; false after its own log line
bool initUi              ();                                  // the document ready to draw (prepared here at the display's size unless prepareUi ran); false after its own log line
void launcherWindowInit  ();                                  // window buttons for the frame mode, "init" state line
void startUiDemo         (const std::string &value);          // VNH_LAUNCHER_UI_DEMO's demonstration content
void uiFrame             ();                                  // per frame, before the launcher logic
void launcherWindowFrame ();                                  // per frame: placement, state lines, self-test, drag
void updateUi            ();                                  // context update
bool uiChanged           ();                                  // this frame's document picture differs from the one drawn last; records it for drawUi
bool uiAtRest            ();                                  // once per frame, after updateUi: nothing changed in the document since the last call and nothing in it moves by itself
void drawUi              ();
void shutdownUi          ();                                  // harmless when never started
bool escapeAction        ();                                  // true when a menu closed or the Downloads overlay was cancelled
void setPlayButton       (int state, const std::string &label, const std::string &sub); // PlayButtonState; empty sub: the default one
void setDefaultPlaySub   (const std::string &text);
void showPlaySub         (const std::string &text);
void setProgress         (float fraction, const char *status = nullptr); // negative hides the bar; null keeps the status line
void setStatusText       (const std::string &text, bool error);
void setStatusPip        (int state, const std::string &label); // StatusPipState
void setAccountName      (const std::string &name, bool signedIn);
void setRememberChecked  (bool checked);
void setMotd             (const std::string &level, const std::string &text);
void setNewsPlaceholder  (const std::string &text);        // shown while the news list is empty
void showNews            (const FeedNews &news);            // a copy is kept; the banner picture when bannerImagePath is set
void setSplashImage      (const std::string &path);         // a checked local picture; empty: the shipped art
void setModeButtonsBeckon(bool realmNotOpen);               // closed or not playable: the game-mode buttons beckon
void setMenuRowEnabled   (const std::string &action, bool enabled); // the menu row of that data-action looks disabled while it cannot act
void showLanguagesMenu   (const std::vector<std::pair<std::string, std::string>> &languages, const std::string &current); // (code, name) rows
void showDownloadsPanel  (const DownloadsPanelModel &model);  // renders and shows the overlay, menus closed
void hideDownloadsOverlay();
