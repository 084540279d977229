/*
 * Keeps open dialog sections in a process-wide set: a claim inserts and fails on a duplicate, and
 * a release erases.
 */
#include "skin/toolkit/dialog_registry.h"

#include <set>

namespace {
// Touched only from the user-interface thread.
std::set<int>& OpenSections() {
  static std::set<int> sections;
  return sections;
}
}  // namespace

bool ClaimDialogSection(int section) { return OpenSections().insert(section).second; }
void ReleaseDialogSection(int section) { OpenSections().erase(section); }
bool IsDialogSectionOpen(int section) { return OpenSections().count(section) != 0; }
