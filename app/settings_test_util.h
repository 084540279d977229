#pragma once
// A private settings world for one test: config home, program folder and
// documents folder in a fresh temporary folder, and a Settings on the
// default root.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/settings.h"
#include "platform/paths.h"

class SettingsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/korvo_settings_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    programDir_ = base_ + "/program";
    documentsDir_ = base_ + "/Documents";
    ASSERT_EQ(MakeDirs(programDir_, 0700), 0);
    ASSERT_EQ(MakeDirs(documentsDir_, 0700), 0);
    setenv("XDG_CONFIG_HOME", (base_ + "/config").c_str(), 1);
    store_ = std::make_unique<SettingsStore>(SettingsStore::DefaultPath());
    settings_ = std::make_unique<Settings>(store_.get(), BuildRegistryRoot(programDir_));
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(base_);
  }

  std::string base_;
  std::string programDir_;
  std::string documentsDir_;
  std::unique_ptr<SettingsStore> store_;
  std::unique_ptr<Settings> settings_;
};
