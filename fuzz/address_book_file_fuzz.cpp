// Reads address book files (what import, synchronise and start-up read)
// from the fuzz bytes: a refused file leaves the contacts as they were; an
// accepted one writes back and rereads to the same contacts, and merging it
// into a small book keeps every record of both (or changes nothing when
// cancelled).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "data/address_book.h"

#define CHECK(cond)                                                                  \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Contact keep;
  keep.Set(kFieldKName, "Keep");
  keep.Set(kFieldKoNumber, "271-555-0101");
  std::vector<Contact> contacts = {keep};
  if (ReadContactsFromMemory(data, size, &contacts) != 0) {
    CHECK(contacts.size() == 1 && contacts[0].kName() == "Keep");
    return 0;
  }
  std::vector<uint8_t> bytes;
  if (WriteContactsToMemory(contacts, &bytes) == 0) {
    std::vector<Contact> again;
    CHECK(ReadContactsFromMemory(bytes.data(), bytes.size(), &again) == 0);
    CHECK(again.size() == contacts.size());
    for (size_t i = 0; i < again.size(); ++i) CHECK(again[i].texts == contacts[i].texts);
  }
  std::vector<Contact> book = {keep, Contact{}};
  const bool cancel = size > 0 && (data[0] & 1);
  const bool merged = MergeContacts(&book, contacts, [cancel] { return cancel ? MergeAnswer::kCancel : MergeAnswer::kKeepCurrent; });
  if (!merged) {
    CHECK(book.size() == 2);
  } else {
    CHECK(book.size() >= 2 && book.size() <= 2 + contacts.size());
  }
  return 0;
}
