/*
 * Tests the device filter against a table of reports, the debouncer's timing, including a tick
 * count that wraps past 32 bits, and that the udev monitor neither blocks nor fails on a machine
 * without udev.
 */
#include "platform/device_change_monitor.h"

#include <gtest/gtest.h>
#include <poll.h>

namespace {

TEST(DeviceChangeMonitorTest, OnlySoundAndVideoDevicesComingAndGoingCount) {
  struct Case {
    const char* name;
    DeviceReport report;
    bool counts;
  };
  const Case cases[] = {
      {"headset plugged in", {"sound", "add"}, true},
      {"headset pulled", {"sound", "remove"}, true},
      {"sound card ready", {"sound", "change"}, true},
      {"camera plugged in", {"video4linux", "add"}, true},
      {"camera pulled", {"video4linux", "remove"}, true},
      {"driver bound", {"sound", "bind"}, true},
      {"a disk", {"block", "add"}, false},
      {"a mouse", {"input", "add"}, false},
      {"nothing happened", {"sound", "online"}, false},
      {"empty", {"", ""}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDeviceListChange(c.report), c.counts) << c.name;
}

TEST(DeviceChangeMonitorTest, ABurstOfReportsGivesOneCheckAfterTheQuietTime) {
  DeviceChangeDebouncer debouncer(500);
  EXPECT_EQ(debouncer.MsUntilDue(0), -1);
  // A USB headset: a dozen reports within a few milliseconds.
  for (uint32_t t = 1000; t < 1060; t += 5) debouncer.Report(t);
  // The last report was at 1055: 5 ms waited, 495 remain.
  EXPECT_EQ(debouncer.MsUntilDue(1060), 495);
  // 245 ms after the last report: not yet due.
  EXPECT_FALSE(debouncer.StartCheckIfDue(1300));
  // 500 ms after the last report: due, and the check is now running.
  EXPECT_TRUE(debouncer.StartCheckIfDue(1555));
  EXPECT_FALSE(debouncer.StartCheckIfDue(1556));
  // While the check runs, nothing waits.
  EXPECT_EQ(debouncer.MsUntilDue(5000), -1);
}

TEST(DeviceChangeMonitorTest, ReportsDuringARunningCheckAreIgnored) {
  DeviceChangeDebouncer debouncer(100);
  debouncer.Report(0);
  ASSERT_TRUE(debouncer.StartCheckIfDue(100));
  EXPECT_TRUE(debouncer.checkRunning());
  debouncer.Report(150);  // the check still asks its question
  EXPECT_EQ(debouncer.MsUntilDue(400), -1);
  EXPECT_FALSE(debouncer.StartCheckIfDue(400));
  debouncer.CheckDone();
  // The report at 150 was dropped, so no check is due after CheckDone.
  EXPECT_FALSE(debouncer.StartCheckIfDue(1000));  // the ignored report did not come back
  debouncer.Report(1000);
  EXPECT_TRUE(debouncer.StartCheckIfDue(1100));
}

TEST(DeviceChangeMonitorTest, TheTickCountMayWrap) {
  DeviceChangeDebouncer debouncer(500);
  debouncer.Report(0xFFFFFF00u);
  // From 0xFFFFFF00 to 0xFFFFFFFF is 255 ms, leaving 245.
  EXPECT_EQ(debouncer.MsUntilDue(0xFFFFFFFFu), 245);
  // Across the wrap, 100 is 356 ms after the report, so not yet due; 300 is 556 ms after it, so
  // due.
  EXPECT_FALSE(debouncer.StartCheckIfDue(100));
  EXPECT_TRUE(debouncer.StartCheckIfDue(300));
}

TEST(DeviceChangeMonitorTest, TheMonitorNeverBlocksAndWorksWithoutUdev) {
  UdevDeviceMonitor monitor;
  EXPECT_EQ(monitor.fd(), -1);
  EXPECT_TRUE(monitor.ReadReports().empty());  // closed: nothing, at once
  if (!monitor.Open()) GTEST_SKIP() << "no udev here";
  ASSERT_GE(monitor.fd(), 0);
  // Whatever waits is read and the call returns; nothing else is pending.
  monitor.ReadReports();
  pollfd p{monitor.fd(), POLLIN, 0};
  // A timeout of 0 makes poll return at once; 0 means the descriptor is not readable.
  EXPECT_EQ(poll(&p, 1, 0), 0);
  EXPECT_TRUE(monitor.ReadReports().empty());
}

}  // namespace
