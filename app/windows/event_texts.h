#pragma once
// The texts the window shows for engine results: reason texts of refusal
// and error causes, and the call-end and refusal lines. Every text is UTF-8;
// names and messages from the other party are filled in as data, never
// read as a format.

#include <string>

// The reason text of a refusal or error cause; empty when the cause has
// none.
std::string ReasonText(int cause);

// The string-table text at a position, in UTF-8.
std::string TableUtf8(int position);
// The same with its placeholders filled (string arguments are UTF-8).
std::string TableUtf8(int position, const std::string& arg);
std::string TableUtf8(int position, const std::string& arg1, const std::string& arg2);
std::string TableUtf8(int position, const std::string& arg, long long number);

// The call-end line for a cause (1: the party hung up; 28: the connection
// was lost; otherwise: disconnected).
std::string CallEndedText(int cause, const std::string& party);
// The refusal line: with the party's message, by cause, or the general one.
std::string RefusalText(int cause, int bearer, const std::string& party, const std::string& message);
// The text of an outgoing set-up that did not reach its callee (the low
// 16 bits of the event value); empty when there is none.
std::string NotReachedText(int result);
