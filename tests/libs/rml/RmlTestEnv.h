#pragma once
// A library set up as a program would, with interfaces that record what the library asks of them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "RmlUi/Core.h"
#include "TextOf.h"

struct LoggedLine {
   Rml::Log::Type type;
   std::string    message;
};

// Records every translation request, log line and on-screen keyboard call; expands "#{key}" markers whose key is in catalog.
class RecordingSystemInterface : public Rml::SystemInterface {
public:
   int  TranslateString(Rml::String &translated, const Rml::String &input) override;
   bool LogMessage(Rml::Log::Type type, const Rml::String &message) override;

   void ActivateKeyboard(Rml::Vector2f caret_position, float line_height) override;
   void DeactivateKeyboard() override;

   std::vector<LoggedLine> linesOf(Rml::Log::Type type)const;

   struct KeyboardCall {
      bool          activate;
      Rml::Vector2f caret;
      float         line_height;
   };
   std::vector<KeyboardCall>          keyboard;

   std::map<std::string, std::string> catalog;
   std::vector<std::string>           translationInputs;
   std::vector<LoggedLine>            lines;
};

// Files below the fixtures folder, by path relative to it.
class FixtureFileInterface : public Rml::FileInterface {
public:
   Rml::FileHandle Open(const Rml::String &path) override;
   void            Close(Rml::FileHandle file) override;
   size_t          Read(void *buffer, size_t size, Rml::FileHandle file) override;
   bool            Seek(Rml::FileHandle file, long offset, int origin) override;
   size_t          Tell(Rml::FileHandle file) override;
};

// Initialised, then the recording interfaces installed (as the program installs its own late),
// and one context; shut down after each test.
class RmlTest : public testing::Test {
protected:
   void SetUp() override;
   void TearDown() override;

   Rml::ElementDocument *loadFixture(const char *path);   // fails the test when it does not load

   RecordingSystemInterface system;
   FixtureFileInterface     files;
   Rml::Context            *context = nullptr;
};

