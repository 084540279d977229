// korvo-server: the reference service. `serve` answers the client's logon,
// registration, forwarding, lookup and presence messages over UDP, keeps
// short messages for offline subscribers, answers directory searches and
// keeps voice messages, greetings and address-book copies over TCP; the
// other commands keep the subscriber database and the directory profiles.
// Run without arguments for the usage.

#include <arpa/inet.h>
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "server/command_line.h"
#include "server/data_service_host.h"
#include "server/directory_service.h"
#include "server/subscriber_store.h"
#include "server/udp_server.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Prints to standard error with the program prefix and returns exit code 1, so callers can return
// its result directly.
int Fail(const std::string& message) {
  std::fprintf(stderr, "korvo-server: %s\n", message.c_str());
  return kExitFailed;
}

std::string TimeText(int64_t seconds) {
  // A last-seen time of 0 is shown as "never"; any other value is formatted in local time.
  if (seconds == 0) return "never";
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

void PrintLogLine(bool verbose, ServiceLogLevel level, const std::string& line) {
  // Debug lines print only with the verbose option; every other level prints with a local time
  // stamp.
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
  // The directory reads the same file through a connection of its own, so
  // its thread needs no lock shared with the UDP service.
  SubscriberStore directoryStore;
  // A failure here returns before any listener has started, so nothing needs stopping.
  if (directoryStore.Open(command.dbPath) != kStoreOk) return Fail("cannot open the database " + command.dbPath);
  DirectoryServiceOptions directoryOptions;
  directoryOptions.key = command.directoryKey;
  DirectoryService directory(directoryStore, directoryOptions,
                             [verbose](const std::string& line) { PrintLogLine(verbose, ServiceLogLevel::kInfo, line); });
  Endpoint directoryBind = command.bindTo;
  // Without a directory port, the directory listens on TCP at the same port number as the UDP
  // service; different protocols can share a port number.
  if (command.directoryPort != 0) directoryBind.sin_port = htons(command.directoryPort);
  if (directory.Start(directoryBind) != 0) {
    return Fail("cannot listen for the directory on " + EndpointText(directoryBind) + ": " + directory.error());
  }
  // The data service takes any free port: clients learn it by the lookup.
  SubscriberStore dataStore;
  if (dataStore.Open(command.dbPath) != kStoreOk) return Fail("cannot open the database " + command.dbPath);
  DataServiceHost dataService(dataStore, DataServiceOptions{},
                              [verbose](const std::string& line) { PrintLogLine(verbose, ServiceLogLevel::kInfo, line); });
  Endpoint dataBind = command.bindTo;
  dataBind.sin_port = 0;
  // Returning here runs the directory's destructor, which stops its listener.
  if (dataService.Start(dataBind) != 0) return Fail("cannot listen for the data service: " + dataService.error());
  ServiceOptions service = command.service;
  // The bound endpoints, ports included, go into the UDP service options, where the registration
  // service's lookup hands them to clients.
  service.directoryEndpoint = directory.localEndpoint();
  service.dataServiceEndpoint = dataService.localEndpoint();
  if (EndpointIsSet(service.publicEndpoint)) {
    for (Endpoint* e : {&service.directoryEndpoint, &service.dataServiceEndpoint}) {
      // With a public address given, a TCP endpoint bound to the wildcard address 0 takes the
      // public address and keeps its own port.
      if (e->sin_addr.s_addr == 0) e->sin_addr = service.publicEndpoint.sin_addr;
    }
  }
  UdpServer server(store, service,
                   [verbose](ServiceLogLevel level, const std::string& line) { PrintLogLine(verbose, level, line); });
  if (server.Start(command.bindTo) != 0) return Fail("cannot listen on " + EndpointText(command.bindTo) + ": " +
                                                     server.error());
  std::printf("korvo-server listening on %s (database %s)\n", EndpointText(server.localEndpoint()).c_str(),
              command.dbPath.c_str());
  std::printf("directory listening on TCP %s\n", EndpointText(directory.localEndpoint()).c_str());
  std::printf("data service listening on TCP %s\n", EndpointText(dataService.localEndpoint()).c_str());
  // The note appears only when no public address was given and the UDP socket is bound to the
  // wildcard address.
  if (!EndpointIsSet(command.service.publicEndpoint) && server.localEndpoint().sin_addr.s_addr == 0) {
    std::printf("note: without --public-address, set-ups for telephone numbers go to the address the client used\n");
  }
  if (command.service.redirect) {
    std::printf("redirecting every client to %s\n", EndpointText(command.service.redirectTo).c_str());
  }
  std::fflush(stdout);
  int signal = 0;
  // The main thread sleeps here until SIGINT or SIGTERM arrives; the blocked signal is taken
  // without any handler running.
  sigwait(&stopSignals, &signal);
  // The UDP service stops first, then the two TCP services. The locals are destroyed afterwards,
  // in reverse order of construction.
  server.Stop();
  directory.Stop();
  dataService.Stop();
  std::printf("korvo-server stopped\n");
  return kExitOk;
}

int Add(SubscriberStore& store, const ServerCommand& command) {
  const std::vector<std::string>& a = command.arguments;
  // a[0], a[1] and a[2] (user, password, number) are read without a size check, so
  // ParseCommandLine must supply at least three arguments. A fourth, the display name, is
  // optional.
  std::string password = a[1];
  // "-" keeps the password out of the process list and shell history.
  if (password == "-" && !std::getline(std::cin, password)) return Fail("no password on standard input");
  // A trailing carriage return from CRLF input is dropped so it does not become part of the
  // password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  const std::string displayName = a.size() > 3 ? a[3] : std::string();
  switch (store.Add(a[0], password, a[2], displayName)) {
    case kStoreOk:
      std::printf("added %s with number %s\n", a[0].c_str(), a[2].c_str());
      // The profile is set only after the account exists, because Set refuses numbers without an
      // account. If Set fails, the account stays added and the exit code is 1.
      if (command.hasProfile && DirectoryProfiles(store).Set(a[2], command.profile) != kStoreOk) {
        return Fail("the account was added, its directory profile was not");
      }
      return kExitOk;
    case kStoreDuplicate:
      return Fail("user name or number already taken");
    case kStoreInvalid:
      return Fail("user name 1-20 characters, password 1-100, number 1-15 digits, display name up to 20");
    default:
      return Fail("the database failed");
  }
}

// The profile options given replace those fields of the stored profile.
DirectoryProfile MergeProfile(DirectoryProfile stored, const ServerCommand& command) {
  // Fields not named on the command line keep their stored values. For example, "--city" alone
  // changes only the city.
  const DirectoryProfile& given = command.profile;
  for (const std::string& name : command.profileOptions) {
    if (name == "--first-name") stored.firstName = given.firstName;
    if (name == "--last-name") stored.lastName = given.lastName;
    if (name == "--city") stored.city = given.city;
    if (name == "--postal-code") stored.postalCode = given.postalCode;
    if (name == "--country") stored.country = given.country;
    if (name == "--age-group") stored.ageGroup = given.ageGroup;
    if (name == "--gender") stored.gender = given.gender;
  }
  return stored;
}

const char* GenderText(uint8_t gender) {
  // Any value other than 1 or 2 prints as "any".
  return gender == kGenderMale ? "male" : gender == kGenderFemale ? "female" : "any";
}

int Profile(SubscriberStore& store, const ServerCommand& command) {
  Subscriber account;
  if (store.FindByUser(command.arguments[0], &account) != kStoreOk) {
    return Fail("no subscriber named \"" + command.arguments[0] + "\"");
  }
  DirectoryProfiles profiles(store);
  DirectoryProfile profile;
  // kStoreNotFound leaves `profile` at its defaults, so a subscriber without a profile row is
  // shown with empty fields and can be given a profile.
  if (profiles.Find(account.number, &profile) == kStoreError) return Fail("the database failed");
  if (command.hasProfile) {
    profile = MergeProfile(profile, command);
    // The merged profile is written whole and goes through ValidProfile, so one out-of-range field
    // refuses the entire update.
    if (profiles.Set(account.number, profile) != kStoreOk) return Fail("the profile was not stored");
  }
  // This prints the merged profile as stored, or the existing one when no profile option was
  // given.
  std::printf("user %s, number %s\nfirst name: %s\nlast name: %s\ncity: %s\npostal code: %s\ncountry: %u\n"
              "age group: %u\ngender: %s\n",
              account.userName.c_str(), account.number.c_str(), profile.firstName.c_str(), profile.lastName.c_str(),
              profile.city.c_str(), profile.postalCode.c_str(), profile.country, profile.ageGroup,
              GenderText(profile.gender));
  return kExitOk;
}

int SetBlocked(SubscriberStore& store, const ServerCommand& command, bool blocked) {
  const std::string& user = command.arguments[0];
  // Only kStoreNotFound gets its own message; every other failure is reported as a database
  // failure.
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
  // Columns are padded to fixed widths; a longer value pushes the rest of the line right rather
  // than being cut.
  if (store.List(&subscribers) < 0) return Fail("the database failed");
  std::printf("%-20s %-15s %-20s %-7s %-22s %-6s %s\n", "USER", "NUMBER", "DISPLAY NAME", "BLOCKED", "FORWARDING",
              "STATUS", "LAST SEEN");
  for (const Subscriber& s : subscribers) {
    // The forwarding column shows the mode number, followed by the forwarding number when one is
    // stored.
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
  // Help is checked before parsing, so it prints the usage with exit code 0 rather than failing as
  // a usage error.
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf("%s", UsageText());
    return kExitOk;
  }
  ServerCommand command;
  std::string error;
  // A parse error exits with 2, separate from the 1 used for run-time failures.
  if (ParseCommandLine(argc, argv, &command, &error) != 0) {
    std::fprintf(stderr, "korvo-server: %s\n%s", error.c_str(), UsageText());
    return kExitUsage;
  }
  SubscriberStore store;
  // Every command, including serve, needs this store open first.
  if (store.Open(command.dbPath) != kStoreOk) return Fail("cannot open the database " + command.dbPath);
  if (command.name == "serve") return Serve(store, command);
  if (command.name == "add") return Add(store, command);
  if (command.name == "profile") return Profile(store, command);
  if (command.name == "block") return SetBlocked(store, command, true);
  if (command.name == "unblock") return SetBlocked(store, command, false);
  // Any command name not matched above runs the listing.
  return List(store);
}
