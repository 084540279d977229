/*
 * Tests the crash report from outside by forking a child that installs it, letting the child fault
 * in a chosen way, and then reading the log the child appended to. RunCrashingChild does the fork
 * and the wait and hands back the log path, the notice marker and the child's wait status. Each
 * test checks that status for the signal, counts report headers with Count and looks for expected
 * lines in the text from ReadAll. The later tests call AddCrashSymbols, CrashSymbolLines and
 * CrashNoticeText directly, on a finished log or on hand-made log texts.
 */
#include "platform/crash_report.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/crash_log.h"
#include "platform/test_folder_test_util.h"
#include "platform/thread_start.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  // Searching again from at + 1 also counts overlapping matches: "aa" in "aaa" gives 2.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Crash {
  std::string folder, log, marker;
  int status = 0;
};

// Runs `fault` in a child that installed the crash report; the notice is
// `touch <marker> <log>`, so the marker shows that it ran.
Crash RunCrashingChild(const std::function<void()>& fault) {
  Crash crash;
  crash.folder = MakeTestFolder("crash");
  crash.log = crash.folder + "/state/Korvo/Crash.log";
  crash.marker = crash.folder + "/notice-ran";
  // The fault runs in a forked child, so the signal and the process end that the report brings hit
  // only the child, while the parent reads its status.
  const pid_t child = fork();
  if (child == 0) {
    CrashReportOptions options;
    options.logPath = crash.log;
    options.version = "1.02";
    options.build = "7";
    options.noticeCommand = {"/usr/bin/touch", crash.marker};
    // Exit code 3 marks a failed install, which tells it apart from a crash (a signalled status)
    // and from a fault that never came (exit 0).
    if (InstallCrashReport(options) != 0) _exit(3);
    fault();
    // _exit skips the atexit handlers and the test state the child inherited from the parent.
    _exit(0);
  }
  waitpid(child, &crash.status, 0);
  return crash;
}

// A write to a page that may not be touched: a real fault, where a null
// pointer would be caught earlier by the undefined-behaviour checker.
void WriteToForbiddenPage() {
#if defined(__SANITIZE_ADDRESS__)
  // The address checker of test builds takes real faults for itself.
  raise(SIGSEGV);
#endif
  // PROT_NONE makes any access to the page fault with SIGSEGV; exit code 4 marks that no page
  // could be mapped.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) _exit(4);
  *static_cast<volatile int*>(page) = 1;
}

TEST(CrashReport, FaultWritesOneReportAndStartsTheNotice) {
  const Crash crash = RunCrashingChild(WriteToForbiddenPage);
  ASSERT_TRUE(WIFSIGNALED(crash.status));
  EXPECT_EQ(WTERMSIG(crash.status), SIGSEGV);

  const std::string log = ReadAll(crash.log);
  EXPECT_EQ(Count(log, " crashed\n"), 1) << log;
  for (const char* expected : {"Kor-vo 1.02-7 crashed\n", "\nTime is ", "\nExecutable = /", "\nOperating System is Linux",
                               "\nPhysical memory ", "\nSignal 11 (SIGSEGV)\n", "\nAddress 0x", "\nModule /",
                               "\nFault address 0x", "\nFrame #0 0x"}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
  }
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
  // Only a real fault on x86-64 is expected to give the access kind and these registers; under the
  // address checker the signal is raised, not faulted.
  EXPECT_NE(log.find("\nAccess violation - write\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nRBP = 0x"), std::string::npos) << log;
  EXPECT_NE(log.find(" RIP = 0x"), std::string::npos) << log;
#endif
  // Only return addresses may appear, so a raw dump of stack bytes must be absent.
  EXPECT_EQ(log.find("Stack dump"), std::string::npos) << "no raw stack bytes";

  struct stat info {};
  ASSERT_EQ(stat(crash.log.c_str(), &info), 0);
  // The report can hold private data, so only the owner may read or write it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(access(crash.marker.c_str(), F_OK), 0) << "the notice program did not run";
}

// A function the dynamic linker does not know: only the program file's full
// symbol table names it.
__attribute__((noinline, noclone)) void FaultInAStaticFunction() {
#if defined(__SANITIZE_ADDRESS__)
  raise(SIGSEGV);
#endif
  static void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 2;
  asm volatile("" ::: "memory");  // keeps the call from becoming a jump
}

TEST(CrashReport, TheNoticeNamesAStaticFunction) {
  const Crash crash = RunCrashingChild([] {
    FaultInAStaticFunction();
    // The call after the fault keeps FaultInAStaticFunction from being a tail call, so its frame
    // stays on the stack and appears among the frames.
    std::puts("not reached");
  });
  ASSERT_TRUE(WIFSIGNALED(crash.status));
  // AddCrashSymbols rewrites the finished log, adding names for the frames that the notice process
  // would otherwise add.
  ASSERT_EQ(AddCrashSymbols(crash.log), 0);
  const std::string log = ReadAll(crash.log);
  const std::string name = "(anonymous namespace)::FaultInAStaticFunction()";
  EXPECT_NE(log.find("\nSymbol #"), std::string::npos) << log;
  EXPECT_NE(log.find(" " + name + "+0x"), std::string::npos) << "a frame is named\n" << log;
#if !defined(__SANITIZE_ADDRESS__)
  // Checked only without the address checker, where the fault happens in FaultInAStaticFunction
  // itself and not inside raise.
  EXPECT_NE(log.find("\nFunction " + name + "\n"), std::string::npos) << log;
  EXPECT_NE(CrashNoticeText(log, crash.log, "help@example.org").find("in function " + name + ", and will"),
            std::string::npos);
#endif
  // The notice may run again: nothing is added twice.
  ASSERT_EQ(AddCrashSymbols(crash.log), 0);
  EXPECT_EQ(ReadAll(crash.log), log);
}

TEST(CrashReport, SymbolLinesNameOnlyWhatTheModulesHold) {
  // The test program's own file stands for a module; the offsets are made up.
  const std::string self = [] {
    char path[4096];
    // readlink does not end the text with a NUL, so the length it returns builds the string; on
    // failure (-1) the path is empty.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
  }();
  struct Case {
    const char* what;
    std::string log;
    bool named;
  } cases[] = {
      {"no report", "", false},
      {"a module that is no file", "Kor-vo 1-1 crashed\nFrame #0 0x10 /nowhere/lib.so+0x00000010\n", false},
      {"a device for a module", "Kor-vo 1-1 crashed\nModule /dev/zero\nOffset 0x10\nFrame #0 0x10 /dev/zero+0x1\n",
       false},
      {"a frame without a module", "Kor-vo 1-1 crashed\nFrame #0 0x0000000000000010\n", false},
      {"garbled frames", "Kor-vo 1-1 crashed\nFrame #x 0x10 " + self + "+0x10\nFrame #1 10 " + self +
                             "+0x10\nFrame #2 0x10 " + self + "+10\nFrame #99999999999 0x1 " + self + "+0x1\n",
       false},
      {"named before", "Kor-vo 1-1 crashed\nFunction F\nFrame #0 0x1 " + self + "+0x0\n", false},
  };
  for (const Case& c : cases) {
    // Each case is one that CrashSymbolLines must leave unnamed: no report, a module that is
    // missing or a device, a frame without a module, frames with a bad number, address or offset,
    // and a report that already has a Function line.
    EXPECT_EQ(!CrashSymbolLines(c.log).empty(), c.named) << c.what << ": " << CrashSymbolLines(c.log);
  }
}

// Volatile and never set here, so the compiler must keep the check and the recursion ends only
// when the stack runs out.
volatile bool g_stopRecursing = false;

// Uses up the thread's stack a kilobyte per call.
__attribute__((noinline)) int Recurse(int depth) {
  // Volatile, so the kilobyte is really reserved on each call and not optimised away.
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (g_stopRecursing) return frame[0];
  return Recurse(depth + 1) + frame[0];
}

TEST(CrashReport, AStackOverflowOnAStartedThreadIsReported) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address checker reports stack overflows itself";
#endif
  // The overflow happens on a thread made by StartThread, whose handling lets the report run after
  // the stack is used up.
  const Crash reported = RunCrashingChild([] { StartThread([] { Recurse(0); }).join(); });
  ASSERT_TRUE(WIFSIGNALED(reported.status));
  EXPECT_EQ(WTERMSIG(reported.status), SIGSEGV);
  const std::string log = ReadAll(reported.log);
  EXPECT_EQ(Count(log, " crashed\n"), 1) << log;
  EXPECT_NE(log.find("\nSignal 11 (SIGSEGV)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nFrame #"), std::string::npos) << log;
  EXPECT_EQ(access(reported.marker.c_str(), F_OK), 0) << "the notice program did not run";

  // The same overflow on a thread started without the helper: the process
  // dies without a word, which is what the helper prevents.
  const Crash silent = RunCrashingChild([] { std::thread([] { Recurse(0); }).join(); });
  ASSERT_TRUE(WIFSIGNALED(silent.status));
  // The log may not even exist here; ReadAll then gives an empty text and the count is 0.
  EXPECT_EQ(Count(ReadAll(silent.log), " crashed\n"), 0);
}

TEST(CrashReport, TwoThreadsFaultingTogetherGiveOneReport) {
  const Crash crash = RunCrashingChild([] {
    std::atomic<int> ready{0};
    auto fault = [&ready] {
      ready.fetch_add(1);
      // Each thread waits until both have arrived, so both raise SIGSEGV at nearly the same
      // moment.
      while (ready.load() < 2) {
      }
      raise(SIGSEGV);
    };
    std::thread first(fault), second(fault);
    first.join();
    second.join();
  });
  ASSERT_TRUE(WIFSIGNALED(crash.status));
  const std::string log = ReadAll(crash.log);
  EXPECT_EQ(Count(log, " crashed\n"), 1) << log;
}

TEST(CrashReport, UnhandledExceptionReportsAndAborts) {
  const Crash crash = RunCrashingChild([] {
    // An exception that leaves a thread's function reaches std::terminate, which the report
    // handles and then ends the process with SIGABRT.
    std::thread thrower([] { throw std::runtime_error("lost"); });
    thrower.join();
  });
  ASSERT_TRUE(WIFSIGNALED(crash.status));
  EXPECT_EQ(WTERMSIG(crash.status), SIGABRT);
  const std::string log = ReadAll(crash.log);
  EXPECT_EQ(Count(log, " crashed\n"), 1) << log;
  EXPECT_NE(log.find("\nUnhandled exception\n"), std::string::npos) << log;
}

TEST(CrashReport, LaterReportsAreAppended) {
  // The second child reuses the first log, without a notice command, and raises SIGFPE; two
  // headers in order show the log is appended to, not truncated.
  const Crash first = RunCrashingChild(WriteToForbiddenPage);
  const pid_t child = fork();
  if (child == 0) {
    CrashReportOptions options;
    options.logPath = first.log;
    InstallCrashReport(options);
    raise(SIGFPE);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const std::string log = ReadAll(first.log);
  EXPECT_EQ(Count(log, " crashed\n"), 2) << log;
  EXPECT_LT(log.find("SIGSEGV"), log.find("SIGFPE"));
}

TEST(CrashReport, NoticeText) {
  struct Case {
    const char* name;
    std::string log;
    std::string expectedStart;
  } cases[] = {
      {"no report", "", "Kor-vo has performed an illegal operation and will be terminated.\n"},
      {"module without function", "Kor-vo 1-1 crashed\nModule /nowhere/lib.so\nOffset 0x10\n",
       "Kor-vo has performed an illegal operation and will be terminated.\n"},
      {"module and function", "Kor-vo 1-1 crashed\nModule /opt/korvo/korvo\nFunction Dial\n",
       "Kor-vo has performed an illegal operation in module /opt/korvo/korvo,\nin function Dial, and will be"},
      {"the last report counts", "Kor-vo 1-1 crashed\nModule a\nFunction F\n\nKor-vo 1-1 crashed\n",
       "Kor-vo has performed an illegal operation and will be terminated.\n"},
  };
  for (const Case& c : cases) {
    const std::string text = CrashNoticeText(c.log, "/home/u/Crash.log", "help@example.org");
    // rfind at position 0 tests for a prefix; the notice names module and function only when the
    // last report holds both.
    EXPECT_EQ(text.rfind(c.expectedStart, 0), 0u) << c.name << ": " << text;
    EXPECT_NE(text.find("written to /home/u/Crash.log.\nPlease send it to help@example.org with a short"),
              std::string::npos)
        << c.name;
  }
}

}  // namespace
