// Stand-ins for the shell pieces (command line, instance channel, package
// import) until their own implementation lands; this file goes then.

#include <string>
#include <vector>

#include "app/shell/command_line.h"
#include "app/shell/instance_channel.h"
#include "app/shell/package_import.h"

namespace {

// Drops the six-character "/call:" prefix. Then it drops a leading quote along with everything
// from the next quote on. Then it removes the scheme prefix below, written in all-lower or
// all-upper case. It keeps at most 30 characters, so /call:"555 12" gives 555 12.
std::string CallArgument(const std::string& token) {
  std::string number = token.substr(6);
  if (number.size() >= 2 && number.front() == '"') number = number.substr(1, number.find('"', 1) - 1);
  if (number.size() >= 6 && (number.compare(0, 6, "korvo:") == 0 || number.compare(0, 6, "KORVO:") == 0)) {
    number.erase(0, 6);
  }
  return number.substr(0, 30);
}

}  // namespace

// Reads the arguments left to right and keeps going after an error, so error holds the last
// problem found. A repeated option overwrites its value, except /copypkg, which collects. A value
// option given last, with nothing after it, is reported as unknown.
StartOptions ParseStartOptions(const std::vector<std::string>& args) {
  StartOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--help" || a == "-h") {
      o.showHelp = true;
    } else if (a == "/min") {
      o.minimised = true;
    } else if (a == "/delaystart") {
      o.delayStart = true;
    } else if (a.compare(0, 6, "/call:") == 0) {
      o.callNumber = CallArgument(a);
      if (o.callNumber.empty()) o.error = "empty number after /call:";
    } else if (a == "/sendfile" && hasValue) {
      o.sendFile = args[++i];
    } else if (a == "/copypkg" && hasValue) {
      o.copyPackages.push_back(args[++i]);
    } else if (a == "--dial-on-logon" && hasValue) {
      o.dialOnLogon = args[++i];
    } else {
      o.error = "unknown argument \"" + a + "\"";
    }
  }
  return o;
}

std::string StartOptionsHelp() {
  return "usage: korvo [/min] [/delaystart] [/call:NUMBER] [/sendfile PATH] [/copypkg PACKAGE]\n"
         "             [--dial-on-logon NUMBER] [--help]\n";
}

// Listen gives -2, ReadPending gives no hand-overs, and SendToRunningInstance gives -1 for every
// call.
int InstanceServer::Listen() { return -2; }
int InstanceServer::FileDescriptor() const { return fd_; }
std::vector<HandOver> InstanceServer::ReadPending() { return {}; }
void InstanceServer::Close() {}
int SendToRunningInstance(const HandOver&) { return -1; }

ImportResult ImportPackage(const std::string&, const std::string&) {
  return ImportResult{-1, "package import is not available in this build", ""};
}
