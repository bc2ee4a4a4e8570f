// Structured data files for scripts (load_json_file, load_xls_file). The script runtime's objects and
// arrays live above this folder, so the loaders build through the MDataBuilder interface it implements.
#pragma once

#include <cstddef>
#include <cstdint>

/// The kind of a data file, from the text after its last ".".
enum class MDataFileKind { kUnknown, kJson, kXml, kSpreadsheet };

/// ".json" JSON, ".xml" XML, ".xlsx" and ".xls" spreadsheet (compared ignoring case); else unknown.
MDataFileKind MGetDataFileKind(const char* path);

/// An opaque value handed between a loader and its builder (room for a tagged value).
struct MDataNode {
  uint64_t a = 0;
  uint64_t b = 0;
};

/// Makes the values a loader produces. Objects keep the order in which members are first set; setting
/// a member that exists replaces its value.
class MDataBuilder {
 public:
  virtual ~MDataBuilder() = default;
  virtual MDataNode NewObject() = 0;
  virtual MDataNode NewArray() = 0;
  virtual MDataNode Number(double value) = 0;
  /// A text value (the bytes may hold zeros).
  virtual MDataNode Text(const char* text, size_t length) = 0;
  virtual MDataNode Null() = 0;
  virtual void SetMember(MDataNode object, const char* name, size_t length, MDataNode value) = 0;
  virtual void Append(MDataNode array, MDataNode value) = 0;
};

/// What a JSON load produced.
enum class MJsonResult {
  kNoObject,  // the file could not be read (or is not JSON): no object was made
  kEmpty,     // a syntax error or a top level that is no object: an empty object
  kLoaded,    // the members plus "all_properties"
};

/// Deepest nesting of arrays and objects accepted; deeper documents are syntax errors.
constexpr int kJsonMaxDepth = 256;

/// Converts a JSON text: a top-level object becomes an object holding each member (converted, in
/// document order) and "all_properties", the array of the member names; a top-level null, true or false
/// gives only an empty "all_properties". Integers that fit 32 bits and reals become numbers, strings
/// texts, true / false / null and larger integers null. `*out` receives the object.
MJsonResult MLoadJsonText(const char* text, size_t length, MDataBuilder* builder, MDataNode* out);

/// Reads the file as text through the archive layer and converts it as above. A ".xml" or unknown kind,
/// or a file that cannot be read, gives kNoObject without touching `*out`.
MJsonResult MLoadJsonFile(const char* path, MDataBuilder* builder, MDataNode* out);

/// Whether `text` is one well-formed JSON value within the nesting limit (strict, nothing after it).
bool MJsonValid(const char* text, size_t length);
