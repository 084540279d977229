#pragma once
// Builds the default skin package: every picture of the layout painted,
// Skin.txt written from it, all packed as Default.Kxk with the per-language
// layout (English.zip, English.lng, English.lgo).

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

struct DefaultSkin {
  std::vector<uint8_t> package;  // the .Kxk file
  std::string script;            // Skin.txt
  QImage mainPreview;            // the main body with its buttons, white transparent
};

// Needs a QGuiApplication (fonts). languageFile is the English.lng file's
// bytes. Returns 0, or -1 with *error saying why.
int BuildDefaultSkin(const std::vector<uint8_t>& languageFile, DefaultSkin* skin, std::string* error);

// Sections whose every control the default skin defines.
bool DefinesEveryControl(const std::string& section);
