#pragma once
// The world time table's named lists of five time zones, kept in the record
// file "TimeZones.db" of the data folder: one record per list, fields Name
// (id 1) and TZ1 to TZ5 (ids 2 to 6), each at most 100 bytes. Zones are
// stored by their IANA name ("Europe/Berlin"), so a file moves between
// systems. List names compare exactly (letter case counts).
//
// The table lives in memory; only Save writes the file.

#include <array>
#include <string>
#include <vector>

#include "data/vmdb.h"

inline constexpr int kTimeZoneSlots = 5;
inline constexpr char kTimeZonesFileName[] = "TimeZones.db";

struct TimeZoneList {
  std::string name;
  std::array<std::string, kTimeZoneSlots> zones;
};

class TimeZoneLists {
 public:
  static constexpr uint32_t kEmptyTableBytes = 50000;
  static constexpr uint32_t kFieldBytes = 100;

  // Loads the file; a missing or unreadable file gives an empty table.
  // 0 when loaded, or the negative VMDB error of the load (the table is
  // then empty and usable).
  int Load(const std::string& path);
  // Writes the table to the file of the last Load. 0 or a negative error.
  int Save();

  // The list names in record order.
  std::vector<std::string> Names();
  // The list of that exact name; false when there is none.
  bool Find(const std::string& name, TimeZoneList* out);
  // Replaces the zones of the list of that name, or appends a new list;
  // either way the record moves to the end of the file. True when the list
  // is new. A list with an empty name is not stored (returns false).
  bool Store(const TimeZoneList& list);
  // Deletes the list of that name; false when there is none.
  bool Remove(const std::string& name);

 private:
  int PositionOf(const std::string& name);
  void MakeEmpty();

  VmdbTable table_;
  std::string path_;
};
