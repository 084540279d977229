/*
 * Tests VmdbTable against golden fixture files and tables built in memory, covering loading,
 * byte-exact saving, refusal of damaged input, saving through a temporary and a backup file, text
 * access rules, views, sorting, state flags and failed allocation. Helpers build tables (Fill),
 * read them back as rows of text (RowsOf), capture everything a failed load must leave alone
 * (Take) and patch fixture bytes at the offsets of the basic fixture's layout. Several tests rely
 * on POSIX facilities: temporary directories, fifos, file size limits, and a forked child with a
 * capped address space.
 */
#include "data/vmdb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Rows = std::vector<std::vector<std::string>>;

// Layout of testdata/vmdb_basic.db (two text fields, two records).
constexpr size_t kMetaStart = 84;
constexpr size_t kMetaLength = 138;
// The offset list follows META directly and holds one 4-byte offset per record, so with two
// records the data area starts at 222 + 2 * 4 = 230.
constexpr size_t kOffsetsStart = kMetaStart + kMetaLength;  // 222
constexpr size_t kDataStart = kOffsetsStart + 8;              // 230
// "Ann" and "Rome" take 4 fixed bytes, two 2-byte text ends and 3 + 4 text bytes: 8 + 7 = 15, so
// the second record starts at 230 + 15 = 245; "Bob" with an empty city is 8 + 3 = 11 bytes, and 15
// + 11 = 26 is the BytesUsed checked below.
constexpr size_t kSecondRecord = kDataStart + 15;             // 245

// Two text fields with explicit ids 1 and 2 and maximum lengths 10 and 20, the field table of the
// basic fixture, so tables filled with it can be compared byte for byte with that file.
const VmdbFieldDef kPeople[] = {
    {"Name", kVmdbTypeText, 1, 10, 0},
    {"City", kVmdbTypeText, 2, 20, 0},
    {nullptr, 0, 0, 0, 0},
};

// Fixtures are found under the source tree named by the build-time macro, not relative to the
// working directory.
std::string Fixture(const char* name) { return std::string(KORVO_SOURCE_DIR) + "/data/testdata/" + name; }

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector, since the stream iterator then starts at
  // its end; comparisons against it fail instead of crashing.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Opened with trunc, so a shorter write replaces all previous content.
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes v little-endian over four bytes that must already exist; the patches below only overwrite
// fixture bytes and never extend the vector.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Reads each record of a view as the texts of its text fields in ordinal order; fixed-size fields
// are still read, to check that they return 0, but are left out of the row.
Rows RowsOf(VmdbTable& t, int view) {
  Rows rows;
  for (int p = 0; p < t.Count(view); ++p) {
    std::vector<std::string> row;
    for (int f = 0; f < t.FieldCount(); ++f) {
      std::string text;
      EXPECT_EQ(0, t.GetText(view, p, f, text));
      if (t.FieldType(f) == kVmdbTypeText) row.push_back(text);
    }
    rows.push_back(row);
  }
  return rows;
}

// Defines the fields, empties the table with `size` bytes of room and appends one record per row,
// setting its texts by ordinal; a row shorter than the field list leaves the rest empty. The new
// record is addressed through the active view's position, which NewRecord moves onto it.
void Fill(VmdbTable& t, const VmdbFieldDef* defs, const Rows& rows, uint32_t size = 100000) {
  ASSERT_EQ(0, t.DefineFields(defs));
  ASSERT_EQ(0, t.InitEmpty(size));
  for (const auto& row : rows) {
    ASSERT_EQ(0, t.NewRecord());
    int p = t.Position(t.ActiveView());
    for (size_t f = 0; f < row.size(); ++f) ASSERT_EQ(0, t.SetText(t.ActiveView(), p, static_cast<int>(f), row[f]));
  }
}

struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/vmdb_test_XXXXXX";
    // mkdtemp replaces the X's with a unique suffix and creates the directory, so each test gets
    // its own empty folder.
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // Permissions are reset first so removal can enter and delete every entry; errors go into ec
    // so the destructor never throws.
    fs::permissions(path, fs::perms::owner_all, ec);
    fs::remove_all(path, ec);
  }
  // Joins a name under the directory, as in dir / "PAB.db".
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// Everything a failed load must leave alone.
struct Snapshot {
  // SaveToMemory's bytes cover the field definitions, the records and view 0's order, so one
  // comparison checks most of the table.
  Bytes file;
  int count1, position0, position1, active, lastError;
  bool modified;
  bool operator==(const Snapshot&) const = default;
};
// SaveToMemory clears marks, so marks are not part of what a snapshot compares.
Snapshot Take(VmdbTable& t) {
  Snapshot s;
  EXPECT_EQ(0, t.SaveToMemory(s.file));
  s.count1 = t.Count(1);
  s.position0 = t.Position(0);
  s.position1 = t.Position(1);
  s.active = t.ActiveView();
  s.lastError = t.LastError();
  s.modified = t.Modified();
  return s;
}

// A table unlike every fixture, with view 1 in use.
void MakeBystander(VmdbTable& t) {
  // One text field with id 9 and a nonzero extra value, a field table that no fixture has.
  const VmdbFieldDef defs[] = {{"Only", kVmdbTypeText, 9, 50, 3}, {nullptr, 0, 0, 0, 0}};
  Fill(t, defs, {{"keep"}, {"these"}, {"rows"}});
  // "e" matches "keep" and "these", so view 1 holds two records and is active, state that a
  // successful load would replace.
  t.Filter("e");
}

// ---------------------------------------------------------------------------
// Golden files

TEST(VmdbGolden, BasicFileLoads) {
  VmdbTable t;
  ASSERT_EQ(0, t.Load(Fixture("vmdb_basic.db").c_str()));
  ASSERT_EQ(2, t.FieldCount());
  EXPECT_STREQ("Name", t.FieldName(0));
  EXPECT_STREQ("City", t.FieldName(1));
  EXPECT_EQ(1, t.FieldId(0));
  EXPECT_EQ(2, t.FieldId(1));
  EXPECT_EQ(10u, t.FieldMaxLength(0));
  EXPECT_EQ(20u, t.FieldMaxLength(1));
  // Both fields of both records are read through RowsOf, so text ends and ordinals are checked
  // together.
  EXPECT_EQ(Rows({{"Ann", "Rome"}, {"Bob", ""}}), RowsOf(t, 0));
  EXPECT_EQ(0, t.Count(1));
  EXPECT_EQ(0, t.ActiveView());
  EXPECT_EQ(0, t.Position(0));
  // 15 + 11 bytes, as traced at the layout constants.
  EXPECT_EQ(26u, t.BytesUsed());
  EXPECT_FALSE(t.Modified());
}

TEST(VmdbGolden, TableBuiltInMemorySavesGoldenBytes) {
  TempDir dir;
  VmdbTable t;
  // A table built only through the public calls, with every mark zero, must save to exactly the
  // fixture's bytes.
  Fill(t, kPeople, {{"Ann", "Rome"}, {"Bob", ""}});
  ASSERT_EQ(0, t.Save((dir / "PAB.db").c_str()));
  EXPECT_EQ(ReadBytes(Fixture("vmdb_basic.db")), ReadBytes(dir / "PAB.db"));
}

// Files in the writer's own form come back byte for byte.
TEST(VmdbGolden, FixturesSaveToTheirOwnBytes) {
  for (const char* name : {"vmdb_basic.db", "vmdb_auto_ids.db", "vmdb_overlong.db", "vmdb_view_order.db",
                           "vmdb_empty.db", "vmdb_fixed_field.db"}) {
    SCOPED_TRACE(name);
    // A fresh table per fixture, so no state carries from one file to the next.
    VmdbTable t;
    ASSERT_EQ(0, t.Load(Fixture(name).c_str()));
    Bytes saved;
    ASSERT_EQ(0, t.SaveToMemory(saved));
    EXPECT_EQ(ReadBytes(Fixture(name)), saved);
  }
}

TEST(VmdbGolden, AcceptedMagicsAndRefusedOnes) {
  const Bytes basic = ReadBytes(Fixture("vmdb_basic.db"));
  struct Case {
    const char* magic;  // 9 bytes written over the start, its zero included
    int expected;
  };
  // Versions 1.0, 1.2, 1.3 and 1.4 are read; 1.1, 1.5, a lowercase magic and one cut short are
  // refused with -5.
  const Case cases[] = {
      {"VMDB 1.0", 0}, {"VMDB 1.2", 0}, {"VMDB 1.3", 0}, {"VMDB 1.4", 0}, {"VMDB 1.1", -kVmdbBadMagic},
      {"VMDB 1.5", -kVmdbBadMagic}, {"vmdb 1.2", -kVmdbBadMagic}, {"VMDB 1.", -kVmdbBadMagic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magic);
    Bytes file = basic;
    // Zeroing nine bytes first leaves the shorter "VMDB 1." followed by zeros, so only the text
    // itself differs between cases.
    std::memset(file.data(), 0, 9);
    std::memcpy(file.data(), c.magic, std::strlen(c.magic));
    VmdbTable t;
    ASSERT_EQ(c.expected, t.LoadFromMemory(file.data(), file.size()));
    if (c.expected != 0) continue;
    Bytes saved;
    ASSERT_EQ(0, t.SaveToMemory(saved));
    // Every accepted version saves to the unchanged basic bytes, so the writer only ever emits its
    // own magic.
    EXPECT_EQ(basic, saved);  // written back as "VMDB 1.2"
  }
  Bytes longer = basic;
  longer[8] = 'x';  // "VMDB 1.2x": the magic must end with its zero byte
  VmdbTable t;
  EXPECT_EQ(-kVmdbBadMagic, t.LoadFromMemory(longer.data(), longer.size()));
  // The return value is the negated code; LastError keeps it positive.
  EXPECT_EQ(kVmdbBadMagic, t.LastError());
}

TEST(VmdbGolden, ReaderIgnoresUnreadHeaderBytesAndUnknownEntries) {
  VmdbTable t;
  ASSERT_EQ(0, t.Load(Fixture("vmdb_v10_extras.db").c_str()));
  ASSERT_EQ(1, t.FieldCount());
  EXPECT_EQ(1, t.FieldId(0));
  EXPECT_EQ(10u, t.FieldMaxLength(0));
  EXPECT_EQ(Rows({{"Zed"}}), RowsOf(t, 0));

  // Written back in the writer's form: no unknown entries, fixed constants.
  const VmdbFieldDef name[] = {{"Name", kVmdbTypeText, 1, 10, 0}, {nullptr, 0, 0, 0, 0}};
  // The same single field and record built in memory give the writer's form that the loaded
  // table's output must equal.
  VmdbTable clean;
  Fill(clean, name, {{"Zed"}});
  Bytes expected, saved;
  ASSERT_EQ(0, clean.SaveToMemory(expected));
  ASSERT_EQ(0, t.SaveToMemory(saved));
  EXPECT_EQ(expected, saved);
}

TEST(VmdbGolden, AutomaticIdsInListOrder) {
  VmdbTable t;
  ASSERT_EQ(0, t.Load(Fixture("vmdb_auto_ids.db").c_str()));
  // Id-0 fields get 100 and 101 in list order; the explicit 7 between them takes no number from
  // that sequence.
  EXPECT_EQ(100, t.FieldId(0));
  EXPECT_EQ(7, t.FieldId(1));
  EXPECT_EQ(101, t.FieldId(2));
  std::string text;
  // Id 101 resolves to ordinal 2, the second id-0 field.
  EXPECT_EQ(0, t.GetTextById(0, 0, 101, text));
  EXPECT_EQ("c", text);
}

TEST(VmdbGolden, OverlongStoredTextIsReadCut) {
  VmdbTable t;
  ASSERT_EQ(0, t.Load(Fixture("vmdb_overlong.db").c_str()));
  EXPECT_EQ(Rows({{"Abc", "Hi"}}), RowsOf(t, 0));
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_EQ(0, t.GetText(0, 0, 0, buffer, 4));  // maximum length + 1
  EXPECT_STREQ("Abc", buffer);
  // buffer[4] still holding 'x' shows nothing is written beyond the given size.
  EXPECT_EQ('x', buffer[4]);
  ASSERT_EQ(0, t.GetText(0, 0, 0, buffer, 2));  // a smaller buffer still gets its terminator
  EXPECT_STREQ("A", buffer);
}

TEST(VmdbGolden, MarksAreReadAndClearedBySave) {
  TempDir dir;
  VmdbTable t;
  ASSERT_EQ(0, t.Load(Fixture("vmdb_marked.db").c_str()));
  // Marks come from the file; 15 is the largest 4-bit mark.
  EXPECT_EQ(5, t.Mark(0, 0));
  EXPECT_EQ(15, t.Mark(0, 1));
  EXPECT_EQ(Rows({{"One"}, {"Two"}}), RowsOf(t, 0));
  ASSERT_EQ(0, t.Save((dir / "m.db").c_str()));
  // Save clears the marks in memory as well as writing them as zero.
  EXPECT_EQ(0, t.Mark(0, 0));
  EXPECT_EQ(0, t.Mark(0, 1));
  VmdbTable reloaded;
  ASSERT_EQ(0, reloaded.Load((dir / "m.db").c_str()));
  EXPECT_EQ(0, reloaded.Mark(0, 0));
  EXPECT_EQ(0, reloaded.Mark(0, 1));
}

TEST(VmdbGolden, ViewOrderComesFromTheOffsetList) {
  VmdbTable t;
  ASSERT_EQ(0, t.Load(Fixture("vmdb_view_order.db").c_str()));
  // Row order must follow the offset list, whatever order the records have in the data area.
  EXPECT_EQ(Rows({{"View", "first"}, {"Data", "first"}}), RowsOf(t, 0));
}

TEST(VmdbGolden, EmptyTableLoadsAndGrows) {
  VmdbTable t;
  ASSERT_EQ(0, t.Load(Fixture("vmdb_empty.db").c_str()));
  EXPECT_EQ(6, t.FieldCount());
  EXPECT_EQ(0, t.Count(0));
  EXPECT_EQ(6, t.FieldId(5));
  // A table loaded with no records must still accept a new one; field id 6 sits at ordinal 5, so
  // the row shows five empty texts first.
  ASSERT_EQ(0, t.NewRecord());
  ASSERT_EQ(0, t.SetTextById(0, 0, 6, "Europe/Rome"));
  EXPECT_EQ(Rows({{"", "", "", "", "", "Europe/Rome"}}), RowsOf(t, 0));
}

TEST(VmdbGolden, FixedSizeFieldKeepsItsBytesAndTextsTheirSlots) {
  VmdbTable t;
  ASSERT_EQ(0, t.Load(Fixture("vmdb_fixed_field.db").c_str()));
  // The 4 bytes every record has plus one 4-byte fixed field give 8; the two other fields are
  // texts.
  EXPECT_EQ(8u, t.FixedSize());
  EXPECT_EQ(2u, t.TextCount());
  std::string name, city, age;
  EXPECT_EQ(0, t.GetTextById(0, 0, 1, name));
  EXPECT_EQ(0, t.GetTextById(0, 0, 3, city));
  EXPECT_EQ(0, t.GetTextById(0, 0, 2, age));  // fixed-size fields read as empty text
  EXPECT_EQ("Al", name);
  EXPECT_EQ("Oslo", city);
  EXPECT_EQ("", age);
  // "Bergen" is longer than "Oslo", so the record grows and is moved to the end of the data area,
  // carrying its fixed bytes with it.
  ASSERT_EQ(0, t.SetTextById(0, 0, 3, "Bergen"));
  ASSERT_EQ(0, t.NewRecord());
  Bytes saved;
  ASSERT_EQ(0, t.SaveToMemory(saved));
  VmdbTable again;
  ASSERT_EQ(0, again.LoadFromMemory(saved.data(), saved.size()));
  EXPECT_EQ(Rows({{"Al", "Bergen"}, {"", ""}}), RowsOf(again, 0));
  // The new empty record is 8 + 2 * 2 = 12 bytes and the moved one 12 + 2 + 6 = 20; the data area
  // ends the file, so the moved record starts 32 bytes before the end.
  const size_t firstRecord = saved.size() - 20 - 12;  // "Al"+"Bergen" record, then an empty one
  // The fixed field sits right after the record's first 4 bytes.
  EXPECT_EQ(42, saved[firstRecord + 4]);               // the 4-byte field survived the move
  EXPECT_EQ(0, saved[saved.size() - 12 + 4]);           // a new record's fixed area is zero
}

// ---------------------------------------------------------------------------
// Damaged files

TEST(VmdbDamaged, EveryTruncationIsRefusedAndChangesNothing) {
  const Bytes basic = ReadBytes(Fixture("vmdb_basic.db"));
  // The size guard makes the loop cover every possible prefix of the file.
  ASSERT_EQ(256u, basic.size());
  VmdbTable t;
  MakeBystander(t);
  const Snapshot before = Take(t);
  for (size_t n = 0; n < basic.size(); ++n) {
    SCOPED_TRACE(n);
    // Fewer than 9 bytes cannot hold the magic with its zero, so those prefixes fail on the magic;
    // every longer one passes it and is short elsewhere.
    int expected = n < 9 ? -kVmdbBadMagic : -kVmdbDamaged;
    ASSERT_EQ(expected, t.LoadFromMemory(basic.data(), n));
    Snapshot after = Take(t);
    // A failed load sets LastError, so that is the only field allowed to differ.
    after.lastError = before.lastError;
    ASSERT_TRUE(before == after);
  }
  TempDir dir;
  // A file one byte short goes through the file loader, which shares the parser with
  // LoadFromMemory.
  WriteBytes(dir / "short.db", Bytes(basic.begin(), basic.end() - 1));
  EXPECT_EQ(-kVmdbDamaged, t.Load((dir / "short.db").c_str()));
}

TEST(VmdbDamaged, CorruptedFilesAreRefusedAndChangeNothing) {
  const Bytes basic = ReadBytes(Fixture("vmdb_basic.db"));
  // The fixture's layout, which the cases below rely on.
  ASSERT_EQ(kMetaLength, basic[80]);
  ASSERT_EQ(15, basic[kDataStart]);
  ASSERT_EQ(11, basic[kSecondRecord]);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  // Each case makes one inconsistency. Three records would need 12 bytes of offsets, leaving the
  // data area short; data size 25 ends inside the second record; offset 24 leaves 2 bytes, less
  // than the 8-byte empty record; offset 16 lands inside the record starting at 15; a first-record
  // length of 16 overlaps that record; 7 is below the empty size 8.
  const Case cases[] = {
      {"META longer than the file", [](Bytes& b) { Put32(b, 80, 5000); }},
      {"record count eats the data", [](Bytes& b) { Put32(b, 32, 3); }},
      {"huge record count", [](Bytes& b) { Put32(b, 32, 0xFFFFFFFF); }},
      {"data size past the end", [](Bytes& b) { Put32(b, 36, 27); }},
      {"data size cuts a record", [](Bytes& b) { Put32(b, 36, 25); }},
      {"header text count disagrees", [](Bytes& b) { Put16(b, 46, 3); }},
      {"header fixed size disagrees", [](Bytes& b) { Put16(b, 44, 6); }},
      {"field count too small", [](Bytes& b) { Put32(b, kMetaStart + 8, 1); }},
      {"count entry of wrong size", [](Bytes& b) { Put32(b, kMetaStart + 4, 5); }},
      {"field entry runs past META", [](Bytes& b) { Put32(b, kMetaStart + 16, 1000); }},
      {"field entry before the count", [](Bytes& b) { Put32(b, kMetaStart, 101); }},
      {"type entry of wrong size", [](Bytes& b) { Put32(b, kMetaStart + 36, 2); }},
      {"text field turned fixed-size", [](Bytes& b) { b[kMetaStart + 40] = 6; }},
      {"offset out of range", [](Bytes& b) { Put32(b, kOffsetsStart + 4, 0xFFFFFFF0); }},
      {"offset near the end", [](Bytes& b) { Put32(b, kOffsetsStart + 4, 24); }},
      {"offset inside a record", [](Bytes& b) { Put32(b, kOffsetsStart + 4, 16); }},
      {"one record listed twice", [](Bytes& b) { Put32(b, kOffsetsStart + 4, 0); }},
      {"length below the empty record", [](Bytes& b) { Put32(b, kDataStart, 7); }},
      {"length of 28 bits", [](Bytes& b) { Put32(b, kDataStart, 0x0FFFFFFF); }},
      {"records overlap", [](Bytes& b) { Put32(b, kDataStart, 16); }},
      {"end offsets go backwards", [](Bytes& b) { Put16(b, kDataStart + 4, 12); Put16(b, kDataStart + 6, 11); }},
      {"end offset past the record", [](Bytes& b) { Put16(b, kSecondRecord + 6, 12); }},
      {"texts stop short of the length", [](Bytes& b) { Put16(b, kDataStart + 6, 14); }},
  };
  VmdbTable t;
  MakeBystander(t);
  const Snapshot before = Take(t);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = basic;
    // The first record's text ends sit at its bytes 4 and 6 and hold 11 and 15; 12 then 11 runs
    // backwards, 14 stops short of the length 15, and 12 in the 11-byte second record points past
    // it.
    c.damage(file);
    // Each case must give -7 specifically and leave the bystander table exactly as it was.
    ASSERT_EQ(-kVmdbDamaged, t.LoadFromMemory(file.data(), file.size()));
    EXPECT_EQ(kVmdbDamaged, t.LastError());
    Snapshot after = Take(t);
    after.lastError = before.lastError;
    EXPECT_TRUE(before == after);
  }
}

// Pads the fixture's META with an unknown entry to reach `length`.
Bytes WithMetaLength(uint32_t length) {
  Bytes b = ReadBytes(Fixture("vmdb_basic.db"));
  // The pad is one unknown entry: an 8-byte head holding id 999 and its body length, then a zero
  // body, so 138 + 8 + body = length; for 999999 the body is 999853 bytes.
  Bytes pad(8 + (length - kMetaLength - 8), 0);
  Put32(pad, 0, 999);
  Put32(pad, 4, length - kMetaLength - 8);
  // Inserted right after META, so the offset list and data area follow it unchanged.
  b.insert(b.begin() + kOffsetsStart, pad.begin(), pad.end());
  Put32(b, 80, length);
  return b;
}

TEST(VmdbDamaged, MetaLengthLimit) {
  VmdbTable t;
  Bytes largest = WithMetaLength(999999);
  // 999999 bytes of META are accepted and the records still read; one byte more is refused as
  // damaged.
  ASSERT_EQ(0, t.LoadFromMemory(largest.data(), largest.size()));
  EXPECT_EQ(Rows({{"Ann", "Rome"}, {"Bob", ""}}), RowsOf(t, 0));
  Bytes tooLarge = WithMetaLength(1000000);
  EXPECT_EQ(-kVmdbDamaged, t.LoadFromMemory(tooLarge.data(), tooLarge.size()));
}

TEST(VmdbDamaged, FilesThatCannotBeOpened) {
  TempDir dir;
  VmdbTable t;
  EXPECT_EQ(-kVmdbOpenFailed, t.Load((dir / "missing.db").c_str()));
  EXPECT_EQ(kVmdbOpenFailed, t.LastError());
  // A directory cannot be opened as a table either.
  EXPECT_EQ(-kVmdbOpenFailed, t.Load(dir.path.c_str()));
  ASSERT_EQ(0, mkfifo((dir / "fifo.db").c_str(), 0600));
  // A fifo is not a regular file; the test expects -4 and a return, so the load must not wait for
  // a writer.
  EXPECT_EQ(-kVmdbOpenFailed, t.Load((dir / "fifo.db").c_str()));
}

// ---------------------------------------------------------------------------
// Saving

TEST(VmdbSave, KeepsThePreviousFileAsBackup) {
  TempDir dir;
  const std::string path = dir / "PAB.db";
  const Bytes old = ReadBytes(Fixture("vmdb_basic.db"));
  WriteBytes(path, old);
  // An older backup exists already; Save must replace it with the previous PAB.db.
  WriteBytes(dir / "PAB.bak", Bytes{'o', 'l', 'd', 'e', 'r'});
  VmdbTable t;
  ASSERT_EQ(0, t.Load(path.c_str()));
  // Ordinal 1 of record 1 is Bob's empty city, so the file changes and Modified is set.
  ASSERT_EQ(0, t.SetText(0, 1, 1, "Oslo"));
  ASSERT_TRUE(t.Modified());
  ASSERT_EQ(0, t.Save(path.c_str()));
  EXPECT_FALSE(t.Modified());
  EXPECT_EQ(old, ReadBytes(dir / "PAB.bak"));
  // The temporary sibling uses the "$$$" extension and must be gone after a successful save.
  EXPECT_FALSE(fs::exists(dir / "PAB.$$$"));
  VmdbTable reloaded;
  ASSERT_EQ(0, reloaded.Load(path.c_str()));
  EXPECT_EQ(Rows({{"Ann", "Rome"}, {"Bob", "Oslo"}}), RowsOf(reloaded, 0));
}

TEST(VmdbSave, SiblingNames) {
  struct Case {
    const char* folder;
    const char* name;
    const char* backup;
  };
  const Case cases[] = {
      {"", "pab", "pab.bak"},                   // no dot: suffix appended
      {"my.data", "pab", "pab.bak"},            // a dot in a folder name is not an extension
      {"", "book.v2.db", "book.v2.bak"},        // only the last extension is replaced
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // An empty folder name puts the file straight into the temporary directory.
    std::string folder = *c.folder ? dir / c.folder : dir.path;
    fs::create_directory(folder);
    const std::string path = folder + "/" + c.name;
    WriteBytes(path, Bytes{'o', 'l', 'd'});
    VmdbTable t;
    Fill(t, kPeople, {{"Ann", "Rome"}});
    ASSERT_EQ(0, t.Save(path.c_str()));
    EXPECT_EQ(Bytes({'o', 'l', 'd'}), ReadBytes(folder + "/" + c.backup));
    size_t entries = std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{});
    // With a subfolder, the temporary directory holds only that folder; otherwise just the file
    // and its backup, so nothing was written beside the target.
    EXPECT_EQ(*c.folder ? 1u : 2u, entries);  // nothing written beside the folder
    // The folder holds exactly the saved file and its backup, with no temporary file left.
    EXPECT_EQ(2u, static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator{})));
  }
}

TEST(VmdbSave, FirstSaveMakesNoBackup) {
  TempDir dir;
  VmdbTable t;
  // A table with no records still saves, and with no earlier file there is nothing to back up.
  Fill(t, kPeople, {});
  ASSERT_EQ(0, t.Save((dir / "TimeZones.db").c_str()));
  EXPECT_TRUE(fs::exists(dir / "TimeZones.db"));
  EXPECT_FALSE(fs::exists(dir / "TimeZones.bak"));
  EXPECT_FALSE(fs::exists(dir / "TimeZones.$$$"));
}

TEST(VmdbSave, StaleTemporaryLinkIsNotWrittenThrough) {
  TempDir dir;
  WriteBytes(dir / "victim", Bytes{'v'});
  // A link sits where the temporary file goes; the save must neither change the link's target nor
  // fail, and must still write the golden bytes.
  fs::create_symlink(dir / "victim", dir / "PAB.$$$");
  VmdbTable t;
  Fill(t, kPeople, {{"Ann", "Rome"}, {"Bob", ""}});
  ASSERT_EQ(0, t.Save((dir / "PAB.db").c_str()));
  EXPECT_EQ(Bytes{'v'}, ReadBytes(dir / "victim"));
  EXPECT_EQ(ReadBytes(Fixture("vmdb_basic.db")), ReadBytes(dir / "PAB.db"));
}

TEST(VmdbSave, FailuresLeaveTheOldFile) {
  const Bytes old = ReadBytes(Fixture("vmdb_basic.db"));
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> prepare;
    const char* name;
    int expected;
  };
  // Missing folder: the temporary file cannot be made. Backup that is a non-empty directory: it
  // cannot be deleted. Target that is a directory: the final rename onto it fails.
  const Case cases[] = {
      {"folder missing", [](const TempDir&) {}, "nowhere/PAB.db", -kVmdbTempCreate},
      {"backup cannot be deleted",
       [](const TempDir& d) {
         fs::create_directory(d / "PAB.bak");
         WriteBytes(d / "PAB.bak/x", Bytes{1});
       },
       "PAB.db", -kVmdbBackupDelete},
      {"path is a folder", [](const TempDir& d) { fs::create_directory(d / "Dir.db"); }, "Dir.db",
       -kVmdbRenameFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteBytes(dir / "PAB.db", old);
    c.prepare(dir);
    VmdbTable t;
    Fill(t, kPeople, {{"New", "Data"}});
    // Each failure returns its own code, keeps it as LastError, leaves Modified set and the old
    // PAB.db intact.
    ASSERT_EQ(c.expected, t.Save((dir / c.name).c_str()));
    EXPECT_EQ(-c.expected, t.LastError());
    EXPECT_TRUE(t.Modified());
    EXPECT_EQ(old, ReadBytes(dir / "PAB.db"));
  }
}

TEST(VmdbSave, WriteFailureRemovesTheTemporaryFile) {
  TempDir dir;
  const Bytes old = ReadBytes(Fixture("vmdb_basic.db"));
  WriteBytes(dir / "PAB.db", old);
  VmdbTable t;
  Fill(t, kPeople, {});
  // The city is cut to its 20-byte maximum, so each record is 8 + 20 = 28 bytes and 200 of them
  // take 5600, far over the 1 KiB file size limit set below.
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(0, t.NewRecord());
    ASSERT_EQ(0, t.SetText(0, i, 1, "a city name of twenty"));
  }
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  struct rlimit small = saved;
  small.rlim_cur = 1024;
  // Past RLIMIT_FSIZE the process gets SIGXFSZ, whose default action ends it; ignoring it turns
  // the oversized write into a failed write.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  int rc = t.Save((dir / "PAB.db").c_str());
  // Limits are restored before any expectation so later tests run without them.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(-kVmdbWriteFailed, rc);
  // The temporary file must be removed after a write failure, and the old file left unchanged.
  EXPECT_FALSE(fs::exists(dir / "PAB.$$$"));
  EXPECT_EQ(old, ReadBytes(dir / "PAB.db"));
}

TEST(VmdbSave, RoundTripKeepsRecordsFieldsAndOrder) {
  // Explicit ids 4, 5 and 8 plus one id-0 field, which is given 100.
  const VmdbFieldDef defs[] = {
      {"kName", kVmdbTypeText, 4, 20, 0},
      {"KoNumber", kVmdbTypeText, 5, 30, 0},
      {"Notes", kVmdbTypeText, 8, 2000, 0},
      {"Auto", kVmdbTypeText, 0, 5, 7},
      {nullptr, 0, 0, 0, 0},
  };
  TempDir dir;
  VmdbTable t;
  // Rows include a note exactly at its 2000-byte maximum, a name with non-ASCII bytes, a line
  // break and an all-empty record.
  Fill(t, defs, {{"zoe", "Ko1", std::string(2000, 'n'), "x"}, {"", "", "", ""}, {"Jürgen", "Ko2", "", "abcde"},
                 {"amy", "", "line\nbreak", ""}});
  ASSERT_EQ(0, t.DeleteRecord(0, 1));
  ASSERT_EQ(0, t.MoveToEnd(0, 0));
  // After deleting the empty record and moving zoe's bytes to the end, sorting by id 4 gives a
  // view order unlike the data-area order, which the file must keep.
  ASSERT_EQ(0, t.Sort(4, 0, false));
  const Rows expected = RowsOf(t, 0);
  ASSERT_EQ(0, t.Save((dir / "PAB.db").c_str()));
  const Bytes file = ReadBytes(dir / "PAB.db");
  // The magic, its zero and one more zero byte come before the META tag.
  EXPECT_EQ(0, std::memcmp(file.data(), "VMDB 1.2\0\0META", 14));

  VmdbTable u;
  ASSERT_EQ(0, u.Load((dir / "PAB.db").c_str()));
  EXPECT_EQ(expected, RowsOf(u, 0));
  ASSERT_EQ(4, u.FieldCount());
  for (int f = 0; f < 4; ++f) {
    EXPECT_STREQ(t.FieldName(f), u.FieldName(f));
    EXPECT_EQ(t.FieldId(f), u.FieldId(f));
    EXPECT_EQ(t.FieldMaxLength(f), u.FieldMaxLength(f));
  }
  // The automatic id survives the round trip as 100.
  EXPECT_EQ(100, u.FieldId(3));
}

// ---------------------------------------------------------------------------
// Fields and texts

TEST(VmdbText, CutToMaximumLength) {
  VmdbTable t;
  Fill(t, kPeople, {{"Bartholomew the third", "Rome"}});
  std::string name;
  EXPECT_EQ(0, t.GetText(0, 0, 0, name));
  EXPECT_EQ("Bartholome", name);
  // Two 2-byte text ends and the 4 fixed bytes make 8, plus "Bartholome" and "Rome": 8 + 10 + 4 =
  // 22.
  EXPECT_EQ(8u + 10 + 4, t.BytesUsed());
}

TEST(VmdbText, OrdinalPastTheTextFieldsChangesNothing) {
  VmdbTable t;
  ASSERT_EQ(0, t.Load(Fixture("vmdb_basic.db").c_str()));
  // Ordinal 2 is past the two text fields and -1 is negative; both return 0 without setting
  // Modified.
  EXPECT_EQ(0, t.SetText(0, 0, 2, "ignored"));
  EXPECT_EQ(0, t.SetText(0, 0, -1, "ignored"));
  EXPECT_FALSE(t.Modified());
  char buffer[4] = "xyz";
  // The buffer gets only its terminator.
  EXPECT_EQ(0, t.GetText(0, 0, 2, buffer, sizeof buffer));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(Rows({{"Ann", "Rome"}, {"Bob", ""}}), RowsOf(t, 0));
}

TEST(VmdbText, UnknownFieldIdIsErrorTwelve) {
  VmdbTable t;
  ASSERT_EQ(0, t.Load(Fixture("vmdb_basic.db").c_str()));
  EXPECT_EQ(-kVmdbNoField, t.FieldOrdinal(99));
  EXPECT_EQ(kVmdbNoField, t.LastError());
  char buffer[4] = "xyz";
  // The id lookup fails before any record is read, yet the buffer is still emptied.
  EXPECT_EQ(-kVmdbNoField, t.GetTextById(0, 0, 99, buffer, sizeof buffer));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(-kVmdbNoField, t.SetTextById(0, 0, 99, "x"));
  EXPECT_FALSE(t.Modified());
  // A known id still resolves after the failure: id 2 is ordinal 1.
  EXPECT_EQ(1, t.FieldOrdinal(2));
}

TEST(VmdbText, BadAddressesAreRefused) {
  VmdbTable t;
  Fill(t, kPeople, {{"Ann", ""}});
  std::string text;
  EXPECT_EQ(-kVmdbBadAddress, t.GetText(0, 1, 0, text));
  EXPECT_EQ(-kVmdbBadAddress, t.GetText(2, 0, 0, text));
  // View 1 has no records, so every position in it is refused.
  EXPECT_EQ(-kVmdbBadAddress, t.SetText(1, 0, 0, "x"));  // view 1 is empty
  EXPECT_EQ(-kVmdbBadAddress, t.SetText(0, -1, 0, "x"));
  EXPECT_EQ(-kVmdbBadAddress, t.DeleteRecord(0, 5));
  EXPECT_EQ(-kVmdbBadAddress, t.SetPosition(0, 1));
  EXPECT_EQ(-kVmdbBadAddress, t.SetActiveView(2));
  // 16 does not fit in the 4-bit mark.
  EXPECT_EQ(-kVmdbBadAddress, t.SetMark(0, 0, 16));
  EXPECT_FALSE(t.SameRecord(0, 0, 0, 1));
  EXPECT_TRUE(t.SameRecord(0, 0, 0, 0));
  // SetPosition(0, 1) with one record is refused, but an empty view accepts position 0.
  EXPECT_EQ(0, t.SetPosition(1, 0));  // an empty view may sit at 0
}

TEST(VmdbText, RecordsNeverPassSixtyFourKilobytes) {
  const VmdbFieldDef defs[] = {{"Big", kVmdbTypeText, 1, 70000, 0}, {nullptr, 0, 0, 0, 0}};
  VmdbTable t;
  Fill(t, defs, {{""}});
  // One text field makes the empty record 4 + 2 = 6 bytes, so 65529 text bytes give exactly 65535;
  // one more byte makes 65536, refused with -8 while the old text stays.
  EXPECT_EQ(0, t.SetText(0, 0, 0, std::string(65535 - 6, 'a')));
  EXPECT_EQ(-kVmdbNoRoom, t.SetText(0, 0, 0, std::string(65535 - 5, 'b')));
  std::string text;
  ASSERT_EQ(0, t.GetText(0, 0, 0, text));
  EXPECT_EQ(std::string(65535 - 6, 'a'), text);
}

TEST(VmdbText, SettingARecordThatIsNotLastKeepsItsNeighbours) {
  VmdbTable t;
  Fill(t, kPeople, {{"Ann", "Rome"}, {"Bob", "Oslo"}, {"Cid", "Lima"}});
  // Three edits in records that are not last: one grows, one shrinks, one keeps its length.
  ASSERT_EQ(0, t.SetText(0, 0, 0, "Annabel"));  // grows
  ASSERT_EQ(0, t.SetText(0, 1, 1, ""));         // shrinks
  ASSERT_EQ(0, t.SetText(0, 2, 0, "Ced"));      // same length
  EXPECT_EQ(Rows({{"Annabel", "Rome"}, {"Bob", ""}, {"Ced", "Lima"}}), RowsOf(t, 0));
  Bytes saved;
  ASSERT_EQ(0, t.SaveToMemory(saved));
  VmdbTable u;
  // The reload checks that those edits left every record's length and text ends consistent.
  ASSERT_EQ(0, u.LoadFromMemory(saved.data(), saved.size()));  // still a well-formed data area
  EXPECT_EQ(RowsOf(t, 0), RowsOf(u, 0));
}

TEST(VmdbText, DefineFieldsKeepsItsOwnCopy) {
  char name[] = "Name";
  const VmdbFieldDef defs[] = {{name, kVmdbTypeText, 1, 10, 0}, {nullptr, 0, 0, 0, 0}};
  VmdbTable t;
  ASSERT_EQ(0, t.DefineFields(defs));
  // Changing the caller's buffer after DefineFields must not change the stored name.
  name[0] = 'G';
  EXPECT_STREQ("Name", t.FieldName(0));
}

// ---------------------------------------------------------------------------
// Views: new, delete, move, filter, sort

TEST(VmdbViews, DeleteAdjustsThePositionOnce) {
  struct Case {
    int count, position, removed, expected;
  };
  const Case cases[] = {
      {3, 2, 2, 1},  // the current last record: the new last one
      {4, 3, 0, 2},  // before the current one: down by one (not two)
      {4, 1, 1, 1},  // the current one: its successor takes the place
      {4, 0, 3, 0},  // after the current one: unchanged
      {1, 0, 0, 0},  // the only one: an empty view at 0
  };
  for (const Case& c : cases) {
    // Names a, b, c, ... keep every row distinct, so the comparison shows which record went.
    SCOPED_TRACE(testing::Message() << c.count << " " << c.position << " " << c.removed);
    VmdbTable t;
    Rows rows;
    for (int i = 0; i < c.count; ++i) rows.push_back({std::string(1, char('a' + i)), ""});
    Fill(t, kPeople, rows);
    ASSERT_EQ(0, t.SetPosition(0, c.position));
    ASSERT_EQ(0, t.DeleteRecord(0, c.removed));
    EXPECT_EQ(c.expected, t.Position(0));
    rows.erase(rows.begin() + c.removed);
    EXPECT_EQ(rows, RowsOf(t, 0));
  }
}

TEST(VmdbViews, DeleteRemovesFromBothViews) {
  VmdbTable t;
  Fill(t, kPeople, {{"Smith", "a"}, {"Jones", "b"}, {"Smithers", "c"}, {"Brown", "d"}});
  // "smith" matches Smith and Smithers, not Jones or Brown.
  ASSERT_EQ(2, t.Filter("smith"));
  // Deleting view 1's first record removes it from view 0 too.
  ASSERT_EQ(0, t.DeleteRecord(1, 0));
  EXPECT_EQ(Rows({{"Smithers", "c"}}), RowsOf(t, 1));
  EXPECT_EQ(Rows({{"Jones", "b"}, {"Smithers", "c"}, {"Brown", "d"}}), RowsOf(t, 0));
  // Smithers is at view 0 position 1 and view 1 position 0; deleting through view 0 empties view
  // 1.
  ASSERT_EQ(0, t.DeleteRecord(0, 1));  // a record of both views, deleted through view 0
  EXPECT_EQ(0, t.Count(1));
  EXPECT_EQ(Rows({{"Jones", "b"}, {"Brown", "d"}}), RowsOf(t, 0));
  // Deleted bytes are given back: each remaining record is 8 + 5 + 1 = 14, so 28 in all.
  EXPECT_EQ(16u + 5 + 1 + 5 + 1, t.BytesUsed());
  ASSERT_EQ(0, t.DeleteRecord(0, 0));
  ASSERT_EQ(0, t.DeleteRecord(0, 0));
  // An empty view gives -9 rather than a bad-address error.
  EXPECT_EQ(-kVmdbEmptyView, t.DeleteRecord(0, 0));
  EXPECT_EQ(kVmdbEmptyView, t.LastError());
}

TEST(VmdbViews, MoveToEndKeepsOrderAndTexts) {
  VmdbTable t;
  Fill(t, kPeople, {{"Ann", "Rome"}, {"Bob", "Oslo"}, {"Cid", "Lima"}});
  ASSERT_EQ(1, t.Filter("ann"));
  // View 1 holds only Ann, which the checks below follow through the moves.
  const uint32_t used = t.BytesUsed();
  ASSERT_EQ(0, t.MoveToEnd(0, 1));
  ASSERT_EQ(0, t.MoveToEnd(1, 0));
  // Moving only relocates bytes, so the used size stays the same.
  EXPECT_EQ(used, t.BytesUsed());
  // View 1 still addresses Ann, now at a different offset.
  EXPECT_TRUE(t.SameRecord(1, 0, 0, 0));
  EXPECT_EQ(Rows({{"Ann", "Rome"}, {"Bob", "Oslo"}, {"Cid", "Lima"}}), RowsOf(t, 0));
  VmdbTable empty;
  Fill(empty, kPeople, {});
  // MoveToEnd on an empty view gives -1, unlike DeleteRecord's -9.
  EXPECT_EQ(-1, empty.MoveToEnd(0, 0));
}

TEST(VmdbViews, FilterFindsTextsInAnyFieldIgnoringCase) {
  VmdbTable t;
  Fill(t, kPeople, {{"John", "Smithfield"}, {"Ann", "Rome"}, {"SMITH", ""}});
  // "smi" matches "Smithfield" in the city field and "SMITH" in the name field.
  EXPECT_EQ(2, t.Filter("smi"));
  EXPECT_EQ(1, t.ActiveView());
  EXPECT_EQ(Rows({{"John", "Smithfield"}, {"SMITH", ""}}), RowsOf(t, 1));
  EXPECT_EQ(0, t.Filter("zzz"));
  // An empty text puts all three records into view 1 in view 0's order.
  EXPECT_EQ(3, t.Filter(""));
  for (int p = 0; p < 3; ++p) EXPECT_TRUE(t.SameRecord(0, p, 1, p));
}

TEST(VmdbViews, NewRecordInViewOneJoinsViewZero) {
  VmdbTable t;
  Fill(t, kPeople, {{"Ann", ""}, {"Bob", ""}});
  ASSERT_EQ(1, t.Filter("bob"));
  // With view 1 active, the new record joins both views and both positions point at it: 1 in view
  // 1, 2 in view 0.
  ASSERT_EQ(0, t.NewRecord());
  EXPECT_EQ(2, t.Count(1));
  EXPECT_EQ(3, t.Count(0));
  EXPECT_EQ(1, t.Position(1));
  EXPECT_EQ(2, t.Position(0));
  EXPECT_TRUE(t.SameRecord(1, 1, 0, 2));
  ASSERT_EQ(0, t.SetActiveView(0));
  // With view 0 active, the new record joins only view 0, so view 1 keeps 2.
  ASSERT_EQ(0, t.NewRecord());
  EXPECT_EQ(2, t.Count(1));
  EXPECT_EQ(4, t.Count(0));
}

TEST(VmdbViews, GrowingPastTheInitialCapacityKeepsEveryRecord) {
  VmdbTable t;
  Fill(t, kPeople, {});
  // InitEmpty(100000) gives 100000 / 1000 = 100 view entries; 4000 records at up to 8 + 4 + 20 =
  // 32 bytes need about 128000 bytes, so the views and the data area both grow.
  for (int i = 0; i < 4000; ++i) {  // 100 view entries and 100000 bytes to begin with
    ASSERT_EQ(0, t.NewRecord());
    ASSERT_EQ(0, t.SetText(0, i, 0, std::to_string(i)));
    ASSERT_EQ(0, t.SetText(0, i, 1, std::string(20, char('a' + i % 26))));
  }
  ASSERT_EQ(4000, t.Count(0));
  for (int i = 0; i < 4000; i += 7) {
    std::string name, city;
    ASSERT_EQ(0, t.GetText(0, i, 0, name));
    ASSERT_EQ(0, t.GetText(0, i, 1, city));
    ASSERT_EQ(std::to_string(i), name);
    ASSERT_EQ(std::string(20, char('a' + i % 26)), city);
  }
  VmdbTable tiny;
  // Size 0 gives zero bytes and zero view entries, so the first NewRecord must grow both.
  Fill(tiny, kPeople, {{"a", "b"}, {"c", "d"}}, 0);  // no initial room at all
  EXPECT_EQ(Rows({{"a", "b"}, {"c", "d"}}), RowsOf(tiny, 0));
}

TEST(VmdbViews, SortByFieldEmptyTextsLastShorterFirst) {
  VmdbTable t;
  Fill(t, kPeople, {{"bob", "2"}, {"Bobby", "1"}, {"", "3"}, {"alice", "4"}, {"Carl", "5"}, {"", "0"}});
  // Ascending ignores case (alice, bob, Bobby, Carl), puts a prefix before the longer text, puts
  // empty names last and breaks their tie by city, "0" before "3".
  ASSERT_EQ(0, t.Sort(1, 2, false));
  EXPECT_EQ(Rows({{"alice", "4"}, {"bob", "2"}, {"Bobby", "1"}, {"Carl", "5"}, {"", "0"}, {"", "3"}}),
            RowsOf(t, 0));
  // Descending reverses the letters, yet bob still precedes Bobby and the empty names stay last,
  // in ascending city order.
  ASSERT_EQ(0, t.Sort(1, 2, true));
  EXPECT_EQ(Rows({{"Carl", "5"}, {"bob", "2"}, {"Bobby", "1"}, {"alice", "4"}, {"", "0"}, {"", "3"}}),
            RowsOf(t, 0));
}

TEST(VmdbViews, SortSecondaryKeyIsAlwaysAscending) {
  VmdbTable t;
  Fill(t, kPeople, {{"x", "b"}, {"y", "a"}, {"x", "a"}, {"y", "b"}});
  // Names go y before x, but within each name the city goes a then b.
  ASSERT_EQ(0, t.Sort(1, 2, true));
  EXPECT_EQ(Rows({{"y", "a"}, {"y", "b"}, {"x", "a"}, {"x", "b"}}), RowsOf(t, 0));
}

TEST(VmdbViews, SortByMarkAndOnlyTheActiveView) {
  VmdbTable t;
  Fill(t, kPeople, {{"a", ""}, {"b", ""}, {"c", ""}, {"d", "x"}});
  ASSERT_EQ(0, t.SetMark(0, 0, 1));
  ASSERT_EQ(0, t.SetMark(0, 1, 2));
  ASSERT_EQ(0, t.SetMark(0, 3, 2));
  ASSERT_EQ(4, t.Filter(""));
  // Marks are 1, 2, 0 and 2; descending gives b and d (2), then a (1), then c (0), with b before d
  // by name ascending. View 0 keeps its order because only the active view is sorted.
  ASSERT_EQ(0, t.Sort(-1, 1, true));
  EXPECT_EQ(Rows({{"b", ""}, {"d", "x"}, {"a", ""}, {"c", ""}}), RowsOf(t, 1));
  EXPECT_EQ(Rows({{"a", ""}, {"b", ""}, {"c", ""}, {"d", "x"}}), RowsOf(t, 0));
  // An unknown primary or secondary id gives -12 and leaves view 1's order as it was.
  EXPECT_EQ(-kVmdbNoField, t.Sort(42, 0, false));
  EXPECT_EQ(-kVmdbNoField, t.Sort(1, 42, false));
  EXPECT_EQ(Rows({{"b", ""}, {"d", "x"}, {"a", ""}, {"c", ""}}), RowsOf(t, 1));
}

TEST(VmdbState, ModifiedFlag) {
  TempDir dir;
  VmdbTable t;
  ASSERT_EQ(0, t.DefineFields(kPeople));
  EXPECT_FALSE(t.Modified());
  ASSERT_EQ(0, t.InitEmpty(5000));
  // DefineFields does not set Modified; InitEmpty does.
  EXPECT_TRUE(t.Modified());
  ASSERT_EQ(0, t.Save((dir / "a.db").c_str()));
  EXPECT_FALSE(t.Modified());
  ASSERT_EQ(0, t.NewRecord());
  EXPECT_TRUE(t.Modified());
  ASSERT_EQ(0, t.Load((dir / "a.db").c_str()));
  // Load replaces the unsaved new record and clears Modified.
  EXPECT_FALSE(t.Modified());
  EXPECT_EQ(0, t.Count(0));
  ASSERT_EQ(0, t.NewRecord());
  ASSERT_EQ(0, t.Save((dir / "a.db").c_str()));
  ASSERT_EQ(0, t.SetMark(0, 0, 3));
  // Save cleared the flag, and setting a mark does not set it again.
  EXPECT_FALSE(t.Modified());  // marks live in memory only
  ASSERT_EQ(0, t.MoveToEnd(0, 0));
  EXPECT_TRUE(t.Modified());
}

TEST(VmdbState, RedefiningTheLayoutDropsRecords) {
  VmdbTable t;
  Fill(t, kPeople, {{"Ann", "Rome"}});
  const VmdbFieldDef renamed[] = {{"A", kVmdbTypeText, 7, 5, 0}, {"B", kVmdbTypeText, 8, 5, 0}, {nullptr, 0, 0, 0, 0}};
  // The new names and ids keep the same layout, a 4-byte fixed area and two texts, so the records
  // stay.
  ASSERT_EQ(0, t.DefineFields(renamed));  // same layout: records stay
  EXPECT_EQ(Rows({{"Ann", "Rome"}}), RowsOf(t, 0));
  const VmdbFieldDef single[] = {{"A", kVmdbTypeText, 7, 5, 0}, {nullptr, 0, 0, 0, 0}};
  // One text field is a different layout, so the records are released.
  ASSERT_EQ(0, t.DefineFields(single));
  EXPECT_EQ(0, t.Count(0));
}

// GCC defines __SANITIZE_ADDRESS__; clang reports the sanitizer through __has_feature.
bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

// Runs `body` in a child whose address space is capped a little above what
// it already uses; returns the child's exit status.
int WithAddressSpaceCap(const std::function<int(void)>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    // The first field of statm is the program's total size in pages; exit codes 100 and 101 report
    // setup failures distinct from any result of body.
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(100);
    std::fclose(statm);
    struct rlimit cap;
    // The cap is the current size plus 64 MiB, room for ordinary work but not for a huge
    // allocation.
    cap.rlim_cur = cap.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64 << 20);
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(101);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal yields 200, so a crash cannot pass as a result of body.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(VmdbState, FailedAllocationIsErrorThreeAndKeepsTheTable) {
  if (UnderSanitizer()) GTEST_SKIP() << "the sanitizer's allocator does not return null";
  VmdbTable t;
  Fill(t, kPeople, {{"Ann", "Rome"}});
  // The child works on its own copy of the table after fork, so the parent's table is untouched
  // whatever happens.
  EXPECT_EQ(0, WithAddressSpaceCap([&t] {
    // 0xF0000000 is 4026531840 bytes, far beyond the 64 MiB headroom, so InitEmpty must fail with
    // -3 and keep 3 as LastError.
    if (t.InitEmpty(0xF0000000u) != -kVmdbNoMemory || t.LastError() != kVmdbNoMemory) return 1;
    char city[21];
    // The old record must survive; the buffer is 21 bytes, the city's maximum of 20 plus the
    // terminator, and results 1 and 2 tell which check failed.
    if (t.Count(0) != 1 || t.GetText(0, 0, 1, city, sizeof city) != 0 || std::strcmp(city, "Rome") != 0) return 2;
    return 0;
  }));
}

}  // namespace
