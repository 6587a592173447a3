#pragma once
#include <map>
#include <string>

namespace rankd {

using Fields = std::map<std::string, std::string>;

// Decodes an application/x-www-form-urlencoded body: name=value pairs joined by '&', '+' for a space and
// %XX for a byte. A pair without '=', an empty pair, a bad escape or a repeated name rejects the body.
bool ParseForm(const std::string& body, Fields& fields);

// Field checks. Each returns false for a value the server does not take.
bool IsToken(const std::string& value, size_t maxBytes);     // 1..maxBytes printable ASCII, no space
bool IsStoreName(const std::string& value);                  // [A-Za-z0-9_]{1,32}
bool ParseDecimal(const std::string& value, long long& out); // "%ld" form: no sign but '-', no leading 0

// Text for an XML element's content.
std::string XmlEscape(const std::string& text);

} // namespace rankd
