/*
 * Table-driven checks of ParseStartOptions. Each case gives the tokens and the whole StartOptions
 * it should produce, built by With from a lambda that sets only the fields differing from the
 * defaults. ExpectSame compares every field, so a stray change to any field fails. Separate tests
 * pin the exact error texts and check that the help names each switch.
 */
#include "app/shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* name;
  std::vector<std::string> args;
  StartOptions expected;
};

// The lambda has no captures, so it converts to this function pointer, and each expected value
// starts from a default StartOptions.
StartOptions With(void (*fill)(StartOptions*)) {
  StartOptions options;
  fill(&options);
  return options;
}

// The fields are compared one by one because StartOptions declares no operator==, and each failure
// then names the field that differs.
void ExpectSame(const StartOptions& got, const StartOptions& want, const char* name) {
  EXPECT_EQ(got.sendFile, want.sendFile) << name;
  EXPECT_EQ(got.callNumber, want.callNumber) << name;
  EXPECT_EQ(got.copyPackages, want.copyPackages) << name;
  EXPECT_EQ(got.delayStart, want.delayStart) << name;
  EXPECT_EQ(got.minimised, want.minimised) << name;
  EXPECT_EQ(got.showHelp, want.showHelp) << name;
  EXPECT_EQ(got.dialOnLogon, want.dialOnLogon) << name;
  EXPECT_EQ(got.error, want.error) << name;
}

TEST(CommandLineTest, ArgumentsAreReadAsWholeTokens) {
  // The two call-length cases expect a cut at 30 bytes. Forty sevens keep 30. With 29 ones
  // followed by a two-byte UTF-8 character, that character would take bytes 30 and 31, so it is
  // dropped whole rather than cut in half.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"min", {"/min"}, With([](StartOptions* o) { o->minimised = true; })},
      {"delay and min in any order",
       {"/delaystart", "/min"},
       With([](StartOptions* o) { o->delayStart = o->minimised = true; })},
      {"/min inside a path is a path",
       {"/sendfile", "/home/ann/min/notes.txt"},
       With([](StartOptions* o) { o->sendFile = "/home/ann/min/notes.txt"; })},
      {"/min as a path's prefix is not the switch",
       {"/copypkg", "/min/Blue.Kxk"},
       With([](StartOptions* o) { o->copyPackages = {"/min/Blue.Kxk"}; })},
      {"a path with blanks and a quote in the middle",
       {"/sendfile", "/tmp/a \"b\" c.txt"},
       With([](StartOptions* o) { o->sendFile = "/tmp/a \"b\" c.txt"; })},
      {"a path handed over with its quotes",
       {"/copypkg", "\"/tmp/x y/Blue.KXK\""},
       With([](StartOptions* o) { o->copyPackages = {"/tmp/x y/Blue.KXK"}; })},
      {"a long path is kept whole",
       {"/sendfile", "/" + std::string(3000, 'p')},
       With([](StartOptions* o) { o->sendFile = "/" + std::string(3000, 'p'); })},
      {"copypkg repeats",
       {"/copypkg", "a.Kxk", "/copypkg", "b.kxo"},
       With([](StartOptions* o) { o->copyPackages = {"a.Kxk", "b.kxo"}; })},
      {"call", {"/call:12345"}, With([](StartOptions* o) { o->callNumber = "12345"; })},
      {"call with a quoted korvo: argument",
       {"/call:\"korvo:12345\""},
       With([](StartOptions* o) { o->callNumber = "12345"; })},
      {"call prefix in capitals", {"/call:KORVO:777"}, With([](StartOptions* o) { o->callNumber = "777"; })},
      {"call keeps 30 bytes",
       {"/call:" + std::string(40, '7')},
       With([](StartOptions* o) { o->callNumber = std::string(30, '7'); })},
      {"call cut between characters",
       {"/call:" + std::string(29, '1') + "\xC3\xA9"},
       With([](StartOptions* o) { o->callNumber = std::string(29, '1'); })},
      {"korvo: link", {"korvo:+49-30-1"}, With([](StartOptions* o) { o->callNumber = "+49-30-1"; })},
      {"korvo:// link with an encoded plus and a trailing slash",
       {"korvo://%2B4930/"},
       With([](StartOptions* o) { o->callNumber = "+4930"; })},
      {"a name is a number too", {"korvo:Alice"}, With([](StartOptions* o) { o->callNumber = "Alice"; })},
      {"package path from the file manager",
       {"/home/ann/Downloads/Night.Kxo"},
       With([](StartOptions* o) { o->copyPackages = {"/home/ann/Downloads/Night.Kxo"}; })},
      {"package as a file:// URL",
       {"file:///home/ann/My%20Skins/Blue.Kxk"},
       With([](StartOptions* o) { o->copyPackages = {"/home/ann/My Skins/Blue.Kxk"}; })},
      {"dial on logon", {"--dial-on-logon", "5550101"}, With([](StartOptions* o) { o->dialOnLogon = "5550101"; })},
      {"dial on logon with =", {"--dial-on-logon=5550101"}, With([](StartOptions* o) { o->dialOnLogon = "5550101"; })},
      {"help", {"-h"}, With([](StartOptions* o) { o->showHelp = true; })},
      {"long help", {"--help", "/min"}, With([](StartOptions* o) { o->showHelp = o->minimised = true; })},
  };
  // The case name travels into every message, so a failure points at its row.
  for (const Case& c : cases) ExpectSame(ParseStartOptions(c.args), c.expected, c.name);
}

TEST(CommandLineTest, FaultyArgumentsGiveAClearError) {
  struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;
  };
  // An empty token fails in TakeValue with "needs a value". A token of two quotes passes TakeValue
  // and becomes empty only after Unquoted, giving "needs a path". korvo:1%0A2 decodes to a line
  // feed and is caught after decoding.
  const ErrorCase cases[] = {
      {"unknown switch", {"/minimise"}, "unknown argument \"/minimise\""},
      {"switches are case-sensitive", {"/MIN"}, "unknown argument \"/MIN\""},
      {"a plain word", {"hello"}, "unknown argument \"hello\""},
      {"sendfile without a path", {"/sendfile"}, "/sendfile needs a value"},
      {"sendfile with an empty path", {"/sendfile", ""}, "/sendfile needs a value"},
      {"sendfile with empty quotes", {"/sendfile", "\"\""}, "/sendfile needs a path"},
      {"copypkg without a path", {"/min", "/copypkg"}, "/copypkg needs a value"},
      {"call without a number", {"/call:"}, "\"/call:\": no number given"},
      {"call with empty quotes", {"/call:\"\""}, "\"/call:\"\"\": no number given"},
      {"empty link", {"korvo://"}, "\"korvo://\": no number given"},
      {"link with a control character", {"korvo:1%0A2"}, "\"korvo:1%0A2\": the number holds a control character"},
      {"dial on logon without a number", {"--dial-on-logon"}, "--dial-on-logon needs a value"},
      {"remote file URL", {"file://host/x.Kxk"}, "\"file://host/x.Kxk\": only local file:// addresses can be imported"},
      {"file URL of another file", {"file:///tmp/x.txt"}, "not a skin or sound package: \"file:///tmp/x.txt\""},
      {"a control character is not echoed", {"\x1b[2J"}, "unknown argument \"?[2J\""},
  };
  // Only the error text is compared; the fields parsed before the error are not checked here.
  for (const ErrorCase& c : cases) EXPECT_EQ(ParseStartOptions(c.args).error, c.error) << c.name;
}

TEST(CommandLineTest, HelpNamesEverySwitch) {
  const std::string help = StartOptionsHelp();
  // Only the switch names are searched for, so rewording a description does not fail this test,
  // but dropping a switch from the text does.
  for (const char* option : {"/call:", "/sendfile", "/copypkg", "/min", "/delaystart", "--dial-on-logon", "--help"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
