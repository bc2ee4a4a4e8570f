// Arbitrary bytes through the core text paths: interning and array decomposition, date texts, UTF
// conversions, URL encoding, list tests and bounded text forms. Nothing may read or write out of bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/dates.h"
#include "core/names.h"
#include "core/text_util.h"
#include "core/url.h"
#include "core/utf8.h"
#include "core/value.h"
#include "core/value_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* c = text.c_str();  // cut at the first zero byte, as every caller sees it

  static MNameTable* table = new MNameTable;
  MName* name = table->Intern(c);
  if (!name || table->Intern(c) != name || std::strcmp(name->Text(), c) != 0) std::abort();
  if (name->ArrayBase() && (name->ArrayIndex() == 0 || name->ArrayBase()->Text()[name->ArrayBase()->Length() - 1] != ']')) {
    std::abort();
  }
  if (table->HeldCount() > 100000) table->Reset();

  TextToTime(c);

  uint16_t wide[64];
  Utf8ToUtf16(wide, c, 64);
  char narrow[64];
  Utf16ToUtf8(narrow, wide, sizeof(narrow));
  const char* cursor = c;
  while (Utf8Next(&cursor) != 0) {
  }

  UrlEncode(c, 2);
  size_t half = text.size() / 2;
  std::string list = text.substr(0, half);
  std::string item = text.substr(half);
  ListContains(list.c_str(), item.c_str());
  IsPlainName(c);
  FindLast(list.c_str(), item.c_str());

  char buffer[32];
  buffer[0] = '\0';
  AppendText(MValue::Text(Intern(c)), buffer, sizeof(buffer));
  double number = 0;
  if (size >= sizeof(number)) std::memcpy(&number, data, sizeof(number));
  AppendText(MValue::Number(number), buffer, sizeof(buffer));
  Compare(MValue::Number(number), MValue::Number(-number), kCompareLess);
  return 0;
}
