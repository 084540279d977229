/*
 * Builds a sorted table of function symbols from a 64-bit little-endian ELF image through a Reader
 * callback, so memory and file sources share one parser. FromBytes and FromFile wrap
 * bounds-checked readers around FromReader, which runs Read: a header check, then
 * ReadLowestLoadAddress, then ReadFunctions. Any failure returns an empty object. ReadFunctions
 * picks .symtab or else .dynsym, loads the string table it links to into names_, and keeps
 * function symbols read in batches, then sorts them. FunctionAt binary-searches the sorted starts
 * and copies a bounded name out of names_.
 */
#include "platform/elf_symbols.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Bounds on what a file may make us read or keep. Large programs with debug
// information stay far below them.
constexpr uint64_t kMaxSymbols = 4'000'000;
// The largest string table copied into memory, 128 MiB.
constexpr uint64_t kMaxNameTableBytes = 128u << 20;
// 4096 entries of 24 bytes, 96 KiB per read, so a large table is never buffered whole.
constexpr uint64_t kSymbolsPerRead = 4096;
// Longer names are cut to this length.
constexpr size_t kMaxNameBytes = 4096;
constexpr int kSymbolTypeIndirectFunction = 10;  // STT_GNU_IFUNC

// Checking offset <= total first means total - offset cannot underflow and offset + size is never
// formed. An offset of ~0 - 16 fails at once instead of wrapping around to a small sum.
bool FitsIn(uint64_t offset, uint64_t size, uint64_t total) { return offset <= total && size <= total - offset; }

// Keeps defined, named functions with a nonzero address. Undefined imports (SHN_UNDEF), data
// objects and name index 0 are dropped.
bool IsFunction(const Elf64_Sym& symbol) {
  const int type = ELF64_ST_TYPE(symbol.st_info);
  return (type == STT_FUNC || type == kSymbolTypeIndirectFunction) && symbol.st_shndx != SHN_UNDEF &&
         symbol.st_value != 0 && symbol.st_name != 0;
}

// Index values read from the file, such as sh_link, pass through here. With 3 sections, an index
// of 99 fails the e_shnum check.
bool ReadSection(uint64_t fileSize, const ElfSymbols::Reader& read, const Elf64_Ehdr& header, uint32_t index,
                 Elf64_Shdr* section) {
  if (index >= header.e_shnum) return false;
  const uint64_t at = header.e_shoff + static_cast<uint64_t>(index) * sizeof(Elf64_Shdr);
  return FitsIn(at, sizeof(Elf64_Shdr), fileSize) && read(at, sizeof(Elf64_Shdr), section);
}

}  // namespace

ElfSymbols ElfSymbols::FromBytes(const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Copies only ranges that FitsIn confirms lie inside the buffer.
  return FromReader(size, [bytes, size](uint64_t offset, size_t length, void* to) {
    if (!FitsIn(offset, length, size)) return false;
    std::memcpy(to, bytes + offset, length);
    return true;
  });
}

ElfSymbols ElfSymbols::FromFile(const std::string& path) {
  // Not blocking: a crash log could name a pipe or a device.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  struct stat info {};
  ElfSymbols symbols;
  // Only regular files are parsed; the fstat size bounds every read, and anything else returns the
  // empty table after close.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    symbols = FromReader(fileSize, [fd, fileSize](uint64_t offset, size_t length, void* to) {
      if (!FitsIn(offset, length, fileSize)) return false;
      auto* into = static_cast<char*>(to);
      size_t done = 0;
      while (done < length) {
        // pread takes an explicit offset, so no file position is shared; a short read continues
        // from done.
        const ssize_t n = pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // the file shrank meanwhile
        done += static_cast<size_t>(n);
      }
      return true;
    });
  }
  close(fd);
  return symbols;
}

ElfSymbols ElfSymbols::FromReader(uint64_t fileSize, const Reader& read) {
  ElfSymbols symbols;
  // Returning {} on failure discards whatever a partial parse left in functions_ and names_.
  if (!symbols.Read(fileSize, read)) return {};
  return symbols;
}

bool ElfSymbols::Read(uint64_t fileSize, const Reader& read) {
  Elf64_Ehdr header{};
  if (!read(0, sizeof header, &header)) return false;
  // Fields are copied raw into Elf64 structs, so other classes or byte orders would be misread;
  // they are refused here.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB) {
    return false;
  }
  if (!ReadLowestLoadAddress(fileSize, read, &header)) return false;
  return ReadFunctions(fileSize, read, &header);
}

bool ElfSymbols::ReadLowestLoadAddress(uint64_t fileSize, const Reader& read, const void* headerBytes) {
  const auto& header = *static_cast<const Elf64_Ehdr*>(headerBytes);
  if (header.e_phnum == 0) return true;  // an object file: addresses are its own
  // A different entry size would place entries at offsets this loop does not compute.
  if (header.e_phentsize != sizeof(Elf64_Phdr)) return false;
  // e_phnum is 16 bits wide, so the product fits in 64 bits before the bounds check.
  if (!FitsIn(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), fileSize)) return false;
  bool found = false;
  uint64_t lowest = 0;
  for (uint32_t i = 0; i < header.e_phnum; ++i) {
    const uint64_t at = header.e_phoff + static_cast<uint64_t>(i) * sizeof(Elf64_Phdr);
    Elf64_Phdr segment{};
    if (!read(at, sizeof segment, &segment)) return false;
    if (segment.p_type != PT_LOAD) continue;
    // Lowest p_vaddr among PT_LOAD segments; with none found, lowestLoad_ becomes 0.
    if (!found || segment.p_vaddr < lowest) lowest = segment.p_vaddr;
    found = true;
  }
  lowestLoad_ = lowest;
  return true;
}

bool ElfSymbols::ReadFunctions(uint64_t fileSize, const Reader& read, const void* headerBytes) {
  const auto& header = *static_cast<const Elf64_Ehdr*>(headerBytes);
  if (header.e_shoff == 0 || header.e_shnum == 0 || header.e_shentsize != sizeof(Elf64_Shdr)) return false;
  // The whole table must be in the file: a table running past its end is
  // a damaged file, not one with fewer sections.
  if (!FitsIn(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), fileSize)) return false;

  // The full table when the file still has it; a stripped file keeps only
  // the dynamic one.
  Elf64_Shdr table{};
  bool haveTable = false;
  // The SHT_SYMTAB pass runs first, and SHT_DYNSYM is searched only when no section matched. Each
  // pass rereads the headers, and the inner loop stops at the first match.
  for (uint32_t wanted : {static_cast<uint32_t>(SHT_SYMTAB), static_cast<uint32_t>(SHT_DYNSYM)}) {
    for (uint32_t i = 0; i < header.e_shnum && !haveTable; ++i) {
      Elf64_Shdr section{};
      if (!ReadSection(fileSize, read, header, i, &section)) return false;
      if (section.sh_type == wanted) {
        table = section;
        haveTable = true;
      }
    }
    if (haveTable) break;
  }
  if (!haveTable || table.sh_entsize != sizeof(Elf64_Sym)) return false;
  // A remainder is ignored: a 1 MiB table gives 1048576 / 24 = 43690 symbols.
  const uint64_t symbolCount = table.sh_size / sizeof(Elf64_Sym);
  if (symbolCount > kMaxSymbols || !FitsIn(table.sh_offset, table.sh_size, fileSize)) return false;

  Elf64_Shdr strings{};
  // sh_link must name a STRTAB section, so a link back to the symbol table itself fails on its
  // type.
  if (!ReadSection(fileSize, read, header, table.sh_link, &strings) || strings.sh_type != SHT_STRTAB) return false;
  if (strings.sh_size > kMaxNameTableBytes || !FitsIn(strings.sh_offset, strings.sh_size, fileSize)) return false;
  names_.resize(strings.sh_size);
  // With an empty string table the read is skipped; every symbol's name index is then out of
  // range, and all are dropped.
  if (!names_.empty() && !read(strings.sh_offset, names_.size(), names_.data())) return false;

  std::vector<Elf64_Sym> batch;
  for (uint64_t first = 0; first < symbolCount; first += kSymbolsPerRead) {
    // The last batch is shorter: 10000 symbols are read as 4096, 4096 and 1808.
    batch.resize(std::min(kSymbolsPerRead, symbolCount - first));
    if (!read(table.sh_offset + first * sizeof(Elf64_Sym), batch.size() * sizeof(Elf64_Sym), batch.data())) {
      return false;
    }
    for (const Elf64_Sym& symbol : batch) {
      // A name index past names_ drops only that symbol, not the table.
      if (!IsFunction(symbol) || symbol.st_name >= names_.size()) continue;
      functions_.push_back({symbol.st_value, symbol.st_size, symbol.st_name});
    }
  }
  // Among aliases with one start, the largest size sorts last, which is the entry FunctionAt lands
  // on.
  std::sort(functions_.begin(), functions_.end(), [](const Function& a, const Function& b) {
    return a.start != b.start ? a.start < b.start : a.size < b.size;
  });
  return true;
}

bool ElfSymbols::FunctionAt(uint64_t address, ElfFunction* found) const {
  // The last function starting at or below the address; among functions
  // starting together (aliases) the one with a known size.
  auto after = std::upper_bound(functions_.begin(), functions_.end(), address,
                                [](uint64_t a, const Function& f) { return a < f.start; });
  if (after == functions_.begin()) return false;
  const Function& function = *(after - 1);
  const uint64_t offset = address - function.start;
  // Size 0 reaches up to any later start; a sized function that ended earlier means the address is
  // in a gap.
  if (function.size != 0 && offset >= function.size) return false;  // between functions
  const char* name = names_.data() + function.nameAt;
  // The length is capped by kMaxNameBytes and by the bytes left in names_, so a name with no
  // terminating zero stops at the table's end.
  found->name.assign(name, strnlen(name, std::min(kMaxNameBytes, names_.size() - function.nameAt)));
  found->offset = offset;
  // An empty name counts as not found.
  return !found->name.empty();
}

bool ElfSymbols::FunctionAtModuleOffset(uint64_t moduleOffset, ElfFunction* found) const {
  // With a segment at 0x400000, module offset 0x1004 becomes address 0x401004.
  return FunctionAt(lowestLoad_ + moduleOffset, found);
}
