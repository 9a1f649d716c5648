#include "Gui/GUI.h"

#include "File/DataPath.h"
#include "File/PakSet.h"
#include "Gui/Font.h"

#include "Input/Keyboard.h"
#include "Sound/Sound.h"
#include "Sound/SoundSource.h"
#include "Input/Touch.h"

#include "Engine/LogLines.h"
#include "Engine/TempFolder.h"
#include "PakWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace TG;

namespace {

TEST(Gui, creationLeavesItsTraceLineOnlyWithInitLogging)
{
   for(const Bool initLogging : {false, true})
   {
      SCOPED_TRACE(initLogging);
      InitLogging = initLogging;
      const LogLines log;
      GUI.create();
      InitLogging = false;
      EXPECT_EQ(log.all(), initLogging ? std::vector<std::string>{"GUI.create"} : std::vector<std::string>{});
      EXPECT_EQ(GuiShadowImage(), nullptr);
      EXPECT_FALSE(GUI.dragging);
   }
}

TEST(Gui, releaseListsFreesTheListsAndTheDeferredCalls)
{
   GUI.objects.add(nullptr);
   GUI.calls.add({nullptr, nullptr});
   GUI.releaseLists();
   EXPECT_EQ(GUI.objects.elms(), 0);
   EXPECT_EQ(GUI.objects.maxElms(), 0u);
   EXPECT_EQ(GUI.calls.elms(), 0);
   EXPECT_EQ(GUI.calls.maxElms(), 0u);
}

// The process ends with the manager still holding desktops, one of them with a child holding the
// keyboard, the input method and a touch: the exit's destruction runs clean (a sanitizer report or
// a crash would change the exit code) and leaks nothing.
// A sound device is taken as present: the click goes onto the sound list as a one-shot record,
// which the sound thread (not running here) would play.
TEST(Gui, aClickSoundPlaysOnceByItsIdsNameAndNoneWithoutAnId)
{
   const Bool ready = SoundDeviceReady;
   const UID  sound = GUI.clickSound;
   const Int  had   = SoundList.elms();
   SoundDeviceReady = true;
   GUI.clickSound = UID{};
   GUI.playClickSound();
   EXPECT_EQ(SoundList.elms(), had);
   for(Int i = 0; i < 16; i++) GUI.clickSound.b[i] = Byte(i + 1);
   GUI.playClickSound();
   ASSERT_EQ(SoundList.elms(), had + 1);
   const SoundSource &s = SoundList[had];
   Char name[25];
   EXPECT_EQ(std::u16string(s.file.data(), s.file.length()), std::u16string(GUI.clickSound.asShortText(name)));
   EXPECT_EQ(Byte(s.group), 4);
   EXPECT_FALSE(Bool(s.positional));
   EXPECT_EQ(Flt(s.volume), 1);
   {
      const ScopedSyncLock guard(SoundListLock);
      SoundList.setNum(had);
   }
   GUI.clickSound = sound;
   SoundDeviceReady = ready;
}

struct Field : GuiObj {
   Field() { type = 17; visible = true; rect = {{0, 0}, {0.5f, 0.5f}}; }
   Bool ownFocusFlag()const override { return true; }
};

[[noreturn]] void ExitHoldingDesktops()
{
   static Field focused;                   // constructed after the manager: destroyed before it
   Desktop &first = GUI.desktops.New();
   GUI.desktops.New();
   first.childList.add(focused, first);
   first.activate();
   focused.activate();
   AddTouch().touched = &focused;
   if(GUI.kb != &focused || !Keyboard.imeAssociated) std::_Exit(3);
   std::exit(0);
}

TEST(GuiDeathTest, theExitReleasesTheDesktopsWhateverTheyStillHold)
{
   EXPECT_EXIT(ExitHoldingDesktops(), ::testing::ExitedWithCode(0), "");
}

// In a process of its own (the death test's), with the two paks in the data folder: the first
// creation mounts both and keeps the emoji pak; a second one with no display shut-down between
// ends the process.
[[noreturn]] void CreateTwice(const std::string &folder)
{
   SetDataPath(Str(folder.c_str()));
   GUI.create();
   Bool found = false;
   {
      const ScopedSyncLock guard(Paks.lock);
      found = Paks.find(u"emoji-test.img") && Paks.find(u"flag-test.img");
   }
   if(!GuiEmojiPak || !found || !Paks.paks.elms() || static_cast<const Pak *>(static_cast<const PakSetElm *>(Paks.paks.first()->elm())) != GuiEmojiPak) std::_Exit(3);
   GUI.create();
   std::_Exit(4);
}

TEST(GuiDeathTest, creationMountsTheEmojiAndFlagPaksAndASecondOneWithoutAShutDownDies)
{
   Fixture::TempFolder folder;
   std::filesystem::create_directories(folder.path / "Emoji");
   std::filesystem::create_directories(folder.path / "Flag");
   for(const auto &[pak, name] : {std::pair{"Emoji/BC7.pak", "emoji-test.img"}, {"Flag/BC1.pak", "flag-test.img"}}) {
      PakWriter::Item item;
      item.path = name;
      item.data = {1, 2, 3};
      std::string error;
      ASSERT_TRUE(PakWriter::Write(folder / pak, {item}, PakWriter::Options(), error)) << error;
   }
   EXPECT_DEATH(CreateTwice(folder.path.string()), "EmojiPak already added");
}

} // namespace
