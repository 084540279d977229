// Loads a VMDB file from the fuzz bytes, then runs an operation sequence
// driven by the remaining bytes and checks every step against a plain model
// of the table (records, texts, marks, both views and their positions).
//
// Input: a 16-bit little-endian length n, n bytes of file, then operations.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/vmdb.h"

namespace {

// Prints the file, line and failed expression to stderr and aborts, so any disagreement between
// the table and the model ends the run as a crash; the do/while(0) lets it stand as one statement
// after an if.
#define CHECK(cond)                                                    \
  do {                                                                 \
    if (!(cond)) {                                                     \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                    \
    }                                                                  \
  } while (0)

// kMaxRecords caps how many records DoNewRecord adds, counted in view 0, and kMaxOps bounds the
// steps of one input, so each run stays short.
constexpr int kMaxRecords = 48;
constexpr int kMaxOps = 256;

// Fields of the table that exists before any file is loaded; the entry with a null name ends the
// list. The "Age" field's type is not kVmdbTypeText, so the model treats it as a non-text field
// whose writes change nothing.
const VmdbFieldDef kFallbackFields[] = {
    {"A", kVmdbTypeText, 1, 4, 0},
    {"B", kVmdbTypeText, 2, 0, 0},
    {"Age", 6, 3, 4, 0},
    {"C", kVmdbTypeText, 0, 12, 0},
    {nullptr, 0, 0, 0, 0},
};

// Reads the fuzz bytes front to back; once they are used up, every read yields zero or an empty
// text, so operations never run past the input.
struct Input {
  const uint8_t* p;
  size_t n;
  bool Empty() const { return n == 0; }
  // On an empty input this returns 0 without moving, so callers need no length checks.
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  // The length is the next byte modulo 24, so 0 to 23, then clipped to what remains. Example: a
  // length byte of 50 with 10 bytes left gives min(50 % 24, 10) = 2 bytes of text.
  std::string Text() {
    size_t length = std::min<size_t>(Byte() % 24, n);
    std::string s(reinterpret_cast<const char*>(p), length);
    p += length;
    n -= length;
    return s;
  }
};

// Lowers only ASCII A to Z by adding 32; every other byte, including those of 128 and above, is
// compared as it stands.
uint8_t Fold(char c) {
  uint8_t u = static_cast<uint8_t>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<uint8_t>(u + 32) : u;
}

int Sign(long v) { return (v > 0) - (v < 0); }

// Case-blind comparison over the shorter length, then shorter first.
int CompareTexts(const std::string& a, const std::string& b, bool reverseBytes) {
  // Returns the sign of the first differing folded byte, negated when reverseBytes is set; the
  // length rule is never reversed. Example: "ab" against "AB" gives 0, and "ab" against "abc"
  // gives -1 even when descending.
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    int d = Fold(a[i]) - Fold(b[i]);
    if (d != 0) return reverseBytes ? -Sign(d) : Sign(d);
  }
  return Sign(static_cast<long>(a.size()) - static_cast<long>(b.size()));
}

// A case-blind substring search. An empty needle yields the haystack's begin, which equals its end
// for an empty haystack, so Contains("", "") is false; DoFilter handles the empty filter before it
// gets here.
bool Contains(const std::string& haystack, const std::string& needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char x, char y) { return Fold(x) == Fold(y); });
  return it != haystack.end();
}

// The model's copy of one field definition: whether it holds text, its maximum length and its id.
struct Field {
  bool text;
  uint32_t maxLength;
  int id;
};

struct Record {
  std::vector<std::string> text;  // as read back: cut to the maximum length
  std::vector<bool> exact;        // false: the stored text may be longer
  int mark = 0;
};

// Records are indexed by the order they were made in and never leave this vector; a delete only
// drops the id from both views. view[0] holds every live record, view[1] the filtered subset, each
// with its own position.
struct Model {
  std::vector<Field> fields;
  uint32_t emptySize = 0;
  std::vector<Record> records;  // by id; views hold ids
  std::vector<int> view[2];
  int position[2] = {0, 0};
  int active = 0;

  // True only for view 0 or 1 and a position inside that view; view 2, position -1 and position
  // count are all invalid.
  bool Valid(int v, int p) const { return (v == 0 || v == 1) && p >= 0 && p < static_cast<int>(view[v].size()); }
  // The index of the first field with that id, or -1 when no field has it.
  int Ordinal(int id) const {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].id == id) return static_cast<int>(i);
    }
    return -1;
  }
};

// Builds the model from the table right after a load or after the prepared table was kept. Every
// text read back shorter than its field's maximum is taken as exact; one reaching the maximum may
// have been cut when read, so with a maximum of 4 a read-back of 4 characters is marked inexact.
Model ModelOf(VmdbTable& t) {
  Model m;
  for (int f = 0; f < t.FieldCount(); ++f) {
    m.fields.push_back(Field{t.FieldType(f) == kVmdbTypeText, t.FieldMaxLength(f), t.FieldId(f)});
  }
  m.emptySize = t.EmptyRecordSize();
  // A table just loaded or prepared has no filtered view yet.
  CHECK(t.Count(1) == 0);
  for (int p = 0; p < t.Count(0); ++p) {
    Record r;
    for (int f = 0; f < t.FieldCount(); ++f) {
      std::string s;
      CHECK(t.GetText(0, p, f, s) == 0);
      r.exact.push_back(s.size() < m.fields[f].maxLength);
      r.text.push_back(std::move(s));
    }
    r.mark = t.Mark(0, p);
    m.records.push_back(std::move(r));
    m.view[0].push_back(p);
  }
  m.position[0] = t.Position(0);
  m.position[1] = t.Position(1);
  m.active = t.ActiveView();
  return m;
}

// Compares every position of both views with the model, every field included; non-text fields must
// read back exactly as at load, since the model never changes them.
void CheckTable(VmdbTable& t, const Model& m) {
  CHECK(t.ActiveView() == m.active);
  for (int v = 0; v < 2; ++v) {
    CHECK(t.Count(v) == static_cast<int>(m.view[v].size()));
    CHECK(t.Position(v) == m.position[v]);
    for (int p = 0; p < t.Count(v); ++p) {
      const Record& r = m.records[m.view[v][p]];
      CHECK(t.Mark(v, p) == r.mark);
      for (int f = 0; f < t.FieldCount(); ++f) {
        std::string s;
        CHECK(t.GetText(v, p, f, s) == 0);
        CHECK(s == r.text[f]);
      }
    }
  }
  // View 1 entries are the same records as their view 0 twins.
  for (size_t p = 0; p < m.view[1].size(); ++p) {
    // Finds the view 0 position of each view 1 record; this relies on every view 1 id also being
    // in view 0.
    auto q = std::find(m.view[0].begin(), m.view[0].end(), m.view[1][p]) - m.view[0].begin();
    CHECK(t.SameRecord(1, static_cast<int>(p), 0, static_cast<int>(q)));
  }
}

// Yields -1 to count, so one position below and one above the valid range are tried too; for view
// 2 the count is taken as 1. Example: in a view of 3 records, byte 9 gives 9 % 5 - 1 = 3, one past
// the end.
int PickPosition(Input& in, const Model& m, int v) {
  int count = (v == 0 || v == 1) ? static_cast<int>(m.view[v].size()) : 1;
  return static_cast<int>(in.Byte() % (count + 2)) - 1;
}

// A new record goes to the end of the active view and becomes its current one; when view 1 is
// active it is also appended to view 0 and made current there, while with view 0 active view 1
// stays as it was.
void DoNewRecord(VmdbTable& t, Model& m) {
  if (static_cast<int>(m.view[0].size()) >= kMaxRecords) return;
  int rc = t.NewRecord();
  // A record that is empty already exceeds 65535 bytes, which the model takes as the record limit,
  // so the table must refuse.
  if (m.emptySize > 65535) {
    CHECK(rc == -kVmdbNoRoom);
    return;
  }
  CHECK(rc == 0);
  Record r;
  r.text.assign(m.fields.size(), std::string());
  r.exact.assign(m.fields.size(), true);
  int id = static_cast<int>(m.records.size());
  m.records.push_back(r);
  m.view[m.active].push_back(id);
  m.position[m.active] = static_cast<int>(m.view[m.active].size()) - 1;
  if (m.active == 1) {
    m.view[0].push_back(id);
    m.position[0] = static_cast<int>(m.view[0].size()) - 1;
  }
}

void DoSetText(VmdbTable& t, Model& m, int v, int p, int ordinal, const std::string& text, bool byId) {
  int rc = byId ? t.SetTextById(v, p, m.fields[ordinal].id, text) : t.SetText(v, p, ordinal, text);
  // Checked in this order: a bad address wins over an unknown or non-text field, and a write to a
  // field that is not text succeeds but changes nothing.
  if (!m.Valid(v, p)) {
    CHECK(rc == -kVmdbBadAddress);
    return;
  }
  if (ordinal < 0 || ordinal >= static_cast<int>(m.fields.size()) || !m.fields[ordinal].text) {
    CHECK(rc == 0);
    return;
  }
  Record& r = m.records[m.view[v][p]];
  // The table stores at most the field's maximum length, so the model keeps the cut text.
  std::string stored = text.substr(0, m.fields[ordinal].maxLength);
  // The record's length is known exactly unless a loaded text may be longer
  // than what reads back.
  uint64_t length = m.emptySize + stored.size();
  bool known = true;
  for (size_t f = 0; f < m.fields.size(); ++f) {
    if (static_cast<int>(f) == ordinal || !m.fields[f].text) continue;
    length += r.text[f].size();
    known = known && r.exact[f];
  }
  if (length > 65535) {
    CHECK(rc == -kVmdbNoRoom);
  } else if (known) {
    CHECK(rc == 0);
  } else {
    CHECK(rc == 0 || rc == -kVmdbNoRoom);
  }
  // Only a successful write changes the model; a refused one leaves the old text and its exact
  // flag.
  if (rc == 0) {
    r.text[ordinal] = stored;
    r.exact[ordinal] = true;
  }
}

// Keeps the position on the same record when one before it goes, then clamps to the last entry, or
// 0 for an empty view. Example: 5 entries at position 4, removing index 2 gives position 3;
// removing index 4 leaves 4, which is clamped to 3.
void RemoveFromView(Model& m, int v, int id) {
  auto& entries = m.view[v];
  auto it = std::find(entries.begin(), entries.end(), id);
  if (it == entries.end()) return;
  int removed = static_cast<int>(it - entries.begin());
  entries.erase(it);
  int count = static_cast<int>(entries.size());
  if (m.position[v] > removed) --m.position[v];
  if (m.position[v] >= count) m.position[v] = count > 0 ? count - 1 : 0;
}

// Errors come in this order: a bad view, then an empty view, then a bad position. Deleting through
// either view removes the record from both.
void DoDelete(VmdbTable& t, Model& m, int v, int p) {
  int rc = t.DeleteRecord(v, p);
  if (v != 0 && v != 1) {
    CHECK(rc == -kVmdbBadAddress);
  } else if (m.view[v].empty()) {
    CHECK(rc == -kVmdbEmptyView);
  } else if (!m.Valid(v, p)) {
    CHECK(rc == -kVmdbBadAddress);
  } else {
    CHECK(rc == 0);
    int id = m.view[v][p];
    RemoveFromView(m, 0, id);
    RemoveFromView(m, 1, id);
  }
}

// View 1 is rebuilt from view 0 in view 0's order; an empty text matches every record and only
// text fields are searched. Afterwards view 1 is active at position 0, and the table returns the
// number of matches.
void DoFilter(VmdbTable& t, Model& m, const std::string& text) {
  int rc = t.Filter(text);
  m.view[1].clear();
  for (int id : m.view[0]) {
    bool match = text.empty();
    for (size_t f = 0; f < m.fields.size() && !match; ++f) match = m.fields[f].text && Contains(m.records[id].text[f], text);
    if (match) m.view[1].push_back(id);
  }
  m.position[1] = 0;
  m.active = 1;
  CHECK(rc == static_cast<int>(m.view[1].size()));
}

// A negative primary sorts by mark, reversed when descending. For a text primary, empty texts go
// last in both directions and only byte differences reverse. Example: "b", "", "a" sort to a, b,
// "" ascending and to b, a, "" descending. Ties fall to the secondary text, always ascending.
int CompareRecords(const Record& a, const Record& b, int primary, int secondary, bool descending) {
  int r;
  if (primary < 0) {
    r = Sign(a.mark - b.mark);
    if (descending) r = -r;
  } else {
    const std::string& x = a.text[primary];
    const std::string& y = b.text[primary];
    if (x.empty() != y.empty()) return x.empty() ? 1 : -1;
    r = CompareTexts(x, y, descending);
  }
  if (r == 0 && secondary >= 0) r = CompareTexts(a.text[secondary], b.text[secondary], false);
  return r;
}

void DoSort(VmdbTable& t, Model& m, Input& in) {
  // One byte in four picks an id outside the field list: half of those give "none" (-1 for the
  // primary sorts by mark, 0 for the secondary means no secondary), the rest give 200 plus the
  // byte, which is refused unless some field happens to carry that id.
  auto pickId = [&](int none) {
    uint8_t b = in.Byte();
    if (b % 4 == 0 || m.fields.empty()) return b % 8 == 0 ? none : 200 + b;
    return m.fields[b % m.fields.size()].id;
  };
  int primaryId = pickId(-1);
  int secondaryId = pickId(0);
  bool descending = in.Byte() & 1;
  int rc = t.Sort(primaryId, secondaryId, descending);
  int primary = primaryId == -1 ? -1 : m.Ordinal(primaryId);
  int secondary = secondaryId == 0 ? -1 : m.Ordinal(secondaryId);
  if ((primaryId != -1 && primary < 0) || (secondaryId != 0 && secondary < 0)) {
    CHECK(rc == -kVmdbNoField);
    return;
  }
  CHECK(rc == 0);
  // Only the active view is sorted, and stably: records that compare equal must keep their earlier
  // order, and positions stay as they were.
  std::stable_sort(m.view[m.active].begin(), m.view[m.active].end(), [&](int a, int b) {
    return CompareRecords(m.records[a], m.records[b], primary, secondary, descending) < 0;
  });
}

// After saving, the model expects every mark to read back as zero. A second table must load the
// saved bytes with view 0's records and texts in order and save them to the very same bytes; when
// reloadSelf is set the table itself reloads and must be unmodified, without a filtered view, at
// position 0 of view 0.
void DoRoundTrip(VmdbTable& t, Model& m, bool reloadSelf) {
  std::vector<uint8_t> bytes;
  CHECK(t.SaveToMemory(bytes) == 0);
  for (Record& r : m.records) r.mark = 0;
  VmdbTable copy;
  CHECK(copy.LoadFromMemory(bytes.data(), bytes.size()) == 0);
  CHECK(copy.Count(0) == static_cast<int>(m.view[0].size()));
  for (int p = 0; p < copy.Count(0); ++p) {
    for (int f = 0; f < copy.FieldCount(); ++f) {
      std::string s;
      CHECK(copy.GetText(0, p, f, s) == 0);
      CHECK(s == m.records[m.view[0][p]].text[f]);
    }
  }
  std::vector<uint8_t> again;
  CHECK(copy.SaveToMemory(again) == 0);
  CHECK(again == bytes);
  if (reloadSelf) {
    CHECK(t.LoadFromMemory(bytes.data(), bytes.size()) == 0);
    CHECK(!t.Modified());
    m.view[1].clear();
    m.position[0] = m.position[1] = 0;
    m.active = 0;
  }
}

void RunOperations(VmdbTable& t, Model& m, Input& in) {
  bool roundTripDone = false;
  // Each step reads an operation byte, a view byte (2 is an invalid view) and a position byte,
  // then whatever the operation needs, and the whole table is checked against the model after
  // every step.
  for (int step = 0; step < kMaxOps && !in.Empty(); ++step) {
    // A round trip allocates whole loaded tables (a megabyte of margin
    // each), so one per input leaves time for the cheap operations.
    uint8_t op = in.Byte() % 11;
    // A second round trip becomes a buffer read, operation 10.
    if (op == 9 && roundTripDone) op = 10;
    int v = in.Byte() % 3;
    int p = PickPosition(in, m, v);
    int fieldCount = static_cast<int>(m.fields.size());
    switch (op) {
      case 0:
        DoNewRecord(t, m);
        break;
      case 1: {
        // Ordinals run from -1 to fieldCount, so one on each side of the field list is tried;
        // those must succeed on a valid address and change nothing.
        int ordinal = static_cast<int>(in.Byte() % (fieldCount + 2)) - 1;
        std::string text = in.Text();
        if (ordinal >= 0 && ordinal < fieldCount) {
          DoSetText(t, m, v, p, ordinal, text, false);
        } else {
          int rc = t.SetText(v, p, ordinal, text);
          CHECK(rc == (m.Valid(v, p) ? 0 : -kVmdbBadAddress));
        }
        break;
      }
      case 2: {
        uint8_t b = in.Byte();
        // Ids of 1000 plus the byte stand outside the usual field ids, so the table should answer
        // that no field has them; if a field does carry one, Ordinal finds it and the normal
        // checks apply.
        int id = (fieldCount == 0 || b % 4 == 0) ? 1000 + b : m.fields[b % fieldCount].id;
        int ordinal = m.Ordinal(id);  // the first field with that id, as the table finds it
        std::string text = in.Text();
        if (ordinal < 0) {
          CHECK(t.SetTextById(v, p, id, text) == -kVmdbNoField);
        } else {
          DoSetText(t, m, v, p, ordinal, text, true);
        }
        break;
      }
      case 3:
        DoDelete(t, m, v, p);
        break;
      case 4: {
        int rc = t.MoveToEnd(v, p);
        CHECK(rc == (m.Valid(v, p) ? 0 : -kVmdbBadAddress));
        break;
      }
      case 5:
        DoFilter(t, m, in.Text());
        break;
      case 6:
        DoSort(t, m, in);
        break;
      case 7: {
        // Marks 0 to 17: 16 and 17 must be refused with the same code as a bad position.
        int mark = in.Byte() % 18;
        int rc = t.SetMark(v, p, mark);
        bool ok = m.Valid(v, p) && mark < 16;
        CHECK(rc == (ok ? 0 : -kVmdbBadAddress));
        if (ok) m.records[m.view[v][p]].mark = mark;
        break;
      }
      case 8: {
        int rc = t.SetPosition(v, p);
        // Position 0 of an empty view is accepted as well; a following byte may make view v
        // active, and view 2 is refused.
        bool ok = m.Valid(v, p) || ((v == 0 || v == 1) && m.view[v].empty() && p == 0);
        CHECK(rc == (ok ? 0 : -kVmdbBadAddress));
        if (ok) m.position[v] = p;
        if (in.Byte() & 1) {
          CHECK(t.SetActiveView(v) == (v < 2 ? 0 : -kVmdbBadAddress));
          if (v < 2) m.active = v;
        }
        break;
      }
      case 9:
        DoRoundTrip(t, m, in.Byte() & 1);
        roundTripDone = true;
        break;
      case 10: {
        // The table copies at most size - 1 characters and a terminator into a 9-byte buffer
        // filled with 'x'. Example: "hello" with size 3 must give "he", a zero byte, and buffer[3]
        // still 'x'.
        if (!m.Valid(v, p) || fieldCount == 0) break;
        int ordinal = in.Byte() % fieldCount;
        size_t size = 1 + in.Byte() % 8;
        char buffer[9];
        std::memset(buffer, 'x', sizeof buffer);
        CHECK(t.GetText(v, p, ordinal, buffer, size) == 0);
        std::string expected = m.records[m.view[v][p]].text[ordinal].substr(0, size - 1);
        CHECK(std::memcmp(buffer, expected.data(), expected.size()) == 0 && buffer[expected.size()] == 0);
        CHECK(size == sizeof buffer || buffer[size] == 'x');
        break;
      }
    }
    CheckTable(t, m);
  }
}

}  // namespace

// The first two bytes are the file length, low byte first, clipped to what follows. Example: 0x10
// 0x00 gives 16 bytes of file; the rest drives the operations.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  size_t fileLength = in.Byte();
  fileLength |= static_cast<size_t>(in.Byte()) << 8;
  fileLength = std::min(fileLength, in.n);
  const uint8_t* file = in.p;
  in.p += fileLength;
  in.n -= fileLength;

  // A table already in use, so that a refused file can be seen to change nothing.
  VmdbTable t;
  // Builds a table with two records, the first holding "keep", so a refused load can be seen to
  // leave its bytes, modified flag, position 1, empty view 1 and active view 0 unchanged; a load
  // that succeeds must clear the modified flag.
  CHECK(t.DefineFields(kFallbackFields) == 0);
  CHECK(t.InitEmpty(6000) == 0);
  CHECK(t.NewRecord() == 0);
  CHECK(t.SetText(0, 0, 0, "keep") == 0);
  CHECK(t.NewRecord() == 0);
  std::vector<uint8_t> before, after;
  CHECK(t.SaveToMemory(before) == 0);

  if (t.LoadFromMemory(file, fileLength) != 0) {
    CHECK(t.SaveToMemory(after) == 0);
    CHECK(before == after);
    CHECK(t.Modified() && t.Position(0) == 1 && t.Count(1) == 0 && t.ActiveView() == 0);
  } else {
    CHECK(!t.Modified());
  }
  // The model starts from whichever state the table ended in, loaded or kept.
  Model m = ModelOf(t);
  CheckTable(t, m);
  RunOperations(t, m, in);
  return 0;
}
