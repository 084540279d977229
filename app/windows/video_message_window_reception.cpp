/*
 * Connects video messages to the main window: one command opens the recorder, and one engine
 * listener follows incoming video-message calls. EV_VIDEOMSGQUERY adds the call's id to
 * receptions_, and later file events are handled only for ids in that set. An offer is accepted
 * into the arrival folder; a finished file is checked, filed, logged and opened in a player; a
 * failed one is deleted; EV_FILEENDED drops the id. Sent messages come back through the recorder's
 * sent callback into the same FileAndLog. A guarded pointer to the player window lets OpenPlayer
 * close the previous player before it opens another.
 */
#include "app/windows/video_message_window_reception.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/main_window.h"
#include "app/windows/video_message_window.h"
#include "app/windows/video_player_window.h"
#include "audio/audio_output.h"
#include "data/call_log.h"
#include "data/log_view.h"
#include "engine/call_control.h"
#include "engine/events.h"
#include "engine/file_transfer.h"
#include "engine/phone.h"
#include "platform/paths.h"
#include "skin/toolkit/dialogs.h"
#include "video/avi_check.h"
#include "video/video_message_files.h"

namespace {

// An empty path, or any error while checking, counts as missing.
bool Exists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

}  // namespace

// The main window's widget is the Qt parent that deletes this object; the listener's id is not
// kept, as the destructor explains.
VideoMessageWindows::VideoMessageWindows(MainWindow& main, tPhone& phone, Settings& settings,
                                         VideoMessageFolders folders, std::string captureDevice)
    : QObject(&main.window()),
      main_(main),
      phone_(phone),
      settings_(settings),
      folders_(std::move(folders)),
      captureDevice_(std::move(captureDevice)) {
  main_.AddEventListener([this](const EngineEvent& event, intptr_t* answer) {
    return OnEngineEvent(event, answer);
  });
  main_.SetCommandHandler(kCommandVideoMessage, [this] { OpenRecorder(""); });
}

// The main window's widget deletes this object while the main window itself
// goes, after its listeners have gone with it: nothing is left to remove.
VideoMessageWindows::~VideoMessageWindows() = default;

VideoMessageWindow* VideoMessageWindows::OpenRecorder(const std::string& number) {
  VideoMessageOptions options;
  options.sentFolder = folders_.sent;
  options.captureDevice = captureDevice_;
  // The capture device given at install wins; otherwise the stored RecordDevice is read each time
  // a window opens.
  if (options.captureDevice.empty()) settings_.ReadText(kRootKey, setting::RecordDevice, &options.captureDevice);
  // Read at every opening: the preferences may have chosen another camera.
  options.camera = ChosenCamera(settings_);
  options.number = number;
  // Outgoing filing: the path where the sent message was filed is kept in lastSent_.
  options.sent = [this](const std::string& path, const std::string& to, const std::string& name) {
    lastSent_ = FileAndLog(path, to, name, true);
  };
  return VideoMessageWindow::Open(main_, phone_, options);
}

// The guarded window pointer becomes null when the player window is destroyed, so a stale player_
// is never returned.
VideoPlayerWindow* VideoMessageWindows::player() const { return playerWindow_ != nullptr ? player_ : nullptr; }

VideoPlayerWindow* VideoMessageWindows::OpenPlayer(const std::string& path, const std::string& sender,
                                                   const std::string& number) {
  // One player at a time: both would play on the one output.
  if (VideoPlayerWindow* open = player()) open->Close();
  std::function<void(const std::string&)> reply;
  // The reply callback ignores its argument and opens a recorder addressed to the message's
  // number.
  if (!number.empty()) reply = [this, number](const std::string&) { OpenRecorder(number); };
  player_ = VideoPlayerWindow::Open(phone_.videoMessageOutput(), path, sender, std::move(reply));
  playerWindow_ = player_ != nullptr ? &player_->window() : nullptr;
  return player_;
}

bool VideoMessageWindows::OpenLogged(const LogLine& line) {
  const bool outgoing = (line.flags & kLogOutgoing) != 0;
  const std::string path = EntryFilePath(outgoing ? folders_.sent : folders_.received, line, "avi", true);
  if (!Exists(path)) return false;
  // Own messages show no sender; a received one shows the name, or the number when the name is
  // empty. A reply always goes to the line's number.
  const std::string sender = outgoing ? std::string() : (line.kName.empty() ? line.number : line.kName);
  return OpenPlayer(path, sender, line.number) != nullptr;
}

// ---------------------------------------------------------------------------
// Engine events

bool VideoMessageWindows::OnEngineEvent(const EngineEvent& event, intptr_t* answer) {
  // Read as a call id for every event, before the code is looked at.
  const auto callId = static_cast<uint32_t>(event.value);
  switch (event.code) {
    case EV_INCOMINGSETUP:
      return OnIncomingSetup();
    case EV_VIDEOMSGQUERY:
      // The call is up; the message itself comes as a file offer.
      receptions_.insert(callId);
      *answer = 0;
      return true;
    default:
      break;
  }
  // Events of calls that carry no message are not taken here.
  if (receptions_.count(callId) == 0) return false;
  switch (event.code) {
    case EV_FILEOFFERED:
      OnOffered(callId);
      return true;
    case EV_FILEDONE:
      OnReceived(callId);
      return true;
    case EV_FILEFAILED:
    case EV_FILETIMEOUT:
      OnReceptionFailed(callId);
      return true;
    case EV_FILEENDED:
      receptions_.erase(callId);
      return true;
    case EV_FILEPROGRESS:
      return true;
    default:
      return false;
  }
}

// One transfer at a time: a message offered while files travel is refused
// as busy. Otherwise the main window asks.
bool VideoMessageWindows::OnIncomingSetup() {
  const SetupInfo setup = phone_.calls().setup();
  if (setup.bearer != BEARER_VIDEOMSG) return false;
  FileTransfer& files = phone_.files();
  if (files.receiveInfo().stage == RECEIVE_IDLE && !files.sendInfo().running) return false;
  phone_.calls().AnswerSetup(false, CAUSE_BUSY);
  return true;
}

void VideoMessageWindows::OnOffered(uint32_t callId) {
  FileTransfer& files = phone_.files();
  const FileReceiveInfo offer = files.receiveInfo();
  // An offer that belongs to another call is ignored.
  if (offer.callId != callId) return;
  senderNumber_ = offer.number;
  senderName_ = offer.name;
  const std::string arrival = folders_.received + "/" + kArrivalFolder;
  // Created with owner-only permissions before each offer.
  MakeDirs(arrival, 0700);
  // The engine keeps the offered name inside the folder.
  if (files.SetReceiveFolder(arrival) != 0 || files.AnswerFileOffer(true) != 0) files.AnswerFileOffer(false);
}

void VideoMessageWindows::OnReceived(uint32_t callId) {
  const FileReceiveInfo info = phone_.files().receiveInfo();
  // Only a file stored for this very call is taken.
  if (info.lastStoredCallId != callId || info.lastStoredPath.empty()) return;
  const std::string arrived = info.lastStoredPath;
  // Whatever else a peer sends in a video message call is not kept.
  if (CheckVideoMessage(arrived) == 0) {
    unlink(arrived.c_str());
    return;
  }
  const std::string filed = FileAndLog(arrived, senderNumber_, senderName_, false);
  // When filing fails, nothing is recorded and no player opens.
  if (filed.empty()) return;
  lastReceived_ = filed;
  OpenPlayer(filed, senderName_.empty() ? senderNumber_ : senderName_, senderNumber_);
}

void VideoMessageWindows::OnReceptionFailed(uint32_t callId) {
  const FileReceiveInfo info = phone_.files().receiveInfo();
  // Removes the partly written file of the failed call.
  if (info.callId == callId && !info.targetPath.empty()) unlink(info.targetPath.c_str());
}

// The entry is appended first so the log can normalise its number, which then names the file. The
// filing time then replaces the entry's time, so the file name and the log share the same second.
// Without a log, the message is still filed, stamped with the current time.
std::string VideoMessageWindows::FileAndLog(const std::string& path, const std::string& number,
                                            const std::string& name, bool outgoing) {
  const std::string& folder = outgoing ? folders_.sent : folders_.received;
  CallLog* log = phone_.calls().callLog;
  LogEntry entry;
  entry.number = number;
  entry.kName = name;
  entry.time = log != nullptr ? log->Now() : static_cast<uint32_t>(time(nullptr));
  entry.duration = -1;
  entry.flags = (outgoing ? kLogOutgoing : 0) | kLogAnswered | LogTypeFlags(LOG_VIDEOMSG);
  // The entry's number as the log keeps it (normalised) names the file.
  const int at = log != nullptr ? log->AppendEntry(entry) : -1;
  if (at >= 0) log->GetEntry(at, &entry);
  // A message's entry lasts as long as the message.
  entry.duration = static_cast<int32_t>((CheckVideoMessage(path) + 500) / 1000);
  std::string filed;
  const int64_t filedAt = FileMessageForLog(path, folder, entry.time, entry.number, outgoing, &filed);
  if (filedAt >= 0) entry.time = static_cast<uint32_t>(filedAt);
  if (at >= 0) log->UpdateEntry(at, entry);
  return filed;
}

VideoMessageWindows* InstallVideoMessageWindows(MainWindow& main, tPhone& phone, Settings& settings,
                                                const std::string& captureDevice, const std::string& playbackDevice) {
  // The sent and received video folders are derived from the documents folder and created before
  // the object is made.
  const UserFolders user = DeriveUserFolders(DocumentsDir());
  CreateUserFolders(user);
  std::string device = playbackDevice;
  if (device.empty()) settings.ReadText(kRootKey, setting::PlayDevice, &device);
  // The messages' sound is heard where the user listens to calls.
  if (!device.empty()) phone.videoMessageOutput().SelectByName(device);
  return new VideoMessageWindows(main, phone, settings, VideoMessageFolders{user.sentVideo, user.receivedVideo},
                                 captureDevice);
}
