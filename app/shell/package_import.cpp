#include "app/shell/package_import.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/paths.h"
#include "skin/ascii_case.h"
#include "skin/skin_package.h"

namespace {

// Tighter than the loader's bounds: an import is one package the user
// picked, and a bomb should be refused before it fills the disk.
constexpr ArchiveLimits kImportLimits{2000, 32u << 20, 128u << 20};

// "Skins" or "Sounds" for a package name, else empty.
std::string_view TargetFolderFor(std::string_view name) {
  if (name.size() < 4) return {};
  const std::string_view extension = name.substr(name.size() - 4);
  if (EqualIgnoringCase(extension, ".kxk")) return "Skins";
  if (EqualIgnoringCase(extension, ".kxo")) return "Sounds";
  return {};
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ImportResult Result(int code, std::string message, std::string installedPath = {}) {
  return ImportResult{code, std::move(message), std::move(installedPath)};
}

// Copies at most kMaxPackageBytes from one open file to another. 0, -1 when
// reading or writing fails, -2 when the source holds more.
int CopyBounded(int from, int to) {
  char buffer[64 * 1024];
  unsigned long long total = 0;
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) return 0;
    total += static_cast<unsigned long long>(got);
    if (total > kMaxPackageBytes) return -2;
    for (ssize_t written = 0; written < got;) {
      const ssize_t n = write(to, buffer + written, static_cast<size_t>(got - written));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      written += n;
    }
  }
}

// Extracts the archive into a scratch folder that is removed again: the
// extraction's own checks decide whether the package is safe to keep.
bool ExtractsSafely(const std::string& archive) {
  std::string scratch;
  if (MakePrivateTempFolder(&scratch) != 0) return false;
  const bool safe = ExtractArchive(archive, scratch, {}, kImportLimits) == 0;
  RemoveFolderTree(scratch);
  return safe;
}

}  // namespace

std::string PackageInstallPath(const std::string& packagePath, const std::string& userDataFolder) {
  const std::string name = BaseName(packagePath);
  const std::string_view folder = TargetFolderFor(name);
  if (folder.empty() || !IsSafeMemberName(name)) return {};
  return userDataFolder + "/" + std::string(folder) + "/" + name;
}

ImportResult ImportPackage(const std::string& packagePath, const std::string& userDataFolder) {
  return ImportPackage(packagePath, userDataFolder, ExistingPackage::Replace);
}

ImportResult ImportPackage(const std::string& packagePath, const std::string& userDataFolder,
                           ExistingPackage existing) {
  const std::string target = PackageInstallPath(packagePath, userDataFolder);
  if (target.empty()) return Result(kImportNotAPackage, "not a skin (.Kxk) or sound scheme (.Kxo) package");

  const int source = open(packagePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return Result(kImportUnreadable, std::string("cannot open the package: ") + strerror(errno));
  struct stat info;
  if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(source);
    return Result(kImportUnreadable, "the package is not a regular file");
  }
  if (static_cast<unsigned long long>(info.st_size) > kMaxPackageBytes) {
    close(source);
    return Result(kImportUnreadable, "the package is larger than 64 MiB");
  }
  const std::string folder = target.substr(0, target.find_last_of('/'));
  if (MakeDirs(folder, 0700) != 0) {
    close(source);
    return Result(kImportWriteFailed, "cannot create " + folder);
  }
  if (existing == ExistingPackage::Keep && access(target.c_str(), F_OK) == 0) {
    close(source);
    return Result(kImportAlreadyInstalled, "already installed", target);
  }

  // The copy that is checked is the copy that is installed, so the source
  // cannot change between the check and the install.
  std::string partial = folder + "/.import-XXXXXX";
  const int copy = mkstemp(partial.data());
  if (copy < 0) {
    close(source);
    return Result(kImportWriteFailed, "cannot write into " + folder);
  }
  const int copied = CopyBounded(source, copy);
  close(source);
  const bool closed = close(copy) == 0;
  if (copied != 0 || !closed) {
    unlink(partial.c_str());
    if (copied == -2) return Result(kImportUnreadable, "the package is larger than 64 MiB");
    return Result(kImportWriteFailed, "cannot copy the package");
  }
  if (!ExtractsSafely(partial)) {
    unlink(partial.c_str());
    return Result(kImportRefused, "refused: not a readable package, or it holds unsafe or oversized members");
  }
  chmod(partial.c_str(), 0644);
  if (rename(partial.c_str(), target.c_str()) != 0) {
    const int failure = errno;
    unlink(partial.c_str());
    return Result(kImportWriteFailed, "cannot install the package: " + std::string(strerror(failure)));
  }
  return Result(kImportDone, "imported", target);
}
