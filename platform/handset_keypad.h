#pragma once
// The USB telephone with a keypad and a ringer, driven register by register
// through its driver: the keypad matrix is scanned one row strobe at a time
// and a key is reported once when pressed and once when released; the
// ringer line is active low. SimulatedTelephone is the same device's
// registers and keypad in memory, for tests and for running without one.

#include <array>
#include <cstdint>
#include <set>
#include <string>

// One register transfer of the driver: non-zero when done.
class PhoneRegisters {
 public:
  virtual ~PhoneRegisters() = default;
  virtual int ReadRegister(int reg, uint8_t* value) = 0;
  virtual int WriteRegister(int reg, uint8_t value) = 0;
};

inline constexpr int kPhoneOutputLines = 0x12;  // bits 0-4 row strobes, bit 5 ringer (0 rings)
inline constexpr int kPhoneDrivenLines = 0x13;  // a bit set for every line the program drives
inline constexpr int kPhoneKeyInput = 0xC0;     // bits 0-4 the column lines
inline constexpr uint8_t kRingerLine = 0x20;
inline constexpr uint32_t kKeyReleased = 0x8000;
inline constexpr uint32_t kKeypadProductId = 0xB210;

// The telephone's driver: opens the device, reporting its product id,
// carries register transfers while it is open, and closes it again.
class PhoneDriver : public PhoneRegisters {
 public:
  // True when a device is open; *productId is then its product id.
  virtual bool Open(uint32_t* productId) = 0;
  virtual void Close() = 0;
};

// The driver's register request (20 bytes, little-endian) for one byte at
// dataAddress.
std::array<uint8_t, 20> EncodeRegisterRequest(int reg, bool read, uint32_t dataAddress);

// Drives the lines of mask high (on) or low (off) and marks them driven.
// Failed reads count as 0; results are not checked. Returns 1.
int SetPhoneLine(PhoneRegisters& registers, uint8_t mask, bool on);

// The key code at a row strobe and column pattern; 0 when none (a pattern
// of two keys in one row is no key).
int KeypadKeyAt(uint8_t rowStrobe, uint8_t columns);

class KeypadPhone {
 public:
  explicit KeypadPhone(PhoneRegisters& registers) : registers_(registers) {}
  // The ringer silent and all five strobe lines driven high.
  int Start();
  // 0: nothing to report; a key code: pressed; code | kKeyReleased: released.
  uint32_t PollKey();
  int SetRing(bool on);
  int keyState() const { return keyState_; }

 private:
  PhoneRegisters& registers_;
  int keyState_ = -1;
};

class SimulatedTelephone final : public PhoneDriver {
 public:
  bool Open(uint32_t* productId) override;
  void Close() override { open_ = false; }
  int ReadRegister(int reg, uint8_t* value) override;
  int WriteRegister(int reg, uint8_t value) override;

  // What Open finds: a telephone of this product id, or none.
  void SetProductId(uint32_t productId) { productId_ = productId; }
  void Unplug() { present_ = false; }
  bool open() const { return open_; }

  void Press(char key) { pressed_.insert(key); }
  void Release(char key) { pressed_.erase(key); }
  // The next n transfers fail.
  void FailTransfers(int n) { failures_ = n; }
  bool ringing() const;
  uint8_t reg(int r) const { return registers_[static_cast<size_t>(r) & 0xFF]; }

 private:
  std::array<uint8_t, 256> registers_{};
  std::set<char> pressed_;
  int failures_ = 0;
  uint32_t productId_ = kKeypadProductId;
  bool present_ = true;
  bool open_ = false;
};

