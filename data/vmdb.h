#pragma once
// VmdbTable: a self-describing table of variable-length text records, held
// whole in memory and written whole to one VMDB file (the address book, the
// own-details card and the world time lists use it). The table knows nothing
// of what its fields mean; users address fields by numeric id or by ordinal.
//
// A record is addressed by (view, position). View 0 holds every record,
// view 1 the result of the last Filter. Operations that can fail return 0
// (or a count) on success and the negative of a VMDB error code on failure;
// the code is also kept as LastError().

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Error codes (returned negated).
enum VmdbError : int {
  kVmdbBadAddress = 1,   // (view, position) names no record, or a bad argument
  kVmdbNoMemory = 3,     // data area or views could not be allocated
  kVmdbOpenFailed = 4,   // the file cannot be opened
  kVmdbBadMagic = 5,     // the file does not begin with an accepted magic
  kVmdbDamaged = 7,      // the file is short or damaged
  kVmdbNoRoom = 8,       // growing the data area or the views failed
  kVmdbEmptyView = 9,    // delete from an empty view
  kVmdbTempCreate = 10,  // the temporary file cannot be created
  kVmdbWriteFailed = 11, // writing the temporary file failed
  kVmdbNoField = 12,     // no field with that id
  kVmdbRenameFailed = 14,
  kVmdbBackupDelete = 15,
  kVmdbFileBusy = 16,    // a rename failed because another process holds the file
};

// Type code of a text field; every other code is a fixed-size field.
constexpr uint8_t kVmdbTypeText = 1;

// One entry of a definition list. A list ends with an entry whose name is
// null or empty. An id of 0 asks for an automatic id (100, 101, ... for the
// id-0 fields in list order).
struct VmdbFieldDef {
  const char* name;
  uint8_t type;
  uint16_t id;
  uint32_t maxLength;
  uint32_t extra;
};

class VmdbTable {
 public:
  VmdbTable();
  ~VmdbTable();
  VmdbTable(const VmdbTable&) = delete;
  VmdbTable& operator=(const VmdbTable&) = delete;

  // Builds the field table from a list (the table keeps its own copy).
  // Records laid out for different fields are released: the table must be
  // loaded or initialised again before use.
  int DefineFields(const VmdbFieldDef* list);
  // Empties the table with room for sizeBytes of records and sizeBytes/1000
  // view entries. Fails with -3 and leaves the table as it was.
  int InitEmpty(uint32_t sizeBytes);
  // Replaces the contents (fields included) with the file's. On failure
  // the table is left exactly as it was.
  int Load(const char* path);
  // Same as Load, from bytes in memory (the file loader reads through the
  // same parser).
  int LoadFromMemory(const void* bytes, size_t size);
  // Writes the table to path through a temporary sibling file, keeping the
  // previous file as the ".bak" sibling; the name always refers to a complete
  // file. Clears every record's mark.
  int Save(const char* path);
  // The exact bytes Save would write. Clears every record's mark.
  int SaveToMemory(std::vector<uint8_t>& out);
  // Releases the data area and the views; the field definitions stay.
  void Close();

  // Appends an empty record to the active view (and to view 0); it becomes
  // the current position of both.
  int NewRecord();
  // The field's ordinal, or -12.
  int FieldOrdinal(int fieldId);

  // Copies the text of field `ordinal`, cut to the field's maximum length and
  // to outSize - 1, then a zero byte. An ordinal that names no text field
  // yields an empty text.
  int GetText(int view, int position, int ordinal, char* out, size_t outSize);
  int GetText(int view, int position, int ordinal, std::string& out);
  int GetTextById(int view, int position, int fieldId, char* out, size_t outSize);
  int GetTextById(int view, int position, int fieldId, std::string& out);
  // Replaces the text, cut to the field's maximum length. An ordinal that
  // names no text field is ignored. A record whose length would pass 65535
  // bytes is refused with -8.
  int SetText(int view, int position, int ordinal, std::string_view text);
  int SetTextById(int view, int position, int fieldId, std::string_view text);

  int DeleteRecord(int view, int position);
  // Moves the record's bytes to the end of the data area; views keep their
  // order. SetText does this itself when a record has to grow or shrink.
  int MoveToEnd(int view, int position);
  // Fills view 1 with the records of view 0 that contain `text` in one of
  // their text fields (ASCII letters compared without case), or with all of
  // view 0 for an empty text, and makes view 1 active. Returns its count.
  int Filter(std::string_view text);
  // Sorts the active view by a field (or by mark for primaryId -1), then by
  // a secondary field (0 for none, always ascending).
  int Sort(int primaryId, int secondaryId, bool descending);
  bool SameRecord(int viewA, int positionA, int viewB, int positionB) const;

  // View state.
  int Count(int view) const;
  int Position(int view) const;
  int SetPosition(int view, int position);
  int ActiveView() const { return store_.active; }
  int SetActiveView(int view);

  // The 4-bit mark of a record (memory only; Save clears it).
  int Mark(int view, int position) const;
  int SetMark(int view, int position, int mark);

  int LastError() const { return lastError_; }
  bool Modified() const { return modified_; }

  // Field table and record layout.
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  int FieldId(int ordinal) const;
  int FieldType(int ordinal) const;
  uint32_t FieldMaxLength(int ordinal) const;
  const char* FieldName(int ordinal) const;
  uint32_t FixedSize() const { return fixedSize_; }
  uint32_t TextCount() const { return textCount_; }
  uint32_t EmptyRecordSize() const { return fixedSize_ + 2 * textCount_; }
  uint32_t BytesUsed() const { return store_.used; }

 private:
  struct OwnedDef {
    std::string name;
    uint8_t type;
    uint16_t id;
    uint32_t maxLength;
    uint32_t extra;
  };
  struct Field {
    int id;
    uint8_t type;
    uint32_t slot;  // text ordinal for a text field, byte offset otherwise
    uint32_t maxLength;
  };
  struct FreeDeleter {
    void operator()(void* p) const;
  };
  // Records and views; swapped whole so that a failed load changes nothing.
  struct Store {
    std::unique_ptr<uint8_t, FreeDeleter> data;
    size_t capacity = 0;  // bytes
    uint32_t used = 0;
    // One block: view 0 at [0, viewCapacity), view 1 after it. Entries are
    // byte offsets of records in the data area.
    std::unique_ptr<uint32_t, FreeDeleter> views;
    int viewCapacity = 0;
    int count[2] = {0, 0};
    int position[2] = {0, 0};
    int active = 0;
  };
  class Source;
  class FileSource;
  class MemorySource;

  static bool Allocate(Store& store, size_t bytes, size_t entries);
  static void BuildFieldTable(const std::vector<OwnedDef>& defs, std::vector<Field>& fields,
                              uint32_t& fixedSize, uint32_t& textCount);
  static int ParseMeta(const std::vector<uint8_t>& meta, std::vector<OwnedDef>& defs);
  static int ParseFieldEntry(const uint8_t* block, size_t size, OwnedDef& def);
  static bool RecordFits(const uint8_t* data, uint32_t dataSize, uint32_t record, uint32_t fixedSize,
                         uint32_t textCount);

  int Fail(int code);
  int LoadFrom(Source& src);
  int BuildFilePrefix(std::vector<uint8_t>& out) const;
  void ClearMarks();

  bool ValidAddress(int view, int position) const;
  uint32_t* View(int view) const;
  uint32_t RecordAt(int view, int position) const;
  uint32_t RecordLength(uint32_t record) const;
  uint32_t TextEnd(uint32_t record, uint32_t slot) const;
  std::string_view VisibleText(uint32_t record, int ordinal) const;
  int ReadText(int view, int position, int ordinal, std::string_view& text);

  bool GrowData(size_t extra);
  bool GrowViews(int extra);
  void MoveRecordToEnd(uint32_t record);
  void RemoveFromView(int view, uint32_t record, uint32_t length);
  int CompareRecords(uint32_t a, uint32_t b, int primary, int secondary, bool descending) const;

  std::vector<OwnedDef> defs_;
  std::vector<Field> fields_;
  uint32_t fixedSize_ = 4;
  uint32_t textCount_ = 0;
  Store store_;
  int lastError_ = 0;
  bool modified_ = false;
};
