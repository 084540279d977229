/*
 * Drives KeypadPhone against SimulatedTelephone to check line setup, the active-low ringer,
 * once-only key reports, scan order, failed transfers and the register request layout.
 */
#include "platform/handset_keypad.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class KeypadTest : public ::testing::Test {
 protected:
  // Every fixture test starts after Start, with the strobe lines and the ringer line high and
  // driven.
  void SetUp() override { phone.Start(); }
  SimulatedTelephone device;
  KeypadPhone phone{device};
};

TEST_F(KeypadTest, StartDrivesTheStrobesHighAndTheRingerSilent) {
  // The mask 0x3F covers the five strobe bits and the ringer bit.
  EXPECT_EQ(device.reg(kPhoneOutputLines) & 0x3F, 0x3F);
  EXPECT_EQ(device.reg(kPhoneDrivenLines) & 0x3F, 0x3F);
  EXPECT_FALSE(device.ringing());
  // No key has been seen yet, so no release can be reported.
  EXPECT_EQ(phone.keyState(), -1);
}

TEST_F(KeypadTest, RingerLineIsActiveLow) {
  phone.SetRing(true);
  EXPECT_EQ(device.reg(kPhoneOutputLines) & kRingerLine, 0);
  EXPECT_TRUE(device.ringing());
  phone.SetRing(false);
  EXPECT_NE(device.reg(kPhoneOutputLines) & kRingerLine, 0);
  EXPECT_NE(device.reg(kPhoneDrivenLines) & kRingerLine, 0);
  EXPECT_FALSE(device.ringing());
}

TEST_F(KeypadTest, AHeldKeyIsReportedOnceAndItsReleaseOnce) {
  EXPECT_EQ(phone.PollKey(), 0u) << "nothing before any key";
  device.Press('5');
  // 0x35 is '5'. The next poll finds the same key still held and reports nothing.
  EXPECT_EQ(phone.PollKey(), 0x35u);
  EXPECT_EQ(phone.PollKey(), 0u);
  device.Release('5');
  EXPECT_EQ(phone.PollKey(), 0x8035u);
  EXPECT_EQ(phone.PollKey(), 0u);
  EXPECT_EQ(phone.keyState(), 0);
}

TEST_F(KeypadTest, RowsAreScannedInMatrixOrder) {
  device.Press('5');
  EXPECT_EQ(phone.PollKey(), 0x35u);
  device.Press('1');  // an earlier row: found first
  EXPECT_EQ(phone.PollKey(), 0x31u);
  device.Release('1');
  // Once 1 goes up, the scan reaches row 2 and finds 5, which differs from the remembered 1, so it
  // counts as a new press.
  EXPECT_EQ(phone.PollKey(), 0x35u) << "the held 5 is pressed again, no release of 1";
  device.Release('5');
  EXPECT_EQ(phone.PollKey(), 0x8035u);

  device.Press('1');
  EXPECT_EQ(phone.PollKey(), 0x31u);
  device.Press('5');  // a later row stays hidden behind the held 1
  // Row 1 is scanned first and its held 1 equals keyState, so the scan stops with 0 before it
  // reaches 5.
  EXPECT_EQ(phone.PollKey(), 0u);
}

TEST_F(KeypadTest, TwoKeysInOneRowAreNoKey) {
  device.Press('7');
  EXPECT_EQ(phone.PollKey(), 0x37u);
  device.Press('8');
  EXPECT_EQ(phone.PollKey(), 0x8037u) << "the pattern matches nothing: the earlier key is released";
}

TEST_F(KeypadTest, FailedTransfersReportNothingAndKeepTheState) {
  device.Press('#');
  for (int failAt = 0; failAt < 3; ++failAt) {
    // Each poll fails on its first transfer, the read of the output lines, so keyState stays -1.
    device.FailTransfers(1);
    EXPECT_EQ(phone.PollKey(), 0u);
    EXPECT_EQ(phone.keyState(), -1);
  }
  EXPECT_EQ(phone.PollKey(), static_cast<uint32_t>('#'));
}

TEST(Keypad, EveryKeyOfTheMatrix) {
  const char* rows[] = {"123Fa", "456C>", "789\bc", "*0#<d"};
  const uint8_t strobes[] = {0x1E, 0x1D, 0x17, 0x0F};
  const uint8_t columns[] = {0x1E, 0x1D, 0x1B, 0x17, 0x0F};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 5; ++c) {
      EXPECT_EQ(KeypadKeyAt(strobes[r], columns[c]), rows[r][c]);
      SimulatedTelephone device;
      KeypadPhone phone(device);
      phone.Start();
      device.Press(rows[r][c]);
      // The cast through uint8_t gives each key's code as PollKey returns it, including the
      // backspace entry 8.
      EXPECT_EQ(phone.PollKey(), static_cast<uint32_t>(static_cast<uint8_t>(rows[r][c])));
    }
  }
  // 0x1C has two columns low, so it matches no key.
  EXPECT_EQ(KeypadKeyAt(0x1E, 0x1C), 0);
}

TEST(Keypad, RegisterRequestLayout) {
  const auto write = EncodeRegisterRequest(0x12, false, 0x11223344);
  // Bytes 4-5 hold the register, byte 9 holds 0x55 for a write, and bytes 16-19 hold the address
  // low byte first.
  const std::vector<uint8_t> expected = {4, 0, 0, 0, 0x12, 0, 1, 0, 0, 0x55, 0, 0, 1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(std::vector<uint8_t>(write.begin(), write.end()), expected);
  const auto read = EncodeRegisterRequest(0xC0, true, 0);
  EXPECT_EQ(read[8], 1);
  EXPECT_EQ(read[9], 0);
  EXPECT_EQ(read[4], 0xC0);
}

}  // namespace
