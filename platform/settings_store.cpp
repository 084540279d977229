#include "platform/settings_store.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/durable_file.h"
#include "platform/paths.h"

namespace {

// A settings file this large is not ours; refuse it rather than use up memory.
constexpr off_t kMaxStoreFileSize = 16 * 1024 * 1024;

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Reads the whole file; ENOENT is reported as such so callers can treat a
// missing file as an empty store.
int ReadWholeFile(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? -ENOENT : -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxStoreFileSize) {
    close(fd);
    return -1;
  }
  out->clear();
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return -1;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
    if (out->size() > static_cast<size_t>(kMaxStoreFileSize)) {
      close(fd);
      return -1;
    }
  }
  close(fd);
  return 0;
}

// Holds an exclusive flock on the store's lock file for its lifetime. The
// lock is released by the kernel when the process dies, so a crashed writer
// never blocks the next one.
class StoreLock {
 public:
  explicit StoreLock(const std::string& lockPath) {
    fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

SettingsStore::SettingsStore(std::string filePath) : path_(std::move(filePath)) {}

std::string SettingsStore::DefaultPath() { return ConfigDir() + "/registry"; }

int SettingsStore::Load(StoreContents* out) const {
  std::string text;
  int rc = ReadWholeFile(path_, &text);
  if (rc == -ENOENT) {
    out->keys.clear();
    return 0;
  }
  if (rc != 0) return -1;
  ParseStoreText(text, out);
  return 0;
}

int SettingsStore::ReadValue(std::string_view keyPath, std::string_view name, StoreValue* out) const {
  StoreContents contents;
  if (Load(&contents) != 0) return -1;
  const StoreKey* key = contents.Find(keyPath);
  if (key == nullptr) return -1;
  const StoreValue* value = key->Find(name);
  if (value == nullptr) return -1;
  *out = *value;
  return 0;
}

int SettingsStore::ListValues(std::string_view keyPath, std::vector<StoreValue>* out) const {
  StoreContents contents;
  if (Load(&contents) != 0) return -1;
  if (!contents.Exists(keyPath)) return -1;
  const StoreKey* key = contents.Find(keyPath);
  out->clear();
  if (key != nullptr) *out = key->values;
  return static_cast<int>(out->size());
}

bool SettingsStore::KeyExists(std::string_view keyPath) const {
  StoreContents contents;
  return Load(&contents) == 0 && contents.Exists(keyPath);
}

int SettingsStore::WriteValue(std::string_view keyPath, const StoreValue& value) {
  StoreValue stored = value;
  if (stored.type == kStoreText) stored = TextValue(value.name, value.data);
  if (stored.type != kStoreText && stored.type != kStoreBinary) stored.type = kStoreNumber;
  if (stored.type == kStoreNumber) stored.data.clear();
  return Modify([&](StoreContents* contents) {
    contents->Create(keyPath).Set(stored);
    return 0;
  });
}

int SettingsStore::CopyValues(std::string_view sourcePath, std::string_view targetPath) {
  return Modify([&](StoreContents* contents) {
    if (!contents->Exists(sourcePath)) return -1;
    const StoreKey* source = contents->Find(sourcePath);
    // Copied first: creating the target may move the keys in memory.
    std::vector<StoreValue> values = source != nullptr ? source->values : std::vector<StoreValue>();
    StoreKey& target = contents->Create(targetPath);
    for (const StoreValue& v : values) target.Set(v);
    return 0;
  });
}

int SettingsStore::DeleteKey(std::string_view keyPath) {
  return Modify([&](StoreContents* contents) { return contents->DeleteTree(keyPath); });
}

int SettingsStore::Modify(const std::function<int(StoreContents*)>& change) {
  if (MakeDirs(FolderOf(path_), 0700) != 0) return -1;
  StoreLock lock(path_ + ".lock");
  if (!lock.held()) return -1;
  StoreContents contents;
  if (Load(&contents) != 0) return -1;
  int result = change(&contents);
  if (result < 0) return result;
  if (ReplaceFile(FormatStoreText(contents)) != 0) return -1;
  return result;
}

int SettingsStore::ReplaceFile(const std::string& text) {
  // Only the lock holder writes, so one temporary name is enough.
  ReplaceOptions options;
  options.mode = ReplaceMode::kPrivate;
  options.beforeRename = [this] {
    if (beforeReplace_) beforeReplace_();
    return 0;
  };
  // A folder that could not be synced still counts as a failure: the caller
  // must not be told the change was saved when a power loss could undo it.
  return ReplaceFileDurably(path_, text, options) == kReplaceOk ? 0 : -1;
}
