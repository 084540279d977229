// korvo-server: the reference service. `serve` answers the client's logon,
// registration, forwarding, lookup and presence messages over UDP and keeps
// short messages for offline subscribers; the other commands keep the
// subscriber database. Run without arguments for the usage.

#include <signal.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "server/command_line.h"
#include "server/subscriber_store.h"
#include "server/udp_server.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& message) {
  std::fprintf(stderr, "korvo-server: %s\n", message.c_str());
  return kExitFailed;
}

std::string TimeText(int64_t seconds) {
  if (seconds == 0) return "never";
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

void PrintLogLine(bool verbose, ServiceLogLevel level, const std::string& line) {
  if (level == ServiceLogLevel::kDebug && !verbose) return;
  const time_t now = std::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  std::fprintf(stderr, "%s %s\n", stamp, line.c_str());
}

int Serve(SubscriberStore& store, const ServerCommand& command) {
  // The receive thread inherits this mask, so the signals reach sigwait.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  const bool verbose = command.verbose;
  UdpServer server(store, command.service,
                   [verbose](ServiceLogLevel level, const std::string& line) { PrintLogLine(verbose, level, line); });
  if (server.Start(command.bindTo) != 0) return Fail("cannot listen on " + EndpointText(command.bindTo) + ": " +
                                                     server.error());
  std::printf("korvo-server listening on %s (database %s)\n", EndpointText(server.localEndpoint()).c_str(),
              command.dbPath.c_str());
  if (!EndpointIsSet(command.service.publicEndpoint) && server.localEndpoint().sin_addr.s_addr == 0) {
    std::printf("note: without --public-address, set-ups for telephone numbers go to the address the client used\n");
  }
  if (command.service.redirect) {
    std::printf("redirecting every client to %s\n", EndpointText(command.service.redirectTo).c_str());
  }
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.Stop();
  std::printf("korvo-server stopped\n");
  return kExitOk;
}

int Add(SubscriberStore& store, const ServerCommand& command) {
  const std::vector<std::string>& a = command.arguments;
  std::string password = a[1];
  // "-" keeps the password out of the process list and shell history.
  if (password == "-" && !std::getline(std::cin, password)) return Fail("no password on standard input");
  if (!password.empty() && password.back() == '\r') password.pop_back();
  const std::string displayName = a.size() > 3 ? a[3] : std::string();
  switch (store.Add(a[0], password, a[2], displayName)) {
    case kStoreOk:
      std::printf("added %s with number %s\n", a[0].c_str(), a[2].c_str());
      return kExitOk;
    case kStoreDuplicate:
      return Fail("user name or number already taken");
    case kStoreInvalid:
      return Fail("user name 1-20 characters, password 1-100, number 1-15 digits, display name up to 20");
    default:
      return Fail("the database failed");
  }
}

int SetBlocked(SubscriberStore& store, const ServerCommand& command, bool blocked) {
  const std::string& user = command.arguments[0];
  switch (store.SetBlocked(user, blocked)) {
    case kStoreOk:
      std::printf("%s %s\n", user.c_str(), blocked ? "blocked" : "unblocked");
      return kExitOk;
    case kStoreNotFound:
      return Fail("no subscriber named \"" + user + "\"");
    default:
      return Fail("the database failed");
  }
}

int List(SubscriberStore& store) {
  std::vector<Subscriber> subscribers;
  if (store.List(&subscribers) < 0) return Fail("the database failed");
  std::printf("%-20s %-15s %-20s %-7s %-22s %-6s %s\n", "USER", "NUMBER", "DISPLAY NAME", "BLOCKED", "FORWARDING",
              "STATUS", "LAST SEEN");
  for (const Subscriber& s : subscribers) {
    std::string forwarding = std::to_string(s.forwardingMode);
    if (!s.forwardingNumber.empty()) forwarding += " " + s.forwardingNumber;
    std::printf("%-20s %-15s %-20s %-7s %-22s %-6u %s\n", s.userName.c_str(), s.number.c_str(),
                s.displayName.c_str(), s.blocked ? "yes" : "no", forwarding.c_str(), s.status,
                TimeText(s.lastSeen).c_str());
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf("%s", UsageText());
    return kExitOk;
  }
  ServerCommand command;
  std::string error;
  if (ParseCommandLine(argc, argv, &command, &error) != 0) {
    std::fprintf(stderr, "korvo-server: %s\n%s", error.c_str(), UsageText());
    return kExitUsage;
  }
  SubscriberStore store;
  if (store.Open(command.dbPath) != kStoreOk) return Fail("cannot open the database " + command.dbPath);
  if (command.name == "serve") return Serve(store, command);
  if (command.name == "add") return Add(store, command);
  if (command.name == "block") return SetBlocked(store, command, true);
  if (command.name == "unblock") return SetBlocked(store, command, false);
  return List(store);
}
