#pragma once
// Video messages as the main window sees them: the command that opens the
// recording window, incoming video-message calls (refused while a file
// transfer runs, else asked about by the main window), the reception of a
// message into the received-messages folder, filing and logging what was
// sent and received, and the player opened on a message that arrived or
// that the log viewer asks for.
//
// A received message first lands in a folder of its own below the
// received-messages folder, under the name the peer offered (which the
// engine keeps inside that folder). Only a complete file that is a video
// message is then filed as "<stamp> _ <number>.avi" and logged with the
// same second; anything else a peer sends is deleted.

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <set>
#include <string>

class MainWindow;
class Settings;
class SkinWindow;
class tPhone;
class VideoMessageWindow;
class VideoPlayerWindow;
struct EngineEvent;
struct LogLine;

struct VideoMessageFolders {
  std::string sent;      // recordings, and the messages sent from them
  std::string received;  // messages from others
};

class VideoMessageWindows final : public QObject {
 public:
  // The name of the folder below `received` where messages arrive.
  static constexpr char kArrivalFolder[] = ".arriving";

  VideoMessageWindows(MainWindow& main, tPhone& phone, Settings& settings, VideoMessageFolders folders,
                      std::string captureDevice);
  ~VideoMessageWindows() override;

  // The recording window, addressed to `number` when it is not empty.
  VideoMessageWindow* OpenRecorder(const std::string& number);
  // A player for a message file; the one open before is closed. `sender`
  // is shown, `number` is whom a reply goes to (empty: no reply).
  VideoPlayerWindow* OpenPlayer(const std::string& path, const std::string& sender, const std::string& number);
  // The message behind a log entry of type video message, from the sent or
  // received folder by its direction. False when the file does not exist.
  bool OpenLogged(const LogLine& line);

  // --- for tests ---
  VideoPlayerWindow* player() const;
  // Where the last received message was filed; empty before one was.
  const std::string& lastReceived() const { return lastReceived_; }
  // Where the last sent message was filed.
  const std::string& lastSent() const { return lastSent_; }
  const VideoMessageFolders& folders() const { return folders_; }

 private:
  bool OnEngineEvent(const EngineEvent& event, intptr_t* answer);
  bool OnIncomingSetup();
  void OnOffered(uint32_t callId);
  void OnReceived(uint32_t callId);
  void OnReceptionFailed(uint32_t callId);
  // Files the message and writes its log entry; the filed path or "".
  std::string FileAndLog(const std::string& path, const std::string& number, const std::string& name, bool outgoing);

  MainWindow& main_;
  tPhone& phone_;
  Settings& settings_;
  VideoMessageFolders folders_;
  std::string captureDevice_;
  std::set<uint32_t> receptions_;  // calls that bring a message
  std::string senderNumber_, senderName_;  // of the message arriving
  QPointer<SkinWindow> playerWindow_;
  VideoPlayerWindow* player_ = nullptr;
  std::string lastReceived_, lastSent_;
};

// Creates the folders, selects the playback device for the messages' sound
// (the one given, else the stored `PlayDevice`) and registers the video
// message command and events with the main window. The object lives as long
// as the main window's widget.
VideoMessageWindows* InstallVideoMessageWindows(MainWindow& main, tPhone& phone, Settings& settings,
                                                const std::string& captureDevice, const std::string& playbackDevice);
