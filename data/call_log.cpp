/*
 * Keeps a call and message log: entries get stable numbers and wait in memory until a flush
 * appends the finished ones to the log file, while two day maps, saved beside it, record which
 * local days have entries and which have unseen ones. All log state is guarded by mutex_; failures
 * noted under it are reported only after it is released, and viewer refreshes run under their own
 * lock. Edits handed to EditEntryLater queue under laterMutex_ for a writer thread, and every
 * flush applies them before writing. Short messages become log entries plus records in a sent or
 * received store, found again by time, sequence and number.
 */
#include "data/call_log.h"

#include <cerrno>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>

#include "data/store_file.h"
#include "platform/durable_file.h"
#include "platform/paths.h"
#include "platform/thread_start.h"

namespace {

// Owner-only permissions for the data folder that OpenCallLog creates.
constexpr mode_t kPrivateFolder = 0700;

using Day = std::tuple<int, int, int>;

// Returns the next line with its '\n' and advances text past it; a final line without '\n' is
// returned whole. For "a\nb" the calls give "a\n", then "b", then text is empty. Keeping the
// newline lets RewriteLogLines copy kept lines byte for byte.
std::string_view NextLine(std::string_view* text) {
  size_t end = text->find('\n');
  std::string_view line = text->substr(0, end == std::string_view::npos ? text->size() : end + 1);
  text->remove_prefix(line.size());
  return line;
}

}  // namespace

// A null clock falls back to the system clock; numbers go through NormalizeLogNumber until
// SetNumberNormalizer replaces it.
CallLog::CallLog(const LogClock* clock)
    : clock_(clock != nullptr ? clock : &SystemLogClock::Instance()), normalize_(NormalizeLogNumber) {}

// Runs work under mutex_, then moves out any failure it noted, which leaves failure_ empty for the
// next operation, and reports it after unlocking. A report callback can therefore call back into
// the log, which would deadlock on the non-recursive mutex_ if it ran under the lock.
template <typename Work>
auto CallLog::LockedThenReport(Work work) {
  std::optional<LogWriteFailure> failure;
  if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      work();
      failure.swap(failure_);
    }
    ReportFailure(std::move(failure));
  } else {
    std::invoke_result_t<Work&> result;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      result = work();
      failure.swap(failure_);
    }
    ReportFailure(std::move(failure));
    return result;
  }
}

// The writer only exits once laterEdits_ is empty, so queued edits are applied before the join;
// the last flush then writes in-progress entries too.
CallLog::~CallLog() {
  {
    std::lock_guard<std::mutex> lock(laterMutex_);
    stopping_ = true;
  }
  writerWake_.notify_all();
  if (writer_.joinable()) writer_.join();
  LockedThenReport([this] { FlushLocked(kFlushAll); });
}

int CallLog::OpenCallLog(const std::string& dataFolder) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (dataFolder.empty()) return -1;
  // Flushing here first applies queued edits and writes what it can before folder_ changes.
  if (!folder_.empty()) FlushLocked(kFlushAll);  // what is pending belongs to the old folder
  // If the old folder kept failing, its failure is dropped here rather than reported, since those
  // entries now go to the new folder.
  if (!pending_.empty() || !pendingMessages_.empty()) {
    // The old folder could not take them: they are written to the new one.
    failure_.reset();
  }
  folder_ = dataFolder;
  MakeDirs(folder_, kPrivateFolder);
  // The maps must describe the new folder, so they are rebuilt from its files.
  LoadMapsLocked();
  return 0;
}

void CallLog::LoadMapsLocked() {
  withEntries_.Clear();
  withNew_.Clear();
  std::string entriesBytes, newBytes;
  bool loaded = ReadWholeFile(PathOf(kDayMapFileName), &entriesBytes) == 0 &&
                ReadWholeFile(PathOf(kNewDayMapFileName), &newBytes) == 0 && withEntries_.Parse(entriesBytes) &&
                withNew_.Parse(newBytes);
  if (loaded) return;
  withEntries_.Clear();
  withNew_.Clear();
  for (const std::string& path : FilesWithSuffix(folder_, ".log")) {
    std::string text;
    if (ReadWholeFile(path, &text) == 0) MarkDaysFromLogText(text, &withEntries_, &withNew_);
  }
  // Entries appended before the folder was known are not in any file yet.
  for (const LogEntry& entry : pending_) MarkDay(entry);
  // Forces a write even if the rebuilt maps equal the copies last written.
  mapsWritten_ = false;
  WriteMapsLocked();
}

bool CallLog::WriteMapsLocked() {
  if (folder_.empty()) return true;
  // Skips disk work when neither map changed since the last successful write.
  if (mapsWritten_ && withEntries_ == writtenEntries_ && withNew_ == writtenNew_) return true;
  ReplaceOptions options;
  options.mode = ReplaceMode::kKeepExisting;
  for (const auto& [name, map] : {std::pair{kDayMapFileName, &withEntries_}, std::pair{kNewDayMapFileName, &withNew_}}) {
    // Stops at the first failure, so a failed day map means the new-day map is not tried this
    // time; the written copies only change once both succeed.
    if (ReplaceFileDurably(PathOf(name), map->Serialize(), options) != kReplaceOk) {
      NoteFailureLocked(PathOf(name), errno);
      mapsWritten_ = false;  // written again at the next flush
      return false;
    }
  }
  writtenEntries_ = withEntries_;
  writtenNew_ = withNew_;
  mapsWritten_ = true;
  return true;
}

// Keeps the path and error of the first failure in an operation; later failures only refresh the
// pending counts.
void CallLog::NoteFailureLocked(const std::string& path, int error) {
  if (failure_) {
    // The first failure of an operation is the one to tell; the counts are
    // brought up to date.
    failure_->pendingEntries = static_cast<int>(pending_.size());
    failure_->pendingMessages = static_cast<int>(pendingMessages_.size());
    return;
  }
  LogWriteFailure failure;
  failure.path = path;
  failure.error = error;
  failure.pendingEntries = static_cast<int>(pending_.size());
  failure.pendingMessages = static_cast<int>(pendingMessages_.size());
  failure_ = std::move(failure);
}

// Called with mutex_ released; reportMutex_ keeps the callback from being swapped while it runs.
void CallLog::ReportFailure(std::optional<LogWriteFailure> failure) {
  if (!failure) return;
  std::lock_guard<std::mutex> lock(reportMutex_);
  if (reportFailure_) reportFailure_(*failure);
}

// The normalizer runs first and SafeLogField with kLogNumberMax bounds its result; with no
// normalizer set the number is only bounded.
LogEntry CallLog::CleanEntry(const LogEntry& entry) const {
  LogEntry clean = entry;
  clean.number = SafeLogField(normalize_ ? normalize_(entry.number) : entry.number, kLogNumberMax);
  clean.kName = SafeLogField(entry.kName, kLogNameMax);
  return clean;
}

// Only marks days, never unmarks one; an entry whose time the clock cannot convert marks nothing.
void CallLog::MarkDay(const LogEntry& entry) {
  CivilTime when;
  if (!clock_->ToLocal(entry.time, &when)) return;
  withEntries_.Mark(when.year, when.month, when.day);
  if ((entry.flags & kLogSeen) == 0) withNew_.Mark(when.year, when.month, when.day);
}

// Numbers are firstPending_ plus the index, so they stay valid as flushed entries leave the front.
// With firstPending_ 10 and three pending, the new entry is 13. If a make-room flush cannot free a
// slot, the newest pending entry is overwritten and keeps its number.
int CallLog::AppendLocked(const LogEntry& entry) {
  if (pending_.size() >= static_cast<size_t>(kMaxPendingEntries)) FlushLocked(kFlushMakeRoom);
  if (pending_.size() >= static_cast<size_t>(kMaxPendingEntries)) {
    // The log cannot be written and memory is bounded: the newest waiting
    // entry gives way, as the store always did when it was full.
    pending_.back() = CleanEntry(entry);
    MarkDay(pending_.back());
    return firstPending_ + static_cast<int>(pending_.size()) - 1;
  }
  int number = firstPending_ + static_cast<int>(pending_.size());
  pending_.push_back(CleanEntry(entry));
  MarkDay(pending_.back());
  return number;
}

int CallLog::UpdateLocked(int number, const LogEntry& entry) {
  // With firstPending_ 10 and three pending, only 10 to 12 are accepted; already flushed or never
  // issued numbers give -1.
  if (number < firstPending_ || number - firstPending_ >= static_cast<int>(pending_.size())) return -1;
  LogEntry& slot = pending_[static_cast<size_t>(number - firstPending_)];
  slot = CleanEntry(entry);
  MarkDay(slot);  // the time may have moved to another day
  // The update may have finished an in-progress entry, so the complete entries are written
  // straight away.
  return FlushLocked(kFlushComplete) < 0 ? kLogWriteFailed : 0;
}

int CallLog::AppendEntry(const LogEntry& entry) {
  const int number = LockedThenReport([&] { return AppendLocked(entry); });
  NotifyViewer();
  return number;
}

int CallLog::UpdateEntry(int number, const LogEntry& entry) {
  const int result = LockedThenReport([&] { return UpdateLocked(number, entry); });
  // The viewer is refreshed after a write failure too, since the entry itself did change.
  if (result != -1) NotifyViewer();
  return result;
}

// Ignored once the destructor has begun; the first call starts the writer thread. editsHanded_
// lets WaitForWriter know how many edits to wait for.
void CallLog::EditEntryLater(int number, std::function<void(LogEntry*)> edit) {
  {
    std::lock_guard<std::mutex> lock(laterMutex_);
    if (stopping_) return;
    laterEdits_.push_back({number, std::move(edit)});
    ++editsHanded_;
    if (!writer_.joinable()) writer_ = StartThread([this] { WriterLoop(); });
  }
  writerWake_.notify_one();
}

void CallLog::WriterLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(laterMutex_);
      writerWake_.wait(lock, [this] { return stopping_ || !laterEdits_.empty(); });
      // Returns only when stopping with nothing left, so no handed edit is lost at shutdown.
      if (laterEdits_.empty()) return;  // stopping, nothing left
    }
    // The flush takes mutex_ while laterMutex_ is not held, keeping the mutex_-then-laterMutex_
    // order.
    LockedThenReport([this] { FlushLocked(kFlushComplete); });  // applies the handed edits first
    NotifyViewer();
  }
}

// Under mutex_ (which is always taken before laterMutex_). Every flush calls
// this first, so no flush writes an entry whose closing edit is waiting.
uint64_t CallLog::ApplyLaterEditsLocked() {
  // The whole queue is taken at once, so laterMutex_ is held only for the swap and the edits run
  // without it.
  std::deque<LaterEdit> edits;
  {
    std::lock_guard<std::mutex> lock(laterMutex_);
    edits.swap(laterEdits_);
  }
  for (LaterEdit& later : edits) {
    const int index = later.number - firstPending_;
    // An edit whose entry has already been flushed or cleared is dropped.
    if (index < 0 || index >= static_cast<int>(pending_.size())) continue;
    LogEntry& slot = pending_[static_cast<size_t>(index)];
    later.edit(&slot);
    // Cleaned again so an edit cannot store a number or name beyond the field limits.
    slot = CleanEntry(slot);
    MarkDay(slot);
  }
  // Counts dropped edits too, so editsWritten_ can still reach editsHanded_.
  return edits.size();
}

// Counts edits whether or not the write succeeded: WaitForWriter returns once each handed edit was
// applied and one write attempted after it.
void CallLog::CountLaterEditsWritten(uint64_t count) {
  if (count == 0) return;
  {
    std::lock_guard<std::mutex> lock(laterMutex_);
    editsWritten_ += count;
  }
  writerIdle_.notify_all();
}

// Returns at once if no edit was ever handed over.
void CallLog::WaitForWriter() {
  std::unique_lock<std::mutex> lock(laterMutex_);
  writerIdle_.wait(lock, [this] { return editsWritten_ == editsHanded_; });
}

// Only pending entries are readable here, and queued later edits are not yet reflected; flushed
// entries come from ReadLogLines.
int CallLog::GetEntry(int number, LogEntry* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (number < firstPending_ || number - firstPending_ >= static_cast<int>(pending_.size())) return -1;
  *out = pending_[static_cast<size_t>(number - firstPending_)];
  return 0;
}

// Returns how many entries were written, or -1 if any write failed.
int CallLog::FlushLog(int mode) {
  return LockedThenReport([&] { return FlushLocked(mode); });
}

int CallLog::FlushLocked(int mode) {
  const uint64_t edited = ApplyLaterEditsLocked();
  const int result = WriteLocked(mode);
  CountLaterEditsWritten(edited);
  return result;
}

// Writes the leading run of entries the mode allows. For durations [30, -1, 12], kFlushComplete
// writes one, so the third waits behind the in-progress one and file order is kept; kFlushMakeRoom
// with [-1, 5] writes both; kFlushAll writes all three.
int CallLog::WriteLocked(int mode) {
  if (folder_.empty()) {
    // Nowhere to write yet: keep the entries, but make room when asked.
    if (mode == kFlushMakeRoom && !pending_.empty()) {
      pending_.pop_front();
      ++firstPending_;
    }
    return 0;
  }
  size_t count = 0;
  while (count < pending_.size()) {
    bool inProgress = pending_[count].duration == -1;
    if (inProgress && mode != kFlushAll && !(mode == kFlushMakeRoom && count == 0)) break;
    ++count;
  }
  std::string lines;
  for (size_t i = 0; i < count; ++i) {
    CivilTime when;
    clock_->ToLocal(pending_[i].time, &when);
    lines += FormatLogEntryLine(pending_[i], when);
  }
  // Message records go first and do not block the entries: if they fail, the entries are still
  // appended but the result is -1.
  bool ok = WriteMessagesLocked();
  if (!lines.empty()) {
    if (AppendDurably(PathOf(kLogFileName), lines) != 0) {
      // The entries stay pending and go out with the next flush.
      NoteFailureLocked(PathOf(kLogFileName), errno);
      // MarkDay may have changed the maps even though no entry was written, so they are still
      // saved.
      WriteMapsLocked();
      return -1;
    }
    // Removing the written entries and advancing firstPending_ by the same count keeps every
    // remaining number valid.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    firstPending_ += static_cast<int>(count);
  }
  ok = WriteMapsLocked() && ok;
  return ok ? static_cast<int>(count) : -1;
}

// Appends records in order and stops at the first failure, leaving that record at the front for
// the next flush.
bool CallLog::WriteMessagesLocked() {
  if (folder_.empty()) return true;
  while (!pendingMessages_.empty()) {
    const PendingMessage& next = pendingMessages_.front();
    if (AppendDurably(PathOf(next.store), next.record) != 0) {
      NoteFailureLocked(PathOf(next.store), errno);
      return false;
    }
    pendingMessages_.pop_front();
  }
  return true;
}

// The entry's duration holds a sequence within one second: three messages at second 1000 get 0, 1
// and 2, and the next one at 1001 gets 0. A negative messageSequence_ means no message yet. The
// type bits of directionFlags are replaced with the SMS type.
int CallLog::StoreShortMessage(uint32_t directionFlags, const std::string& number, const std::string& kName,
                               const std::string& text, int codePage) {
  const int entryNumber = LockedThenReport([&] {
    uint32_t now = clock_->Now();
    if (messageSequence_ < 0 || now != lastMessageSecond_) {
      lastMessageSecond_ = now;
      messageSequence_ = 0;
    } else {
      ++messageSequence_;
    }
    LogEntry entry;
    entry.number = number;
    entry.kName = kName;
    entry.time = now;
    entry.duration = messageSequence_;
    entry.flags = (directionFlags & ~kLogTypeMask) | LogTypeFlags(LOG_SMS);
    const int appended = AppendLocked(entry);
    // Copied before the flush, which may remove the entry from pending_.
    LogEntry stored = pending_.back();  // as cleaned: the record must match it
    // A sequence is never -1, so the message entry is not in progress and is written unless an
    // earlier in-progress entry holds it back.
    FlushLocked(kFlushComplete);        // what an update with the same entry does
    CivilTime when;
    if (clock_->ToLocal(now, &when)) {
      const char* store = (entry.flags & kLogOutgoing) != 0 ? kSentMessagesFileName : kReceivedMessagesFileName;
      // Without a folder (or with a store that keeps failing) the records
      // wait; memory stays bounded as for the entries.
      if (pendingMessages_.size() >= static_cast<size_t>(kMaxPendingEntries)) pendingMessages_.pop_front();
      pendingMessages_.push_back(
          {store, FormatShortMessageRecord(when, stored.duration, stored.number, stored.kName, codePage, text)});
      WriteMessagesLocked();
    }
    // The entry number is returned even when no record could be made for it.
    return appended;
  });
  NotifyViewer();
  return entryNumber;
}

int CallLog::FindShortMessage(const LogEntry& entry, ShortMessage* out) const {
  if (LogEntryType(entry.flags) != LOG_SMS) return -1;
  CivilTime when;
  if (!clock_->ToLocal(entry.time, &when)) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  return FindMessageLocked(when, entry.duration, entry.number, (entry.flags & kLogOutgoing) != 0, out);
}

int CallLog::FindShortMessage(const LogLine& line, ShortMessage* out) const {
  if (LogEntryType(line.flags) != LOG_SMS) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  return FindMessageLocked(line.when, line.duration, line.number, (line.flags & kLogOutgoing) != 0, out);
}

// Returns -1 without a folder or a readable store; the number is bounded the same way CleanEntry
// bounds logged numbers.
int CallLog::FindMessageLocked(const CivilTime& when, int sequence, const std::string& number, bool outgoing,
                               ShortMessage* out) const {
  if (folder_.empty()) return -1;
  std::string store;
  if (ReadWholeFile(PathOf(outgoing ? kSentMessagesFileName : kReceivedMessagesFileName), &store) != 0) return -1;
  return FindShortMessageRecord(store, ShortMessageHeader(when, sequence, SafeLogField(number, kLogNumberMax)), out);
}

int CallLog::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The flush applies and counts queued edits and writes what it can before everything is dropped.
  FlushLocked(kFlushAll);
  // What could not be written goes with the rest: the user asked for an
  // empty log.
  firstPending_ += static_cast<int>(pending_.size());
  pending_.clear();
  pendingMessages_.clear();
  failure_.reset();
  withEntries_.Clear();
  withNew_.Clear();
  // The files are removed below, so the next WriteMapsLocked must write the empty maps.
  mapsWritten_ = false;
  if (folder_.empty()) return 0;
  int result = 0;
  for (const char* name : {kLogFileName, kDayMapFileName, kNewDayMapFileName, kSentMessagesFileName,
                           kReceivedMessagesFileName}) {
    // Every removal is tried; any failure makes the result -1.
    if (RemoveFile(PathOf(name)) != 0) result = -1;
  }
  // An empty name or the root would take far more than recordings with it.
  if (!recordingsFolder_.empty() && recordingsFolder_.find_first_not_of('/') != std::string::npos) {
    if (EmptyFolder(recordingsFolder_) != 0) result = -1;
  }
  return result;
}

// Only the file is read under the lock; parsing runs without it. Lines that fail to parse are
// skipped, and pending entries are not included.
std::vector<LogLine> CallLog::ReadLogLines() const {
  std::vector<LogLine> lines;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (folder_.empty() || ReadWholeFile(PathOf(kLogFileName), &text) != 0) return lines;
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    LogLine line;
    if (ParseLogLine(NextLine(&rest), &line) == 0) lines.push_back(std::move(line));
  }
  return lines;
}

// True if any unseen pending entry falls on that local day.
bool CallLog::DayHasNewPendingLocked(const CivilTime& day) const {
  for (const LogEntry& entry : pending_) {
    CivilTime when;
    if ((entry.flags & kLogSeen) == 0 && clock_->ToLocal(entry.time, &when) && when.year == day.year &&
        when.month == day.month && when.day == day.day)
      return true;
  }
  return false;
}

// kKeep copies the raw line, kRewrite writes the edited line, and any other action drops it;
// unparsable lines are kept as they are. Returns the changed count, 0 if nothing changed or there
// is no log, and -1 without a folder or if the replace fails.
int CallLog::RewriteLogLines(const std::function<LogLineEdit(LogLine*)>& edit) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (folder_.empty()) return -1;
  std::string text;
  if (ReadWholeFile(PathOf(kLogFileName), &text) != 0) return 0;  // no log, nothing to change

  std::string output;
  output.reserve(text.size());
  std::set<Day> touched;
  int changed = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::string_view raw = NextLine(&rest);
    LogLine line;
    LogLineEdit action = ParseLogLine(raw, &line) == 0 ? edit(&line) : LogLineEdit::kKeep;
    if (action == LogLineEdit::kKeep) {
      output += raw;
      continue;
    }
    ++changed;
    touched.insert({line.when.year, line.when.month, line.when.day});
    if (action == LogLineEdit::kRewrite) output += FormatLogLine(line);
  }
  if (changed == 0) return 0;
  ReplaceOptions options;
  options.mode = ReplaceMode::kKeepExisting;
  options.tempPath = PathOf(kLogRewriteFileName);
  if (ReplaceFileDurably(PathOf(kLogFileName), output, options) != kReplaceOk) return -1;

  // Only touched days are checked: a day stays marked new if an unseen line survives in the
  // rewritten text or an unseen pending entry falls on it. withEntries_ keeps its marks.
  std::set<Day> stillNew;
  rest = output;
  while (!rest.empty()) {
    LogLine line;
    if (ParseLogLine(NextLine(&rest), &line) == 0 && (line.flags & kLogSeen) == 0)
      stillNew.insert({line.when.year, line.when.month, line.when.day});
  }
  for (const Day& day : touched) {
    CivilTime civil;
    std::tie(civil.year, civil.month, civil.day) = day;
    if (stillNew.count(day) != 0 || DayHasNewPendingLocked(civil)) {
      withNew_.Mark(civil.year, civil.month, civil.day);
    } else {
      withNew_.Unmark(civil.year, civil.month, civil.day);
    }
  }
  WriteMapsLocked();
  return changed;
}

// A null pointer skips that map.
void CallLog::CopyDayMaps(DayMap* withEntries, DayMap* withNew) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (withEntries != nullptr) *withEntries = withEntries_;
  if (withNew != nullptr) *withNew = withNew_;
}

LogViewFilter CallLog::viewFilter() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return viewFilter_;
}

void CallLog::SetViewFilter(const LogViewFilter& filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  viewFilter_ = filter;
}

void CallLog::SetViewerRefresh(std::function<void()> refresh) {
  std::lock_guard<std::mutex> lock(refreshMutex_);
  refresh_ = std::move(refresh);
}

void CallLog::SetWriteFailureReport(std::function<void(const LogWriteFailure&)> report) {
  std::lock_guard<std::mutex> lock(reportMutex_);
  reportFailure_ = std::move(report);
}

int CallLog::pendingMessageCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(pendingMessages_.size());
}

void CallLog::SetRecordingsFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  recordingsFolder_ = folder;
}

std::string CallLog::recordingsFolder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recordingsFolder_;
}

// Shows the number the log would store for this input under the current normalizer and length
// limit.
std::string CallLog::LoggedNumber(std::string_view number) const {
  LogEntry entry;
  entry.number = std::string(number);
  std::lock_guard<std::mutex> lock(mutex_);
  return CleanEntry(entry).number;
}

void CallLog::SetNumberNormalizer(std::function<std::string(std::string_view)> normalize) {
  std::lock_guard<std::mutex> lock(mutex_);
  normalize_ = std::move(normalize);
}

std::string CallLog::dataFolder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return folder_;
}

void CallLog::NotifyViewer() {
  // Run under the lock rather than on a copy: a copy could still be running
  // (the writer thread's) after the viewer cleared it and was destroyed.
  std::lock_guard<std::mutex> lock(refreshMutex_);
  if (refresh_) refresh_();
}

// A single instance, built with the system clock on first call; its destructor runs the final
// flush at program exit.
CallLog& ProcessCallLog() {
  static CallLog log;
  return log;
}
