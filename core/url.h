// URL encoding for url_encode and the web transfers.
#pragma once

#include <string>

/// Percent-encodes `text`: a byte whose class is below `level` becomes "%XX" (upper-case hex), others
/// are copied. Class 2: A-Z a-z 0-9 - _ . ; class 1: the reserved characters :/?#[]@!$&'()*+,;=~% ; class
/// 0: everything else. Level 2 (url_encode) keeps only class 2 literal, level 1 class 1 too. Null gives
/// the empty string.
std::string UrlEncode(const char* text, int level);

/// The class (0, 1 or 2) of one byte.
int UrlClass(unsigned char byte);
