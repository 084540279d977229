#pragma once
// Small files for the AVI tests: a message written by AviWriter from
// recognisable bytes, and ffprobe's view of a file.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "audio/codec_table.h"
#include "video/avi_writer.h"

// The audio stream of a message in MS-GSM 6.10, as recordings store it.
inline AviAudioStream GsmAudioStream() {
  AviAudioStream audio;
  uint8_t format[kCodecWaveFormatMaxBytes];
  const int bytes = CodecWaveFormatBytes(0, format, sizeof format);
  audio.waveFormat.assign(format, format + (bytes > 0 ? bytes : 0));
  audio.scale = 320;
  audio.rate = 8000;
  audio.blockAlign = 65;
  return audio;
}

// Frame i of a test file: its size and bytes follow from i.
inline std::vector<uint8_t> TestFrame(int i) {
  std::vector<uint8_t> frame(100 + (i * 37) % 400 + (i % 2));
  for (size_t k = 0; k < frame.size(); ++k) frame[k] = static_cast<uint8_t>(i * 7 + k);
  return frame;
}
inline std::vector<uint8_t> TestBlock(int i) { return std::vector<uint8_t>(65, static_cast<uint8_t>(i)); }

// Writes `frames` video frames (every tenth a key frame) and `blocks` audio
// blocks, interleaved as a recording does. 0 or the first failure.
inline int WriteTestMessage(const std::string& path, int frames, int blocks) {
  AviWriter writer;
  int rc = writer.Create(path, AviVideoStream{}, GsmAudioStream());
  for (int i = 0, a = 0; rc == 0 && (i < frames || a < blocks);) {
    if (i < frames && (a >= blocks || i * blocks <= a * frames)) {
      const auto f = TestFrame(i);
      rc = writer.AddVideoFrame(f.data(), f.size(), i % 10 == 0);
      ++i;
    } else {
      const auto b = TestBlock(a);
      rc = writer.AddAudioBlock(b.data(), b.size());
      ++a;
    }
  }
  const int closed = writer.Close();
  return rc != 0 ? rc : closed;
}

inline bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command and returns what it printed on its standard output.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// ffprobe's key=value lines for one stream ("v:0", "a:0").
inline std::map<std::string, std::string> ProbeStream(const std::string& path, const std::string& which) {
  std::map<std::string, std::string> fields;
  const std::string out = CommandOutput("ffprobe -v quiet -select_streams " + which +
                                        " -show_streams -of default=noprint_wrappers=1 '" + path + "'");
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    at = end + 1;
  }
  return fields;
}
