// korvo-cli: the console client. Commands come from -c "cmd; cmd" and then
// from standard input, one per line; every engine event is printed.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "cli/console_client.h"

namespace {

// To the error output after a mistake, to the standard output when asked.
void Usage(FILE* to = stderr) {
  // Prints the option summary followed by the console client's own command help.
  std::fprintf(to,
               "usage: korvo-cli [--servers LIST] [--data DIR] [--port N] [--auto-answer MODE]\n"
               "                 [--receive-folder DIR] [--accept-files] [--log-packets N]\n"
               "                 [--capture DEVICE] [--playback DEVICE]\n"
               "                 [-c \"COMMAND; COMMAND...\"] [--no-stdin] [--help]\n\n"
               "  --accept-files   take every offered file and the file calls that carry it: answer\n"
               "                   mode 2 with every kind of call accepted (--auto-answer sets another)\n"
               "  stored settings (codec, rate, caller-id, refusal text, forwarding) apply as in Korvo\n\n%s",
               ConsoleClient::Help().c_str());
}

}  // namespace

// Parses the options, starts the console client, runs the -c commands in order, and then reads one
// command per line from standard input.
int main(int argc, char** argv) {
  ConsoleOptions options;
  std::string script;
  bool readStdin = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the current option and advances i past it. A missing value prints
    // usage to stderr and exits with status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--servers") {
      options.servers = value();
    } else if (arg == "--data") {
      options.dataDir = value();
    } else if (arg == "--port") {
      // atoi yields 0 for text that is not a number, with no error reported. The same applies to
      // --auto-answer and --log-packets.
      options.port = std::atoi(value().c_str());
    } else if (arg == "--auto-answer") {
      options.autoanswer = std::atoi(value().c_str());
    } else if (arg == "--receive-folder") {
      options.receiveFolder = value();
    } else if (arg == "--capture") {
      options.captureDevice = value();
    } else if (arg == "--playback") {
      options.playbackDevice = value();
    } else if (arg == "--accept-files") {
      options.acceptFiles = true;
    } else if (arg == "--log-packets") {
      options.logPackets = std::atoi(value().c_str());
    } else if (arg == "-c") {
      // Each -c is appended with a trailing ';', so several -c options join into one script that
      // is split again below.
      script += value() + ";";
    } else if (arg == "--no-stdin") {
      readStdin = false;
    } else {
      // An unknown option prints usage and exits with status 2.
      Usage();
      return 2;
    }
  }

  // Every output line is flushed at once, so events appear promptly when stdout is a pipe.
  ConsoleClient client(options, [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });
  // A client that fails to start ends the program with status 1.
  if (!client.Start()) return 1;

  size_t start = 0;
  // The script always ends in ';', so find never returns npos here. Text between two adjacent ';'
  // is passed as an empty command. A command that returns false ends the program with status 0 and
  // skips standard input.
  while (start < script.size()) {
    const size_t end = script.find(';', start);
    if (!client.Execute(script.substr(start, end - start))) return 0;
    start = end + 1;
  }
  // With --no-stdin, the program ends after the script.
  if (!readStdin) return 0;
  std::string line;
  // Reads until end of input or until a command returns false.
  while (std::getline(std::cin, line)) {
    if (!client.Execute(line)) break;
  }
  return 0;
}
