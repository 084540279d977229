#pragma once
// The fields of the address book and the own-details card. The names and
// ids are stored in every file's META block and files are matched by id, so
// neither ever changes; the id is also the control id of the field's control
// in the entry window.

#include <cstddef>
#include <cstdint>

#include "data/vmdb.h"

enum ContactFieldId : int {
  kFieldKName = 4,
  kFieldKoNumber = 5,
  kFieldNotes = 8,
  kFieldFirstName = 12,
  kFieldBirthDay = 14,
  kFieldBirthMonth = 15,
  kFieldBirthYear = 16,
  kFieldMiddleName = 18,
  kFieldGender = 20,
  kFieldLastName = 25,
  kFieldPEmail = 27,
  kFieldPWebPage = 31,
  kFieldPStreet = 34,
  kFieldPCity = 36,
  kFieldPCountry = 38,
  kFieldPState = 40,
  kFieldPZipcode = 42,
  kFieldPNumber1 = 49,
  kFieldPNumber2 = 50,
  kFieldPNumber3 = 51,
  kFieldJobtitle = 53,
  kFieldCompany = 55,
  kFieldWEmail = 57,
  kFieldWWebPage = 60,
  kFieldWStreet = 63,
  kFieldWCity = 65,
  kFieldWCountry = 67,  // stored under the name "WCounty"
  kFieldWState = 69,
  kFieldWZipCode = 71,
  kFieldWNumber1 = 78,
  kFieldWNumber2 = 79,
  kFieldWNumber3 = 80,
  kFieldWNumber4 = 83,
  kFieldWebcam = 84,
  kFieldSpeedDial = 85,
  kFieldDPNumber1 = 43,
  kFieldDPNumber2 = 44,
  kFieldDPNumber3 = 45,
  kFieldDWNumber1 = 72,
  kFieldDWNumber2 = 73,
  kFieldDWNumber3 = 74,
  kFieldDWNumber4 = 81,
  kFieldFlags = 93,
  kFieldPPhoneCountry = 95,
  kFieldWPhoneCountry = 102,
};

inline constexpr int kContactFieldCount = 45;

// The field list in definition order, ended by an empty entry.
const VmdbFieldDef* ContactFieldDefs();
// The ordinal of a field id in that list, or -1.
int ContactFieldOrdinal(int fieldId);

// Initial room of a new table, in bytes.
inline constexpr uint32_t kAddressBookInitialBytes = 100000;
inline constexpr uint32_t kOwnCardInitialBytes = 5000;

inline constexpr const char* kAddressBookFileName = "PAB.db";
inline constexpr const char* kOwnCardFileName = "MyDetails.db";
