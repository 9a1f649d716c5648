// Agreement with libthai's breaker on its own dictionary, where the segmentation is unambiguous.
#include "i18n/thai_wordbreak.h"

#include <thai/thwbrk.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
using Breaks = std::vector<std::int32_t>;

std::string readFile(const char *path) {
   std::ifstream in(path, std::ios::binary);
   std::ostringstream all;
   all << in.rdbuf();
   return all.str();
}

// libthai reports code-point indices; convert them to byte offsets of the UTF-8 text.
Breaks libthaiBreaks(const std::string &utf8) {
   std::vector<thwchar_t> wide;
   // Entry i is the byte at which code point i starts, the table that later turns libthai's
   // indices into offsets.
   std::vector<std::int32_t> byteOf;
   for (std::size_t pos = 0; pos < utf8.size();) {
      const Utf8Step step = decodeUtf8At(utf8, pos);
      wide.push_back(static_cast<thwchar_t>(step.codePoint));
      byteOf.push_back(static_cast<std::int32_t>(pos));
      pos = step.next;
   }
   // libthai reads up to a terminating zero. It gets no entry in byteOf, since a break lies before
   // a character of the text.
   wide.push_back(0);
   // A null path makes libthai load its own default dictionary.
   ThBrk *const brk = th_brk_new(nullptr);
   std::vector<int> pos(wide.size());
   const int n = th_brk_wc_find_breaks(brk, wide.data(), pos.data(), pos.size());
   th_brk_delete(brk);
   Breaks out;
   for (int i = 0; i < n; ++i) out.push_back(byteOf[static_cast<std::size_t>(pos[static_cast<std::size_t>(i)])]);
   return out;
}

TEST(ThaiWordBreakerLibthai, sameBreaksOnTextsOfDictionaryWords) {
   ThaiWordBreaker &b = ThaiWordBreaker::instance();
   // The size floor catches a missing or wrong word file, which would otherwise show up as
   // puzzling break differences.
   ASSERT_GT(b.loadWords(readFile(THAI_WORDS)), 10000);
   const std::vector<std::vector<std::string>> phrases = {
      {"สวัสดี", "ครับ"},
      {"ภาษา", "ไทย"},
      {"ดาวน์โหลด", "ไฟล์"},
      {"ผู้", "เล่น", "เกม", "ออนไลน์"},
      {"กรุณา", "รอ", "สัก", "ครู่"},
      {"คอมพิวเตอร์", "ของ", "คุณ"},
      {"เริ่ม", "เล่น", "เกม", "ใหม่"},
      {"ตรวจสอบ", "การ", "อัปเดต"},
   };
   for (const std::vector<std::string> &words : phrases) {
      std::string text;
      Breaks joins;
      for (const std::string &w : words) {
         // The expected breaks are the joins between words, so neither the start nor the end of
         // the text is listed: two words give one offset.
         if (!text.empty()) joins.push_back(static_cast<std::int32_t>(text.size()));
         text += w;
      }
      Breaks ours;
      b.findBreaks(text.data(), text.size(), ours);
      EXPECT_EQ(ours, joins) << text;
      EXPECT_EQ(libthaiBreaks(text), joins) << text;
   }
   // The breaker is one shared instance, so its large word list is dropped for the tests that
   // follow.
   b.loadWords({});
}
}
