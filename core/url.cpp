/*
 * Sorts each byte into class 0, 1 or 2 in a table built on first use, then percent-encodes every
 * byte whose class is below the requested level.
 */
#include "core/url.h"

#include <cstring>

namespace {

struct UrlClasses {
  unsigned char of[256];
  UrlClasses() {
    std::memset(of, 0, sizeof(of));
    for (const char* p = ":/?#[]@!$&'()*+,;=~%"; *p; ++p) of[static_cast<unsigned char>(*p)] = 1;
    for (int c = 0; c < 256; ++c) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.') {
        of[c] = 2;
      }
    }
  }
};

const UrlClasses& Classes() {
  static const UrlClasses classes;
  return classes;
}

}  // namespace

int UrlClass(unsigned char byte) { return Classes().of[byte]; }

std::string UrlEncode(const char* text, int level) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  if (!text) return out;
  const UrlClasses& classes = Classes();
  // Three output bytes per input byte is the most an encoding can need. At level 2, "/" (class 1)
  // becomes "%2F" and a space becomes "%20".
  out.reserve(std::strlen(text) * 3);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (classes.of[*p] < level) {
      out += '%';
      out += kHex[*p >> 4];
      out += kHex[*p & 15];
    } else {
      out += char(*p);
    }
  }
  return out;
}
