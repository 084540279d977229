/*
 * Checks that ApplyStoredSettings moves values written under the root key into a freshly built
 * tPhone. This covers plain fields, the codec and rate rules with the resulting codec mask, the
 * answering-machine gate, and delays that follow the stored rate. Each case writes its values with
 * Put and then builds a new phone, so no earlier engine state can hide a value that failed to
 * arrive.
 */
#include "app/settings_apply.h"

#include <gtest/gtest.h>

#include <string>

#include "app/setting_names.h"
#include "app/settings_test_util.h"
#include "engine/phone.h"
#include "engine/pacer.h"
#include "platform/event_sink.h"

namespace {

class SettingsApplyTest : public SettingsFixture {
 protected:
  // A failed ASSERT inside this helper only leaves the helper, but gtest still records the test as
  // failed.
  void Put(const char* name, uint32_t v) { ASSERT_EQ(settings_->WriteNumber(kRootKey, name, v), 0); }
  void Put(const char* name, const std::string& v) { ASSERT_EQ(settings_->WriteText(kRootKey, name, v), 0); }

  // An event sink that ignores every engine event; none of these tests need one.
  CallbackEventSink sink_{[](const EngineEvent&) -> intptr_t { return 0; }};
};

TEST_F(SettingsApplyTest, StoredValuesReachTheEngine) {
  Put(setting::Codec, 8);
  Put(setting::Maxkbps, 64);
  Put(setting::MaxDelay, 700);
  Put(setting::InitialDelay, 80);
  Put(setting::CLIR, 1);
  Put(setting::RefuseCLIR, 1);
  Put(setting::RefuseMessage, std::string("In a meeting"));
  Put(setting::CFNA, 1);
  Put(setting::CFNAWait, 9);
  Put(setting::CFNANumber, std::string("2715550009"));
  Put(setting::Autoanswer, 1);
  tPhone phone(sink_);
  ApplyStoredSettings(phone, *settings_, programDir_);

  const PhoneSettings& s = phone.settings;
  EXPECT_EQ(s.codec, 8);
  EXPECT_EQ(s.maxkbps, 64u);
  // The rate must reach the pacer as well as the settings field.
  EXPECT_EQ(phone.pacer().rate(), 64u);
  EXPECT_EQ(s.maxDelay, 700);
  EXPECT_EQ(s.initialDelay, 80);
  EXPECT_EQ(s.clir, 1);
  EXPECT_EQ(s.refuseClir, 1);
  EXPECT_EQ(s.refuseMessage, "In a meeting");
  EXPECT_EQ(s.cfna, 1);
  EXPECT_EQ(s.cfnaWait, 9);
  EXPECT_EQ(s.cfnaNumber, "2715550009");
  EXPECT_EQ(s.autoanswer, 1);
}

TEST_F(SettingsApplyTest, CodecAndRateFollowTheRules) {
  const struct {
    const char* name;
    uint32_t codec;
    uint32_t maxkbps;
    int expectedCodec;
    uint32_t expectedKbps;
    bool g711Offered;
  } cases[] = {
      {"defaults", 4, 100, 4, 100, false},
      {"codec taken modulo 32", 35, 100, 3, 100, false},
      {"a codec without a coder falls back to 0", 1, 100, 0, 100, false},
      {"codec 9 is never usable", 9, 100, 0, 100, false},
      {"rate raised to 8", 4, 3, 4, 8, false},
      {"the 64 kbps pair from 200 kbps up", 10, 200, 10, 200, true},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same two names and then builds a new phone, so it sees only its own
    // values.
    Put(setting::Codec, c.codec);
    Put(setting::Maxkbps, c.maxkbps);
    tPhone phone(sink_);
    ApplyStoredSettings(phone, *settings_, programDir_);
    EXPECT_EQ(phone.settings.codec, c.expectedCodec) << c.name;
    EXPECT_EQ(phone.settings.maxkbps, c.expectedKbps) << c.name;
    // Codec 1 has no coder here: offering it would connect calls without
    // audio. Codecs 2 and 9 are never offered.
    EXPECT_EQ(phone.codecMask & 0x206u, 0u) << c.name;
    // Bits 10 and 11 are offered only in the 200 kbps case and are absent at 100 kbps.
    EXPECT_EQ((phone.codecMask & 0xC00u) != 0, c.g711Offered) << c.name;
    // Bit 8 is offered in every case, whatever codec or rate was stored.
    EXPECT_NE(phone.codecMask & (1u << 8), 0u) << c.name;
  }
}

TEST_F(SettingsApplyTest, TheAnsweringMachineStaysOffUntilItIsBuilt) {
  Put(setting::AMActive, 1);
  {
    tPhone phone(sink_);
    // The stored 1 is already present, but construction alone does not read it.
    EXPECT_EQ(phone.settings.amActive, 0) << "the engine's own default";
    ApplyStoredSettings(phone, *settings_, programDir_);
    EXPECT_EQ(phone.settings.amActive, 0);
  }
  tPhone phone(sink_);
  EngineFeatures features;
  features.answeringMachine = true;
  // Only with the feature present does the stored 1 reach the engine.
  ApplyStoredSettings(phone, *settings_, programDir_, features);
  EXPECT_EQ(phone.settings.amActive, 1);
}

TEST_F(SettingsApplyTest, JitterDefaultsFollowTheStoredRate) {
  Put(setting::Maxkbps, 3);
  tPhone phone(sink_);
  AppSettings read;
  ApplyStoredSettings(phone, *settings_, programDir_, {}, &read);
  // The stored 3 is raised to 8 already at reading, as the returned AppSettings shows.
  EXPECT_EQ(read.engine.maxkbps, 8u);
  // No delays are stored, and the phone ends with 1000 and 100 for the raised rate.
  EXPECT_EQ(phone.settings.maxDelay, 1000);
  EXPECT_EQ(phone.settings.initialDelay, 100);
}

}  // namespace
