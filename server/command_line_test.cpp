/*
 * Tests ParseCommandLine by handing it word lists through a helper that puts the program name in
 * front, then checking the ServerCommand fields it fills. The tests cover the defaults of serve,
 * every serve option, the positional arguments of the account commands, profile options, and the
 * directory port and key. A table of command lines that must be refused closes the file; each
 * refusal must also leave a reason in the error string.
 */
#include "server/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes the words by value so it can put "korvo-server" in front as argv[0]; ParseCommandLine then
// gets argc as the word count plus one.
int Parse(std::vector<const char*> words, ServerCommand* c, std::string* error) {
  words.insert(words.begin(), "korvo-server");
  return ParseCommandLine(static_cast<int>(words.size()), words.data(), c, error);
}

// With no options, serve uses kDefaultServiceAddress and kDefaultServicePort. It leaves
// redirection off and sets an expiry of 60000 ms.
TEST(CommandLine, ServeDefaultsToLoopback) {
  ServerCommand c;
  std::string error;
  ASSERT_EQ(Parse({"serve"}, &c, &error), 0) << error;
  EXPECT_EQ(EndpointText(c.bindTo), "127.0.0.1:11675");
  EXPECT_EQ(c.dbPath, DefaultDatabasePath());
  EXPECT_FALSE(c.service.redirect);
  EXPECT_EQ(c.service.expiryMs, 60000u);
  EXPECT_FALSE(c.verbose);
}

// Mixes both option forms: "--port=0" and "--port 0" are equivalent. --expiry-seconds 5 becomes
// expiryMs 5000, and --newest-version accepts the hex form 0x01020003.
TEST(CommandLine, ServeTakesEveryOption) {
  ServerCommand c;
  std::string error;
  ASSERT_EQ(Parse({"serve", "--address", "0.0.0.0", "--port=0", "--db", "/tmp/x.db", "--redirect-to",
                   "127.0.0.2:11676", "--servers", "a;b:1", "--newest-version", "0x01020003", "--expiry-seconds",
                   "5", "--public-address", "192.0.2.7:4000", "--verbose"},
                  &c, &error),
            0)
      << error;
  EXPECT_EQ(EndpointText(c.bindTo), "0.0.0.0:0");
  EXPECT_EQ(c.dbPath, "/tmp/x.db");
  EXPECT_TRUE(c.service.redirect);
  EXPECT_EQ(EndpointText(c.service.redirectTo), "127.0.0.2:11676");
  EXPECT_EQ(c.service.servers, "a;b:1");
  EXPECT_EQ(c.service.newestVersion, 0x01020003u);
  EXPECT_EQ(c.service.expiryMs, 5000u);
  EXPECT_EQ(EndpointText(c.service.publicEndpoint), "192.0.2.7:4000");
  EXPECT_TRUE(c.verbose);
}

TEST(CommandLine, AccountCommandsTakeTheirArguments) {
  ServerCommand c;
  std::string error;
  // "-" as the password and "Alice A" with its space each stay one argument. --db after the
  // positional words is still taken as an option.
  ASSERT_EQ(Parse({"add", "alice", "-", "1001", "Alice A", "--db", "/tmp/x.db"}, &c, &error), 0) << error;
  EXPECT_EQ(c.name, "add");
  EXPECT_EQ(c.arguments, (std::vector<std::string>{"alice", "-", "1001", "Alice A"}));
  EXPECT_EQ(c.dbPath, "/tmp/x.db");
}

// The postal code stays text, so "0150" keeps its leading zero. --country and --age-group become
// numbers, and "female" becomes kGenderFemale.
TEST(CommandLine, ProfileOptionsBelongToAddAndProfile) {
  ServerCommand c;
  std::string error;
  ASSERT_EQ(Parse({"add", "ann", "-", "1001", "--first-name", "Ann", "--last-name=Lee", "--city", "Oslo",
                   "--postal-code", "0150", "--country", "47", "--age-group", "3", "--gender", "female"},
                  &c, &error),
            0)
      << error;
  EXPECT_TRUE(c.hasProfile);
  EXPECT_EQ(c.profile.firstName, "Ann");
  EXPECT_EQ(c.profile.lastName, "Lee");
  EXPECT_EQ(c.profile.city, "Oslo");
  EXPECT_EQ(c.profile.postalCode, "0150");
  EXPECT_EQ(c.profile.country, 47);
  EXPECT_EQ(c.profile.ageGroup, 3);
  EXPECT_EQ(c.profile.gender, kGenderFemale);

  ServerCommand p;
  ASSERT_EQ(Parse({"profile", "ann", "--city", "Rome"}, &p, &error), 0) << error;
  // profileOptions lists only the option names given, in order. `profile` with none leaves
  // hasProfile false, which is the case that prints the stored profile.
  EXPECT_EQ(p.profileOptions, (std::vector<std::string>{"--city"}));
  ServerCommand shown;
  ASSERT_EQ(Parse({"profile", "ann"}, &shown, &error), 0) << error;
  EXPECT_FALSE(shown.hasProfile);
}

// The 32 hex digits become the 16 key bytes in order, so byte 1 is 0x11. Without options, the port
// stays 0, which means the service's own port, and the key stays kDefaultDirectoryKey.
TEST(CommandLine, DirectoryOptionsOfServe) {
  ServerCommand c;
  std::string error;
  ASSERT_EQ(Parse({"serve", "--directory-port", "11700", "--directory-key", "00112233445566778899aabbccddeeff"}, &c,
                  &error),
            0)
      << error;
  EXPECT_EQ(c.directoryPort, 11700);
  EXPECT_EQ(c.directoryKey[1], 0x11);
  ServerCommand d;
  ASSERT_EQ(Parse({"serve"}, &d, &error), 0);
  EXPECT_EQ(d.directoryKey, kDefaultDirectoryKey);
  EXPECT_EQ(d.directoryPort, 0);
}

// Among the refusals: port 65536 exceeds 16 bits; --address takes no host name; a servers text of
// kMaxServersText + 1 = 401 characters is too long; age group 7 lies outside 0-6; a tab in a
// profile text is refused. --directory-port 0 is refused even though 0 is the field's default.
// Serve-only options are refused on list and add, and profile options on serve and list.
TEST(CommandLine, RefusesWhatItCannotUse) {
  const std::string longServers(kMaxServersText + 1, 'a');
  const std::vector<std::vector<const char*>> cases = {
      {},
      {"start"},
      {"serve", "--port", "65536"},
      {"serve", "--port", "-1"},
      {"serve", "--port"},
      {"serve", "--address", "localhost"},
      {"serve", "--expiry-seconds", "0"},
      {"serve", "--newest-version", "4294967296"},
      {"serve", "--redirect-to", "127.0.0.2:0"},
      {"serve", "--public-address", "127.0.0.2:x"},
      {"serve", "--servers", longServers.c_str()},
      {"serve", "--colour", "red"},
      {"serve", "extra"},
      {"list", "--port", "1"},
      {"list", "--verbose"},
      {"add", "alice", "pw"},
      {"block"},
      {"unblock", "a", "b"},
      {"serve", "--directory-port", "0"},
      {"serve", "--directory-key", "0011"},
      {"serve", "--city", "Oslo"},
      {"list", "--first-name", "A"},
      {"profile"},
      {"profile", "ann", "--gender", "other"},
      {"profile", "ann", "--age-group", "7"},
      {"profile", "ann", "--city", "a\tb"},
      {"add", "ann", "pw", "1001", "--directory-port", "1"},
  };
  for (const auto& words : cases) {
    ServerCommand c;
    std::string error;
    // The first word names the failing case in the test output; the empty command line prints
    // nothing.
    EXPECT_EQ(Parse(words, &c, &error), -1) << (words.empty() ? "" : words[0]);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
