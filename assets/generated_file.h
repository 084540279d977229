#pragma once
// Writes a file the build generates (a skin or sound package, a WAV).

#include <cstdint>
#include <filesystem>
#include <vector>

// Written beside the target and moved into place, so an interrupted build
// never leaves a truncated file that looks finished. Creates the target's
// folder. 0, or -1 when the file could not be written.
int WriteGeneratedFile(const std::filesystem::path& target, const std::vector<uint8_t>& bytes);
