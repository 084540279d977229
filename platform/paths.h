#pragma once
// Where the program and the user's files live. Every folder is returned
// without a trailing separator.

#include <string>
#include <sys/types.h>

// Folder of the running executable (from /proc/self/exe). Settings defaults
// such as "<program folder>/Wavs/ring.wav" and the Korvo.ini override are
// found here.
std::string ProgramDir();
// Replaces the program folder for the rest of the process (tests, or a
// launcher that knows better); an empty text goes back to the executable's.
void SetProgramDir(const std::string& dir);

// $XDG_CONFIG_HOME, or ~/.config when unset or not absolute.
std::string ConfigHomeDir();
// ConfigHomeDir() + "/Korvo": the settings store lives here.
std::string ConfigDir();
// $XDG_DATA_HOME/Korvo, or ~/.local/share/Korvo: the program's data folder.
std::string DataDir();
// The user's documents folder: XDG_DOCUMENTS_DIR of user-dirs.dirs in the
// config home, else ~/Documents.
std::string DocumentsDir();
// The user's home folder ($HOME, else the password database).
std::string HomeDir();

// Creates the folder and any missing parents with the given mode. Returns 0
// when the folder exists afterwards, -1 otherwise.
int MakeDirs(const std::string& path, mode_t mode);
