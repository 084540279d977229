/*
 * Turns engine causes and results into UTF-8 texts for the window, taken from the string table.
 * TableUtf8 reads a table entry and converts it from the language's code page. It then fills any
 * placeholders through FormatTemplate, passing the arguments as data. The reason, call-end,
 * refusal and not-reached functions each choose one table position and hand it to TableUtf8.
 */
#include "app/windows/event_texts.h"

#include "engine/call_control.h"
#include "engine/call_slot.h"
#include "skin/code_page.h"
#include "skin/string_table.h"
#include "skin/text_format.h"

namespace {

struct CauseText {
  int cause;
  int text;
};

// These causes have their own reason text. ReasonText returns an empty string for any cause
// missing here, and RefusalText then falls back to its general refusal line.
const CauseText kReasonTexts[] = {
    {3, STR_REASON_CALLPROCESSING}, {10, STR_REASON_AUTHERROR},      {13, STR_REASON_INVALIDNUMBER},
    {14, STR_REASON_STORAGEEXCEEDED}, {18, STR_REASON_ADMINERROR},   {19, STR_REASON_ACCOUNTBLOCKED},
    {21, STR_REASON_NOQUOTA},       {22, STR_PARTYNOTONLINE},        {23, STR_SERVERNOTRESPONDING},
    {24, STR_SERVEROFFLINE},        {25, STR_NOANSWER},              {26, STR_ECONNRESET},
};

}  // namespace

std::string TableUtf8(int position) { return CodePageToUtf8(Text(position), LanguageCodePage()); }

std::string TableUtf8(int position, const std::string& arg) {
  return FormatTemplate(TableUtf8(position), {FormatArg(arg)});
}

std::string TableUtf8(int position, const std::string& arg1, const std::string& arg2) {
  return FormatTemplate(TableUtf8(position), {FormatArg(arg1), FormatArg(arg2)});
}

std::string TableUtf8(int position, const std::string& arg, long long number) {
  return FormatTemplate(TableUtf8(position), {FormatArg(arg), FormatArg(number)});
}

std::string ReasonText(int cause) {
  for (const CauseText& row : kReasonTexts) {
    if (row.cause == cause) return TableUtf8(row.text);
  }
  return {};
}

std::string CallEndedText(int cause, const std::string& party) {
  if (cause == CAUSE_NOTSUPPORTED) return TableUtf8(STR_DISCONNECTED2, party);
  if (cause == CAUSE_NOMEDIA) return TableUtf8(STR_CONNECTIONLOST, party);
  return TableUtf8(STR_DISCONNECTED1, party);
}

std::string RefusalText(int cause, int bearer, const std::string& party, const std::string& message) {
  // A message from the party takes precedence over every cause and fills the refusal text's second
  // placeholder.
  if (!message.empty()) return TableUtf8(STR_CALLREFUSED2, party, message);
  switch (cause) {
    case CAUSE_NOCODEC:
      return TableUtf8(STR_CALLREFUSED3, party);
    case CAUSE_SETTINGUP:
      return TableUtf8(STR_CALLREFUSED5, party);
    case CAUSE_ANONYMOUS:
      return TableUtf8(STR_CALLREFUSEDNOCLID);
    case CAUSE_BUSY:
      // A busy callee gets a text that depends on what was being sent: one for a video message,
      // one for a file, and the plain busy text for any other bearer.
      if (bearer == BEARER_VIDEOMSG) return TableUtf8(STR_REASON_VIDEOMSG_BUSY);
      if (bearer == BEARER_FILE) return TableUtf8(STR_REASON_FILETRANSFER_BUSY);
      return TableUtf8(STR_REASON_BUSY);
    case kResultCodecUnusable:
      return TableUtf8(STR_CALLREFUSED4, party);
    default: {
      const std::string reason = ReasonText(cause);
      // For any other cause the reason text is used if the table has one, for example cause 25
      // gives STR_NOANSWER. Otherwise the general refusal line naming the party is used.
      return reason.empty() ? TableUtf8(STR_CALLREFUSED1, party) : reason;
    }
  }
}

std::string NotReachedText(int result) {
  switch (result) {
    case 1:
      return TableUtf8(STR_RESOLVEERROR);
    case 2:
      return TableUtf8(STR_PARTYNOTONLINE);
    case 3:
      return TableUtf8(STR_SERVERNOTRESPONDING);
    case 4:
      return TableUtf8(STR_SERVEROFFLINE);
    default:
      return {};
  }
}
