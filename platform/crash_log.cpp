/*
 * Reads a crash log after the crash and names the functions it holds. LastReport takes the text
 * from the last line starting with the report marker, and ReportValue pulls labelled values such
 * as Module, Offset, Address and Function out of it. CrashSymbolLines looks up the faulting offset
 * and each "Frame #" line in the module files' ELF symbol tables, through a ModuleNames cache that
 * reads each file once per call, and demangles the names. AddCrashSymbols appends those lines to
 * the log, and CrashNoticeText builds the user's message from the Function line or from its own
 * lookup of the fault.
 */
#include "platform/crash_log.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "platform/durable_file.h"
#include "platform/elf_symbols.h"

namespace {

// The marker must begin a line to start a report; the report writer puts it first on its opening
// line.
constexpr std::string_view kReportStart = "Kor-vo ";
constexpr std::string_view kFramePrefix = "Frame #";

// From the last line that starts a report to the end of the log.
std::string LastReport(const std::string& logText) {
  // Searches backward so the newest report wins; a marker that does not begin a line is skipped.
  // Returns empty when the log holds no report.
  for (size_t at = logText.rfind(kReportStart); at != std::string::npos; at = logText.rfind(kReportStart, at - 1)) {
    if (at == 0 || logText[at - 1] == '\n') return logText.substr(at);
  }
  return {};
}

// The first value whose label begins a line, up to the end of that line. Example: "\nOffset
// 0x00001a2c\n" gives "0x00001a2c". A label on the report's own first line cannot match, since a
// newline must precede it.
std::string ReportValue(const std::string& report, const std::string& label) {
  const size_t at = report.find("\n" + label + " ");
  if (at == std::string::npos) return {};
  const size_t begin = at + label.size() + 2;
  const size_t end = report.find('\n', begin);
  return report.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Needs "0x", at least one hex digit and nothing after them; from_chars takes no prefix itself,
// hence its removal. "0x" alone or "0x1g" yields false.
bool ParseHex(std::string_view text, uint64_t* value) {
  if (text.substr(0, 2) != "0x") return false;
  text.remove_prefix(2);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "Frame #N 0xADDRESS MODULE+0xOFFSET"; a frame outside every module has no
// module part and cannot be named.
struct Frame {
  int index = 0;
  uint64_t address = 0;
  std::string module;
  uint64_t offset = 0;
};

// Example: "Frame #3 0x00007f0000001a2c lib.so+0x00001a2c" gives index 3, the address, module
// "lib.so" and offset 0x1a2c. The last '+' splits module from offset, so a module path containing
// '+' is kept whole; a line without module or offset is refused.
bool ParseFrame(std::string_view line, Frame* frame) {
  if (line.substr(0, kFramePrefix.size()) != kFramePrefix) return false;
  line.remove_prefix(kFramePrefix.size());
  const auto [indexEnd, error] = std::from_chars(line.data(), line.data() + line.size(), frame->index);
  if (error != std::errc() || indexEnd == line.data() + line.size() || *indexEnd != ' ') return false;
  line.remove_prefix(static_cast<size_t>(indexEnd - line.data()) + 1);
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || !ParseHex(line.substr(0, space), &frame->address)) return false;
  line.remove_prefix(space + 1);
  const size_t plus = line.rfind('+');
  if (plus == std::string_view::npos || plus == 0 || !ParseHex(line.substr(plus + 1), &frame->offset)) return false;
  frame->module = std::string(line.substr(0, plus));
  return true;
}

// A name that is not a mangled C++ name, such as a C function's, comes back as it is; the buffer
// __cxa_demangle allocates is freed here.
std::string Demangled(const std::string& name) {
  int status = -1;
  char* readable = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string result = status == 0 && readable != nullptr ? readable : name;
  std::free(readable);
  return result;
}

// Lower-case hex without padding, e.g. 26 gives "0x1a"; 20 characters hold the 16 digits a 64-bit
// value needs.
std::string HexText(uint64_t value) {
  char digits[20];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, 16);
  return "0x" + std::string(digits, error == std::errc() ? end : digits);
}

// Each module file is read once per report, however many frames it holds.
class ModuleNames {
 public:
  // The function holding `offset` of the module; for a return address (any
  // frame but the faulting one) the call before it, which is the right
  // function even when the call was the last instruction of its caller.
  bool Find(const std::string& module, uint64_t offset, bool returnAddress, ElfFunction* found) {
    auto known = files_.find(module);
    // Each module path is read at most once per ModuleNames object; the table is kept even when
    // the lookup then fails.
    if (known == files_.end()) known = files_.emplace(module, ElfSymbols::FromFile(module)).first;
    if (!returnAddress || offset == 0) return known->second.FunctionAtModuleOffset(offset, found);
    if (!known->second.FunctionAtModuleOffset(offset - 1, found)) return false;
    // The lookup used the byte before the return address; adding 1 makes the offset relative to
    // the return address itself. Example: return address 0x1020 in a function starting at 0x1000
    // looks up 0x101f, gets 0x1f and reports 0x20.
    found->offset += 1;
    return true;
  }

 private:
  std::map<std::string, ElfSymbols> files_;
};

}  // namespace

// Reads the module file on each call, without the cache.
std::string CrashFunctionName(const std::string& module, uint64_t offset) {
  ElfFunction function;
  if (!ElfSymbols::FromFile(module).FunctionAtModuleOffset(offset, &function)) return {};
  return Demangled(function.name);
}

std::string CrashSymbolLines(const std::string& logText) {
  const std::string report = LastReport(logText);
  // A report that already has a Function line or any Symbol line was named before, so running this
  // twice on one log adds nothing the second time.
  if (report.empty() || !ReportValue(report, "Function").empty() || report.find("\nSymbol #") != std::string::npos) {
    return {};
  }
  ModuleNames names;
  std::string lines;
  const std::string module = ReportValue(report, "Module");
  uint64_t faultOffset = 0, faultAddress = 0;
  ElfFunction function;
  if (!module.empty() && ParseHex(ReportValue(report, "Offset"), &faultOffset) &&
      names.Find(module, faultOffset, false, &function)) {
    lines += "Function " + Demangled(function.name) + "\n";
  }
  // A frame whose address equals the faulting address is looked up as it stands; every other frame
  // is a return address. Without an Address line the fault address stays 0.
  ParseHex(ReportValue(report, "Address"), &faultAddress);

  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    Frame frame;
    if (!ParseFrame(line, &frame)) continue;
    const bool returnAddress = frame.address != faultAddress;
    if (!names.Find(frame.module, frame.offset, returnAddress, &function)) continue;
    lines += "Symbol #" + std::to_string(frame.index) + " " + Demangled(function.name) + "+" +
             HexText(function.offset) + "\n";
  }
  return lines;
}

int AddCrashSymbols(const std::string& logPath) {
  std::ifstream in(logPath, std::ios::binary);
  if (!in) return -1;
  std::stringstream log;
  log << in.rdbuf();
  const std::string lines = CrashSymbolLines(log.str());
  // Nothing to add means nothing is written, and 0 is returned.
  if (lines.empty()) return 0;
  // The crashed program opened the log; this process only adds to it.
  const int fd = open(logPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  const int written = WriteAll(fd, lines + "\n");
  close(fd);
  return written;
}

std::string CrashNoticeText(const std::string& logText, const std::string& logPath,
                            const std::string& supportAddress) {
  const std::string report = LastReport(logText);
  const std::string module = ReportValue(report, "Module");
  std::string function = ReportValue(report, "Function");
  uint64_t offset = 0;
  // The Function line wins; only without one is the fault offset looked up in the module file
  // here.
  if (function.empty() && !module.empty() && ParseHex(ReportValue(report, "Offset"), &offset)) {
    function = CrashFunctionName(module, offset);
  }
  std::string text;
  // The detailed message needs both module and function; otherwise the short one is used.
  if (!module.empty() && !function.empty()) {
    text = "Kor-vo has performed an illegal operation in module " + module + ",\nin function " + function +
           ", and will be terminated.\n";
  } else {
    text = "Kor-vo has performed an illegal operation and will be terminated.\n";
  }
  return text + "The details have been written to " + logPath + ".\nPlease send it to " + supportAddress +
         " with a short description of what you were doing.";
}
