#pragma once
// The feed's tests: the user interface records what the feed shows, and a fixture gives every test a fresh feed, its own user folder and a clock it moves by hand.
#include "Engine/TempFolder.h"
#include "feed/feed.h"
#include "launcher/shell/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FeedFake {

extern std::vector<std::string> calls;   // "showNews", "setMotd level|text", "setStatusPip 1 label", "setSplashImage path" ...
extern double                   now;     // what steadySeconds returns
extern FeedNews                 news;    // of the last showNews

int         count(const std::string &call);
std::string last (const std::string &start); // the latest call beginning so; "" when none
void useLanguage(const std::string &code, bool pseudo);

} // namespace FeedFake

struct FeedTest : testing::Test {
   TG::Fixture::TempFolder      home;
   LauncherTest::LogCapture     log;

   void SetUp() override;
   void TearDown() override;

   // Polls once per real 5 ms until the fetch is no longer in flight; false after 10 s.
   bool pollUntilIdle();
   std::string readFile(const std::string &path)const;
   void        writeFile(const std::string &path, const std::string &bytes)const;
};
