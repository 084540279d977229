/*
 * Tests message file naming in a temporary folder: numbered reservations within one second,
 * cleaning of sender names taken from peers, moving received files, and filing for the log, where
 * a second message of the same second and number moves on to the next second. The file contents
 * show which source ended up under which name.
 */
#include "video/video_message_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/audio_test_util.h"

namespace {

// A fixed local time, so the expected names can be written out in full.
const LocalStamp kWhen{2026, 12, 16, 6, 5, 9};

TEST(VideoMessageFiles, TwoMessagesOfOneSecondGetTwoNames) {
  TempDir dir;
  const std::string first = ReserveSentMessagePath(dir.path(), kWhen);
  const std::string second = ReserveSentMessagePath(dir.path(), kWhen);
  const std::string third = ReserveSentMessagePath(dir.path(), kWhen);
  EXPECT_EQ(first, dir.File("2026-12-16 _ 06-05-09.avi"));
  EXPECT_EQ(second, dir.File("2026-12-16 _ 06-05-09 (2).avi"));
  EXPECT_EQ(third, dir.File("2026-12-16 _ 06-05-09 (3).avi"));
  EXPECT_TRUE(std::filesystem::exists(second));
  // The folder does not exist, so the exclusive create fails with another error than an existing
  // name and no number is tried.
  EXPECT_EQ(ReserveSentMessagePath(dir.File("missing"), kWhen), "");
}

TEST(VideoMessageFiles, SenderNamesFromPeersStayInsideTheFolder) {
  struct Case {
    const char* name;
    std::string sender;
    std::string stored;
  };
  // Each case shows one cleaning rule: separators and control characters become "_", leading dots
  // and spaces go, the length is cut at 20 bytes of whole characters, and trailing dots and spaces
  // go after the cut.
  const Case cases[] = {
      {"plain", "Bob", "Bob"},
      {"separators", "../../etc/passwd", "_.._etc_passwd"},
      {"backslashes", "..\\..\\x", "_.._x"},
      {"only dots", "..", "unknown"},
      {"empty", "", "unknown"},
      {"control characters", std::string("a\nb\0c", 5), "a_b_c"},
      {"reserved characters", "a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
      {"hidden file", ".profile", "profile"},
      {"long", "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrst"},
      {"UTF-8 not split", "ééééééééééé", "éééééééééé"},
      {"trailing dots", "name. . ", "name"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeSenderName(c.sender), c.stored) << c.name;
}

TEST(VideoMessageFiles, AReceivedMessageIsMovedUnderItsOwnName) {
  TempDir dir;
  const std::string folder = dir.File("Received video messages");
  std::filesystem::create_directory(folder);
  for (int i = 0; i < 2; ++i) {
    const std::string incoming = dir.File("incoming.avi");
    std::ofstream(incoming) << "message " << i;
    // The same sender and second each time, so the second file must take the " (2)" name.
    const std::string stored = StoreReceivedMessage(incoming, folder, kWhen, "../Bob");
    EXPECT_EQ(std::filesystem::path(stored).parent_path(), folder);
    EXPECT_EQ(stored, folder + (i == 0 ? "/2026-12-16 _ 06-05-09 _ _Bob.avi" : "/2026-12-16 _ 06-05-09 _ _Bob (2).avi"));
    std::ifstream in(stored);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "message " + std::to_string(i));
    // The file was moved, not copied.
    EXPECT_FALSE(std::filesystem::exists(incoming));
  }
  // The source is missing, so the rename fails and the reserved placeholder is removed again.
  EXPECT_EQ(StoreReceivedMessage(dir.File("gone.avi"), folder, kWhen, "Bob"), "");
  // Only the two stored messages remain, with no empty placeholder from the failed move.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
}

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

// What the log viewer looks for: the entry's own second and number. A second
// message of the same second and number moves on to the next free second,
// and the time returned is the one its log entry must carry.
TEST(VideoMessageFiles, MessagesAreFiledUnderTheSecondTheirLogEntryNames) {
  TempDir dir;
  const std::string folder = dir.File("Sent video messages");
  std::filesystem::create_directory(folder);
  const int64_t time = 1797400000;
  const std::string stamp = StampText(LocalStampAt(time));
  const std::string next = StampText(LocalStampAt(time + 1));
  const std::string recording = dir.File("recording.avi");
  std::ofstream(recording) << "sent";

  // Kept: the first filing is a hard link or a copy, and the recording stays for the second call.
  EXPECT_EQ(FileMessageForLog(recording, folder, time, "2715550002", true), time);
  std::string filed;
  // The name of that second is taken, so the next second is used and returned.
  EXPECT_EQ(FileMessageForLog(recording, folder, time, "2715550002", true, &filed), time + 1);
  EXPECT_EQ(filed, folder + "/" + next + " _ 2715550002.avi");
  EXPECT_EQ(Contents(folder + "/" + stamp + " _ 2715550002.avi"), "sent");
  EXPECT_EQ(Contents(folder + "/" + next + " _ 2715550002.avi"), "sent");
  EXPECT_TRUE(std::filesystem::exists(recording));  // kept: the recording stays

  // Moved, without a number, and with a number that would leave the folder.
  EXPECT_EQ(FileMessageForLog(recording, folder, time, "", false), time);
  EXPECT_FALSE(std::filesystem::exists(recording));
  EXPECT_EQ(Contents(folder + "/" + stamp + ".avi"), "sent");
  std::ofstream(recording) << "again";
  EXPECT_EQ(FileMessageForLog(recording, folder, time, "../../x", false), time);
  EXPECT_EQ(Contents(folder + "/" + stamp + " _ _.._x.avi"), "again");
  // The source is missing: linking and copying fail and the target does not exist, so no later
  // second is tried.
  EXPECT_EQ(FileMessageForLog(dir.File("gone.avi"), folder, time, "1", false), -1);
  // The four names: the second and the next second with the number, the one without a number, and
  // the one with the cleaned number.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 4);
}

}  // namespace
