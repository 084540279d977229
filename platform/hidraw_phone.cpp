/*
 * Finds the telephone among the kernel's hidraw nodes and moves register bytes to and from it as
 * feature reports. FindHidrawNode lists class/hidraw under the sysfs root, keeps the kernel's node
 * names in numeric order and returns the first whose uevent names the wanted vendor, as a path
 * under the dev root together with its product id. HidrawPhoneDriver::Open opens that node.
 * ReadRegister sends a read request, fetches the reply and checks that it answers that register,
 * while WriteRegister only sends. SendFeature and GetFeature are the only methods that touch the
 * descriptor.
 */
#include "platform/hidraw_phone.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Offsets in the 20-byte report: the data byte sits at 16, and the register number is echoed as a
// little-endian pair at 4 and 5.
constexpr size_t kDataOffset = 16;
constexpr size_t kRegisterOffset = 4;

// Takes one to eight hex digits and needs the whole text consumed: "0000B210" gives 0xB210, while
// nine digits such as "000001234" are refused even though the value would fit.
bool ParseHex(std::string_view text, uint32_t* value) {
  if (text.empty() || text.size() > 8) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

// Only names the kernel gives hidraw nodes: "hidraw" and a number.
bool IsHidrawName(const std::string& name) {
  // "hidraw" alone is refused, since at least one digit must follow.
  if (name.size() <= 6 || name.compare(0, 6, "hidraw") != 0) return false;
  return std::all_of(name.begin() + 6, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ReadSmallFile(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  // The NUL delimiter makes getline take the whole text; a missing file gives an empty text, which
  // ParseHidUevent rejects.
  std::getline(in, text, '\0');
  if (text.size() > 4096) text.resize(4096);
  return text;
}

}  // namespace

// The first HID_ID line decides the result even when it is malformed; later lines are not tried.
// "HID_ID=0003:00001234:0000B210" gives bus 3, vendor 0x1234 and product 0xB210, and a last line
// without a newline is still read.
bool ParseHidUevent(std::string_view text, uint32_t* bus, uint32_t* vendor, uint32_t* product) {
  constexpr std::string_view kKey = "HID_ID=";
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    const size_t first = line.find(':');
    // When the first colon is missing, second stays npos as well, so one test covers both missing
    // colons.
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) return false;
    // An empty field fails ParseHex; the product field runs to the end of the line, so trailing
    // text fails too.
    return ParseHex(line.substr(0, first), bus) && ParseHex(line.substr(first + 1, second - first - 1), vendor) &&
           ParseHex(line.substr(second + 1), product);
  }
  return false;
}

bool FindHidrawNode(const HidrawSearch& search, std::string* node, uint32_t* productId) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms throw nothing: a missing directory simply yields no names, and the scan
  // stops at the first error.
  fs::directory_iterator it(fs::path(search.sysfsRoot) / "class" / "hidraw", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsHidrawName(name)) names.push_back(name);
  }
  // hidraw2 before hidraw10.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Shorter names come first, so "hidraw2" (7 characters) precedes "hidraw10" (8), which plain
    // text order would put first.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const std::string& name : names) {
    const std::string uevent = ReadSmallFile(fs::path(search.sysfsRoot) / "class" / "hidraw" / name / "device" / "uevent");
    uint32_t bus = 0, vendor = 0, product = 0;
    // Nodes with an unreadable uevent or another vendor are skipped; the bus is not checked.
    if (!ParseHidUevent(uevent, &bus, &vendor, &product) || vendor != search.vendorId) continue;
    *node = (fs::path(search.devRoot) / name).string();
    *productId = product;
    return true;
  }
  return false;
}

std::array<uint8_t, kRegisterReportBytes> RegisterReport(int reg, bool read, uint8_t value) {
  // The device cannot follow an address of ours: the byte goes in its place.
  return EncodeRegisterRequest(reg, read, read ? 0 : value);
}

bool RegisterValueFromReply(const uint8_t* reply, size_t size, int reg, uint8_t* value) {
  // The size must exceed 16 so that reply[16] exists, and the first byte must be the register
  // report id.
  if (reply == nullptr || size <= kDataOffset || reply[0] != kRegisterReportId) return false;
  // Only the low byte of reg is compared, so reg 0xC0 matches a reply carrying C0 00 at offsets 4
  // and 5.
  const int answered = reply[kRegisterOffset] | (reply[kRegisterOffset + 1] << 8);
  if (answered != (reg & 0xFF)) return false;
  *value = reply[kDataOffset];
  return true;
}

HidrawPhoneDriver::~HidrawPhoneDriver() { Close(); }

// Closes any earlier node first so a repeated Open leaves no descriptor behind; node_ and
// productId are set only on success, and O_NOFOLLOW refuses a symbolic link as the node.
bool HidrawPhoneDriver::Open(uint32_t* productId) {
  Close();
  std::string node;
  uint32_t product = 0;
  if (!FindHidrawNode(search_, &node, &product)) return false;
  fd_ = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) return false;
  node_ = node;
  *productId = product;
  return true;
}

void HidrawPhoneDriver::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  node_.clear();
}

// Returns 1 on success and 0 for any failure (not open, a failed transfer, or a reply for another
// report or register); value is written only on success.
int HidrawPhoneDriver::ReadRegister(int reg, uint8_t* value) {
  const auto request = RegisterReport(reg, true, 0);
  if (!SendFeature(request.data(), request.size())) return 0;
  std::array<uint8_t, kRegisterReportBytes> reply{};
  // The first byte names the report that HIDIOCGFEATURE is to fetch.
  reply[0] = kRegisterReportId;
  if (!GetFeature(reply.data(), reply.size())) return 0;
  return RegisterValueFromReply(reply.data(), reply.size(), reg, value) ? 1 : 0;
}

int HidrawPhoneDriver::WriteRegister(int reg, uint8_t value) {
  const auto request = RegisterReport(reg, false, value);
  return SendFeature(request.data(), request.size()) ? 1 : 0;
}

bool HidrawPhoneDriver::SendFeature(const uint8_t* report, size_t size) {
  if (fd_ < 0) return false;
  std::array<uint8_t, kRegisterReportBytes> copy{};
  // A shorter report is padded with zeros and a longer one cut, because the ioctl always sends
  // exactly kRegisterReportBytes.
  std::copy_n(report, std::min(size, copy.size()), copy.begin());
  return ::ioctl(fd_, HIDIOCSFEATURE(kRegisterReportBytes), copy.data()) >= 0;
}

bool HidrawPhoneDriver::GetFeature(uint8_t* report, size_t size) {
  // The buffer must hold the full 20 bytes that the ioctl may write.
  if (fd_ < 0 || size < kRegisterReportBytes) return false;
  return ::ioctl(fd_, HIDIOCGFEATURE(kRegisterReportBytes), report) >= 0;
}
