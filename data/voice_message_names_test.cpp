#include "data/voice_message_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/call_log.h"
#include "platform/test_folder_test_util.h"

namespace {

TEST(VoiceMessageNamesTest, TheNumberPartNeverLeavesTheFolder) {
  struct Case {
    const char* name;
    const char* number;
    const char* part;
  };
  const Case kCases[] = {
      {"a subscriber number", "2715550002", "2715550002"},
      {"a telephone number", "+39-123*45#", "+39-123*45#"},
      {"withheld", "", "withheld"},
      {"separators and dots", "../../x/..\\evil", "______x____evil"},
      {"control and reserved characters", "1\t2\n3:4?5\"6", "1_2_3_4_5_6"},
      {"UTF-8 bytes", "Zo\xC3\xAB", "Zo__"},
      {"a long number is cut", "12345678901234567890123456789012345678901234567890",
       "1234567890123456789012345678901234567890"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VoiceMessageNamePart(c.number), c.part);
    const std::string path = VoiceMessagePath("/m", CivilTime{2026, 6, 5, 10, 0, 7}, c.number);
    EXPECT_EQ(path, std::string("/m/2026-06-05 _ 10-00-07 _ ") + c.part + ".wav");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), "/m");
  }
}

// Two messages of one caller stamped with one second: the second moves on to
// the next free second, a third to the one after; a withheld caller in the
// same second has a name of its own.
TEST(VoiceMessageNamesTest, EveryMessageGetsASecondOfItsOwn) {
  const std::string folder = MakeTestFolder("voice-names");
  ManualLogClock clock(1780653607);  // 2026-06-05 10:00:07 in the clock's UTC
  struct Case {
    const char* name;
    const char* number;
    int64_t taken;
    const char* file;
  };
  const Case kCases[] = {
      {"first message", "2715550002", 1780653607, "2026-06-05 _ 10-00-07 _ 2715550002.wav"},
      {"second in that second", "2715550002", 1780653608, "2026-06-05 _ 10-00-08 _ 2715550002.wav"},
      {"third", "2715550002", 1780653609, "2026-06-05 _ 10-00-09 _ 2715550002.wav"},
      {"withheld caller", "", 1780653607, "2026-06-05 _ 10-00-07 _ withheld.wav"},
      {"another withheld caller", "", 1780653608, "2026-06-05 _ 10-00-08 _ withheld.wav"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path;
    EXPECT_EQ(ReserveVoiceMessageFile(folder, clock, 1780653607, c.number, &path), c.taken);
    EXPECT_EQ(path, folder + "/" + c.file);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
  }
}

TEST(VoiceMessageNamesTest, NothingIsReservedWhenNoNameCanBeMade) {
  const std::string folder = MakeTestFolder("voice-names-full");
  ManualLogClock clock(1780653607);
  std::string path;
  // A whole minute taken.
  for (int i = 0; i <= 60; ++i) ASSERT_GE(ReserveVoiceMessageFile(folder, clock, 1780653607, "1", &path), 0);
  path.clear();
  EXPECT_EQ(ReserveVoiceMessageFile(folder, clock, 1780653607, "1", &path), -1);
  EXPECT_TRUE(path.empty());
  // A folder that does not exist.
  EXPECT_EQ(ReserveVoiceMessageFile(folder + "/missing", clock, 1780653607, "1", &path), -1);
  // A link planted under the name is not followed, and the next second is taken.
  const std::string target = folder + "/target";
  std::filesystem::create_symlink(target, folder + "/2026-06-05 _ 10-00-07 _ 2.wav");
  EXPECT_EQ(ReserveVoiceMessageFile(folder, clock, 1780653607, "2", &path), 1780653608);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(VoiceMessageNamesTest, TheLogKeepsTheNumberTheNameIsMadeOf) {
  CallLog log;
  log.SetNumberNormalizer([](std::string_view n) { return std::string(n.substr(n.rfind('/') + 1)); });
  EXPECT_EQ(log.LoggedNumber("ko/2715550002"), "2715550002");
  EXPECT_EQ(log.LoggedNumber("a\tb"), "a b") << "control characters become spaces";
}

}  // namespace
