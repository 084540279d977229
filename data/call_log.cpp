#include "data/call_log.h"

#include <set>
#include <tuple>
#include <utility>

#include "data/store_file.h"
#include "platform/paths.h"

namespace {

constexpr mode_t kPrivateFolder = 0700;

using Day = std::tuple<int, int, int>;

std::string_view NextLine(std::string_view* text) {
  size_t end = text->find('\n');
  std::string_view line = text->substr(0, end == std::string_view::npos ? text->size() : end + 1);
  text->remove_prefix(line.size());
  return line;
}

}  // namespace

CallLog::CallLog(const LogClock* clock)
    : clock_(clock != nullptr ? clock : &SystemLogClock::Instance()), normalize_(NormalizeLogNumber) {}

CallLog::~CallLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  FlushLocked(kFlushAll);
}

int CallLog::OpenCallLog(const std::string& dataFolder) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (dataFolder.empty()) return -1;
  if (!folder_.empty()) FlushLocked(kFlushAll);  // what is pending belongs to the old folder
  folder_ = dataFolder;
  MakeDirs(folder_, kPrivateFolder);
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
  WriteMapsLocked();
}

void CallLog::WriteMapsLocked() {
  if (folder_.empty()) return;
  ReplaceFile(PathOf(kDayMapFileName), PathOf(kDayMapFileName) + ".tmp", withEntries_.Serialize());
  ReplaceFile(PathOf(kNewDayMapFileName), PathOf(kNewDayMapFileName) + ".tmp", withNew_.Serialize());
}

LogEntry CallLog::CleanEntry(const LogEntry& entry) const {
  LogEntry clean = entry;
  clean.number = SafeLogField(normalize_ ? normalize_(entry.number) : entry.number, kLogNumberMax);
  clean.kName = SafeLogField(entry.kName, kLogNameMax);
  return clean;
}

void CallLog::MarkDay(const LogEntry& entry) {
  CivilTime when;
  if (!clock_->ToLocal(entry.time, &when)) return;
  withEntries_.Mark(when.year, when.month, when.day);
  if ((entry.flags & kLogSeen) == 0) withNew_.Mark(when.year, when.month, when.day);
}

int CallLog::AppendLocked(const LogEntry& entry) {
  if (pending_.size() >= static_cast<size_t>(kMaxPendingEntries)) FlushLocked(kFlushMakeRoom);
  int number = firstPending_ + static_cast<int>(pending_.size());
  pending_.push_back(CleanEntry(entry));
  MarkDay(pending_.back());
  return number;
}

int CallLog::UpdateLocked(int number, const LogEntry& entry) {
  if (number < firstPending_ || number - firstPending_ >= static_cast<int>(pending_.size())) return -1;
  LogEntry& slot = pending_[static_cast<size_t>(number - firstPending_)];
  slot = CleanEntry(entry);
  MarkDay(slot);  // the time may have moved to another day
  FlushLocked(kFlushComplete);
  return 0;
}

int CallLog::AppendEntry(const LogEntry& entry) {
  int number;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    number = AppendLocked(entry);
  }
  NotifyViewer();
  return number;
}

int CallLog::UpdateEntry(int number, const LogEntry& entry) {
  int result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result = UpdateLocked(number, entry);
  }
  if (result == 0) NotifyViewer();
  return result;
}

int CallLog::GetEntry(int number, LogEntry* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (number < firstPending_ || number - firstPending_ >= static_cast<int>(pending_.size())) return -1;
  *out = pending_[static_cast<size_t>(number - firstPending_)];
  return 0;
}

int CallLog::FlushLog(int mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  return FlushLocked(mode);
}

int CallLog::FlushLocked(int mode) {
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
  if (!lines.empty()) AppendToFile(PathOf(kLogFileName), lines);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  firstPending_ += static_cast<int>(count);
  WriteMapsLocked();
  return static_cast<int>(count);
}

int CallLog::StoreShortMessage(uint32_t directionFlags, const std::string& number, const std::string& kName,
                               const std::string& text, int codePage) {
  int entryNumber;
  {
    std::lock_guard<std::mutex> lock(mutex_);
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
    entryNumber = AppendLocked(entry);
    LogEntry stored = pending_.back();  // as cleaned: the record must match it
    FlushLocked(kFlushComplete);        // what an update with the same entry does
    CivilTime when;
    if (!folder_.empty() && clock_->ToLocal(now, &when)) {
      const char* store = (entry.flags & kLogOutgoing) != 0 ? kSentMessagesFileName : kReceivedMessagesFileName;
      AppendToFile(PathOf(store),
                   FormatShortMessageRecord(when, stored.duration, stored.number, stored.kName, codePage, text));
    }
  }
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

int CallLog::FindMessageLocked(const CivilTime& when, int sequence, const std::string& number, bool outgoing,
                               ShortMessage* out) const {
  if (folder_.empty()) return -1;
  std::string store;
  if (ReadWholeFile(PathOf(outgoing ? kSentMessagesFileName : kReceivedMessagesFileName), &store) != 0) return -1;
  return FindShortMessageRecord(store, ShortMessageHeader(when, sequence, SafeLogField(number, kLogNumberMax)), out);
}

int CallLog::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  FlushLocked(kFlushAll);
  withEntries_.Clear();
  withNew_.Clear();
  if (folder_.empty()) return 0;
  int result = 0;
  for (const char* name : {kLogFileName, kDayMapFileName, kNewDayMapFileName, kSentMessagesFileName,
                           kReceivedMessagesFileName}) {
    if (RemoveFile(PathOf(name)) != 0) result = -1;
  }
  // An empty name or the root would take far more than recordings with it.
  if (!recordingsFolder_.empty() && recordingsFolder_.find_first_not_of('/') != std::string::npos) {
    if (EmptyFolder(recordingsFolder_) != 0) result = -1;
  }
  return result;
}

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

bool CallLog::DayHasNewPendingLocked(const CivilTime& day) const {
  for (const LogEntry& entry : pending_) {
    CivilTime when;
    if ((entry.flags & kLogSeen) == 0 && clock_->ToLocal(entry.time, &when) && when.year == day.year &&
        when.month == day.month && when.day == day.day)
      return true;
  }
  return false;
}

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
  if (ReplaceFile(PathOf(kLogFileName), PathOf(kLogRewriteFileName), output) != 0) return -1;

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
  ReplaceFile(PathOf(kNewDayMapFileName), PathOf(kNewDayMapFileName) + ".tmp", withNew_.Serialize());
  return changed;
}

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
  std::lock_guard<std::mutex> lock(mutex_);
  refresh_ = std::move(refresh);
}

void CallLog::SetRecordingsFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  recordingsFolder_ = folder;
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
  std::function<void()> refresh;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    refresh = refresh_;
  }
  if (refresh) refresh();
}

CallLog& ProcessCallLog() {
  static CallLog log;
  return log;
}
