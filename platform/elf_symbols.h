#pragma once
// Function names of a program or library file, read from its ELF symbol
// table. The crash notice uses them to name the functions of a crash report:
// the crashed process itself can only record addresses, and the dynamic
// linker knows only the exported names, not the static functions and the
// anonymous-namespace helpers where most faults happen.
//
// The file is named by a crash log, so it is outside input: every offset,
// size and count read from it is checked against the file before use, and
// the amounts read are bounded. Only 64-bit little-endian files are read
// (the machines the program is built for); anything else gives an empty
// table. The full symbol table (.symtab) is used when the file has one, else
// the dynamic one (.dynsym) of a stripped file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ElfFunction {
  std::string name;      // as stored: C++ names are mangled
  uint64_t offset = 0;   // of the address from the function's start
};

class ElfSymbols {
 public:
  // Reads `size` bytes at `offset` of the file into `to`; false when the
  // file has no such bytes.
  using Reader = std::function<bool(uint64_t offset, size_t size, void* to)>;

  // From a file held in memory.
  static ElfSymbols FromBytes(const void* data, size_t size);
  // From a regular file; anything else (a device, a pipe, a missing or a
  // huge file) gives an empty table without blocking.
  static ElfSymbols FromFile(const std::string& path);
  // From any source of `fileSize` bytes.
  static ElfSymbols FromReader(uint64_t fileSize, const Reader& read);

  bool Empty() const { return functions_.empty(); }
  size_t FunctionCount() const { return functions_.size(); }

  // The function holding an address of the file's own address space.
  bool FunctionAt(uint64_t address, ElfFunction* found) const;
  // The function at an offset from the lowest address the file loads at:
  // the module offsets of a crash report.
  bool FunctionAtModuleOffset(uint64_t moduleOffset, ElfFunction* found) const;

 private:
  struct Function {
    uint64_t start;
    uint64_t size;      // 0: unknown, up to the next function
    uint32_t nameAt;    // into names_
  };
  bool Read(uint64_t fileSize, const Reader& read);
  bool ReadLowestLoadAddress(uint64_t fileSize, const Reader& read, const void* header);
  bool ReadFunctions(uint64_t fileSize, const Reader& read, const void* header);

  std::vector<Function> functions_;  // by start, the largest last among equals
  std::string names_;                // the symbol table's string table
  uint64_t lowestLoad_ = 0;
};
