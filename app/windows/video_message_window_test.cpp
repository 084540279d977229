#include "app/windows/video_message_window.h"

#include <QLineEdit>
#include <cmath>
#include <filesystem>

#include "app/windows/desktop_test_util.h"
#include "app/windows/video_player_window.h"
#include "audio/wav_file.h"
#include "skin/toolkit/dialogs.h"
#include "video/avi_check.h"
#include "video/avi_reader.h"
#include "video/avi_test_util.h"
#include "video/video_message_recorder.h"

namespace {

// Two seconds of a tone, the microphone of the tests.
std::string WriteTone(const std::string& path) {
  WavWriter wav;
  EXPECT_EQ(wav.Open(path, 32000, 1), 0);
  std::vector<int16_t> samples(64000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(6000 * std::sin(i * 0.0864));
  wav.Write(samples.data(), samples.size());
  wav.Finish();
  return path;
}

// A message of 1 s with 10 frames, as a camera would have given it.
void WriteMessage(const std::string& path) {
  VideoMessageRecorder recorder;
  ASSERT_EQ(recorder.Start(path, 0, 32000), 0);
  std::vector<int16_t> block(320);
  for (int ms = 0; ms < 1000; ms += 10) {
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(3000 * std::sin((ms * 32 + i) * 0.1));
    recorder.AddAudio(block.data(), 320);
    if (ms % 100 == 0) recorder.AddVideoFrame(TestFrame(ms / 100).data(), TestFrame(ms / 100).size(), ms == 0);
  }
  ASSERT_EQ(recorder.Stop(), 0);
}

class VideoMessageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program keeps its documents below the home folder.
    const char* home = getenv("HOME");
    oldHome_ = home != nullptr ? home : "";
    home_ = MakeTestFolder("videomsg-home");
    setenv("HOME", home_.c_str(), 1);
    alice = std::make_unique<Alice>(service.Entry());
    alice->StartOnline();
    folder_ = MakeTestFolder("videomsg-sent");
  }
  void TearDown() override {
    if (VideoMessageWindow* open = VideoMessageWindow::Current()) {
      EndSkinnedDialog(&open->window(), 0);
      WaitUntil([] { return VideoMessageWindow::Current() == nullptr; });
    }
    alice.reset();
    setenv("HOME", oldHome_.c_str(), 1);
  }
  VideoMessageWindow* Open() {
    VideoMessageOptions options;
    options.sentFolder = folder_;
    options.captureDevice = "file:" + WriteTone(home_ + "/tone.wav");
    return VideoMessageWindow::Open(alice->main(), alice->phone(), options);
  }
  size_t FilesInFolder() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder_), {}));
  }

  Service service;
  std::unique_ptr<Alice> alice;
  std::string oldHome_, home_, folder_;
};

TEST_F(VideoMessageWindowTest, TheMainWindowOpensItOnce) {
  alice->main().RunCommand(kCommandVideoMessage);
  VideoMessageWindow* open = VideoMessageWindow::Current();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(std::filesystem::path(open->path()).parent_path(),
            std::filesystem::path(home_) / "Documents/Korvo/Sent video messages");
  alice->main().RunCommand(kCommandVideoMessage);
  EXPECT_EQ(VideoMessageWindow::Current(), open);
}

TEST_F(VideoMessageWindowTest, RecordsTheMicrophoneIntoItsOwnFile) {
  VideoMessageWindow* open = Open();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->ShownText(VIDEOMSG_TIMELENGTH), "0:00");
  EXPECT_EQ(open->ShownText(VIDEOMSG_FILESIZE), "0 kB");
  MatchesReference(open->window(), "videomsg_idle");

  Alice::Click(open->window(), VIDEOMSG_RECMSG);
  ASSERT_TRUE(WaitUntil([&] { return open->recording(); }));
  ASSERT_TRUE(WaitUntil([&] { return open->recorder().recordedMs() >= 1200; }));
  Alice::Click(open->window(), VIDEOMSG_RECSTOP);
  ASSERT_TRUE(WaitUntil([&] { return !open->recording(); }));
  EXPECT_EQ(open->ShownText(VIDEOMSG_TIMELENGTH), "0:01");

  AviReader reader;
  ASSERT_EQ(reader.Open(open->path()), kAviReadOk);
  ASSERT_EQ(reader.streamCount(), 2);
  EXPECT_GE(reader.sampleCount(1) * reader.stream(1).header.scale * 1000 / reader.stream(1).header.rate, 1200u);
  EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(VideoMessageWindowTest, AWindowClosedWithoutRecordingLeavesNoFile) {
  VideoMessageWindow* first = Open();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(FilesInFolder(), 1u);  // the name is held while the window is open
  Alice::Click(first->window(), VIDEOMSG_CLOSEBTN);
  ASSERT_TRUE(WaitUntil([] { return VideoMessageWindow::Current() == nullptr; }));
  EXPECT_EQ(FilesInFolder(), 0u);
}

TEST_F(VideoMessageWindowTest, OpensAndPlaysOnlyVideoMessages) {
  VideoMessageWindow* open = Open();
  ASSERT_NE(open, nullptr);
  const std::string other = home_ + "/tone.wav";
  EXPECT_FALSE(open->UseFile(other));
  const std::string message = home_ + "/message.avi";
  WriteMessage(message);
  ASSERT_TRUE(open->UseFile(message));
  EXPECT_EQ(open->ShownText(VIDEOMSG_TIMELENGTH), "0:01");
  Alice::Click(open->window(), VIDEOMSG_PLAYMSG);
  ASSERT_TRUE(WaitUntil([&] { return open->playing(); }));
  ASSERT_TRUE(WaitUntil([&] { return !open->playing(); }));
}

TEST_F(VideoMessageWindowTest, ThePlayerShowsAReceivedMessage) {
  const std::string message = home_ + "/received.avi";
  WriteMessage(message);
  std::string replyTo;
  VideoPlayerWindow* player = VideoPlayerWindow::Open(alice->phone().videoMessageOutput(), message, "Bob <b>2</b>",
                                                      [&](const std::string& sender) { replyTo = sender; });
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->ShownText(VIDEOPLAYER_NUMBER), "Bob <b>2</b>");
  EXPECT_EQ(player->ShownText(VIDEOPLAYER_TIMELENGTH), "0:01");
  MatchesReference(player->window(), "videoplayer_idle");
  Alice::Click(player->window(), VIDEOPLAYER_PLAYMSG);
  ASSERT_TRUE(WaitUntil([&] { return player->playing(); }));
  ASSERT_TRUE(WaitUntil([&] { return !player->playing(); }));
  Alice::Click(player->window(), VIDEOPLAYER_REPLY);
  EXPECT_EQ(replyTo, "Bob <b>2</b>");
  Alice::Click(player->window(), VIDEOPLAYER_CLOSEBTN);
  QTest::qWait(50);
  EXPECT_EQ(VideoPlayerWindow::Open(alice->phone().videoMessageOutput(), home_ + "/missing.avi", "", nullptr), nullptr);
}

}  // namespace
