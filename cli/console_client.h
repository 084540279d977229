#pragma once
// The console client: a headless Korvo on the same engine, driven by text
// commands (from its arguments or standard input) and printing every engine
// event as one line. Scripts and tests use it; so does the run command.

#include <condition_variable>
#include <atomic>
#include <functional>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event_sink.h"

class tPhone;
class CallLog;
class SettingsStore;
class Settings;

struct ConsoleOptions {
  std::string servers;    // overrides the stored server list when not empty
  std::string dataDir;    // the user's data folder; default the XDG data dir
  std::string receiveFolder;  // where offered files go; default <dataDir>/Received Files
  bool acceptFiles = false;   // take every offered file without asking
  int autoanswer = -1;    // -1 keeps the stored setting
  int port = -1;          // -1 keeps the stored setting (or the default)
  int logPackets = -1;
  // Sound devices by name: an ALSA description, "null", or "file:PATH"
  // (a WAV file the microphone reads; outputs write PATH-call.wav ...).
  // Empty keeps the stored RecordDevice / PlayDevice, else the first device.
  std::string captureDevice;
  std::string playbackDevice;
};

// The PATH of a "sendfile TARGET PATH" line: a "quoted path", or else the
// rest of the line without its trailing blanks, so that names with spaces
// can be sent.
std::string SendFilePath(const std::string& line);

class ConsoleClient {
 public:
  using Output = std::function<void(const std::string& line)>;

  ConsoleClient(const ConsoleOptions& options, Output output);
  ~ConsoleClient();
  ConsoleClient(const ConsoleClient&) = delete;
  ConsoleClient& operator=(const ConsoleClient&) = delete;

  // Opens the engine's socket; false when that fails.
  bool Start();
  // Runs one command line ("call 1000002", "answer", ...). Returns false
  // after "quit".
  bool Execute(const std::string& line);
  // Lines printed so far (tests read them).
  std::vector<std::string> Lines() const;
  // Waits until a printed line starts with `prefix`; false on timeout.
  bool WaitForLine(const std::string& prefix, int timeoutMs) const;

  tPhone& phone() { return *phone_; }
  static std::string Help();

 private:
  intptr_t OnEvent(const EngineEvent& event);
  void Print(const std::string& line);
  void LoadAccount();
  void Logon(const std::vector<std::string>& args);
  void Status();
  void Dial(const std::vector<std::string>& args);
  void HangUp(const std::vector<std::string>& args);
  void ListCalls();
  // hold, resume [CALLID] (every call without one), swap, keys DIGITS.
  void LinesCommand(const std::string& command, const std::vector<std::string>& args);
  // Transfer, conference, its answer and forwarding on the service.
  void JoinCommand(const std::string& command, const std::vector<std::string>& args);
  void PrintAudioStats(const std::vector<std::string>& args);
  void ListDevices();
  void SelectDevices();
  void WaitFor(const std::vector<std::string>& args);
  void SendChatLine(const std::vector<std::string>& args, const std::string& line);
  void SendFile(const std::string& target, const std::string& path);
  void AnswerFile(bool accept);
  std::string Detail(const EngineEvent& event);
  intptr_t Announce(const EngineEvent& event);  // prints the event line only

  ConsoleOptions options_;
  Output output_;
  mutable std::mutex linesMutex_;
  mutable std::condition_variable linesChanged_;
  std::vector<std::string> lines_;
  std::unique_ptr<SettingsStore> store_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<CallLog> callLog_;
  // Events reach the console through a queue and its own thread, as they
  // would reach a window: the engine never runs console code while it holds
  // one of its locks.
  QueueEventSink sink_;
  std::atomic<bool> running_{true};
  std::mutex handlerMutex_;  // held while one event is handled
  bool engineGone_ = false;  // set under handlerMutex_ before the engine goes
  std::thread eventThread_;
  std::unique_ptr<tPhone> phone_;
  std::mutex pendingMutex_;
  std::string pendingFile_;  // sent once its file call is accepted
};
