/*
 * Gives RmlUi tests a controlled host: log lines, translation requests and keyboard calls are
 * appended to vectors that a test can read, and files are served through C stdio from the fixtures
 * folder. SetUp wires both interfaces into the library before the context exists, and loadFixture
 * then loads documents through that context.
 */
#include "RmlTestEnv.h"

#include <cstdio>

int RecordingSystemInterface::TranslateString(Rml::String &translated, const Rml::String &input)
{
   translationInputs.push_back(input);
   translated = input;
   int count = 0;
   for(const auto &[key, text] : catalog)
   {
      const std::string marker = "#{" + key + "}";
      // The search resumes after the inserted text, so a text that holds its own marker is not
      // expanded again and the loop ends. With a = x, "#{a}#{a}" becomes "xx" and counts 2.
      for(size_t at = translated.find(marker); at != std::string::npos; at = translated.find(marker, at + text.size()))
      {
         translated.replace(at, marker.size(), text);
         ++count;
      }
   }
   return count;
}

bool RecordingSystemInterface::LogMessage(Rml::Log::Type type, const Rml::String &message)
{
   lines.push_back({type, message});
   return true;
}

std::vector<LoggedLine> RecordingSystemInterface::linesOf(Rml::Log::Type type)const
{
   std::vector<LoggedLine> found;
   for(const LoggedLine &line : lines) if(line.type == type) found.push_back(line);
   return found;
}

Rml::FileHandle FixtureFileInterface::Open(const Rml::String &path)
{
   // A failed fopen turns into handle 0.
   return Rml::FileHandle(std::fopen((std::string(RML_FIXTURES) + "/" + path).c_str(), "rb"));
}

void FixtureFileInterface::Close(Rml::FileHandle file) { std::fclose(reinterpret_cast<std::FILE *>(file)); }

size_t FixtureFileInterface::Read(void *buffer, size_t size, Rml::FileHandle file)
{
   return std::fread(buffer, 1, size, reinterpret_cast<std::FILE *>(file));
}

bool FixtureFileInterface::Seek(Rml::FileHandle file, long offset, int origin)
{
   return std::fseek(reinterpret_cast<std::FILE *>(file), offset, origin) == 0;
}

size_t FixtureFileInterface::Tell(Rml::FileHandle file) { return size_t(std::ftell(reinterpret_cast<std::FILE *>(file))); }

void RecordingSystemInterface::ActivateKeyboard(Rml::Vector2f caret_position, float line_height)
{
   keyboard.push_back({true, caret_position, line_height});
}
void RecordingSystemInterface::DeactivateKeyboard() { keyboard.push_back({false, {}, 0.f}); }

void RmlTest::SetUp()
{
   ASSERT_TRUE(Rml::Initialise());
   Rml::SetSystemInterface(&system);
   Rml::SetFileInterface(&files);
   context = Rml::CreateContext("test", {1280, 720});
   ASSERT_NE(context, nullptr);
}

// gtest runs this even when SetUp failed, and before the fixture's members are destroyed, so both
// interfaces outlive the shutdown.
void RmlTest::TearDown() { Rml::Shutdown(); }

Rml::ElementDocument *RmlTest::loadFixture(const char *path)
{
   Rml::ElementDocument *document = context->LoadDocument(path);
   EXPECT_NE(document, nullptr) << path;
   return document;
}
