#pragma once
// F10 as a key of the whole desktop: the phone shows or hides from any
// program. Only an X11 display lets a program take a key for itself; on
// any other platform (Wayland, offscreen) there is no hot key and the
// program runs without it.

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <functional>

class GlobalHotKey final : public QAbstractNativeEventFilter {
 public:
  explicit GlobalHotKey(std::function<void()> pressed);
  ~GlobalHotKey() override;
  GlobalHotKey(const GlobalHotKey&) = delete;
  GlobalHotKey& operator=(const GlobalHotKey&) = delete;

  // Takes F10 (without modifiers; Caps Lock and Num Lock do not matter).
  // False when there is no X11 display or another program holds the key.
  bool Register();
  bool registered() const { return keycode_ != 0; }
  unsigned keycode() const { return keycode_; }
  // Gives the key back.
  void Release() { Unregister(); }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void Unregister();

  std::function<void()> pressed_;
  unsigned keycode_ = 0;
};
