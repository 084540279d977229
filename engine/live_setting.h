#pragma once
// Settings the engine's threads read while the user interface changes them.
// Each value is its own small owner: a number is an atomic, a text sits
// behind a lock and is handed out as a copy. Reading or writing one looks
// like using a plain member (`phone.settings.codec = 4`), so callers keep
// their simple form and no thread ever sees a half-written value.

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

template <typename T>
class LiveSetting {
 public:
  LiveSetting() = default;
  LiveSetting(T value) : value_(value) {}  // NOLINT: reads like the plain member it replaces
  LiveSetting(const LiveSetting& other) : value_(other.load()) {}
  LiveSetting& operator=(const LiveSetting& other) {
    value_.store(other.load());
    return *this;
  }
  LiveSetting& operator=(T value) {
    value_.store(value);
    return *this;
  }
  operator T() const { return value_.load(); }  // NOLINT: see above
  T load() const { return value_.load(); }

 private:
  std::atomic<T> value_{};
};

class LiveText {
 public:
  LiveText() = default;
  explicit LiveText(std::string text) : text_(std::move(text)) {}
  LiveText(const LiveText& other) : text_(other.get()) {}
  LiveText& operator=(const LiveText& other) {
    if (this != &other) *this = other.get();
    return *this;
  }
  LiveText& operator=(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = std::move(text);
    return *this;
  }
  operator std::string() const { return get(); }  // NOLINT: see LiveSetting
  std::string get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  bool empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.empty();
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.size();
  }
  bool operator==(const std::string& other) const { return get() == other; }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};
