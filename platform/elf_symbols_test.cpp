/*
 * Tests ElfSymbols on synthetic images built in memory by TinyElf and on the running test program
 * itself. TinyElf lays out a header, one PT_LOAD segment, the symbol table, the string table and
 * three section headers back to back. Each offset is computed from the sizes before it. Two
 * optional hooks alter the symbol entries or the headers just before serialisation, which is how
 * the malformed files are made. Lookups are checked as "name+offset" strings from NameAt, with "-"
 * for no match.
 */
#include "platform/elf_symbols.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A small program file: a header, one loaded segment at 0x400000 and the
// sections null, .symtab and .strtab, in that order. Tests break one field.
struct TinyElf {
  // The defaults make a defined function in section 1; type and section are overridden for the
  // data, undefined and indirect entries.
  struct Symbol {
    std::string name;
    uint64_t value, size;
    int type = STT_FUNC;
    uint16_t section = 1;
  };
  std::vector<Symbol> symbols;
  std::function<void(Elf64_Ehdr&, Elf64_Phdr&, Elf64_Shdr*)> breakHeaders;
  std::function<void(std::vector<Elf64_Sym>&)> breakSymbols;

  std::vector<unsigned char> Bytes() const {
    std::string names(1, '\0');
    std::vector<Elf64_Sym> table(1);  // entry 0 is the null symbol
    for (const Symbol& s : symbols) {
      Elf64_Sym symbol{};
      // The offset where this name will start; names begins with one zero byte, so offset 0 is the
      // empty name.
      symbol.st_name = static_cast<uint32_t>(names.size());
      // Binding is STB_LOCAL, like a static function; IsFunction does not look at binding.
      symbol.st_info = ELF64_ST_INFO(STB_LOCAL, s.type);
      symbol.st_shndx = s.section;
      symbol.st_value = s.value;
      symbol.st_size = s.size;
      table.push_back(symbol);
      names += s.name + '\0';
    }
    // The hook runs after names are assigned, so it can point st_name anywhere.
    if (breakSymbols) breakSymbols(table);

    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_X86_64;
    header.e_phoff = sizeof(Elf64_Ehdr);
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = 1;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 3;
    Elf64_Phdr load{};
    load.p_type = PT_LOAD;
    load.p_vaddr = 0x400000;
    load.p_memsz = 0x10000;
    // The symbols follow the header and the single segment entry, the names follow the symbols,
    // and the section headers come last.
    const uint64_t symbolsAt = sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr);
    const uint64_t namesAt = symbolsAt + table.size() * sizeof(Elf64_Sym);
    header.e_shoff = namesAt + names.size();
    // Section 0 stays all zero as the null section; sh_link 2 below names .strtab as the symbols'
    // string table.
    Elf64_Shdr sections[3] = {};
    sections[1].sh_type = SHT_SYMTAB;
    sections[1].sh_offset = symbolsAt;
    sections[1].sh_size = table.size() * sizeof(Elf64_Sym);
    sections[1].sh_entsize = sizeof(Elf64_Sym);
    sections[1].sh_link = 2;
    sections[2].sh_type = SHT_STRTAB;
    sections[2].sh_offset = namesAt;
    sections[2].sh_size = names.size();
    // Headers are altered after all offsets are computed, so a broken field reaches the parser
    // unchanged.
    if (breakHeaders) breakHeaders(header, load, sections);

    std::vector<unsigned char> bytes;
    auto append = [&bytes](const void* data, size_t size) {
      const auto* p = static_cast<const unsigned char*>(data);
      bytes.insert(bytes.end(), p, p + size);
    };
    append(&header, sizeof header);
    append(&load, sizeof load);
    append(table.data(), table.size() * sizeof(Elf64_Sym));
    append(names.data(), names.size());
    append(sections, sizeof sections);
    return bytes;
  }
};

// Parsing copies names and entries out of the buffer, so bytes may go out of scope after the call.
ElfSymbols Parse(const TinyElf& elf) {
  const std::vector<unsigned char> bytes = elf.Bytes();
  return ElfSymbols::FromBytes(bytes.data(), bytes.size());
}

std::string NameAt(const ElfSymbols& symbols, uint64_t address) {
  ElfFunction function;
  if (!symbols.FunctionAt(address, &function)) return "-";
  return function.name + "+" + std::to_string(function.offset);
}

TinyElf ThreeFunctions() {
  TinyElf elf;
  // second and second_alias share 0x401040 with sizes 0x10 and 0, so the sized one sorts last.
  // unsized has size 0 and reaches up to resolver at 0x401200, which has type 10, the
  // indirect-function type. data and imported must be skipped.
  elf.symbols = {{"first", 0x401000, 0x20},
                 {"second", 0x401040, 0x10},
                 {"second_alias", 0x401040, 0},
                 {"unsized", 0x401100, 0},
                 {"data", 0x402000, 0x100, STT_OBJECT},
                 {"imported", 0x403000, 0x10, STT_FUNC, SHN_UNDEF},
                 {"resolver", 0x401200, 0x8, 10}};
  return elf;
}

TEST(ElfSymbols, FindsTheFunctionHoldingAnAddress) {
  const ElfSymbols symbols = Parse(ThreeFunctions());
  struct Case {
    const char* what;
    uint64_t address;
    const char* expected;
  } cases[] = {
      {"below every function", 0x400fff, "-"},
      {"a function's first byte", 0x401000, "first+0"},
      {"its last byte", 0x40101f, "first+31"},
      {"the gap after it", 0x401020, "-"},
      {"aliases: the one with a size", 0x401048, "second+8"},
      {"no size: up to the next function", 0x4011f0, "unsized+240"},
      {"an indirect function", 0x401204, "resolver+4"},
      {"data is no function", 0x402010, "-"},
      {"undefined symbols are skipped", 0x403004, "-"},
  };
  // Offsets print in decimal: 0x40101f - 0x401000 = 31, and 0x4011f0 - 0x401100 = 240.
  for (const Case& c : cases) EXPECT_EQ(NameAt(symbols, c.address), c.expected) << c.what;

  ElfFunction function;
  // Lowest load 0x400000 plus 0x1004 is 0x401004, four bytes into first.
  ASSERT_TRUE(symbols.FunctionAtModuleOffset(0x1004, &function)) << "offsets count from the lowest loaded address";
  EXPECT_EQ(function.name, "first");
  EXPECT_EQ(function.offset, 4u);
}

TEST(ElfSymbols, HostileFilesGiveAnEmptyTableWithoutReadingOutside) {
  using Headers = std::function<void(Elf64_Ehdr&, Elf64_Phdr&, Elf64_Shdr*)>;
  struct Case {
    const char* what;
    Headers breakHeaders;
    std::function<void(std::vector<Elf64_Sym>&)> breakSymbols;
  } cases[] = {
      {"32-bit file", [](Elf64_Ehdr& h, Elf64_Phdr&, Elf64_Shdr*) { h.e_ident[EI_CLASS] = ELFCLASS32; }, {}},
      {"big-endian file", [](Elf64_Ehdr& h, Elf64_Phdr&, Elf64_Shdr*) { h.e_ident[EI_DATA] = ELFDATA2MSB; }, {}},
      {"no magic", [](Elf64_Ehdr& h, Elf64_Phdr&, Elf64_Shdr*) { h.e_ident[1] = 'X'; }, {}},
      {"section table past the end", [](Elf64_Ehdr& h, Elf64_Phdr&, Elf64_Shdr*) { h.e_shoff = ~0ull - 8; }, {}},
      {"section count past the end", [](Elf64_Ehdr& h, Elf64_Phdr&, Elf64_Shdr*) { h.e_shnum = 60000; }, {}},
      {"odd section entry size", [](Elf64_Ehdr& h, Elf64_Phdr&, Elf64_Shdr*) { h.e_shentsize = 40; }, {}},
      {"segment table past the end", [](Elf64_Ehdr& h, Elf64_Phdr&, Elf64_Shdr*) { h.e_phoff = 1ull << 62; }, {}},
      {"symbols past the end", [](Elf64_Ehdr&, Elf64_Phdr&, Elf64_Shdr* s) { s[1].sh_size = 1ull << 40; }, {}},
      {"symbol offset wraps", [](Elf64_Ehdr&, Elf64_Phdr&, Elf64_Shdr* s) { s[1].sh_offset = ~0ull - 16; }, {}},
      {"odd symbol entry size", [](Elf64_Ehdr&, Elf64_Phdr&, Elf64_Shdr* s) { s[1].sh_entsize = 16; }, {}},
      {"names link out of range", [](Elf64_Ehdr&, Elf64_Phdr&, Elf64_Shdr* s) { s[1].sh_link = 99; }, {}},
      {"names link to itself", [](Elf64_Ehdr&, Elf64_Phdr&, Elf64_Shdr* s) { s[1].sh_link = 1; }, {}},
      {"names past the end", [](Elf64_Ehdr&, Elf64_Phdr&, Elf64_Shdr* s) { s[2].sh_size = 1ull << 33; }, {}},
      {"no symbol table", [](Elf64_Ehdr&, Elf64_Phdr&, Elf64_Shdr* s) { s[1].sh_type = SHT_PROGBITS; }, {}},
  };
  // Each case breaks one field of an otherwise valid image, and one failed bound is enough to
  // reject the whole file.
  for (const Case& c : cases) {
    TinyElf elf = ThreeFunctions();
    elf.breakHeaders = c.breakHeaders;
    elf.breakSymbols = c.breakSymbols;
    EXPECT_TRUE(Parse(elf).Empty()) << c.what;
  }

  // A name beyond the string table drops that symbol only; a name running
  // to the end of the table is cut there.
  TinyElf elf = ThreeFunctions();
  // table[1] is first; its name index 1 << 30 lies far past the string table.
  elf.breakSymbols = [](std::vector<Elf64_Sym>& table) { table[1].st_name = 1u << 30; };
  const ElfSymbols symbols = Parse(elf);
  EXPECT_EQ(NameAt(symbols, 0x401000), "-");
  // second survives, so only the bad entry was dropped.
  EXPECT_EQ(NameAt(symbols, 0x401040), "second+0");

  std::vector<unsigned char> bytes = ThreeFunctions().Bytes();
  // The cuts are zero bytes, mid-header, the header alone, half, and all but the last byte. Each
  // leaves some read the parser needs outside the buffer.
  for (size_t cut : {size_t{0}, size_t{10}, sizeof(Elf64_Ehdr), bytes.size() / 2, bytes.size() - 1}) {
    EXPECT_TRUE(ElfSymbols::FromBytes(bytes.data(), cut).Empty()) << "cut at " << cut;
  }
}

TEST(ElfSymbols, FilesThatAreNoRegularFilesAreNotRead) {
  // A device, a missing path, a directory and standard input; none is a regular ELF file that can
  // be read.
  for (const char* path : {"/dev/zero", "/nonexistent/korvo", "/", "/proc/self/fd/0"}) {
    EXPECT_TRUE(ElfSymbols::FromFile(path).Empty()) << path;
  }
}

// A function of this file the dynamic linker does not know.
__attribute__((noinline, noclone)) int StaticFunctionOfThisTest(int x) {
  // The empty asm with a memory clobber keeps the body from being folded into callers.
  asm volatile("" ::: "memory");
  return x * 3 + 1;
}

// dl_iterate_phdr visits the main program first; returning 1 stops after it, keeping its load
// bias.
uintptr_t LoadBias() {
  uintptr_t bias = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        *static_cast<uintptr_t*>(data) = info->dlpi_addr;  // the first module is the program
        return 1;
      },
      &bias);
  return bias;
}

TEST(ElfSymbols, NamesAStaticFunctionOfThisProgram) {
  const ElfSymbols symbols = ElfSymbols::FromFile("/proc/self/exe");
  ASSERT_FALSE(symbols.Empty());
  // Subtracting the bias turns the runtime address into the file's own address space, which
  // FunctionAt searches.
  const auto address = reinterpret_cast<uintptr_t>(&StaticFunctionOfThisTest) - LoadBias();
  ElfFunction function;
  // Two bytes in, so the offset part of the result is checked as well.
  ASSERT_TRUE(symbols.FunctionAt(address + 2, &function));
  // find rather than equality, because the stored name is mangled.
  EXPECT_NE(function.name.find("StaticFunctionOfThisTest"), std::string::npos) << function.name;
  EXPECT_EQ(function.offset, 2u);
}

}  // namespace
