#pragma once
// What the directory search does with the address book: its countries, and
// a found subscriber added as a contact or offered in the contact menu.

#include "app/windows/search_window.h"

class ContactWindows;

SearchWindowHooks DirectorySearchHooks(ContactWindows& contacts);
