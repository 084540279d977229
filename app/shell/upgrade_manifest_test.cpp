/*
 * Tests the manifest parser, the key decoder, the signature check and the hasher, then checks them
 * against the release script's real output. Signatures come from TestUpgradeSigner, so both the
 * right key and a foreign one can be made in the test.
 */
#include "app/shell/upgrade_manifest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/shell/upgrade_offer.h"
#include "app/shell/upgrade_signer_test_util.h"

namespace {

// Size 3 and the digest match the three bytes "abc", as ReadsEveryLine confirms by hashing them.
const char kManifest[] =
    "Korvo-Upgrade: 1\n"
    "Version: 2.1.40\n"
    "Package: korvo_2.1.40_amd64.deb\n"
    "Size: 3\n"
    "SHA256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n";

TEST(UpgradeManifest, ReadsEveryLine) {
  UpgradeManifest manifest;
  std::string reason;
  ASSERT_TRUE(ParseUpgradeManifest(kManifest, &manifest, &reason)) << reason;
  EXPECT_EQ(manifest.version, VersionWord(2, 1, 40));
  EXPECT_EQ(manifest.package, "korvo_2.1.40_amd64.deb");
  EXPECT_EQ(manifest.size, 3u);
  Sha256Hasher hasher;
  hasher.Add("abc", 3);
  EXPECT_EQ(hasher.Finish(), manifest.sha256);
}

TEST(UpgradeManifest, RefusesWhatCouldMisleadTheDownload) {
  const std::string good = kManifest;
  // Replaces the first occurrence in a copy of the good manifest, so each replaced case below
  // breaks one rule and keeps the rest valid.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // In order: a parent path, an absolute path, a hidden name, a space, zero, over the size limit,
  // a sign, a two-part version, format 2, non-hex digits, a missing line, a repeated line, a line
  // without a colon, and text past kUpgradeManifestMaxBytes.
  const std::string cases[] = {
      replaced("Package: korvo_2.1.40_amd64.deb", "Package: ../../.bashrc"),
      replaced("Package: korvo_2.1.40_amd64.deb", "Package: /usr/bin/korvo"),
      replaced("Package: korvo_2.1.40_amd64.deb", "Package: .hidden"),
      replaced("Package: korvo_2.1.40_amd64.deb", "Package: a b"),
      replaced("Size: 3", "Size: 0"),
      replaced("Size: 3", "Size: 99999999999999"),
      replaced("Size: 3", "Size: -3"),
      replaced("Version: 2.1.40", "Version: 2.1"),
      replaced("Korvo-Upgrade: 1", "Korvo-Upgrade: 2"),
      replaced("SHA256: ba", "SHA256: zz"),
      replaced("Size: 3\n", ""),
      good + "Size: 4\n",
      good + "no colon here\n",
      good + std::string(kUpgradeManifestMaxBytes, '\n'),
  };
  for (const std::string& text : cases) {
    UpgradeManifest manifest;
    std::string reason;
    EXPECT_FALSE(ParseUpgradeManifest(text, &manifest, &reason)) << text.substr(0, 200);
  }
}

TEST(UpgradeManifest, SignatureBindsTheManifestToTheKey) {
  // Two signers with separate keys, so a good signature under the wrong key can be tried.
  TestUpgradeSigner signer, stranger;
  const std::string signature = signer.Sign(kManifest);
  EXPECT_TRUE(VerifyUpgradeSignature(signer.PublicKey(), kManifest, signature));
  EXPECT_FALSE(VerifyUpgradeSignature(stranger.PublicKey(), kManifest, signature));
  std::string altered = kManifest;
  // Turns the version 2.1.40 into 2.1.90, a one-byte change.
  altered[altered.find("40")] = '9';
  EXPECT_FALSE(VerifyUpgradeSignature(signer.PublicKey(), altered, signature));
  // A 63-byte signature fails the length check before OpenSSL.
  EXPECT_FALSE(VerifyUpgradeSignature(signer.PublicKey(), kManifest, signature.substr(0, 63)));
  EXPECT_FALSE(VerifyUpgradeSignature(signer.PublicKey(), kManifest, ""));
}

TEST(UpgradeManifest, KeySettingIsBase64OfThe32Bytes) {
  std::array<uint8_t, 32> key{};
  // Forty-four characters with one pad; the loop then expects byte i to hold i.
  ASSERT_TRUE(DecodeUpgradeKey("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", &key));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(key[i], i);
  EXPECT_TRUE(DecodeUpgradeKey("  AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n", &key));
  // Empty, too short, missing the pad, non-base64 characters, and two pad characters.
  for (const char* bad : {"", "AAEC", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8", "!!ECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
                          "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh=="}) {
    EXPECT_FALSE(DecodeUpgradeKey(bad, &key)) << bad;
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The release script and the client agree: what the script signs, the
// client verifies with the key the script prints for the setting.
TEST(UpgradeManifest, ReleaseScriptOutputVerifies) {
  // Skipped where no openssl program is on the path.
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl program";
  char folder[] = "/tmp/korvo-sign-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string script = std::string("bash ") + KORVO_SOURCE_DIR + "/scripts/sign-upgrade.sh ";
  std::ofstream(dir + "/korvo_9.1.2_amd64.deb") << "package bytes";
  // --new-key writes the key file and prints the setting, which is captured to a file.
  ASSERT_EQ(std::system((script + "--new-key " + dir + "/key.pem > " + dir + "/setting").c_str()), 0);
  ASSERT_EQ(std::system((script + dir + "/key.pem 9.1.2 " + dir + "/korvo_9.1.2_amd64.deb >/dev/null").c_str()), 0);

  std::string setting = ReadFile(dir + "/setting");
  // The setting is read after its first colon; DecodeUpgradeKey trims the blanks around it.
  setting = setting.substr(setting.find(':') + 1);
  std::array<uint8_t, 32> key{};
  ASSERT_TRUE(DecodeUpgradeKey(setting, &key)) << setting;
  const std::string manifestText = ReadFile(dir + "/korvo-upgrade.manifest");
  EXPECT_TRUE(VerifyUpgradeSignature(key, manifestText, ReadFile(dir + "/korvo-upgrade.manifest.sig")));
  UpgradeManifest manifest;
  std::string reason;
  ASSERT_TRUE(ParseUpgradeManifest(manifestText, &manifest, &reason)) << reason;
  EXPECT_EQ(manifest.version, VersionWord(9, 1, 2));
  // 13 is the length of "package bytes".
  EXPECT_EQ(manifest.size, 13u);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
