/*
 * Checks ParseLookupTarget against a table of texts, flags, expected kinds and normalised texts.
 * The cases cover the "ko" prefix, hyphens, gateway numbers, service names in either case, empty
 * input and texts that fit no kind.
 */
#include "server/lookup_target.h"

#include <gtest/gtest.h>

#include "engine/target_text.h"

namespace {

TEST(LookupTarget, ClassifiesAndNormalises) {
  struct Case {
    const char* text;
    bool asName;
    TargetKind kind;
    const char* normalised;
  };
  // The hyphenated name starting with a letter shows a failed number parse falling back to a name.
  const Case cases[] = {
      {"1002", false, TargetKind::kNumber, "1002"},
      {"ko271-555-0101", false, TargetKind::kNumber, "2715550101"},
      {"KO2715550101", false, TargetKind::kNumber, "2715550101"},
      {"555-0101", false, TargetKind::kNumber, "5550101"},
      {"+49-30*1#", false, TargetKind::kGateway, "+4930*1#"},
      {"+", false, TargetKind::kNone, ""},
      {"+-*", false, TargetKind::kNone, ""},
      {"+49a", false, TargetKind::kNone, ""},
      {"ko", false, TargetKind::kName, "ko"},
      {"Alice", false, TargetKind::kName, "Alice"},  // a repeated lookup sends names as IE_CALLED
      {"1002", true, TargetKind::kName, "1002"},
      {"ksearch", false, TargetKind::kService, "ksearch"},
      {"KSearch", true, TargetKind::kService, "KSearch"},
      {kDataServiceName, false, TargetKind::kService, kDataServiceName},
      {"zozezu-zedazizi-dov", false, TargetKind::kName, "zozezu-zedazizi-dov"},
      {"10 02", false, TargetKind::kNone, ""},
      {"", false, TargetKind::kNone, ""},
      {"", true, TargetKind::kNone, ""},
  };
  // Each failure is tagged with its input text, so the failing case can be found in the output.
  for (const Case& c : cases) {
    const LookupTarget t = ParseLookupTarget(c.text, c.asName);
    EXPECT_EQ(t.kind, c.kind) << c.text;
    EXPECT_EQ(t.text, c.normalised) << c.text;
  }
}

}  // namespace
