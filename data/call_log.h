#pragma once
// CallLog: the process-wide call log store. Entries wait in memory until they
// are complete (their duration is known) and every earlier one is too, then
// go as lines to "Korvo.log"; two day maps ("logs.tab", "logsn.tab") tell
// which days have entries and which have new ones; short messages are kept in
// "SentSMS.txt" and "ReceivedSMS.txt". All files lie in one data folder.
//
// Every operation is safe to call from any thread: one lock guards the
// pending entries, the maps and the files. The viewer's refresh call and the
// write-failure report run after the lock has been released.
//
// Nothing is dropped when a write fails (a full disk, a folder gone): the
// entries and message records stay pending, the failure is reported, and the
// next flush writes them again, in their order. Only the bound of 1000
// pending entries can overwrite one (the last), as it always could.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "data/day_map.h"
#include "data/log_clock.h"
#include "data/log_line.h"
#include "data/short_message_store.h"

constexpr const char* kLogFileName = "Korvo.log";
constexpr const char* kLogRewriteFileName = "Korvo.tmp";
constexpr const char* kDayMapFileName = "logs.tab";
constexpr const char* kNewDayMapFileName = "logsn.tab";
constexpr const char* kSentMessagesFileName = "SentSMS.txt";
constexpr const char* kReceivedMessagesFileName = "ReceivedSMS.txt";

constexpr int kMaxPendingEntries = 1000;

enum LogFlushMode : int {
  kFlushComplete = 0,  // entries up to the first one still in progress
  kFlushAll = 1,       // everything
  kFlushMakeRoom = 2,  // as kFlushComplete, but at least the first entry
};

// What the viewer does with one line when it rewrites the log file.
enum class LogLineEdit { kKeep, kRewrite, kDrop };

// UpdateEntry's answer when the entry was taken but could not be written
// yet (it stays pending).
constexpr int kLogWriteFailed = -2;

// A write that failed. What it held stays pending for the next flush.
struct LogWriteFailure {
  std::string path;         // the file that could not be written
  int error = 0;            // errno of the failure (ENOSPC: the disk is full)
  int pendingEntries = 0;   // log entries waiting to be written
  int pendingMessages = 0;  // short-message records waiting to be written
};

// The viewer's filters, kept here so that they last for the run.
struct LogViewFilter {
  uint32_t bits = 0;  // direction and answer filter bits, as the viewer defines them
  int type = -1;      // event type shown, -1 for all
};

class CallLog {
 public:
  // The clock gives "now" for short messages and the local date and time of
  // every entry; null means the system's. It must outlive the log.
  explicit CallLog(const LogClock* clock = nullptr);
  // Writes every pending entry.
  ~CallLog();
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  // Sets the data folder (created when missing) and loads the day maps,
  // rebuilding them from the "*.log" files there when either map is missing
  // or short. Returns 0, or -1 for an empty folder name.
  int OpenCallLog(const std::string& dataFolder);
  // Adds a pending entry (number normalised, fields cut and made safe), marks
  // its day in both maps, and returns the entry's number. Entries are
  // numbered from 0 for the life of the process.
  int AppendEntry(const LogEntry& entry);
  // Replaces a pending entry, then writes what can be written. Returns 0;
  // -1 (and changes nothing) when the entry is no longer pending;
  // kLogWriteFailed when the entry was taken but the file could not be
  // written (reported, and written at a later flush).
  int UpdateEntry(int number, const LogEntry& entry);
  // Hands a change of a pending entry to the log's own writer thread, which
  // applies it (as UpdateEntry would) and writes what can be written. The
  // calling thread neither waits for the log's lock nor touches a file: for
  // callers that hold a lock a slow disk must not stall, such as the
  // engine's media lock. A change whose entry is no longer pending is dropped.
  // Every flush applies the changes handed over before it, so no entry is
  // written without the change that closes it.
  void EditEntryLater(int number, std::function<void(LogEntry*)> edit);
  // Returns once the writer thread has applied (and tried to write) every
  // change handed to it so far.
  void WaitForWriter();
  // Copies a pending entry. Returns 0, or -1 when it is no longer pending.
  int GetEntry(int number, LogEntry* out) const;
  // Writes pending entries (LogFlushMode) and message records, and rewrites
  // the day maps when they changed. Returns the number of entries written,
  // or -1 when a write failed (the entries stay pending).
  int FlushLog(int mode);
  // Stores a short message sent (kLogOutgoing set) or received, and logs it
  // with its sequence number within the second as duration. Returns the log
  // entry's number; a record that cannot be written yet stays pending.
  int StoreShortMessage(uint32_t directionFlags, const std::string& number, const std::string& kName,
                        const std::string& text, int codePage);
  // Finds the stored message of a type-3 entry. Returns 0, or -1 when the
  // entry is no short message or its store or record is missing.
  int FindShortMessage(const LogEntry& entry, ShortMessage* out) const;
  // The same for an entry read back from the log file.
  int FindShortMessage(const LogLine& line, ShortMessage* out) const;
  // Writes the pending entries, then deletes the log, both maps, both message
  // stores and everything in the recordings folder. Returns 0, or -1 when
  // something could not be deleted.
  int ClearLog();

  // --- for the log viewer ---
  // Every readable line of "Korvo.log", in file order (none when missing).
  std::vector<LogLine> ReadLogLines() const;
  // Rewrites "Korvo.log" line by line through `edit` (unreadable lines are
  // kept as they are) and replaces the file in one step. Then every day a
  // changed line belongs to is marked new if any of its entries, written or
  // pending, is still unseen, else unmarked, and "logsn.tab" is rewritten.
  // Returns the number of lines changed, or -1 when the file could not be
  // written.
  int RewriteLogLines(const std::function<LogLineEdit(LogLine*)>& edit);
  void CopyDayMaps(DayMap* withEntries, DayMap* withNew) const;
  LogViewFilter viewFilter() const;
  void SetViewFilter(const LogViewFilter& filter);
  // Called (outside the lock) after every change of the pending entries;
  // an empty function when no viewer is open. Once this returns, the
  // previous function is no longer running and will not be called again,
  // so a viewer may go away right after it cleared its function.
  void SetViewerRefresh(std::function<void()> refresh);
  // Called (outside the log's lock, on the thread that tried the write) for
  // every failed write; empty for none. Once this returns, the previous
  // function is no longer running and will not be called again.
  void SetWriteFailureReport(std::function<void(const LogWriteFailure&)> report);
  // Message records waiting to be written.
  int pendingMessageCount() const;

  // --- wiring ---
  // The folder ClearLog empties; empty for none.
  void SetRecordingsFolder(const std::string& folder);
  std::string recordingsFolder() const;
  // Replaces the built-in number normalisation (NormalizeLogNumber), e.g.
  // with the engine's NormalizeTarget. It runs under the log's lock and must
  // not call back into the log.
  void SetNumberNormalizer(std::function<std::string(std::string_view)> normalize);
  uint32_t Now() const { return clock_->Now(); }
  // The clock the entries' dates and times come from.
  const LogClock& clock() const { return *clock_; }
  // A number as an entry keeps it (normalised, made safe and cut), for
  // names that must match the entry's.
  std::string LoggedNumber(std::string_view number) const;
  std::string dataFolder() const;

 private:
  std::string PathOf(const char* name) const { return folder_ + "/" + name; }
  LogEntry CleanEntry(const LogEntry& entry) const;
  void MarkDay(const LogEntry& entry);
  int AppendLocked(const LogEntry& entry);
  int UpdateLocked(int number, const LogEntry& entry);
  int FlushLocked(int mode);
  int WriteLocked(int mode);
  uint64_t ApplyLaterEditsLocked();
  void CountLaterEditsWritten(uint64_t count);
  bool WriteMessagesLocked();
  void LoadMapsLocked();
  bool WriteMapsLocked();
  void NoteFailureLocked(const std::string& path, int error);
  void ReportFailure(std::optional<LogWriteFailure> failure);
  // Runs `work` under the log's lock, then reports the write failure it
  // left, if any, after the lock is released: the report reaches the engine,
  // which may call back into the log.
  template <typename Work>
  auto LockedThenReport(Work work);
  void WriterLoop();
  bool DayHasNewPendingLocked(const CivilTime& day) const;
  int FindMessageLocked(const CivilTime& when, int sequence, const std::string& number, bool outgoing,
                        ShortMessage* out) const;
  void NotifyViewer();

  // A record for "SentSMS.txt" or "ReceivedSMS.txt" not yet written.
  struct PendingMessage {
    const char* store;
    std::string record;
  };

  const LogClock* clock_;
  mutable std::mutex mutex_;
  std::string folder_;
  std::string recordingsFolder_;
  std::deque<LogEntry> pending_;
  int firstPending_ = 0;
  std::deque<PendingMessage> pendingMessages_;
  DayMap withEntries_;
  DayMap withNew_;
  // The maps as last written; a flush that changed nothing writes nothing.
  DayMap writtenEntries_;
  DayMap writtenNew_;
  bool mapsWritten_ = false;
  std::optional<LogWriteFailure> failure_;  // reported once the lock is released
  std::mutex reportMutex_;  // held while the report runs; never with mutex_
  std::function<void(const LogWriteFailure&)> reportFailure_;  // guarded by reportMutex_
  // The writer thread of EditEntryLater, started with its first change. Its
  // queue has a lock of its own, never held while a file is written.
  struct LaterEdit {
    int number;
    std::function<void(LogEntry*)> edit;
  };
  std::mutex laterMutex_;
  std::deque<LaterEdit> laterEdits_;
  std::thread writer_;
  std::condition_variable writerWake_;
  std::condition_variable writerIdle_;
  uint64_t editsHanded_ = 0;   // guarded by laterMutex_
  uint64_t editsWritten_ = 0;  // guarded by laterMutex_
  bool stopping_ = false;      // guarded by laterMutex_
  LogViewFilter viewFilter_;
  uint32_t lastMessageSecond_ = 0;
  int messageSequence_ = -1;
  std::function<std::string(std::string_view)> normalize_;
  std::mutex refreshMutex_;         // held while the refresh runs; never with mutex_
  std::function<void()> refresh_;  // guarded by refreshMutex_
};

// The process-wide log, using the system clock.
CallLog& ProcessCallLog();
