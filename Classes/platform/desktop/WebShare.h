#pragma once
#include <string>
#include <string_view>

// The public web share pages of LINE and Twitter, which the desktop opens in the browser.
namespace WebShare {
// Every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~) as %XX, so UTF-8 text stays UTF-8.
std::string PercentEncode(std::string_view utf8);
std::string LineUrl(std::string_view text);
std::string TwitterUrl(std::string_view text);
} // namespace WebShare
