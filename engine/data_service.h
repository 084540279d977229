#pragma once
// The data service: a TCP session with the service that fetches the voice
// messages stored while this client was offline, uploads the answering
// machine's greeting, and keeps a copy of the address book ("Pab.db").
//
// Everything the service sends is outside input: a file's announcement must
// carry a size within kMaxFileBytes and, for the address book, the expected
// name; a voice message's file name is built from the caller's number with
// every character that could leave the folder taken out; and the whole
// session has one deadline, so a service that trickles bytes cannot keep it.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/endpoint.h"
#include "engine/engine_hooks.h"

class tPhone;
class TickClock;
struct ParsedMessage;

enum DataServiceMode : int {
  DATA_FETCH_VOICE_MESSAGES = 0,
  DATA_UPLOAD_GREETING = 1,
  DATA_UPLOAD_ADDRESS_BOOK = 2,
  DATA_DOWNLOAD_ADDRESS_BOOK = 3,
};

// One file the service announces before its bytes.
struct DataFile {
  std::string name;     // the address book's name, as announced
  uint32_t time = 0;    // a voice message's time, seconds since 1970
  std::string calling;  // the caller's number and name, as announced
  std::string callerName;
  uint32_t size = 0;
};

// Where received files go; the session itself writes nothing to disk.
class DataFileSink {
 public:
  virtual ~DataFileSink() = default;
  // false refuses the file (the session ends).
  virtual bool Open(const DataFile& file) = 0;
  virtual bool Write(const uint8_t* data, size_t n) = 0;
  // complete: every announced byte arrived.
  virtual void Close(bool complete) = 0;
};

constexpr uint32_t kMaxDataFileBytes = 16u << 20;
constexpr int kDataPieceBytes = 32000;
constexpr char kAddressBookCopyName[] = "Pab.db";
// Where a fetched copy lands in the data folder. Not "PAB.$$$": the address
// book's own atomic save writes that name and renames it over PAB.db, so a
// save during a fetch would have replaced the book with a half-fetched copy.
constexpr char kFetchedAddressBookName[] = "PAB.fetched";

// Checks one announcement of the mode's files; false ends the session.
bool AcceptDataFile(int mode, const ParsedMessage& announcement, DataFile* file);
// Reads announcements and the files after them until a read fails, a
// check fails or the deadline passes. Returns the number of whole files.
int ReceiveDataFiles(int fd, int mode, DataFileSink& sink, uint32_t deadline, const TickClock& clock);
// The text with path separators, "..", control and reserved characters
// removed; "unknown" when nothing is left.
std::string SafeFileNamePart(const std::string& text);

class DataService final : public ShutdownStep {
 public:
  static constexpr char kServiceName[] = "Zozezu-zedazizi-dov";
  static constexpr uint32_t kSessionDeadlineMs = 120000;

  explicit DataService(tPhone& phone);
  ~DataService() override;
  DataService(const DataService&) = delete;
  DataService& operator=(const DataService&) = delete;

  void Install();

  // Where voice messages are stored (created when the first arrives).
  void SetVoiceMessageFolder(const std::string& folder);
  // A service at a known endpoint instead of the one the server names.
  void SetServiceEndpoint(std::optional<Endpoint> endpoint);

  // One session. Modes 0 and 1 run on a thread of their own (0 when it
  // started, -1 when one of them is running already); modes 2 and 3 run
  // in the caller's thread (0 when the session succeeded, -1 otherwise).
  int RunDataService(int mode);
  int SyncAddressBook(bool upload);
  // Uploads the greeting on a thread unless it is unchanged since the last
  // upload.
  int UploadGreetingIfChanged();
  // Going online fetches the voice messages stored while this client was
  // away, unless a fetch or greeting upload runs already.
  void FetchVoiceMessagesOnline();
  bool threadRunning() const { return threadRunning_.load(); }
  // Files the last sessions took in whole.
  int filesReceived() const { return filesReceived_.load(); }

  void OnEngineShutdown() override;

 private:
  int Session(int mode);
  bool FindService(Endpoint* endpoint, uint32_t deadline);
  int Connect(const Endpoint& to, uint32_t deadline);
  bool Authenticate(int fd, uint32_t deadline);
  bool Upload(int fd, int mode, uint32_t deadline);
  int RemainingMs(uint32_t deadline) const;

  tPhone& phone_;
  std::mutex session_;  // one session at a time
  std::mutex mutex_;          // the fields below
  std::string voiceFolder_;
  std::optional<Endpoint> serviceOverride_;
  int64_t greetingStamp_ = -1;
  std::atomic<bool> threadRunning_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> filesReceived_{0};
  std::atomic<int> dataSocket_{-1};
  std::thread thread_;
};
