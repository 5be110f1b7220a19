// UTF-8 text built from code points for the decoder tests' expected values, kept apart from the
// program's own encoder so that a fault there cannot hide in what the tests expect.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace vhx::enctest {

inline std::string utf8(uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

inline std::string utf8(std::initializer_list<uint32_t> cps) {
  std::string out;
  for (uint32_t cp : cps) out += utf8(cp);
  return out;
}

}  // namespace vhx::enctest
