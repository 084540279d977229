/*
 * Talks to the telephone only through PhoneRegisters transfers. SetPhoneLine does a
 * read-modify-write of the output-lines and driven-lines registers. KeypadPhone::PollKey writes
 * each row strobe into the output register, reads the column lines back and maps the pair with
 * KeypadKeyAt, while keyState_ remembers the last key reported so that each press and each release
 * is reported once. SimulatedTelephone answers the same transfers from a 256-byte register array
 * and a set of pressed keys, deriving the column lines from the last strobe written.
 */
#include "platform/handset_keypad.h"

namespace {

constexpr uint8_t kRowStrobes[4] = {0x1E, 0x1D, 0x17, 0x0F};
constexpr uint8_t kColumns[5] = {0x1E, 0x1D, 0x1B, 0x17, 0x0F};
constexpr char kKeys[4][5] = {
    {'1', '2', '3', 'F', 'a'},
    {'4', '5', '6', 'C', '>'},
    {'7', '8', '9', 8, 'c'},
    {'*', '0', '#', '<', 'd'},
};
constexpr uint8_t kNoKey = 0x1F;

// Writes the low byte first: 0x11223344 in 4 bytes at offset 16 gives 44 33 22 11.
void PutLe(std::array<uint8_t, 20>* out, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) (*out)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::array<uint8_t, 20> EncodeRegisterRequest(int reg, bool read, uint32_t dataAddress) {
  std::array<uint8_t, 20> request{};
  request[0] = 4;
  // Only the register's low byte goes in, in bytes 4-5. Bytes 6-7 and 12-15 hold 1, and bytes
  // 16-19 hold the data address.
  PutLe(&request, 4, static_cast<uint32_t>(reg & 0xFF), 2);
  PutLe(&request, 6, 1, 2);
  request[8] = read ? 1 : 0;
  if (!read) request[9] = 0x55;
  PutLe(&request, 12, 1, 4);
  PutLe(&request, 16, dataAddress, 4);
  return request;
}

int SetPhoneLine(PhoneRegisters& registers, uint8_t mask, bool on) {
  uint8_t lines = 0, driven = 0;
  // A failed read leaves the local value at 0, and the results of the writes are not checked.
  registers.ReadRegister(kPhoneOutputLines, &lines);
  registers.ReadRegister(kPhoneDrivenLines, &driven);
  lines = on ? static_cast<uint8_t>(lines | mask) : static_cast<uint8_t>(lines & ~mask);
  registers.WriteRegister(kPhoneOutputLines, lines);
  registers.WriteRegister(kPhoneDrivenLines, static_cast<uint8_t>(driven | mask));
  return 1;
}

int KeypadKeyAt(uint8_t rowStrobe, uint8_t columns) {
  for (int row = 0; row < 4; ++row) {
    if (kRowStrobes[row] != rowStrobe) continue;
    for (int column = 0; column < 5; ++column) {
      // Only an exact column pattern matches, so two keys down in one row (0x1E & 0x1D = 0x1C)
      // give 0.
      if (kColumns[column] == columns) return kKeys[row][column];
    }
  }
  return 0;
}

int KeypadPhone::Start() {
  // SetRing(false) drives the ringer line high, so after the five lines below, the six low output
  // bits all end high and driven.
  SetRing(false);
  for (uint8_t line : {0x01, 0x02, 0x04, 0x08, 0x10}) SetPhoneLine(registers_, line, true);
  return 1;
}

int KeypadPhone::SetRing(bool on) {
  // The ringer line is active low.
  SetPhoneLine(registers_, kRingerLine, !on);
  return 0;
}

uint32_t KeypadPhone::PollKey() {
  uint8_t lines = 0;
  if (registers_.ReadRegister(kPhoneOutputLines, &lines) == 0) return 0;
  // Rows in matrix order; the first key found ends the scan, so a key held
  // in an earlier row hides one pressed later in a later row.
  for (uint8_t strobe : kRowStrobes) {
    // Bits 5-7 of the value read, including the ringer line, are kept while the low five bits take
    // the strobe.
    if (registers_.WriteRegister(kPhoneOutputLines, static_cast<uint8_t>((lines & 0xE0) | strobe)) == 0) return 0;
    uint8_t columns = 0;
    if (registers_.ReadRegister(kPhoneKeyInput, &columns) == 0) return 0;
    columns &= kNoKey;
    if (columns == kNoKey) continue;
    const int key = KeypadKeyAt(strobe, columns);
    if (key == 0) continue;
    if (key == keyState_) return 0;  // a held key is reported once
    keyState_ = key;
    return static_cast<uint32_t>(key);
  }
  // keyState_ starts at -1, so an empty scan before the first key reports no release. After a
  // release it is 0: a held '5' gives 0x35, then 0, then 0x8035 once it is let go.
  if (keyState_ == 0 || keyState_ == -1) return 0;
  const int released = keyState_;
  keyState_ = 0;
  return static_cast<uint32_t>(released) | kKeyReleased;
}

bool SimulatedTelephone::Open(uint32_t* productId) {
  if (!present_) return false;
  open_ = true;
  *productId = productId_;
  return true;
}

int SimulatedTelephone::ReadRegister(int reg, uint8_t* value) {
  // Reads and writes both use up a pending failure, so FailTransfers(1) fails whichever transfer
  // comes next.
  if (failures_ > 0) {
    --failures_;
    return 0;
  }
  if (reg == kPhoneKeyInput) {
    // The strobed row pulls the column of each of its pressed keys low.
    const uint8_t strobe = registers_[kPhoneOutputLines] & 0x1F;
    uint8_t columns = 0x1F;
    for (int row = 0; row < 4; ++row) {
      if (kRowStrobes[row] != strobe) continue;
      for (int column = 0; column < 5; ++column) {
        if (pressed_.count(kKeys[row][column]) != 0) columns &= static_cast<uint8_t>(kColumns[column]);
      }
    }
    *value = static_cast<uint8_t>(0xE0 | columns);
    return 1;
  }
  *value = registers_[static_cast<size_t>(reg) & 0xFF];
  return 1;
}

int SimulatedTelephone::WriteRegister(int reg, uint8_t value) {
  if (failures_ > 0) {
    --failures_;
    return 0;
  }
  registers_[static_cast<size_t>(reg) & 0xFF] = value;
  return 1;
}

bool SimulatedTelephone::ringing() const {
  // The phone rings only while the ringer line is both driven and low.
  return (registers_[kPhoneDrivenLines] & kRingerLine) != 0 && (registers_[kPhoneOutputLines] & kRingerLine) == 0;
}
