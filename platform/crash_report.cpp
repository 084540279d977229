/*
 * Installs handlers for fatal signals and for std::terminate that write a crash report to a log
 * file and then run a notice program. Install time records everything the handlers need in fixed
 * global storage: version, build, executable path and size, system name, UTC offset, loaded module
 * ranges, the notice command and the open log descriptor. The handlers then format into stack
 * buffers and call only write, fork, execv, waitpid and the like. The first thread to fail owns
 * the report: it writes the machine lines, the fault with its registers and the backtrace, waits
 * for the notice, then ends the process by the same signal.
 */
#include "platform/crash_report.h"

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/paths.h"
#include "platform/thread_start.h"

namespace {

// --- what install time records ------------------------------------------------

constexpr int kMaxModules = 256;
constexpr int kModuleNameBytes = 256;
constexpr int kMaxFrames = 48;
constexpr int kMaxNoticeArgs = 16;
constexpr int kTextBytes = 512;

// A loaded module's address range, from the start of its lowest loadable segment to the end of its
// highest, with end excluded.
struct Module {
  uintptr_t start;
  uintptr_t end;
  char name[kModuleNameBytes];
};

// Fixed storage: the handlers must not allocate, and nothing here changes
// after install.
struct CrashState {
  // -1 means no log is open; Line::Write then writes nothing.
  int logFd = -1;
  char version[64] = {};
  char build[64] = {};
  char executable[kTextBytes] = {};
  long long executableBytes = 0;
  char system[kTextBytes] = {};
  long utcOffsetSeconds = 0;
  Module modules[kMaxModules] = {};
  int moduleCount = 0;
  // One more text than command arguments holds the log path; noticeArgv has two more entries, for
  // the log path and the terminating null.
  char noticeStorage[kMaxNoticeArgs + 1][kTextBytes] = {};
  char* noticeArgv[kMaxNoticeArgs + 2] = {};
  char logPath[kTextBytes] = {};
};

CrashState g_state;
// 0 while no report is running, else the kernel thread id of the thread writing it.
std::atomic<long> g_reportingThread{0};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Copies at most room - 1 bytes and always terminates, so room must be at least 1.
void CopyText(char* to, size_t room, const std::string& from) {
  const size_t n = from.size() < room - 1 ? from.size() : room - 1;
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// The dl_iterate_phdr callback: returning 1 stops the walk once the table is full, 0 goes on.
// Example: base 0x7f0000000000 with segments at 0x1000 of 0x500 bytes and at 0x3000 of 0x200 bytes
// gives base+0x1000 to base+0x3200. A module with no loadable segment is skipped.
int RecordModule(dl_phdr_info* info, size_t, void*) {
  if (g_state.moduleCount >= kMaxModules) return 1;
  uintptr_t low = UINTPTR_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    const uintptr_t start = info->dlpi_addr + header.p_vaddr;
    if (start < low) low = start;
    if (start + header.p_memsz > high) high = start + header.p_memsz;
  }
  if (high <= low) return 0;
  Module& m = g_state.modules[g_state.moduleCount++];
  m.start = low;
  m.end = high;
  // The main program has an empty name here; it is the executable.
  const char* name = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name : g_state.executable;
  CopyText(m.name, sizeof m.name, name);
  return 0;
}

void RecordMachine() {
  char path[kTextBytes];
  // readlink does not terminate its result, so the terminator is placed by hand; a failed call
  // leaves an empty path.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  path[n > 0 ? n : 0] = '\0';
  CopyText(g_state.executable, sizeof g_state.executable, path);
  struct stat info {};
  g_state.executableBytes = stat(path, &info) == 0 ? static_cast<long long>(info.st_size) : 0;

  utsname names{};
  if (uname(&names) == 0) {
    CopyText(g_state.system, sizeof g_state.system,
             std::string(names.sysname) + " " + names.release + " " + names.machine);
  }
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // The offset is taken once here and used unchanged by every later report.
  g_state.utcOffsetSeconds = local.tm_gmtoff;
  // The executable path is recorded first, since RecordModule names the main program after it;
  // resetting the count keeps a second install from adding the modules twice.
  g_state.moduleCount = 0;
  dl_iterate_phdr(RecordModule, nullptr);
}

// --- writing without the C library's buffers ------------------------------------

// One line of the report, formatted into a fixed buffer and written with
// one write call.
class Line {
 public:
  // Stops one byte short of the buffer, leaving room for the newline Write adds; Char drops
  // anything beyond the 4096 bytes.
  Line& Text(const char* text) {
    while (text != nullptr && *text != '\0' && used_ < sizeof buffer_ - 1) buffer_[used_++] = *text++;
    return *this;
  }
  // Digits are produced backwards and then emitted in reverse. Example: TwoDigits() then
  // Decimal(7) gives "07"; Decimal(0) gives "0".
  Line& Decimal(long long value) {
    if (value < 0) {
      Text("-");
      value = -value;
    }
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && n < 24);
    if (n < 2 && padTwo_) digits[n++] = '0';
    padTwo_ = false;
    while (n > 0) Char(digits[--n]);
    return *this;
  }
  // The next Decimal gets at least two digits.
  Line& TwoDigits() {
    padTwo_ = true;
    return *this;
  }
  // Always exactly width digits, zero padded; a width of 8 prints only the low 32 bits, e.g.
  // Hex(0x1234, 8) gives "0x00001234".
  Line& Hex(uint64_t value, int width = 16) {
    static const char kDigits[] = "0123456789abcdef";
    Text("0x");
    for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) Char(kDigits[(value >> shift) & 0xF]);
    return *this;
  }
  // Each line goes out with one write call where possible, retried after an interruption or a
  // partial write and abandoned on an error or a zero result.
  void Write() {
    Char('\n');
    if (g_state.logFd < 0) return;
    size_t done = 0;
    while (done < used_) {
      const ssize_t n = write(g_state.logFd, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

 private:
  void Char(char c) {
    if (used_ < sizeof buffer_) buffer_[used_++] = c;
  }
  char buffer_[4096];
  size_t used_ = 0;
  bool padTwo_ = false;
};

// A linear search over the recorded ranges; null for an address outside every module.
const Module* ModuleOf(uintptr_t address) {
  for (int i = 0; i < g_state.moduleCount; ++i) {
    if (address >= g_state.modules[i].start && address < g_state.modules[i].end) return &g_state.modules[i];
  }
  return nullptr;
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilDate(long long days, int* year, int* month, int* day) {
  // Shifts the count to start on a 1 March so the leap day ends a year; an era is 400 years of
  // 146097 days. Example: day 0 gives era 4, day of era 135080, year of era 369, day of year 306
  // and mp 10, so 1 January 1970.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long mp = (5 * dayOfYear + 2) / 153;
  *day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

// The local time with the offset of install time: the time-zone functions
// take locks and may read files.
void WriteTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long local = static_cast<long long>(now.tv_sec) + g_state.utcOffsetSeconds;
  // Floors the split for times before 1970, so seconds is always 0 to 86399. Example: 45296
  // seconds prints as 12:34:56, with minutes and seconds padded and hours not.
  long long days = local / 86400, seconds = local % 86400;
  if (seconds < 0) {
    seconds += 86400;
    days -= 1;
  }
  int year = 0, month = 0, day = 0;
  CivilDate(days, &year, &month, &day);
  Line().Text("Time is ").Decimal(day).Text("/").Decimal(month).Text("/").Decimal(year).Text(" ")
      .Decimal(seconds / 3600).Text(":").TwoDigits().Decimal(seconds / 60 % 60).Text(":").TwoDigits()
      .Decimal(seconds % 60).Write();
}

void WriteMachine() {
  // This first line begins with the report marker the log reader looks for at a line start to find
  // the last report.
  Line().Text("Kor-vo ").Text(g_state.version).Text("-").Text(g_state.build).Text(" crashed").Write();
  WriteTime();
  Line().Text("Executable = ").Text(g_state.executable).Text(", length = ").Decimal(g_state.executableBytes).Write();
  Line().Text("Operating System is ").Text(g_state.system).Write();
  struct sysinfo memory {};
  if (sysinfo(&memory) == 0) {
    const unsigned long long unit = memory.mem_unit;
    // sysinfo counts memory in units of mem_unit bytes; shifting the byte count right by 20 gives
    // megabytes.
    Line().Text("Physical memory ").Decimal(static_cast<long long>((memory.totalram * unit) >> 20))
        .Text(" MB, available for page file ").Decimal(static_cast<long long>((memory.freeswap * unit) >> 20))
        .Text(" MB").Write();
  }
}

// On other architectures the faulting address is 0, so WriteFault prints no Module or Offset line.
uintptr_t FaultPc(const ucontext_t* context) {
#if defined(__x86_64__)
  return static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(context->uc_mcontext.pc);
#else
  (void)context;
  return 0;
#endif
}

void WriteRegisters(const ucontext_t* context) {
#if defined(__x86_64__)
  const greg_t* r = context->uc_mcontext.gregs;
  Line().Text("RAX = ").Hex(r[REG_RAX]).Text(" RBX = ").Hex(r[REG_RBX]).Text(" RCX = ").Hex(r[REG_RCX])
      .Text(" RDX = ").Hex(r[REG_RDX]).Text(" RSI = ").Hex(r[REG_RSI]).Text(" RDI = ").Hex(r[REG_RDI]).Write();
  Line().Text("R8 = ").Hex(r[REG_R8]).Text(" R9 = ").Hex(r[REG_R9]).Text(" R10 = ").Hex(r[REG_R10])
      .Text(" R11 = ").Hex(r[REG_R11]).Text(" R12 = ").Hex(r[REG_R12]).Text(" R13 = ").Hex(r[REG_R13])
      .Text(" R14 = ").Hex(r[REG_R14]).Text(" R15 = ").Hex(r[REG_R15]).Write();
  Line().Text("RBP = ").Hex(r[REG_RBP]).Text(" RSP = ").Hex(r[REG_RSP]).Text(" RIP = ").Hex(r[REG_RIP])
      .Text(" EFLAGS = ").Hex(r[REG_EFL], 8).Write();
#elif defined(__aarch64__)
  const auto& m = context->uc_mcontext;
  // X0 to X30, four registers to a line, in eight lines.
  for (int row = 0; row < 31; row += 4) {
    Line line;
    for (int i = row; i < row + 4 && i < 31; ++i) {
      line.Text(i == row ? "X" : " X").Decimal(i).Text(" = ").Hex(m.regs[i]);
    }
    line.Write();
  }
  Line().Text("SP = ").Hex(m.sp).Text(" PC = ").Hex(m.pc).Text(" PSTATE = ").Hex(m.pstate, 8).Write();
#else
  (void)context;
#endif
}

// Writes "LABEL #N 0xADDRESS MODULE+0xOFFSET", the form the log reader's ParseFrame accepts; an
// address outside every module gets no module part.
void WriteAddressLine(const char* label, int index, uintptr_t address) {
  Line line;
  line.Text(label);
  if (index >= 0) line.Text(" #").Decimal(index);
  line.Text(" ").Hex(address);
  if (const Module* m = ModuleOf(address)) line.Text(" ").Text(m->name).Text("+").Hex(address - m->start, 8);
  line.Write();
}

// The return addresses of the failing thread. backtrace was called once at
// install, so it needs no loading here.
void WriteBacktrace() {
  void* frames[kMaxFrames];
  // The frames start in the handler itself and are capped at kMaxFrames.
  const int count = backtrace(frames, kMaxFrames);
  for (int i = 0; i < count; ++i) WriteAddressLine("Frame", i, reinterpret_cast<uintptr_t>(frames[i]));
}

void WriteFault(int signal, const siginfo_t* info, const ucontext_t* context) {
  const uintptr_t pc = context != nullptr ? FaultPc(context) : 0;
  Line().Text("Signal ").Decimal(signal).Text(" (").Text(SignalName(signal)).Text(")").Write();
  Line().Text("Code ").Decimal(info != nullptr ? info->si_code : 0).Write();
  Line().Text("Address ").Hex(pc).Write();
  // The Address, Module and Offset lines carry the labels the log reader looks up; Module and
  // Offset appear only when the faulting address lies in a recorded module.
  if (const Module* m = ModuleOf(pc); m != nullptr && pc != 0) {
    Line().Text("Module ").Text(m->name).Write();
    Line().Text("Offset ").Hex(pc - m->start, 8).Write();
  }
  if (info != nullptr && (signal == SIGSEGV || signal == SIGBUS)) {
    Line().Text("Fault address ").Hex(reinterpret_cast<uintptr_t>(info->si_addr)).Write();
    // The page fault's error code on x86-64 tells a write (bit 1) from a read.
#if defined(__x86_64__)
    // Only a fault the kernel raised (not a signal sent by a process) has one.
    if (context != nullptr && signal == SIGSEGV && info->si_code > 0) {
      // Bit 1 of the error code is set for a write.
      const bool write = (context->uc_mcontext.gregs[REG_ERR] & 2) != 0;
      Line().Text(write ? "Access violation - write" : "Access violation - read").Write();
    }
#endif
  }
  if (context != nullptr) WriteRegisters(context);
}

// Starts the notice program and waits until the user has read it.
void StartNotice() {
  if (g_state.noticeArgv[0] == nullptr) return;
  const pid_t child = fork();
  // The child runs the prepared argument list; if execv fails, _exit(127) ends it without running
  // the parent's exit handlers in the copy.
  if (child == 0) {
    execv(g_state.noticeArgv[0], g_state.noticeArgv);
    _exit(127);
  }
  // When fork fails the report simply goes on to end the process.
  if (child < 0) return;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

long ThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

// True for the first fault of the process. A later fault on another thread
// waits here for the first report to end the process; a fault inside the
// report itself ends the process at once.
bool TakeReport() {
  long expected = 0;
  const long self = ThreadId();
  // On failure compare_exchange_strong puts the current owner's id in expected, so a second fault
  // on the owning thread itself is recognised.
  if (g_reportingThread.compare_exchange_strong(expected, self)) return true;
  if (expected == self) return false;
  for (;;) pause();
}

// Restores the default action and unblocks the signal, which stays blocked while its handler runs,
// then raises it so the process dies by that signal; _exit covers a raise that returns.
void EndWith(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  if (TakeReport()) {
    // errno is kept around the report, since the calls that write it may change it.
    const int saved = errno;
    WriteMachine();
    WriteFault(signal, info, static_cast<const ucontext_t*>(context));
    WriteBacktrace();
    Line().Write();
    StartNotice();
    errno = saved;
  }
  EndWith(signal);
}

// Without signal details the report has only the machine lines, an "Unhandled exception" line and
// the backtrace, and ends the process by SIGABRT.
void OnTerminate() {
  if (TakeReport()) {
    WriteMachine();
    Line().Text("Unhandled exception").Write();
    WriteBacktrace();
    Line().Write();
    StartNotice();
  }
  EndWith(SIGABRT);
}

void SetNoticeCommand(const std::vector<std::string>& command, const std::string& logPath) {
  // An empty command or one longer than kMaxNoticeArgs leaves noticeArgv[0] null, so StartNotice
  // does nothing; the log path is added as the last argument.
  std::memset(g_state.noticeArgv, 0, sizeof g_state.noticeArgv);
  if (command.empty() || command.size() > kMaxNoticeArgs) return;
  size_t i = 0;
  for (; i < command.size(); ++i) {
    CopyText(g_state.noticeStorage[i], kTextBytes, command[i]);
    g_state.noticeArgv[i] = g_state.noticeStorage[i];
  }
  CopyText(g_state.noticeStorage[i], kTextBytes, logPath);
  g_state.noticeArgv[i] = g_state.noticeStorage[i];
}

// Asks MakeDirs for the parent folder with mode 0700; the log is opened for appending and created
// with mode 0600.
int OpenLog(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeDirs(path.substr(0, slash), 0700);
  // No link is followed: the report may name things the user keeps private.
  return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

std::string CrashLogPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // XDG_STATE_HOME is used only when it holds an absolute path; otherwise the folder under the
  // home directory is used.
  const std::string folder = state != nullptr && state[0] == '/' ? std::string(state) : HomeDir() + "/.local/state";
  return folder + "/Korvo/Crash.log";
}

int InstallCrashReport(const CrashReportOptions& options) {
  const std::string logPath = options.logPath.empty() ? CrashLogPath() : options.logPath;
  CopyText(g_state.version, sizeof g_state.version, options.version);
  CopyText(g_state.build, sizeof g_state.build, options.build);
  CopyText(g_state.logPath, sizeof g_state.logPath, logPath);
  RecordMachine();
  SetNoticeCommand(options.noticeCommand, logPath);
  // A second install closes the earlier log before opening the new one.
  if (g_state.logFd >= 0) close(g_state.logFd);
  g_state.logFd = OpenLog(logPath);

  // Loads the unwinder now: its first use may allocate.
  void* warmUp[2];
  backtrace(warmUp, 2);
  // The installing thread's stack stays for the life of the process: the
  // handlers may run at any time, up to the last exit handler. Threads
  // started later bring their own (platform/thread_start.h).
  static ThreadSignalStack* const installingThread = new ThreadSignalStack;
  (void)installingThread;
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  // SA_ONSTACK runs the handler on the alternate signal stack, so a fault from an exhausted thread
  // stack can still be reported; the delivered signal stays blocked during its handler, which is
  // why EndWith unblocks it.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
  std::set_terminate(OnTerminate);
  // The handlers are installed even when the log cannot be opened; -1 then reports that the crash
  // text will go nowhere.
  return g_state.logFd >= 0 ? 0 : -1;
}
