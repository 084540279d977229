/*
 * Builds the hooks that the directory search window calls into the address book: the list of
 * countries that have a directory number, adding a found subscriber as a contact, and a contact
 * menu for that subscriber's number. The two contact hooks keep a reference to the given
 * ContactWindows, so it must outlive the returned hooks.
 */
#include "app/windows/directory_contact_hooks.h"

#include <QAction>
#include <QMenu>
#include <string>
#include <utility>
#include <vector>

#include "app/windows/address_book_window.h"
#include "data/country_table.h"

SearchWindowHooks DirectorySearchHooks(ContactWindows& contacts) {
  SearchWindowHooks hooks;
  hooks.countries = [] {
    std::vector<std::pair<uint16_t, std::string>> countries;
    const CountryRow* rows = CountryTable();
    for (size_t i = 0; i < kCountryRows; ++i) {
      const std::string number = rows[i].directoryNumber;
      // Rows without a directory number are left out of the country list.
      if (number.empty()) continue;
      countries.emplace_back(static_cast<uint16_t>(std::stoul(number)), CountryListText(rows[i]));
    }
    return countries;
  };
  hooks.addContact = [&contacts](const SearchResult& found) {
    if (found.number.empty()) return false;
    contacts.ShowContact(found.number, found.userName);
    return true;
  };
  hooks.contactMenu = [&contacts](const std::string& number, QPoint screen) {
    const std::vector<std::string> items = contacts.MenuItems(number);
    if (items.empty()) return;
    QMenu menu;
    for (const std::string& item : items) menu.addAction(QString::fromStdString(item));
    const QAction* chosen = menu.exec(screen);
    if (chosen == nullptr) return;
    // The menu's actions were added in the order of the items, so the chosen action's position is
    // the item index that RunMenuItem receives.
    const int index = static_cast<int>(menu.actions().indexOf(const_cast<QAction*>(chosen)));
    if (index >= 0) contacts.RunMenuItem(number, index);
  };
  return hooks;
}
