/*
 * Unpacks ZIP skin packages with libzip and loads the skin they hold. Every extraction goes
 * through ExtractEntry, which checks the member name and type, charges the declared size against
 * per-member and running-total limits, and builds parent folders without following links. It then
 * copies the bytes with CopyMember into a file opened with O_NOFOLLOW. ExtractArchive walks all
 * entries while ExtractArchiveMembers looks named ones up ignoring case; each call keeps one
 * running total. LoadSkin takes a language archive out of the package into a private mkdtemp
 * folder and hands it to ExtractAndParseSkin, which extracts again into its own temporary folder,
 * runs the skin script and removes both folders.
 */
#include "skin/skin_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "skin/language_package.h"
#include "skin/skin_script.h"

namespace fs = std::filesystem;

namespace {

// Bounds used by IsSafeMemberName: name length in bytes and number of path parts.
constexpr std::size_t kMemberNameMax = 1024;
constexpr int kMemberDepthMax = 32;

// Closes (discards: nothing is ever written) an archive opened read-only.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

// Null when libzip cannot open the file; the error code is dropped because callers only turn null
// into -1.
ArchivePtr OpenArchive(const std::string& path) {
  int error = 0;
  return ArchivePtr(zip_open(path.c_str(), ZIP_RDONLY, &error));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the close (the last write) succeeded.
  bool Close() {
    int fd = fd_;
    // Cleared before closing so the destructor never closes the descriptor a second time, even
    // when close fails.
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Links, devices, pipes and sockets are refused; only files and folders
// (or entries made on systems that keep no file type) are extracted.
bool IsPlainEntry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  // An entry whose attributes cannot be read is refused.
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  if (system != ZIP_OPSYS_UNIX) return true;
  // Unix archives keep st_mode in the top 16 bits: 0xA1FF0000 >> 16 = 0xA1FF, whose S_IFMT bits
  // 0xA000 are S_IFLNK, so a link is refused. Type 0 is let through for mode bits left empty.
  const mode_t mode = static_cast<mode_t>(attributes >> 16);
  const mode_t type = mode & S_IFMT;
  return type == 0 || type == S_IFREG || type == S_IFDIR;
}

// Creates folder/relative one part at a time; an existing part must be a
// real folder, not a link to one.
bool MakeFolders(const std::string& folder, std::string_view relative) {
  std::string path = folder;
  std::size_t pos = 0;
  while (pos < relative.size()) {
    std::size_t slash = relative.find('/', pos);
    if (slash == std::string_view::npos) slash = relative.size();
    path += '/';
    path.append(relative.substr(pos, slash - pos));
    pos = slash + 1;
    // New parts get mode 0700; for "General/x" it makes folder/General, then folder/General/x.
    if (::mkdir(path.c_str(), 0700) == 0) continue;
    struct stat st {};
    // errno is read right after mkdir fails; lstat, unlike stat, sees a link to a folder as a
    // link, so S_ISDIR fails and extraction never passes through a link already there.
    if (errno != EEXIST || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

bool CopyMember(zip_t* archive, zip_uint64_t index, std::uint64_t size, const std::string& target) {
  zip_file_t* member = zip_fopen_index(archive, index, 0);
  if (member == nullptr) return false;
  // O_NOFOLLOW makes open fail on a link at the target; O_TRUNC overwrites an existing regular
  // file; new files get 0600.
  FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  bool ok = out.get() >= 0;
  std::uint64_t written = 0;
  char buffer[16384];
  while (ok) {
    // zip_fread gives 0 at the end and a negative number on error; both end the loop, only the
    // error marks failure.
    const zip_int64_t n = zip_fread(member, buffer, sizeof buffer);
    if (n < 0) ok = false;
    if (n <= 0) break;
    written += static_cast<std::uint64_t>(n);
    // The declared size was checked against the limits; a member that
    // yields more than it declared is refused.
    if (written > size) ok = false;
    for (zip_int64_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out.get(), buffer + done, static_cast<std::size_t>(n - done));
      // An interrupted write is retried, and a short write advances done so the rest of the chunk
      // is written.
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
  }
  zip_fclose(member);
  // Success needs a clean close, no read or write error and exactly the declared size, so a member
  // yielding fewer bytes also fails.
  return out.Close() && ok && written == size;
}

// Extracts one member, whose name was checked, as folder/name.
bool ExtractEntry(zip_t* archive, zip_uint64_t index, const std::string& folder, std::string_view name,
                  const ArchiveLimits& limits, std::uint64_t* total, const ArchiveProgressFn& progress) {
  // Checked here as well, so raw names from ExtractArchive get the same test as names asked for.
  if (!IsSafeMemberName(name) || !IsPlainEntry(archive, index)) return false;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
  // Comparing with maxTotalBytes - *total cannot wrap because *total never exceeds the limit. With
  // a limit of 1199 and two 600-byte members, the second sees 600 > 599 and fails.
  if (st.size > limits.maxMemberBytes || st.size > limits.maxTotalBytes - *total) return false;
  *total += st.size;
  // Reported before anything is written, so a member that later fails still gets its line.
  if (progress) progress(std::string(name));
  // A trailing '/' marks a folder entry: only the folders are made.
  if (name.back() == '/') return MakeFolders(folder, name.substr(0, name.size() - 1));
  const std::size_t slash = name.rfind('/');
  // Parent folders of a file are made first; "General/x/y.bmp" needs "General/x".
  if (slash != std::string_view::npos && !MakeFolders(folder, name.substr(0, slash))) return false;
  return CopyMember(archive, index, st.size, folder + "/" + std::string(name));
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  // symlink_status makes a link to a folder count as not a folder; any error leaves ec set and the
  // result false.
  return fs::is_directory(fs::symlink_status(path, ec));
}

}  // namespace

bool IsSafeMemberName(std::string_view name) {
  if (name.empty() || name.size() > kMemberNameMax || name.front() == '/') return false;
  for (char c : name) {
    // Bytes from 0x80 up pass, so UTF-8 names are allowed.
    if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  // One trailing '/' is dropped; a second would leave an empty part and fail.
  std::string_view rest = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
  int depth = 0;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // "a//b" yields the empty part between its slashes and is refused, as is any "." or ".." part.
    if (part.empty() || part == "." || part == "..") return false;
    if (++depth > kMemberDepthMax) return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

int ExtractArchive(const std::string& archive, const std::string& folder, const ArchiveProgressFn& progress,
                   const ArchiveLimits& limits) {
  ArchivePtr za = OpenArchive(archive);
  // The target must already exist as a real folder, not a link.
  if (!za || !IsFolder(folder)) return -1;
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  // The entry count is checked before anything is written.
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxMembers) return -1;
  std::uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* name = zip_get_name(za.get(), i, 0);
    // Stops at the first bad member; files written before it stay in the folder.
    if (name == nullptr || !ExtractEntry(za.get(), i, folder, name, limits, &total, progress)) return -1;
  }
  return 0;
}

int ExtractArchiveMembers(const std::string& archive, const std::vector<std::string>& members,
                          const std::string& folder, const ArchiveProgressFn& progress,
                          const ArchiveLimits& limits) {
  ArchivePtr za = OpenArchive(archive);
  if (!za || !IsFolder(folder)) return -1;
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxMembers) return -1;
  std::uint64_t total = 0;
  for (const std::string& member : members) {
    // Folder names are refused; only files can be asked for.
    if (!IsSafeMemberName(member) || member.back() == '/') return -1;
    // ZIP_FL_NOCASE lets "English.lng" find "english.LNG", and the file is written under the
    // spelling asked for.
    const zip_int64_t index = zip_name_locate(za.get(), member.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return -1;
    if (!ExtractEntry(za.get(), static_cast<zip_uint64_t>(index), folder, member, limits, &total, progress))
      return -1;
  }
  return 0;
}

int ListArchiveMembers(const std::string& archive, std::vector<std::string>* names,
                       const ArchiveProgressFn& progress) {
  // Cleared first, so a failure part-way leaves the names read so far; listing writes nothing, so
  // no limits apply.
  names->clear();
  ArchivePtr za = OpenArchive(archive);
  if (!za) return -1;
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0) return -1;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* name = zip_get_name(za.get(), i, 0);
    if (name == nullptr) return -1;
    names->emplace_back(name);
    if (progress) progress(names->back());
  }
  return static_cast<int>(names->size());
}

int ExtractPackageMember(const std::string& archive, const std::string& member, const std::string& folder) {
  // No progress, default limits.
  return ExtractArchiveMembers(archive, {member}, folder);
}

int MakePrivateTempFolder(std::string* path) {
  const char* base = std::getenv("TMPDIR");
  // An unset or relative TMPDIR falls back to /tmp.
  std::string folder = base != nullptr && base[0] == '/' ? base : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string pattern = folder + "/korvo-skin-XXXXXX";
  // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) return -1;
  *path = pattern;
  return 0;
}

void RemoveFolderTree(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

int ExtractAndParseSkin(const std::string& archive, bool keep) {
  const fs::path archivePath(archive);
  if (keep) {
    if (!archivePath.filename().has_extension()) return -1;
    // "My.skin.zip" gives the folder "My.skin" beside the archive.
    const std::string folder = (archivePath.parent_path() / archivePath.stem()).string();
    if (::mkdir(folder.c_str(), 0700) != 0) {
      // An existing skin folder is used as it is.
      if (errno != EEXIST || !IsFolder(folder)) return -1;
    } else if (ExtractArchive(archive, folder) != 0) {
      // Only a folder this call created is removed when extraction fails.
      RemoveFolderTree(folder);
      return -1;
    }
    return ParseSkinScript(FindPathIgnoringCase(folder, {kSkinScriptName}));
  }
  std::string temp;
  if (MakePrivateTempFolder(&temp) != 0) return -1;
  const std::string stem = archivePath.stem().string();
  // The archive's stem names the folder only when plain, otherwise "skin", so the name cannot
  // point out of temp.
  const std::string folder = temp + "/" + (IsPlainName(stem) ? stem : std::string("skin"));
  int rc = -1;
  if (::mkdir(folder.c_str(), 0700) == 0 && ExtractArchive(archive, folder) == 0) {
    std::string script = FindPathIgnoringCase(folder, {kSkinScriptName});
    // The script is found ignoring case ("skin.TXT" matches); none found gives -1 without parsing.
    rc = script.empty() ? -1 : ParseSkinScript(script);
  }
  // The whole temporary folder goes, whatever the result.
  RemoveFolderTree(temp);
  return rc;
}

std::string SkinPackagePath(const SkinLoadRequest& request) {
  if (!request.package.empty()) return request.package;
  // A skin name that is not plain falls back to the default skin.
  const std::string skin = IsPlainName(request.skin) ? request.skin : std::string(kDefaultSkinName);
  return (fs::path(request.programDir) / "Skins" / (skin + kSkinPackageExtension)).string();
}

int LoadSkin(const SkinLoadRequest& request) {
  const std::string package = SkinPackagePath(request);
  const std::string language = IsPlainName(request.language) ? request.language : std::string(kDefaultLanguageName);
  std::string temp;
  if (MakePrivateTempFolder(&temp) != 0) return -1;
  std::string archive = package;
  // The requested language first, then the default language; the first nested archive found
  // becomes what is parsed, otherwise the package itself is.
  for (const std::string& name : {language, std::string(kDefaultLanguageName)}) {
    const std::string member = name + ".zip";
    if (ExtractPackageMember(package, member, temp) == 0) {
      archive = temp + "/" + member;
      break;
    }
  }
  // Parsing extracts again into a second private folder; this one, holding the nested archive, is
  // removed after that.
  const int rc = ExtractAndParseSkin(archive, false);
  RemoveFolderTree(temp);
  return rc;
}
