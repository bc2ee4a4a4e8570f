#include "assets/data_file.h"

#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include <cstring>

#include "assets/text_buffer.h"

namespace {

// No recursion however deep the text. (The full-precision number path of this RapidJSON version
// shifts by negative amounts on extreme exponents, so the default number path is used.)
constexpr unsigned kFlags = rapidjson::kParseIterativeFlag;

// Forwards SAX events to the document, refusing nesting beyond kJsonMaxDepth.
struct DepthLimit {
  rapidjson::Document& doc;
  int depth = 0;

  bool Null() { return doc.Null(); }
  bool Bool(bool b) { return doc.Bool(b); }
  bool Int(int i) { return doc.Int(i); }
  bool Uint(unsigned u) { return doc.Uint(u); }
  bool Int64(int64_t i) { return doc.Int64(i); }
  bool Uint64(uint64_t u) { return doc.Uint64(u); }
  bool Double(double d) { return doc.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return doc.RawNumber(s, n, copy); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc.String(s, n, copy); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc.Key(s, n, copy); }
  bool StartObject() { return ++depth <= kJsonMaxDepth && doc.StartObject(); }
  bool EndObject(rapidjson::SizeType n) { --depth; return doc.EndObject(n); }
  bool StartArray() { return ++depth <= kJsonMaxDepth && doc.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { --depth; return doc.EndArray(n); }
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the \uXXXX escape at `at`, or -1.
int EscapeAt(const std::string& t, size_t at) {
  if (at + 6 > t.size() || t[at] != '\\' || t[at + 1] != 'u') return -1;
  int value = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    int digit = HexValue(t[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Escaped surrogates that do not form a pair become U+FFFD (an escape of the same length), so that
// such texts load as other readers load them.
void ReplaceLoneSurrogates(std::string* text) {
  std::string& t = *text;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] != '\\') continue;
    int value = EscapeAt(t, i);
    if (value < 0) {
      ++i;  // skip the escaped character (it may be a backslash)
      continue;
    }
    bool high = value >= 0xD800 && value <= 0xDBFF;
    bool low = value >= 0xDC00 && value <= 0xDFFF;
    int next = high ? EscapeAt(t, i + 6) : -1;
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      i += 11;  // a proper pair
    } else {
      if (high || low) t.replace(i, 6, "\\uFFFD");
      i += 5;
    }
  }
}

bool Parse(const char* text, size_t length, rapidjson::Document* doc) {
  // A raw zero byte is never valid JSON, but the parser's streams read it as their end.
  if (length && memchr(text, 0, length)) return false;
  std::string fixed;
  if (length >= 6 && memmem(text, length, "\\u", 2)) {
    fixed.assign(text, length);
    ReplaceLoneSurrogates(&fixed);
    text = fixed.data();
  }
  bool ok = false;
  auto generate = [&](rapidjson::Document& handler) {
    DepthLimit limit{handler};
    rapidjson::MemoryStream stream(text, length);
    rapidjson::Reader reader;
    ok = !reader.Parse<kFlags>(stream, limit).IsError();
    return ok;
  };
  doc->Populate(generate);
  return ok;
}

// Recursion is bounded by the depth limit checked while parsing.
MDataNode Convert(const rapidjson::Value& v, MDataBuilder* b) {
  switch (v.GetType()) {
    case rapidjson::kObjectType: {
      MDataNode object = b->NewObject();
      for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
        b->SetMember(object, m->name.GetString(), m->name.GetStringLength(), Convert(m->value, b));
      }
      return object;
    }
    case rapidjson::kArrayType: {
      MDataNode array = b->NewArray();
      for (const rapidjson::Value& item : v.GetArray()) b->Append(array, Convert(item, b));
      return array;
    }
    case rapidjson::kStringType:
      return b->Text(v.GetString(), v.GetStringLength());
    case rapidjson::kNumberType:
      if (v.IsInt() || v.IsDouble()) return b->Number(v.GetDouble());
      return b->Null();  // integers beyond 32 bits
    default:
      return b->Null();  // null, true, false
  }
}

}  // namespace

MDataFileKind MGetDataFileKind(const char* path) {
  const char* dot = path ? strrchr(path, '.') : nullptr;
  if (!dot) return MDataFileKind::kUnknown;
  if (strcasecmp(dot, ".json") == 0) return MDataFileKind::kJson;
  if (strcasecmp(dot, ".xml") == 0) return MDataFileKind::kXml;
  if (strcasecmp(dot, ".xlsx") == 0 || strcasecmp(dot, ".xls") == 0) return MDataFileKind::kSpreadsheet;
  return MDataFileKind::kUnknown;
}

bool MJsonValid(const char* text, size_t length) {
  rapidjson::Document doc;
  return Parse(text, length, &doc);
}

MJsonResult MLoadJsonText(const char* text, size_t length, MDataBuilder* builder, MDataNode* out) {
  rapidjson::Document doc;
  if (!Parse(text, length, &doc) || doc.IsArray() || doc.IsString() || doc.IsNumber()) {
    *out = builder->NewObject();
    return MJsonResult::kEmpty;
  }
  MDataNode result = builder->NewObject();
  MDataNode names = builder->NewArray();
  if (doc.IsObject()) {
    for (auto m = doc.MemberBegin(); m != doc.MemberEnd(); ++m) {
      const char* name = m->name.GetString();
      size_t nameLength = m->name.GetStringLength();
      builder->SetMember(result, name, nameLength, Convert(m->value, builder));
      builder->Append(names, builder->Text(name, nameLength));
    }
  }
  builder->SetMember(result, "all_properties", 14, names);
  *out = result;
  return MJsonResult::kLoaded;
}

MJsonResult MLoadJsonFile(const char* path, MDataBuilder* builder, MDataNode* out) {
  if (MGetDataFileKind(path) != MDataFileKind::kJson) return MJsonResult::kNoObject;
  MTextBuffer buffer;
  if (!buffer.LoadText(path)) return MJsonResult::kNoObject;
  return MLoadJsonText(buffer.Data(), buffer.Length(), builder, out);
}
