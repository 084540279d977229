#include "data/time_zone_lists.h"

#include "platform/utf8_cut.h"

namespace {

enum TimeZoneField : uint16_t { kNameField = 1, kFirstZoneField = 2 };

const VmdbFieldDef kTimeZoneFields[] = {
    {"Name", kVmdbTypeText, kNameField, TimeZoneLists::kFieldBytes, 0},
    {"TZ1", kVmdbTypeText, kFirstZoneField + 0, TimeZoneLists::kFieldBytes, 0},
    {"TZ2", kVmdbTypeText, kFirstZoneField + 1, TimeZoneLists::kFieldBytes, 0},
    {"TZ3", kVmdbTypeText, kFirstZoneField + 2, TimeZoneLists::kFieldBytes, 0},
    {"TZ4", kVmdbTypeText, kFirstZoneField + 3, TimeZoneLists::kFieldBytes, 0},
    {"TZ5", kVmdbTypeText, kFirstZoneField + 4, TimeZoneLists::kFieldBytes, 0},
    {nullptr, 0, 0, 0, 0},
};

}  // namespace

void TimeZoneLists::MakeEmpty() {
  table_.DefineFields(kTimeZoneFields);
  table_.InitEmpty(kEmptyTableBytes);
}

int TimeZoneLists::Load(const std::string& path) {
  path_ = path;
  table_.DefineFields(kTimeZoneFields);
  const int loaded = table_.Load(path.c_str());
  if (loaded < 0) {
    MakeEmpty();
    return loaded;
  }
  // A file laid out for other fields would answer every lookup with empty
  // texts; the lists need the name field.
  if (table_.FieldOrdinal(kNameField) < 0) {
    MakeEmpty();
    return -kVmdbNoField;
  }
  return 0;
}

int TimeZoneLists::Save() {
  if (path_.empty()) return -kVmdbOpenFailed;
  return table_.Save(path_.c_str());
}

std::vector<std::string> TimeZoneLists::Names() {
  std::vector<std::string> names;
  for (int i = 0; i < table_.Count(0); ++i) {
    std::string name;
    table_.GetTextById(0, i, kNameField, name);
    names.push_back(name);
  }
  return names;
}

int TimeZoneLists::PositionOf(const std::string& name) {
  for (int i = 0; i < table_.Count(0); ++i) {
    std::string candidate;
    if (table_.GetTextById(0, i, kNameField, candidate) >= 0 && candidate == name) return i;
  }
  return -1;
}

bool TimeZoneLists::Find(const std::string& name, TimeZoneList* out) {
  const int position = PositionOf(name);
  if (position < 0) return false;
  out->name = name;
  for (int z = 0; z < kTimeZoneSlots; ++z) table_.GetTextById(0, position, kFirstZoneField + z, out->zones[z]);
  return true;
}

bool TimeZoneLists::Store(const TimeZoneList& list) {
  // The name as it will be stored, so that a long name finds its own list.
  const std::string name(CutUtf8(list.name, kFieldBytes));
  if (name.empty()) return false;
  table_.SetActiveView(0);
  // A list saved again goes to the end of the file: the record is taken out
  // and appended anew.
  const int existing = PositionOf(name);
  if (existing >= 0) table_.DeleteRecord(0, existing);
  if (table_.NewRecord() < 0) return false;
  const int position = table_.Count(0) - 1;
  table_.SetTextById(0, position, kNameField, name);
  for (int z = 0; z < kTimeZoneSlots; ++z) table_.SetTextById(0, position, kFirstZoneField + z, list.zones[z]);
  return existing < 0;
}

bool TimeZoneLists::Remove(const std::string& name) {
  const int position = PositionOf(name);
  if (position < 0) return false;
  table_.SetActiveView(0);
  return table_.DeleteRecord(0, position) >= 0;
}
