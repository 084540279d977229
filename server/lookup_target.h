#pragma once
// What a lookup, a relayed set-up or a forwarding setting names: a
// subscriber number, a telephone number through the gateway, a display
// name, or one of the service's own services. Subscriber numbers match once
// a "ko" prefix and hyphens are gone, as the client writes them either way.

#include <string>

enum class TargetKind { kNone, kNumber, kGateway, kName, kService };

struct LookupTarget {
  TargetKind kind = TargetKind::kNone;
  // kNumber: digits only; kGateway: "+" and the rest without hyphens;
  // kName and kService: the text as given.
  std::string text;
};

// `asName`: the text came as IE_ALIAS, so it is a name (or a service name).
// Texts in IE_CALLED that are not number-like are taken as names too, since
// a repeated lookup always uses IE_CALLED.
LookupTarget ParseLookupTarget(const std::string& text, bool asName);
