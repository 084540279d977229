// Reads a program file's symbol table from the fuzz bytes and looks up
// addresses in it: nothing may be read outside the bytes, and a name found
// is never empty and never longer than the reader's bound.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/elf_symbols.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ElfSymbols symbols = ElfSymbols::FromBytes(data, size);
  // Addresses taken from the bytes themselves, so they often meet symbols.
  for (size_t at = 0; at + sizeof(uint64_t) <= size && at < 64 * sizeof(uint64_t); at += sizeof(uint64_t)) {
    uint64_t address = 0;
    std::memcpy(&address, data + at, sizeof address);
    for (uint64_t probe : {address, address + 1, address - 1}) {
      ElfFunction function;
      if (symbols.FunctionAt(probe, &function)) {
        Check(!function.name.empty() && function.name.size() <= 4096, "a name of bounded length");
        Check(function.offset <= probe, "the offset is inside the address");
      }
      symbols.FunctionAtModuleOffset(probe, &function);
    }
  }
  return 0;
}
