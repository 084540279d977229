/*
 * Keeps a table of variable-length records in one malloc'd data block, plus two arrays of record
 * offsets called views. View 0 lists every record, view 1 holds Filter's result, and the active
 * view decides where NewRecord appends and which view Sort reorders. Each record is a 32-bit word
 * (low 28 bits its length, high 4 bits a mark), then fixed-size fields, then one 16-bit end offset
 * per text field, then the texts back to back. LoadFrom checks a header, field definitions,
 * offsets and data that the records tile exactly; Save writes the same layout through a temporary
 * file while keeping a backup.
 */
#include "data/vmdb.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/durable_file.h"

namespace {

// BuildFilePrefix fills the header as follows: magic at 0, "META" at 10, record count at 32, data
// size at 36, fixed size at 44, text count at 46 and the header size at 56.
constexpr size_t kHeaderSize = 80;
constexpr size_t kMagicLength = 8;          // "VMDB 1.x" before its zero byte
// Both sides use this limit: LoadFrom rejects a META length at or above it, and BuildFilePrefix
// refuses to write such a block.
constexpr uint32_t kMetaLimit = 1000000;    // a META block must stay below this
// Spare data capacity given to a freshly loaded table, so the first changes need no realloc.
constexpr size_t kLoadDataMargin = 1000000; // room a loaded table starts with
constexpr size_t kDataGrowth = 1000000;
constexpr int kViewGrowth = 1000;
// NewRecord grows the data block once fewer than this many bytes are free, before it checks the
// exact record size.
constexpr uint32_t kNewRecordReserve = 5000;
constexpr uint32_t kMaxRecordLength = 65535; // text end offsets are 16 bits wide
// The low 28 bits of a record's first word are its length and the top 4 bits are its mark (0 to
// 15). For example, 0x3000002A is a 42-byte record with mark 3.
constexpr uint32_t kLengthMask = 0x0FFFFFFF;
constexpr int kMarkShift = 28;
constexpr size_t kMaxDataBytes = UINT32_MAX; // offsets and the data size are 32 bits
// Upper bound on viewCapacity, checked by Allocate and GrowViews before any view block is made.
constexpr int kMaxViewEntries = INT_MAX / 2;

// FieldCount and Field are top-level entries of the META block; Name through Extra appear inside a
// Field entry's value.
enum MetaTag : uint32_t {
  kTagFieldCount = 100,
  kTagField = 101,
  kTagName = 102,
  kTagType = 103,
  kTagId = 104,
  kTagMaxLength = 105,
  kTagExtra = 106,
};

// Any of these magics is accepted on load, but saving always writes kWrittenMagic.
const char* const kAcceptedMagics[] = {"VMDB 1.0", "VMDB 1.2", "VMDB 1.3", "VMDB 1.4"};
constexpr char kWrittenMagic[] = "VMDB 1.2";

uint32_t FixedTypeSize(uint8_t type) {
  // Byte size of each fixed field type code. Codes past the end of the table count as 0, so a
  // field of such a type adds nothing to the fixed part.
  static const uint8_t kSizes[] = {0, 0, 0, 0, 2, 2, 4, 4, 1, 1, 2, 2, 4, 4, 4, 1, 1, 1, 8, 4, 4};
  return type < sizeof kSizes ? kSizes[type] : 0;
}

// All multi-byte values in the file and in records are little-endian.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// Stores only the low 16 bits of v: Put16 of 0x12345 writes 0x2345.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
void Append32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  Put32(b, v);
  out.insert(out.end(), b, b + 4);
}
// Writes tag, length and value in the layout that NextEntry reads back.
void AppendEntry(std::vector<uint8_t>& out, uint32_t tag, const void* value, uint32_t length) {
  Append32(out, tag);
  Append32(out, length);
  const uint8_t* bytes = static_cast<const uint8_t*>(value);
  out.insert(out.end(), bytes, bytes + length);
}
void AppendEntry32(std::vector<uint8_t>& out, uint32_t tag, uint32_t value) {
  uint8_t b[4];
  Put32(b, value);
  AppendEntry(out, tag, b, 4);
}

bool HasAcceptedMagic(const uint8_t* header, size_t length) {
  // The length must exceed 8 so that header[8] was actually read. Input of 8 bytes or fewer is
  // therefore reported as the wrong magic rather than as damage.
  if (length <= kMagicLength || header[kMagicLength] != 0) return false;
  for (const char* magic : kAcceptedMagics) {
    if (std::memcmp(header, magic, kMagicLength) == 0) return true;
  }
  return false;
}

// Folds only ASCII A to Z, so bytes of multi-byte UTF-8 characters compare exactly.
uint8_t FoldAscii(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// Compares the first `length` bytes without regard to ASCII letter case.
int CompareFolded(std::string_view a, std::string_view b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    int d = FoldAscii(static_cast<uint8_t>(a[i])) - FoldAscii(static_cast<uint8_t>(b[i]));
    if (d != 0) return d;
  }
  return 0;
}

bool ContainsFolded(std::string_view haystack, std::string_view needle) {
  // An empty needle matches any haystack, including an empty one: the loop runs once with i = 0
  // and compares zero bytes.
  if (needle.size() > haystack.size()) return false;
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (CompareFolded(haystack.substr(i), needle, needle.size()) == 0) return true;
  }
  return false;
}

// A META entry: tag, value length, value. Refuses an entry that runs past
// the end of its block.
struct MetaEntry {
  uint32_t tag;
  const uint8_t* value;
  uint32_t length;
};
// Callers keep pos <= size, and the limits are tested by subtraction so that nothing overflows.
// For example, with size 20 at pos 0, a length of 13 is refused because only 12 bytes follow the
// 8-byte tag and length.
bool NextEntry(const uint8_t* block, size_t size, size_t& pos, MetaEntry& entry) {
  if (size - pos < 8) return false;
  entry.tag = Get32(block + pos);
  entry.length = Get32(block + pos + 4);
  pos += 8;
  if (entry.length > size - pos) return false;
  entry.value = block + pos;
  pos += entry.length;
  return true;
}

// The sibling of `path` whose extension (from the last "." of the file
// name, never of a folder name) is replaced by `suffix`.
std::string SiblingName(const std::string& path, const char* suffix) {
  size_t slash = path.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return path + suffix;
  return path.substr(0, dot) + suffix;
}

bool CopyFile(const std::string& from, const std::string& to) {
  // O_NOFOLLOW makes a symbolic link at either name fail the copy. O_EXCL requires that the backup
  // name is free, which KeepBackup arranges by unlinking it first.
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (WriteAll(out, buffer, static_cast<size_t>(n)) != 0) {
      ok = false;
      break;
    }
  }
  // The copy is synced before success is reported. On any failure the partial copy is unlinked, so
  // no half backup remains.
  if (ok && fsync(out) != 0) ok = false;
  if (close(out) != 0) ok = false;
  close(in);
  if (!ok) unlink(to.c_str());
  return ok;
}

// Keeps the current file under the backup name without ever removing it from
// its own name: a hard link where the file system has them, else a copy.
// Returns 0 or an error code.
int KeepBackup(const std::string& path, const std::string& backup) {
  struct stat st;
  // A target that does not exist yet (the first save) has nothing to keep, which is not an error.
  if (backup == path || lstat(path.c_str(), &st) != 0) return 0;
  if (unlink(backup.c_str()) != 0 && errno != ENOENT) return kVmdbBackupDelete;
  // A hard link gives the backup name the same file while the target name keeps pointing at it, so
  // the target exists until the rename replaces it.
  if (link(path.c_str(), backup.c_str()) == 0) return 0;
  if (errno == EBUSY || errno == ETXTBSY) return kVmdbFileBusy;
  // Any other link failure falls back to a byte copy; only a failed copy becomes
  // kVmdbRenameFailed.
  return CopyFile(path, backup) ? 0 : kVmdbRenameFailed;
}

}  // namespace

// ---------------------------------------------------------------------------
// Byte sources: the file loader and the memory loader share one parser.

class VmdbTable::Source {
 public:
  virtual ~Source() = default;
  // Reads up to `length` bytes; returns how many were read.
  virtual size_t Read(void* out, size_t length) = 0;
  // Bytes still to come.
  virtual uint64_t Remaining() const = 0;
};

class VmdbTable::FileSource : public Source {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  // Loops until `length` bytes arrive or read reports end or error. A short count is how LoadFrom
  // detects a truncated file.
  size_t Read(void* out, size_t length) override {
    uint8_t* p = static_cast<uint8_t*>(out);
    size_t got = 0;
    while (got < length) {
      ssize_t n = read(fd_, p + got, length - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    consumed_ += got;
    return got;
  }
  // Remaining uses the size fstat reported at open and is clamped at zero when more bytes than
  // that were read.
  uint64_t Remaining() const override { return size_ > consumed_ ? size_ - consumed_ : 0; }

 private:
  int fd_;
  uint64_t size_;
  uint64_t consumed_ = 0;
};

class VmdbTable::MemorySource : public Source {
 public:
  MemorySource(const void* bytes, size_t size) : bytes_(static_cast<const uint8_t*>(bytes)), size_(size) {}
  size_t Read(void* out, size_t length) override {
    // Copies only what is left, so a read past the end returns a short count, just as FileSource
    // does.
    size_t n = std::min(length, size_ - pos_);
    if (n > 0) std::memcpy(out, bytes_ + pos_, n);
    pos_ += n;
    return n;
  }
  uint64_t Remaining() const override { return size_ - pos_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------------------

void VmdbTable::FreeDeleter::operator()(void* p) const { std::free(p); }

VmdbTable::VmdbTable() = default;
VmdbTable::~VmdbTable() = default;

// Keeps the positive code in lastError_ and returns it negated; public methods report errors this
// way.
int VmdbTable::Fail(int code) {
  lastError_ = code;
  return -code;
}

// At least one byte or entry is requested so that malloc is never asked for zero. The views block
// holds two views of `entries` slots, with view 1 starting at viewCapacity. If one malloc fails,
// the Store's owners free the other block.
bool VmdbTable::Allocate(Store& store, size_t bytes, size_t entries) {
  if (entries > static_cast<size_t>(kMaxViewEntries)) return false;
  store.data.reset(static_cast<uint8_t*>(std::malloc(std::max<size_t>(bytes, 1))));
  store.views.reset(static_cast<uint32_t*>(std::malloc(std::max<size_t>(entries, 1) * 2 * sizeof(uint32_t))));
  if (!store.data || !store.views) return false;
  store.capacity = bytes;
  store.viewCapacity = static_cast<int>(entries);
  return true;
}

// The fixed part starts with the 4-byte length and mark word. Fields with id 0 get ids from 100
// upward in definition order. For example, a 4-byte fixed field followed by two texts gives
// fixedSize 8, text slots 0 and 1, and an empty record of 8 + 2·2 = 12 bytes.
void VmdbTable::BuildFieldTable(const std::vector<OwnedDef>& defs, std::vector<Field>& fields,
                                uint32_t& fixedSize, uint32_t& textCount) {
  fields.clear();
  fixedSize = 4;
  textCount = 0;
  int nextAutoId = 100;
  for (const OwnedDef& d : defs) {
    Field f;
    f.id = d.id != 0 ? d.id : nextAutoId++;
    f.type = d.type;
    f.maxLength = d.maxLength;
    if (d.type == kVmdbTypeText) {
      // The text ordinal, so that a text field listed after a fixed-size one
      // still gets a slot inside the record's offset array.
      f.slot = textCount++;
    } else {
      f.slot = fixedSize;
      fixedSize += FixedTypeSize(d.type);
    }
    fields.push_back(f);
  }
}

int VmdbTable::DefineFields(const VmdbFieldDef* list) {
  std::vector<OwnedDef> defs;
  // The list ends at a null entry or at one whose name is null or empty.
  for (const VmdbFieldDef* d = list; d && d->name && d->name[0]; ++d) {
    defs.push_back(OwnedDef{d->name, d->type, d->id, d->maxLength, d->extra});
  }
  std::vector<Field> fields;
  uint32_t fixedSize, textCount;
  BuildFieldTable(defs, fields, fixedSize, textCount);
  // Records survive new definitions only when the fixed size and text count stay the same, even if
  // names or ids differ.
  if (fixedSize != fixedSize_ || textCount != textCount_) Close();  // old records no longer fit
  defs_ = std::move(defs);
  fields_ = std::move(fields);
  fixedSize_ = fixedSize;
  textCount_ = textCount;
  return 0;
}

int VmdbTable::InitEmpty(uint32_t sizeBytes) {
  Store fresh;
  // One view slot is reserved per 1000 bytes (50000 bytes gives 50 slots), and NewRecord grows
  // them later. The fresh Store replaces any records held before.
  if (!Allocate(fresh, sizeBytes, sizeBytes / 1000)) return Fail(kVmdbNoMemory);
  store_ = std::move(fresh);
  modified_ = true;
  return 0;
}

// An empty Store has no blocks, so View returns nullptr until InitEmpty or a load.
void VmdbTable::Close() { store_ = Store{}; }

// ---------------------------------------------------------------------------
// Loading

int VmdbTable::Load(const char* path) {
  if (!path) return Fail(kVmdbOpenFailed);
  // O_NONBLOCK keeps a FIFO under the name from blocking the open.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Fail(kVmdbOpenFailed);
  struct stat st;
  // Only a regular file is accepted; a folder, device or FIFO under the name is refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(kVmdbOpenFailed);
  }
  FileSource source(fd, static_cast<uint64_t>(st.st_size));
  int rc = LoadFrom(source);
  close(fd);
  return rc;
}

int VmdbTable::LoadFromMemory(const void* bytes, size_t size) {
  // A null pointer with size 0 is read as empty input, which then fails the magic check.
  if (!bytes && size > 0) return Fail(kVmdbOpenFailed);
  MemorySource source(bytes, size);
  return LoadFrom(source);
}

// Unknown tags are skipped and a repeated tag overwrites the earlier value. A missing type or id
// stays 0, and an id of 0 later gets an automatic id in BuildFieldTable.
int VmdbTable::ParseFieldEntry(const uint8_t* block, size_t size, OwnedDef& def) {
  def = OwnedDef{std::string(), 0, 0, 0, 0};
  size_t pos = 0;
  MetaEntry e;
  while (pos < size) {
    if (!NextEntry(block, size, pos, e)) return kVmdbDamaged;
    switch (e.tag) {
      case kTagName:
        def.name.assign(reinterpret_cast<const char*>(e.value), e.length);
        break;
      case kTagType:
        if (e.length != 1) return kVmdbDamaged;
        def.type = e.value[0];
        break;
      case kTagId:
        if (e.length != 2) return kVmdbDamaged;
        def.id = Get16(e.value);
        break;
      case kTagMaxLength:
      case kTagExtra:
        if (e.length != 4) return kVmdbDamaged;
        (e.tag == kTagMaxLength ? def.maxLength : def.extra) = Get32(e.value);
        break;
      default:
        break;  // entries of later versions are skipped
    }
  }
  // A nameless field would end the definition list early and leave the
  // record layout disagreeing with the header.
  return def.name.empty() ? kVmdbDamaged : 0;
}

// The count entry must come once and before every field, and more fields than it declares are
// damage; fewer are accepted. bad_alloc from the string or vector becomes kVmdbNoMemory.
int VmdbTable::ParseMeta(const std::vector<uint8_t>& meta, std::vector<OwnedDef>& defs) {
  try {
    bool haveCount = false;
    uint32_t declared = 0;
    size_t pos = 0;
    MetaEntry e;
    while (pos < meta.size()) {
      if (!NextEntry(meta.data(), meta.size(), pos, e)) return kVmdbDamaged;
      if (e.tag == kTagFieldCount) {
        if (haveCount || e.length != 4) return kVmdbDamaged;
        declared = Get32(e.value);
        haveCount = true;
      } else if (e.tag == kTagField) {
        // Fields before the count, or more than it announced, are damage.
        if (!haveCount || defs.size() >= declared) return kVmdbDamaged;
        OwnedDef def;
        if (int rc = ParseFieldEntry(e.value, e.length, def)) return rc;
        defs.push_back(std::move(def));
      }
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return kVmdbNoMemory;
  }
}

// The length word must lie inside the data, and the length must be between the empty size and
// 65535 and fit in the data. Text ends must never go backwards and must finish exactly at the
// length. With fixedSize 8 and two texts, length 20 accepts ends 15 and 20 but rejects 11 and 20.
bool VmdbTable::RecordFits(const uint8_t* data, uint32_t dataSize, uint32_t record, uint32_t fixedSize,
                           uint32_t textCount) {
  if (record > dataSize || dataSize - record < 4) return false;
  const uint8_t* p = data + record;
  uint32_t length = Get32(p) & kLengthMask;
  uint32_t emptySize = fixedSize + 2 * textCount;
  if (length < emptySize || length > kMaxRecordLength || length > dataSize - record) return false;
  uint32_t previousEnd = emptySize;
  for (uint32_t k = 0; k < textCount; ++k) {
    uint32_t end = Get16(p + fixedSize + 2 * k);
    if (end < previousEnd || end > length) return false;
    previousEnd = end;
  }
  return previousEnd == length;
}

// Nothing is assigned to members until every check has passed, so a failed load leaves the
// previously held table untouched.
int VmdbTable::LoadFrom(Source& src) {
  uint8_t header[kHeaderSize];
  size_t got = src.Read(header, kHeaderSize);
  if (!HasAcceptedMagic(header, got)) return Fail(kVmdbBadMagic);
  // A file that starts with the magic but is shorter than the header is damaged rather than of the
  // wrong kind.
  if (got < kHeaderSize) return Fail(kVmdbDamaged);

  uint8_t word[4];
  if (src.Read(word, 4) != 4) return Fail(kVmdbDamaged);
  uint32_t metaLength = Get32(word);
  // The META length is checked against the bytes left before the vector is resized, so a bogus
  // length cannot force a huge allocation.
  if (metaLength >= kMetaLimit || metaLength > src.Remaining()) return Fail(kVmdbDamaged);
  std::vector<uint8_t> meta;
  std::vector<OwnedDef> defs;
  try {
    meta.resize(metaLength);
  } catch (const std::bad_alloc&) {
    return Fail(kVmdbNoMemory);
  }
  if (src.Read(meta.data(), metaLength) != metaLength) return Fail(kVmdbDamaged);
  if (int rc = ParseMeta(meta, defs)) return Fail(rc);

  std::vector<Field> fields;
  uint32_t fixedSize, textCount;
  BuildFieldTable(defs, fields, fixedSize, textCount);
  // The header's layout must be the one the fields describe; otherwise
  // field access would read outside the records.
  if (Get16(header + 44) != fixedSize || Get16(header + 46) != textCount) return Fail(kVmdbDamaged);
  uint32_t recordCount = Get32(header + 32);
  uint32_t dataSize = Get32(header + 36);
  uint64_t emptySize = fixedSize + 2ull * textCount;
  // The sums are done in 64 bits so they cannot wrap. Because every record needs at least the
  // empty size, count × emptySize cannot exceed the data size.
  if (uint64_t{recordCount} * 4 + dataSize > src.Remaining() || uint64_t{recordCount} * emptySize > dataSize) {
    return Fail(kVmdbDamaged);
  }

  Store fresh;
  if (!Allocate(fresh, size_t{dataSize} + kLoadDataMargin, size_t{recordCount} + kViewGrowth)) {
    return Fail(kVmdbNoMemory);
  }
  uint32_t* view0 = fresh.views.get();
  uint8_t* data = fresh.data.get();
  // The offsets are read raw into view 0 and converted to host order in place by the loop below.
  if (src.Read(view0, size_t{recordCount} * 4) != size_t{recordCount} * 4) return Fail(kVmdbDamaged);
  if (src.Read(data, dataSize) != dataSize) return Fail(kVmdbDamaged);
  for (uint32_t i = 0; i < recordCount; ++i) {
    view0[i] = Get32(reinterpret_cast<const uint8_t*>(view0 + i));
    if (!RecordFits(data, dataSize, view0[i], fixedSize, textCount)) return Fail(kVmdbDamaged);
  }
  // The records must tile the data block: no overlaps, no record listed
  // twice, no stray bytes. Delete and move rely on it. View 1 is scratch.
  uint32_t* sorted = view0 + fresh.viewCapacity;
  std::copy(view0, view0 + recordCount, sorted);
  std::sort(sorted, sorted + recordCount);
  uint64_t expected = 0;
  for (uint32_t i = 0; i < recordCount; ++i) {
    if (sorted[i] != expected) return Fail(kVmdbDamaged);
    expected += Get32(data + sorted[i]) & kLengthMask;
  }
  if (expected != dataSize) return Fail(kVmdbDamaged);

  // The view 1 count, the positions and the active view keep the defaults of the fresh Store.
  fresh.used = dataSize;
  fresh.count[0] = static_cast<int>(recordCount);
  store_ = std::move(fresh);
  defs_ = std::move(defs);
  fields_ = std::move(fields);
  fixedSize_ = fixedSize;
  textCount_ = textCount;
  modified_ = false;
  return 0;
}

// ---------------------------------------------------------------------------
// Saving

int VmdbTable::BuildFilePrefix(std::vector<uint8_t>& out) const {
  // The header keeps both values in 16 bits.
  if (fixedSize_ > 0xFFFF || textCount_ > 0xFFFF) return kVmdbWriteFailed;
  try {
    std::vector<uint8_t> meta;
    // The field count goes first because ParseMeta rejects a field that comes before the count.
    AppendEntry32(meta, kTagFieldCount, static_cast<uint32_t>(defs_.size()));
    std::vector<uint8_t> field;
    for (const OwnedDef& d : defs_) {
      if (d.name.size() >= kMetaLimit) return kVmdbWriteFailed;
      field.clear();
      AppendEntry(field, kTagName, d.name.data(), static_cast<uint32_t>(d.name.size()));
      AppendEntry(field, kTagType, &d.type, 1);
      uint8_t id[2];
      Put16(id, d.id);
      AppendEntry(field, kTagId, id, 2);
      AppendEntry32(field, kTagMaxLength, d.maxLength);
      AppendEntry32(field, kTagExtra, d.extra);
      AppendEntry(meta, kTagField, field.data(), static_cast<uint32_t>(field.size()));
      // The loader refuses a META block this large; refuse to write it.
      if (meta.size() >= kMetaLimit) return kVmdbWriteFailed;
    }

    int count = store_.count[0];
    out.assign(kHeaderSize, 0);
    std::memcpy(out.data(), kWrittenMagic, sizeof kWrittenMagic);
    std::memcpy(out.data() + 10, "META", 4);
    Put32(out.data() + 32, static_cast<uint32_t>(count));
    Put32(out.data() + 36, store_.used);
    Put32(out.data() + 40, 1);
    Put16(out.data() + 44, fixedSize_);
    Put16(out.data() + 46, textCount_);
    // Only view 0 is written; view 1 and both positions live in memory only.
    Put32(out.data() + 56, kHeaderSize);
    Append32(out, static_cast<uint32_t>(meta.size()));
    out.insert(out.end(), meta.begin(), meta.end());
    const uint32_t* view0 = View(0);
    for (int i = 0; i < count; ++i) Append32(out, view0[i]);
    return 0;
  } catch (const std::bad_alloc&) {
    return kVmdbNoMemory;
  }
}

// Marks live only in memory. Clearing them before writing leaves bare lengths in the file, and the
// in-memory records lose their marks too.
void VmdbTable::ClearMarks() {
  const uint32_t* view0 = View(0);
  uint8_t* data = store_.data.get();
  for (int i = 0; i < store_.count[0]; ++i) {
    uint8_t* p = data + view0[i];
    Put32(p, Get32(p) & kLengthMask);
  }
}

// Unlike Save, this leaves modified_ as it was.
int VmdbTable::SaveToMemory(std::vector<uint8_t>& out) {
  if (int rc = BuildFilePrefix(out)) return Fail(rc);
  ClearMarks();
  try {
    if (store_.used > 0) out.insert(out.end(), store_.data.get(), store_.data.get() + store_.used);
  } catch (const std::bad_alloc&) {
    return Fail(kVmdbNoMemory);
  }
  return 0;
}

int VmdbTable::Save(const char* path) {
  // An empty or null path is reported as a failure to create the temporary file.
  if (!path || !*path) return Fail(kVmdbTempCreate);
  const std::string target(path);
  // "TimeZones.db" gives "TimeZones.$$$" and "TimeZones.bak". A target that itself ends in ".$$$"
  // would collide with its temporary file, so "x.$$$" writes through "x.$$$.$$$".
  std::string temp = SiblingName(target, ".$$$");
  if (temp == target) temp += ".$$$";
  const std::string backup = SiblingName(target, ".bak");

  std::vector<uint8_t> prefix;
  // The prefix is built before ClearMarks, so a refused layout leaves the marks in place.
  if (int rc = BuildFilePrefix(prefix)) return Fail(rc);

  // The marks are gone from now on even if the replacement below fails.
  ClearMarks();
  ReplaceOptions options;
  options.mode = ReplaceMode::kPrivate;
  options.tempPath = temp;
  int backupResult = 0;
  // The backup is taken just before the rename, so it is the file about to be replaced.
  // backupResult keeps KeepBackup's code for the kReplaceBeforeRenameFailed case.
  options.beforeRename = [&] { return backupResult = KeepBackup(target, backup); };
  const int replaced = ReplaceFileDurablyWith(
      target,
      [&](int fd) {
        if (WriteAll(fd, prefix.data(), prefix.size()) != 0) return -1;
        return store_.used > 0 ? WriteAll(fd, store_.data.get(), store_.used) : 0;
      },
      options);
  switch (replaced) {
    case kReplaceOk:
    case kReplaceFolderSyncFailed:  // the new file is in place; as before, not an error
      break;
    case kReplaceTempCreateFailed:
      return Fail(kVmdbTempCreate);
    case kReplaceWriteFailed:
      return Fail(kVmdbWriteFailed);
    case kReplaceBeforeRenameFailed:
      return Fail(backupResult);
    default:
      // Any other result is classified by errno as busy or as a failed rename.
      return Fail(errno == EBUSY || errno == ETXTBSY ? kVmdbFileBusy : kVmdbRenameFailed);
  }
  // modified_ is cleared only once the new file is in place.
  modified_ = false;
  return 0;
}

// ---------------------------------------------------------------------------
// Record access

uint32_t* VmdbTable::View(int view) const {
  // View 1 lives in the same block, right after view 0's capacity.
  uint32_t* base = store_.views.get();
  if (!base) return nullptr;
  return view == 0 ? base : base + store_.viewCapacity;
}

// With a count of 0, no position is valid.
bool VmdbTable::ValidAddress(int view, int position) const {
  return (view == 0 || view == 1) && position >= 0 && position < store_.count[view];
}

// Does no checks; callers validate the address first.
uint32_t VmdbTable::RecordAt(int view, int position) const { return View(view)[position]; }

uint32_t VmdbTable::RecordLength(uint32_t record) const {
  return Get32(store_.data.get() + record) & kLengthMask;
}

uint32_t VmdbTable::TextEnd(uint32_t record, uint32_t slot) const {
  return Get16(store_.data.get() + record + fixedSize_ + 2 * slot);
}

// An out-of-range or non-text ordinal gives an empty view. The first text starts right after the
// end-offset array, and each later one at the previous text's end. The length is capped at
// maxLength, so a longer stored text shows only its first maxLength bytes.
std::string_view VmdbTable::VisibleText(uint32_t record, int ordinal) const {
  if (ordinal < 0 || ordinal >= FieldCount() || fields_[ordinal].type != kVmdbTypeText) return {};
  const Field& f = fields_[ordinal];
  uint32_t start = f.slot == 0 ? EmptyRecordSize() : TextEnd(record, f.slot - 1);
  uint32_t end = TextEnd(record, f.slot);
  const char* text = reinterpret_cast<const char*>(store_.data.get() + record + start);
  return std::string_view(text, std::min(end - start, f.maxLength));
}

// An unknown id also sets lastError_. TimeZoneLists::Load relies on the negative result to spot a
// file without its name field.
int VmdbTable::FieldOrdinal(int fieldId) {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].id == fieldId) return static_cast<int>(i);
  }
  return Fail(kVmdbNoField);
}

// The text is cleared first, so a bad address yields an empty view.
int VmdbTable::ReadText(int view, int position, int ordinal, std::string_view& text) {
  text = {};
  if (!ValidAddress(view, position)) return Fail(kVmdbBadAddress);
  text = VisibleText(RecordAt(view, position), ordinal);
  return 0;
}

// The buffer is always zero-terminated and the text is cut to outSize−1 bytes: outSize 4 with
// "Berlin" gives "Ber". A bad address still writes an empty string before the error returns.
int VmdbTable::GetText(int view, int position, int ordinal, char* out, size_t outSize) {
  if (!out || outSize == 0) return Fail(kVmdbBadAddress);
  std::string_view text;
  int rc = ReadText(view, position, ordinal, text);
  size_t n = std::min(text.size(), outSize - 1);
  if (n > 0) std::memcpy(out, text.data(), n);
  out[n] = 0;
  return rc;
}

int VmdbTable::GetText(int view, int position, int ordinal, std::string& out) {
  std::string_view text;
  int rc = ReadText(view, position, ordinal, text);
  out.assign(text);
  return rc;
}

int VmdbTable::GetTextById(int view, int position, int fieldId, char* out, size_t outSize) {
  int ordinal = FieldOrdinal(fieldId);
  if (ordinal < 0) {
    if (out && outSize > 0) out[0] = 0;
    return ordinal;
  }
  return GetText(view, position, ordinal, out, outSize);
}

int VmdbTable::GetTextById(int view, int position, int fieldId, std::string& out) {
  int ordinal = FieldOrdinal(fieldId);
  if (ordinal < 0) {
    out.clear();
    return ordinal;
  }
  return GetText(view, position, ordinal, out);
}

// ---------------------------------------------------------------------------
// Changing records

bool VmdbTable::GrowData(size_t extra) {
  // Capacity is capped at the 32-bit offset range, and false means no growth was possible. realloc
  // keeps the contents.
  size_t capacity = std::min(store_.capacity + extra, kMaxDataBytes);
  if (capacity <= store_.capacity) return false;
  void* grown = std::realloc(store_.data.get(), std::max<size_t>(capacity, 1));
  if (!grown) return false;
  // The old pointer has been taken over by realloc, so ownership is dropped without freeing before
  // the grown block is adopted.
  static_cast<void>(store_.data.release());
  store_.data.reset(static_cast<uint8_t*>(grown));
  store_.capacity = capacity;
  return true;
}

// The limit is tested by subtraction so the sum cannot overflow. Both views are copied into a new
// block because view 1's start moves with the capacity.
bool VmdbTable::GrowViews(int extra) {
  if (store_.viewCapacity > kMaxViewEntries - extra) return false;
  int capacity = store_.viewCapacity + extra;
  uint32_t* views = static_cast<uint32_t*>(std::malloc(size_t(capacity) * 2 * sizeof(uint32_t)));
  if (!views) return false;
  if (store_.count[0] > 0) std::copy(View(0), View(0) + store_.count[0], views);
  if (store_.count[1] > 0) std::copy(View(1), View(1) + store_.count[1], views + capacity);
  store_.views.reset(views);
  store_.viewCapacity = capacity;
  return true;
}

// The new record is empty: its length word holds the empty size with mark 0, fixed fields are
// zeroed, and every text end equals the size. It is appended to the active view and, when view 1
// is active, also to view 0, so view 0 keeps listing every record. The position of each view it
// joins moves to it.
int VmdbTable::NewRecord() {
  Store& s = store_;
  if (uint64_t{s.used} + kNewRecordReserve > s.capacity && !GrowData(kDataGrowth)) return Fail(kVmdbNoRoom);
  int active = s.active;
  auto viewsFull = [&s, active] { return s.count[active] >= s.viewCapacity || s.count[0] >= s.viewCapacity; };
  if (viewsFull() && !GrowViews(kViewGrowth)) return Fail(kVmdbNoRoom);
  uint32_t size = EmptyRecordSize();
  // The view and size checks are repeated after growth, since growing may not have made enough
  // room.
  if (viewsFull() || size > kMaxRecordLength || uint64_t{s.used} + size > s.capacity) return Fail(kVmdbNoRoom);

  uint32_t record = s.used;
  uint8_t* p = s.data.get() + record;
  Put32(p, size);
  // With no fixed fields (fixedSize 4), this clears zero bytes.
  std::memset(p + 4, 0, fixedSize_ - 4);
  for (uint32_t k = 0; k < textCount_; ++k) Put16(p + fixedSize_ + 2 * k, size);
  s.used += size;

  View(active)[s.count[active]] = record;
  s.position[active] = s.count[active]++;
  if (active == 1) {
    View(0)[s.count[0]] = record;
    s.position[0] = s.count[0]++;
  }
  modified_ = true;
  return 0;
}

// Rotating keeps the other records in order and shifts every later one down by the record's
// length. With records at 0 (10 bytes), 10 (20 bytes) and 30 (5 bytes) and 35 used, moving 10 puts
// it at 15 and the record at 30 at 10.
void VmdbTable::MoveRecordToEnd(uint32_t record) {
  uint32_t length = RecordLength(record);
  if (record + length == store_.used) return;
  uint8_t* data = store_.data.get();
  // A rotation needs no spare room behind the used bytes.
  std::rotate(data + record, data + record + length, data + store_.used);
  uint32_t moved = store_.used - length;
  for (int v = 0; v < 2; ++v) {
    uint32_t* entries = View(v);
    for (int i = 0; i < store_.count[v]; ++i) {
      if (entries[i] == record) {
        entries[i] = moved;
      } else if (entries[i] > record) {
        entries[i] -= length;
      }
    }
  }
}

// The text is cut to maxLength bytes.
int VmdbTable::SetText(int view, int position, int ordinal, std::string_view text) {
  if (!ValidAddress(view, position)) return Fail(kVmdbBadAddress);
  if (ordinal < 0 || ordinal >= FieldCount() || fields_[ordinal].type != kVmdbTypeText) return 0;
  const Field& f = fields_[ordinal];
  uint32_t record = RecordAt(view, position);
  uint32_t length = RecordLength(record);
  uint32_t start = f.slot == 0 ? EmptyRecordSize() : TextEnd(record, f.slot - 1);
  uint32_t end = TextEnd(record, f.slot);
  size_t newLength = std::min<size_t>(text.size(), f.maxLength);
  int64_t delta = static_cast<int64_t>(newLength) - (end - start);
  // delta is signed and 64-bit, so a shrinking text gives a negative sum and never wraps.
  if (length + delta > kMaxRecordLength) return Fail(kVmdbNoRoom);

  if (delta != 0) {
    // Room first, so that a refusal leaves every byte where it was.
    if (delta > 0 && uint64_t{store_.used} + delta > store_.capacity &&
        (!GrowData(std::max<size_t>(kDataGrowth, delta)) || uint64_t{store_.used} + delta > store_.capacity)) {
      return Fail(kVmdbNoRoom);
    }
    // A record that changes size must be the last one in the data area.
    MoveRecordToEnd(record);
    // After the move the record sits at the end, at used minus its still-unchanged length.
    record = store_.used - length;
    uint8_t* p = store_.data.get() + record;
    // The bytes after this text shift by delta, and the ends of this slot and later ones follow.
    // Texts "ab" (12–14) and "xyz" (14–17) in a 17-byte record: setting "abcd" gives delta 2,
    // moves "xyz" to 16, and ends become 16 and 19.
    std::memmove(p + end + delta, p + end, length - end);
    for (uint32_t k = f.slot; k < textCount_; ++k) {
      Put16(p + fixedSize_ + 2 * k, static_cast<uint32_t>(TextEnd(record, k) + delta));
    }
    // The mark bits are kept while the length changes.
    Put32(p, (Get32(p) & ~kLengthMask) | static_cast<uint32_t>(length + delta));
    store_.used = static_cast<uint32_t>(store_.used + delta);
  }
  // `start` is the previous text's end, which the shift did not change, so it is still where the
  // new text belongs.
  if (newLength > 0) std::memcpy(store_.data.get() + record + start, text.data(), newLength);
  modified_ = true;
  return 0;
}

int VmdbTable::SetTextById(int view, int position, int fieldId, std::string_view text) {
  int ordinal = FieldOrdinal(fieldId);
  if (ordinal < 0) return ordinal;
  return SetText(view, position, ordinal, text);
}

// Takes the record out of one view and lowers every offset above it by the removed length, since
// the data was closed up. With count 5, removing index 1 moves position 3 to 2; removing index 4
// while at position 4 clamps it to 3.
void VmdbTable::RemoveFromView(int view, uint32_t record, uint32_t length) {
  uint32_t* entries = View(view);
  int& count = store_.count[view];
  int& position = store_.position[view];
  int removed = -1;
  for (int i = 0; i < count; ++i) {
    if (entries[i] == record) {
      removed = i;
      break;
    }
  }
  if (removed >= 0) {
    std::copy(entries + removed + 1, entries + count, entries + removed);
    --count;
    // One step down for a position past the removed entry, and only then a
    // clamp to the new end: never both for the same deletion.
    if (position > removed) --position;
    if (position >= count) position = count > 0 ? count - 1 : 0;
  }
  for (int i = 0; i < count; ++i) {
    if (entries[i] > record) entries[i] -= length;
  }
}

// Closing the gap moves every later record down by the length, which both views then reflect. This
// relies on the records tiling the data.
int VmdbTable::DeleteRecord(int view, int position) {
  if (view != 0 && view != 1) return Fail(kVmdbBadAddress);
  if (store_.count[view] == 0) return Fail(kVmdbEmptyView);
  if (!ValidAddress(view, position)) return Fail(kVmdbBadAddress);
  uint32_t record = RecordAt(view, position);
  uint32_t length = RecordLength(record);
  uint8_t* data = store_.data.get();
  std::memmove(data + record, data + record + length, store_.used - record - length);
  store_.used -= length;
  RemoveFromView(0, record, length);
  RemoveFromView(1, record, length);
  modified_ = true;
  return 0;
}

// Changes only where the record lies in the data; the order of entries in the views stays the
// same.
int VmdbTable::MoveToEnd(int view, int position) {
  if (!ValidAddress(view, position)) return Fail(kVmdbBadAddress);
  MoveRecordToEnd(RecordAt(view, position));
  modified_ = true;
  return 0;
}

// ---------------------------------------------------------------------------
// Views

int VmdbTable::Filter(std::string_view text) {
  // Scans view 0 in order, copies the matching offsets into view 1, makes view 1 active and resets
  // its position. An empty text matches every record.
  const uint32_t* view0 = View(0);
  uint32_t* view1 = View(1);
  int found = 0;
  for (int i = 0; i < store_.count[0]; ++i) {
    bool match = text.empty();
    // Non-text fields give an empty view, so only text fields can match a non-empty search.
    for (int f = 0; !match && f < FieldCount(); ++f) match = ContainsFolded(VisibleText(view0[i], f), text);
    if (match) view1[found++] = view0[i];
  }
  store_.count[1] = found;
  store_.position[1] = 0;
  store_.active = 1;
  return found;
}

// A negative primary compares marks. Texts are compared case-folded over their common length and
// then by length: "Berlin" sorts before "berlin2" in both directions, because the length tie-break
// comes after the flip. The secondary key is always ascending.
int VmdbTable::CompareRecords(uint32_t a, uint32_t b, int primary, int secondary, bool descending) const {
  int result;
  if (primary < 0) {
    result = static_cast<int>(Get32(store_.data.get() + a) >> kMarkShift) -
             static_cast<int>(Get32(store_.data.get() + b) >> kMarkShift);
    if (descending) result = -result;
  } else {
    std::string_view ta = VisibleText(a, primary), tb = VisibleText(b, primary);
    // Empty texts go last in both directions.
    if (ta.empty() != tb.empty()) return ta.empty() ? 1 : -1;
    result = CompareFolded(ta, tb, std::min(ta.size(), tb.size()));
    if (descending) result = -result;
    if (result == 0) result = (ta.size() > tb.size()) - (ta.size() < tb.size());
  }
  if (result == 0 && secondary >= 0) {
    std::string_view sa = VisibleText(a, secondary), sb = VisibleText(b, secondary);
    result = CompareFolded(sa, sb, std::min(sa.size(), sb.size()));
    if (result == 0) result = (sa.size() > sb.size()) - (sa.size() < sb.size());
  }
  return result;
}

// A primaryId of -1 sorts by mark, and a secondaryId of 0 means no secondary key. The stable sort
// keeps equal records in their current order. Only the active view's offsets are reordered; the
// data stays put.
int VmdbTable::Sort(int primaryId, int secondaryId, bool descending) {
  int primary = -1, secondary = -1;
  if (primaryId != -1 && (primary = FieldOrdinal(primaryId)) < 0) return primary;
  if (secondaryId != 0 && (secondary = FieldOrdinal(secondaryId)) < 0) return secondary;
  int active = store_.active;
  uint32_t* entries = View(active);
  if (store_.count[active] < 2) return 0;
  std::stable_sort(entries, entries + store_.count[active], [&](uint32_t a, uint32_t b) {
    return CompareRecords(a, b, primary, secondary, descending) < 0;
  });
  return 0;
}

bool VmdbTable::SameRecord(int viewA, int positionA, int viewB, int positionB) const {
  return ValidAddress(viewA, positionA) && ValidAddress(viewB, positionB) &&
         RecordAt(viewA, positionA) == RecordAt(viewB, positionB);
}

int VmdbTable::Count(int view) const { return view == 0 || view == 1 ? store_.count[view] : 0; }

int VmdbTable::Position(int view) const { return view == 0 || view == 1 ? store_.position[view] : 0; }

// Position 0 is accepted on an empty view; any other position must address a record.
int VmdbTable::SetPosition(int view, int position) {
  bool emptyStart = (view == 0 || view == 1) && store_.count[view] == 0 && position == 0;
  if (!emptyStart && !ValidAddress(view, position)) return Fail(kVmdbBadAddress);
  store_.position[view] = position;
  return 0;
}

int VmdbTable::SetActiveView(int view) {
  if (view != 0 && view != 1) return Fail(kVmdbBadAddress);
  store_.active = view;
  return 0;
}

// Being const, this returns the negative code without recording it in lastError_.
int VmdbTable::Mark(int view, int position) const {
  if (!ValidAddress(view, position)) return -kVmdbBadAddress;
  return static_cast<int>(Get32(store_.data.get() + RecordAt(view, position)) >> kMarkShift);
}

// Marks take the four high bits of the length word, hence the range 0 to 15.
int VmdbTable::SetMark(int view, int position, int mark) {
  if (!ValidAddress(view, position) || mark < 0 || mark > 15) return Fail(kVmdbBadAddress);
  uint8_t* p = store_.data.get() + RecordAt(view, position);
  Put32(p, (Get32(p) & kLengthMask) | static_cast<uint32_t>(mark) << kMarkShift);
  return 0;
}

int VmdbTable::FieldId(int ordinal) const {
  return ordinal >= 0 && ordinal < FieldCount() ? fields_[ordinal].id : -kVmdbNoField;
}

int VmdbTable::FieldType(int ordinal) const {
  return ordinal >= 0 && ordinal < FieldCount() ? fields_[ordinal].type : -kVmdbNoField;
}

uint32_t VmdbTable::FieldMaxLength(int ordinal) const {
  return ordinal >= 0 && ordinal < FieldCount() ? fields_[ordinal].maxLength : 0;
}

// defs_ and fields_ run in parallel, one Field per definition, so the same ordinal indexes both.
const char* VmdbTable::FieldName(int ordinal) const {
  return ordinal >= 0 && ordinal < FieldCount() ? defs_[ordinal].name.c_str() : nullptr;
}
