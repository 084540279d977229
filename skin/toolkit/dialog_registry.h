#pragma once
// At most one skinned dialog per section is open at a time. A set of section
// numbers, not a bit per section number modulo 32, so two sections can never
// block each other.

// True when the section was free and is now claimed.
bool ClaimDialogSection(int section);
void ReleaseDialogSection(int section);
bool IsDialogSectionOpen(int section);
