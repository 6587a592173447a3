#pragma once
#include <string>

// MD5 digest (RFC 1321) as 32 lower-case hex digits.
class MD5 {
  public:
    virtual ~MD5() = default;
    static void md5(const std::string& input, std::string& output);
};
