/*
 * Tests the settings layer against the fixture's store and temporary folders. Areas covered:
 * scrambling and its fixed vectors, the password hash and auto-logon check, the root name from
 * Korvo.ini, typed reads that refuse mismatched or oversized values, window-size packing, the last
 * called number, per-user folders and the two default sets. The fixed vectors pin the exact stored
 * formats, so a change in a constant or an encoding fails here instead of silently making existing
 * stored values unreadable.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/builtin_constants.h"
#include "app/setting_names.h"
#include "app/settings_test_util.h"

namespace {

bool IsDir(const std::string& path) { return std::filesystem::is_directory(path); }

// ---- scrambled text -------------------------------------------------------

TEST(Scrambler, SeedAddsShiftedSignedKeyCharacters) {
  // 65 + 66*8 + 67*64 + 68*512 + 69*4096 + 70*32768
  EXPECT_EQ(ScramblerSeed("ABCDEF", 0), 0x0027EB11u);
  // Characters above 127 count as negative.
  EXPECT_EQ(ScramblerSeed("\xff\x80", 7), 0xFFFFFC06u);
  // The shift wraps at 31: position 11 shifts by 2 again.
  EXPECT_EQ(ScramblerSeed("!\"#$%&'()*+,", 0), 0x3EB1A2A1u);
}

TEST(Scrambler, FixedVectors) {
  // Five bytes give ten hex digits, two uppercase digits each.
  EXPECT_EQ(ScrambleTextWith("Hello", "ABCDEF", 0), "1AAC03E6ED");
  // The program's own constants: stored values of every installation depend
  // on them, so they must never change unnoticed.
  EXPECT_EQ(ScrambleText("12345"), "1E607062A0");
  // The built-in server list in scrambled form; any change to that list, the key text or the base
  // alters this string.
  EXPECT_EQ(ScrambleText(kBuiltinServers), "433D2037F98AFEDC7748A4F7A6BD703692D31C5525892DE2089F2FF4FE71DF");
}

TEST(Scrambler, RoundTrips) {
  std::string allBytes;
  // Bytes 1..255 only: unscrambling ends the text at a zero byte, so a zero would cut the result
  // short.
  for (int c = 1; c < 256; ++c) allBytes.push_back(static_cast<char>(c));
  // The 400-character text is longer than the normal read room, which checks that the functions
  // themselves have no such limit.
  const std::string cases[] = {"", "a", kBuiltinServers, std::string(400, 'x'), allBytes};
  for (const std::string& text : cases) {
    std::string hex = ScrambleText(text);
    EXPECT_EQ(hex.size(), 2 * text.size());
    // A non-empty start value proves that even the empty case is written back.
    std::string back = "untouched";
    ASSERT_TRUE(UnscrambleText(hex, &back));
    EXPECT_EQ(back, text);
  }
  EXPECT_EQ(ScrambleText(""), "");
}

TEST(Scrambler, ReadingAcceptsLowerCaseAndIgnoresAnOddLastDigit) {
  std::string text;
  ASSERT_TRUE(UnscrambleTextWith("1aac03e6ed", "ABCDEF", 0, &text));
  EXPECT_EQ(text, "Hello");
  // The eleventh, unpaired digit F is dropped and the rest decodes as usual.
  ASSERT_TRUE(UnscrambleTextWith("1AAC03E6EDF", "ABCDEF", 0, &text));
  EXPECT_EQ(text, "Hello");
  // Text is set to "kept" so the check can show that the bad pair "0X" leaves it untouched.
  text = "kept";
  EXPECT_FALSE(UnscrambleTextWith("1AAC0XE6ED", "ABCDEF", 0, &text));
  EXPECT_EQ(text, "kept");
}

// ---- password hash --------------------------------------------------------

TEST(PasswordHash, FixedVectorsAndProperties) {
  // These vectors pin the multiplier and factor of the hash chain.
  EXPECT_EQ(PasswordHash("12345", ""), 3394825271u);
  EXPECT_EQ(PasswordHash("12345", "secret"), 3408621757u);
  // 0xE9 enters the chain as the signed value -23.
  EXPECT_EQ(PasswordHash("", "\xe9"), 137310385u);  // a signed character
  // With no characters the chain never runs, so this shows the starting value is 0.
  EXPECT_EQ(PasswordHash("", ""), 0u);
  // Account and password run through one chain.
  EXPECT_EQ(PasswordHash("123", "45secret"), PasswordHash("12345", "secret"));
  EXPECT_NE(PasswordHash("12345", ""), PasswordHash("12346", ""));
}

TEST(PasswordHash, AutoLogonCheckHashesTheDecimalTextOfTheStoredHash) {
  // 3394825271 is PasswordHash("12345", ""), and its decimal text is hashed as the password.
  EXPECT_EQ(AutoLogonCheckValue("12345", 3394825271u), 695091843u);
  EXPECT_EQ(AutoLogonCheckValue("12345", 3394825271u), PasswordHash("12345", "3394825271"));
  // Zero is formatted as the text "0".
  EXPECT_EQ(AutoLogonCheckValue("1", 0), PasswordHash("1", "0"));
}

// ---- root key -------------------------------------------------------------

using RootKeyTest = SettingsFixture;

TEST_F(RootKeyTest, DefaultsToKorvoAndFollowsTheIniFile) {
  // With no Korvo.ini present the name falls back to Korvo.
  EXPECT_EQ(BuildRegistryRoot(programDir_), "Software\\Korvo");
  struct Case {
    const char* ini;
    const char* root;
  } cases[] = {
      {"[Korvo]\nRegistryKey=Test\n", "Software\\Test"},
      {"; note\r\n[ korvo ]\r\n  registrykey =  \"Second Install\"  \r\n", "Software\\Second Install"},
      {"[Other]\nRegistryKey=Wrong\n[Korvo]\nRegistryKey=Right\nRegistryKey=Later\n", "Software\\Right"},
      {"[Korvo]\nRegistryKey=\n", "Software\\Korvo"},
      {"[Korvo]\n[Other]\nRegistryKey=Wrong\n", "Software\\Korvo"},
      {"RegistryKey=NoSection\n", "Software\\Korvo"},
  };
  // The cases show the following. Section and key names match regardless of case and surrounding
  // spaces. Quotes around the value are removed. The first RegistryKey inside the Korvo section
  // wins. An empty value, or a key outside that section, falls back to Korvo.
  for (const Case& c : cases) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read.
    std::ofstream(programDir_ + "/Korvo.ini") << c.ini;
    EXPECT_EQ(BuildRegistryRoot(programDir_), c.root) << c.ini;
  }
  // A 400-character value is cut to 300 characters.
  std::ofstream(programDir_ + "/Korvo.ini") << "[Korvo]\nRegistryKey=" << std::string(400, 'n') << "\n";
  EXPECT_EQ(ReadRootName(programDir_), std::string(300, 'n'));
}

TEST_F(RootKeyTest, AnOverriddenRootKeepsEverythingApart) {
  std::ofstream(programDir_ + "/Korvo.ini") << "[Korvo]\nRegistryKey=Test\n";
  // A second Settings object over the same store, using the root taken from the ini file.
  Settings test(store_.get(), BuildRegistryRoot(programDir_));
  ASSERT_EQ(test.WriteText(kRootKey, setting::Skin, "Blue"), 0);
  ASSERT_EQ(SaveWindowSize(test, "Chat", {300, 200}), 0);
  EXPECT_TRUE(store_->KeyExists("Software\\Test"));
  EXPECT_TRUE(store_->KeyExists("Software\\Test\\WindowsSizes"));
  // Nothing lands under the default root.
  EXPECT_FALSE(store_->KeyExists("Software\\Korvo"));
  std::string skin = "Default";
  // The object for the default root cannot see the value, and its destination keeps "Default".
  EXPECT_EQ(settings_->ReadText(kRootKey, setting::Skin, &skin), -1);
  EXPECT_EQ(skin, "Default");
}

// ---- typed access ---------------------------------------------------------

using TypedAccessTest = SettingsFixture;

TEST_F(TypedAccessTest, ValuesRoundTripUnderRootAndSubkeys) {
  Authdata secret;
  for (size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<uint8_t>(0xF0 + i);
  ASSERT_EQ(settings_->WriteText(kRootKey, "T", "text"), 0);
  // A number stored under the Defaults subkey rather than the root.
  ASSERT_EQ(settings_->WriteNumber(kDefaultsSubkey, "N", 0xFFFFFFCEu), 0);
  ASSERT_EQ(settings_->WriteBinary(kRootKey, "B", secret), 0);
  ASSERT_EQ(settings_->WriteScrambled(kRootKey, "S", "host:1;host:2"), 0);

  std::string t, s;
  uint32_t n = 0;
  int32_t signedN = 0;
  Authdata b{};
  EXPECT_EQ(settings_->ReadText(kRootKey, "T", &t), 0);
  EXPECT_EQ(settings_->ReadNumber(kDefaultsSubkey, "N", &n), 0);
  // The same stored 0xFFFFFFCE reads as -50 into an int32_t.
  EXPECT_EQ(settings_->ReadNumber(kDefaultsSubkey, "N", &signedN), 0);
  EXPECT_EQ(settings_->ReadBinary(kRootKey, "B", &b), 0);
  // maxChars 400 raises the room to 802 bytes.
  EXPECT_EQ(settings_->ReadScrambled(kRootKey, "S", &s, 400), 0);
  EXPECT_EQ(t, "text");
  EXPECT_EQ(n, 0xFFFFFFCEu);
  EXPECT_EQ(signedN, -50);
  EXPECT_EQ(b, secret);
  EXPECT_EQ(s, "host:1;host:2");
  StoreValue raw;
  // The raw paths confirm that the root and subkey are joined as "Software\Korvo\Defaults".
  ASSERT_EQ(store_->ReadValue("Software\\Korvo\\Defaults", "N", &raw), 0);
  ASSERT_EQ(store_->ReadValue("Software\\Korvo", "S", &raw), 0);
  // The store holds the hex form, not the plain text.
  EXPECT_EQ(raw.data, ScrambleText("host:1;host:2"));
}

// A read must never put more into a destination than it holds, whatever
// was stored under the name; on refusal the default stays.
TEST_F(TypedAccessTest, ReadsRefuseValuesThatDoNotFitTheirDestination) {
  // Writes go straight to the store, past Settings, so that values of the wrong type can exist.
  ASSERT_EQ(store_->WriteValue(settings_->root(), TextValue("TextInNumber", std::string(290, '9'))), 0);
  ASSERT_EQ(store_->WriteValue(settings_->root(), BinaryValue("BinInNumber", std::string(8, '\1'))), 0);
  ASSERT_EQ(store_->WriteValue(settings_->root(), NumberValue("NumberInText", 0x41414141)), 0);
  // Lengths 15 and 17 sit on each side of the only accepted size, 16.
  ASSERT_EQ(store_->WriteValue(settings_->root(), BinaryValue("Short", std::string(15, '\1'))), 0);
  ASSERT_EQ(store_->WriteValue(settings_->root(), BinaryValue("Long", std::string(17, '\1'))), 0);
  ASSERT_EQ(store_->WriteValue(settings_->root(), TextValue("TextInBinary", std::string(16, 'x'))), 0);

  // 7 serves as the default that a refused read must leave in place.
  uint32_t n = 7;
  EXPECT_EQ(settings_->ReadNumber(kRootKey, "TextInNumber", &n), -1);
  EXPECT_EQ(settings_->ReadNumber(kRootKey, "BinInNumber", &n), -1);
  EXPECT_EQ(n, 7u);
  std::string text = "default";
  EXPECT_EQ(settings_->ReadText(kRootKey, "NumberInText", &text), -1);
  EXPECT_EQ(text, "default");
  Authdata data{};
  data[0] = 9;
  // Every case returns -1, including a name that is missing.
  for (const char* name : {"Short", "Long", "TextInBinary", "Missing"}) {
    EXPECT_EQ(settings_->ReadBinary(kRootKey, name, &data), -1) << name;
  }
  EXPECT_EQ(data[0], 9);
}

TEST_F(TypedAccessTest, TextsLongerThanTheReadRoomAreNotRead) {
  // 299 characters plus the zero fill the 300-byte room exactly; 300 characters would need 301
  // bytes and are refused.
  ASSERT_EQ(settings_->WriteText(kRootKey, "Fits", std::string(299, 'a')), 0);
  ASSERT_EQ(settings_->WriteText(kRootKey, "TooLong", std::string(300, 'b')), 0);
  std::string text = "default";
  EXPECT_EQ(settings_->ReadText(kRootKey, "TooLong", &text), -1);
  EXPECT_EQ(text, "default");
  EXPECT_EQ(settings_->ReadText(kRootKey, "Fits", &text), 0);
  EXPECT_EQ(text, std::string(299, 'a'));
  // maxChars 30 cuts the text that was read.
  EXPECT_EQ(settings_->ReadText(kRootKey, "Fits", &text, 30), 0);
  EXPECT_EQ(text, std::string(30, 'a'));
}

TEST_F(TypedAccessTest, FixedBuffersAreCutAndAlwaysTerminated) {
  ASSERT_EQ(settings_->WriteText(kRootKey, "Name", "abcdefghij"), 0);
  char small[5];
  // Filling with '#' would reveal a missing terminator.
  std::memset(small, '#', sizeof(small));
  ASSERT_EQ(settings_->ReadText(kRootKey, "Name", small), 0);
  // A 5-byte buffer takes 4 characters and the zero.
  EXPECT_STREQ(small, "abcd");
  // 11 bytes hold all 10 characters plus the zero.
  char exact[11] = "xxxxxxxxxx";
  ASSERT_EQ(settings_->ReadText(kRootKey, "Name", exact), 0);
  EXPECT_STREQ(exact, "abcdefghij");
  char keep[8] = "keep";
  EXPECT_EQ(settings_->ReadText(kRootKey, "Missing", keep), -1);
  EXPECT_STREQ(keep, "keep");
}

TEST_F(TypedAccessTest, ScrambledListsLongerThanTheUsualRoomStillRead) {
  std::string list;
  while (list.size() < 400) list += "server" + std::to_string(list.size()) + ".example:1;";
  // The stored form is 800 hex digits; with maxChars 400 the room is max(300, 802) = 802 bytes.
  list.resize(400);
  ASSERT_EQ(settings_->WriteScrambled(kRootKey, "S", list), 0);
  std::string back;
  ASSERT_EQ(settings_->ReadScrambled(kRootKey, "S", &back, 400), 0);
  EXPECT_EQ(back, list);
  // A short destination gets the usual room only, which this value exceeds.
  back = "default";
  // maxChars 15 gives a room of max(300, 32) = 300 bytes, too small for 800 digits.
  EXPECT_EQ(settings_->ReadScrambled(kRootKey, "S", &back, 15), -1);
  EXPECT_EQ(back, "default");
  // A stored value that is not hexadecimal leaves the default.
  ASSERT_EQ(settings_->WriteText(kRootKey, "Bad", "12ZZ"), 0);
  back = "default";
  EXPECT_EQ(settings_->ReadScrambled(kRootKey, "Bad", &back, 400), -1);
  EXPECT_EQ(back, "default");
}

// ---- window sizes ---------------------------------------------------------

using WindowSizeTest = SettingsFixture;

TEST_F(WindowSizeTest, RestoreGrowsToTheStoredSizePerDimension) {
  // Width 0x1234 goes in the low half and height 0x0ABC in the high half.
  EXPECT_EQ(PackWindowSize({0x1234, 0x0ABC}), 0x0ABC1234u);
  // 70000 is clamped to 65535 and -5 to 0, giving 0x0000FFFF.
  EXPECT_EQ(PackWindowSize({70000, -5}), 0x0000FFFFu);

  WindowSize size{400, 300};
  // Nothing is stored yet, so the function returns 0 and the size is left alone.
  EXPECT_EQ(RestoreWindowSize(*settings_, "Chat", &size), 0);
  // A stored 0 counts as no size.
  ASSERT_EQ(settings_->WriteNumber(kWindowsSizesSubkey, "Chat", 0), 0);
  EXPECT_EQ(RestoreWindowSize(*settings_, "Chat", &size), 0);
  EXPECT_EQ(size.width, 400);

  // The window is restored from 400x300 against a stored 500x200: the width grows to 500, while
  // the height stays 300 because 200 is smaller.
  ASSERT_EQ(SaveWindowSize(*settings_, "Chat", {500, 200}), 0);
  uint32_t raw = 0;
  ASSERT_EQ(settings_->ReadNumber(kWindowsSizesSubkey, "Chat", &raw), 0);
  EXPECT_EQ(raw, (200u << 16) | 500u);
  EXPECT_EQ(RestoreWindowSize(*settings_, "Chat", &size), 1);
  EXPECT_EQ(size.width, 500);
  EXPECT_EQ(size.height, 300);
}

// ---- last called number ---------------------------------------------------

using LastNumberTest = SettingsFixture;

TEST_F(LastNumberTest, RememberCutsAndStoresRecallFillsOnlyAnEmptyBuffer) {
  std::string last;
  // 40 digits are cut to 30, both in memory and in the stored value.
  RememberLastNumber(*settings_, &last, std::string(40, '7'));
  EXPECT_EQ(last, std::string(30, '7'));
  std::string stored;
  ASSERT_EQ(settings_->ReadText(kRootKey, setting::LastCalledNumber, &stored), 0);
  EXPECT_EQ(stored, last);

  std::vector<std::string> shown;
  auto show = [&](const std::string& n) { shown.push_back(n); };
  std::string buffer = "555";
  // A non-empty buffer is left alone and nothing is shown.
  EXPECT_EQ(RecallLastNumber(last, &buffer, show), 0);
  EXPECT_EQ(buffer, "555");
  buffer.clear();
  EXPECT_EQ(RecallLastNumber(last, &buffer, show), 1);
  EXPECT_EQ(buffer, last);
  // The display callback ran exactly once, with the recalled number.
  EXPECT_EQ(shown, std::vector<std::string>{last});
}

// ---- per-user folders -----------------------------------------------------

using UserFoldersTest = SettingsFixture;

TEST_F(UserFoldersTest, CreatesOnlyTheFoldersMadeAtStart) {
  UserFolders f = DeriveUserFolders(documentsDir_);
  EXPECT_EQ(f.documents, documentsDir_ + "/Korvo");
  EXPECT_EQ(f.receivedFiles, documentsDir_ + "/Korvo/Received Files");
  EXPECT_EQ(f.voiceMessages, documentsDir_ + "/Korvo/Voice Messages");
  EXPECT_EQ(f.receivedVideo, documentsDir_ + "/Korvo/Received video messages");
  EXPECT_EQ(f.sentVideo, documentsDir_ + "/Korvo/Sent video messages");
  // Only the documents folder and the two video folders are made here; the received-files and
  // voice-messages folders stay absent.
  ASSERT_EQ(CreateUserFolders(f), 0);
  EXPECT_TRUE(IsDir(f.documents));
  EXPECT_TRUE(IsDir(f.receivedVideo));
  EXPECT_TRUE(IsDir(f.sentVideo));
  EXPECT_FALSE(IsDir(f.receivedFiles));
  EXPECT_FALSE(IsDir(f.voiceMessages));
}

TEST_F(UserFoldersTest, OlderFoldersMoveOnlyWhereNothingIsInTheWay) {
  UserFolders f = DeriveUserFolders(documentsDir_);
  ASSERT_EQ(CreateUserFolders(f), 0);
  ASSERT_EQ(MakeDirs(documentsDir_ + "/Received by Korvo", 0700), 0);
  std::ofstream(documentsDir_ + "/Received by Korvo/photo.jpg") << "jpg";
  ASSERT_EQ(MakeDirs(programDir_ + "/Messages", 0700), 0);
  std::ofstream(programDir_ + "/Messages/old.wav") << "wav";
  // The voice-messages target already exists, so the move of Messages must be skipped.
  ASSERT_EQ(MakeDirs(f.voiceMessages, 0700), 0);  // already there: no move

  MoveOlderFolders(f, documentsDir_, programDir_);
  // The received-files target did not exist, so the old folder was moved there with its content.
  EXPECT_TRUE(std::filesystem::exists(f.receivedFiles + "/photo.jpg"));
  EXPECT_FALSE(std::filesystem::exists(documentsDir_ + "/Received by Korvo"));
  // The skipped move leaves old.wav where it was and the target still empty.
  EXPECT_TRUE(std::filesystem::exists(programDir_ + "/Messages/old.wav"));
  EXPECT_TRUE(std::filesystem::is_empty(f.voiceMessages));
}

// ---- default sets ---------------------------------------------------------

using DefaultSetsTest = SettingsFixture;

TEST_F(DefaultSetsTest, SaveCopiesTheRootValuesOnly) {
  ASSERT_EQ(settings_->WriteText(kRootKey, setting::Skin, "Blue"), 0);
  ASSERT_EQ(settings_->WriteNumber(kRootKey, setting::Codec, 3), 0);
  ASSERT_EQ(SaveWindowSize(*settings_, "SMS", {100, 100}), 0);
  // The window size lives in a subkey and is not copied.
  ASSERT_EQ(SaveDefaults(*settings_), 0);
  std::vector<StoreValue> saved;
  // Exactly two values are expected, listed in the order they were written.
  ASSERT_EQ(store_->ListValues(settings_->KeyPath(kSavedDefaultsSubkey), &saved), 2);
  EXPECT_EQ(saved[0], TextValue("Skin", "Blue"));
  EXPECT_EQ(saved[1], NumberValue("Codec", 3));
}

TEST_F(DefaultSetsTest, RestoreCopiesTheDefaultsOverTheRootAndDropsWindowSizes) {
  ASSERT_EQ(settings_->WriteText(kRootKey, setting::PlayDevice, "Old"), 0);
  ASSERT_EQ(settings_->WriteNumber(kRootKey, setting::Codec, 3), 0);
  ASSERT_EQ(settings_->WriteText(kDefaultsSubkey, setting::PlayDevice, "Wizard choice"), 0);
  ASSERT_EQ(SaveWindowSize(*settings_, "Chat", {300, 200}), 0);

  // Nothing was saved, so the shipped Defaults set is used instead.
  EXPECT_EQ(RestoreDefaults(*settings_), 0);
  std::string device;
  uint32_t codec = 0;
  ASSERT_EQ(settings_->ReadText(kRootKey, setting::PlayDevice, &device), 0);
  ASSERT_EQ(settings_->ReadNumber(kRootKey, setting::Codec, &codec), 0);
  EXPECT_EQ(device, "Wizard choice");
  // Codec is absent from Defaults, so the root's 3 stays.
  EXPECT_EQ(codec, 3u);
  EXPECT_FALSE(store_->KeyExists(settings_->KeyPath(kWindowsSizesSubkey)));
}

TEST_F(DefaultSetsTest, RestoreBringsBackWhatWasSaved) {
  ASSERT_EQ(settings_->WriteText(kRootKey, setting::Skin, "Blue"), 0);
  ASSERT_EQ(settings_->WriteNumber(kRootKey, setting::Codec, 3), 0);
  // A shipped set exists too; the user's own saved set wins over it.
  ASSERT_EQ(settings_->WriteNumber(kDefaultsSubkey, setting::Codec, 7), 0);
  ASSERT_EQ(SaveDefaults(*settings_), 0);
  ASSERT_EQ(settings_->WriteText(kRootKey, setting::Skin, "Green"), 0);
  // These later changes must be undone by the restore.
  ASSERT_EQ(settings_->WriteNumber(kRootKey, setting::Codec, 9), 0);

  EXPECT_EQ(RestoreDefaults(*settings_), 0);
  std::string skin;
  uint32_t codec = 0;
  ASSERT_EQ(settings_->ReadText(kRootKey, setting::Skin, &skin), 0);
  ASSERT_EQ(settings_->ReadNumber(kRootKey, setting::Codec, &codec), 0);
  EXPECT_EQ(skin, "Blue");
  EXPECT_EQ(codec, 3u);
}

TEST_F(DefaultSetsTest, RestoreWithoutDefaultsOnlyDropsWindowSizes) {
  ASSERT_EQ(settings_->WriteNumber(kRootKey, setting::Codec, 3), 0);
  ASSERT_EQ(SaveWindowSize(*settings_, "Chat", {300, 200}), 0);
  std::vector<StoreValue> before;
  // Only Codec is in the root; the window size is in its subkey.
  ASSERT_EQ(store_->ListValues(settings_->root(), &before), 1);

  // With neither set present the copy fails, yet the window sizes are still deleted.
  EXPECT_EQ(RestoreDefaults(*settings_), -1);
  std::vector<StoreValue> after;
  ASSERT_EQ(store_->ListValues(settings_->root(), &after), 1);
  EXPECT_EQ(after, before);
  // A failed restore does not create the Defaults key.
  EXPECT_FALSE(store_->KeyExists(settings_->KeyPath(kDefaultsSubkey)));
  EXPECT_FALSE(store_->KeyExists(settings_->KeyPath(kWindowsSizesSubkey)));
}

}  // namespace
