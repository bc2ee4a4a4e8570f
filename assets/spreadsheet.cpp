/*
 * Reads an xlsx workbook held in memory. Open follows the root relationships to the workbook part
 * and lists its sheets in workbook order by matching each sheet's relationship id against the
 * workbook's own relationships. It then loads the shared-string table, and ReadSheet streams one
 * sheet's cells to a callback. Each XML part is parsed in one expat pass into a small handler that
 * keeps only the state it needs. Every part read goes through ReadPart, which charges unpacked
 * sizes to one budget for the reader's lifetime, and relationship targets pass through
 * MResolvePackagePart before any read.
 */
#include "assets/spreadsheet.h"

#include <expat.h>

#include <cstdio>
#include <cstring>

#include "core/log.h"

namespace {

// Given to XML_ParserCreateNS, so names in a namespace arrive as URI, this byte and the local
// name; names without a namespace arrive unjoined.
constexpr char kNamespaceSeparator = '\x01';

// The local part of an element or attribute name ("uri\x01local" with namespace processing).
const char* Local(const char* name) {
  const char* separator = strrchr(name, kNamespaceSeparator);
  return separator ? separator + 1 : name;
}

// Matches attributes by local name alone, so "id" finds a namespaced r:id but not "sheetId".
// Expat's list alternates name and value and ends with null; the first match wins, and the result
// is null when there is none.
const char* Attribute(const char** attributes, const char* local) {
  for (size_t i = 0; attributes[i]; i += 2) {
    if (strcmp(Local(attributes[i]), local) == 0) return attributes[i + 1];
  }
  return nullptr;
}

// Relationship types are matched by their last segment, whatever URI precedes it.
bool EndsWith(const char* text, const char* tail) {
  size_t a = strlen(text);
  size_t b = strlen(tail);
  return a >= b && strcmp(text + a - b, tail) == 0;
}

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void Start(const char* local, const char** attributes) = 0;
  virtual void End(const char*) {}
  virtual void Text(const char*, int) {}
};

// The whole document goes in one final XML_Parse call, with the handler as user data; the
// captureless lambdas convert to the plain function pointers expat takes. A document over
// INT32_MAX bytes is refused because the length parameter is an int.
bool ParseXml(const std::string& xml, XmlHandler* handler) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
  if (!parser) return false;
  XML_SetUserData(parser, handler);
  XML_SetElementHandler(
      parser,
      [](void* user, const XML_Char* name, const XML_Char** attributes) {
        static_cast<XmlHandler*>(user)->Start(Local(name), attributes);
      },
      [](void* user, const XML_Char* name) { static_cast<XmlHandler*>(user)->End(Local(name)); });
  XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char* text, int length) {
    static_cast<XmlHandler*>(user)->Text(text, length);
  });
  bool ok = xml.size() <= INT32_MAX && XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

// Relationship parts: id -> target, plus the first target of a wanted type.
struct Relationships : XmlHandler {
  std::vector<std::pair<std::string, std::string>> byId;
  std::string officeDocument;
  std::string sharedStrings;
  void Start(const char* local, const char** attributes) override {
    if (strcmp(local, "Relationship") != 0) return;
    const char* id = Attribute(attributes, "Id");
    const char* target = Attribute(attributes, "Target");
    const char* type = Attribute(attributes, "Type");
    const char* mode = Attribute(attributes, "TargetMode");
    // External targets lie outside the package and are skipped entirely, so they never enter byId
    // or become officeDocument or sharedStrings.
    if (!target || (mode && strcmp(mode, "External") == 0)) return;
    if (id) byId.emplace_back(id, target);
    // Only the first relationship of each wanted type is kept.
    if (type && EndsWith(type, "/officeDocument") && officeDocument.empty()) officeDocument = target;
    if (type && EndsWith(type, "/sharedStrings") && sharedStrings.empty()) sharedStrings = target;
  }
};

struct WorkbookSheets : XmlHandler {
  std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id
  void Start(const char* local, const char** attributes) override {
    if (strcmp(local, "sheet") != 0) return;
    const char* name = Attribute(attributes, "name");
    const char* id = Attribute(attributes, "id");
    if (name && id) sheets.emplace_back(name, id);
  }
};

// Shared strings: the texts of each <si>, phonetic runs (<rPh>) left out.
struct SharedStrings : XmlHandler {
  std::vector<std::string>* out;
  std::string current;
  // These are depths rather than flags, so End never drops them below zero on unbalanced input.
  // Rich-text runs each carry their own <t>, so their texts join in order into one string.
  int inText = 0;
  int inPhonetic = 0;
  explicit SharedStrings(std::vector<std::string>* strings) : out(strings) {}
  void Start(const char* local, const char**) override {
    // A fresh string per <si>, pushed at its end, keeps the vector index equal to the
    // shared-string index a cell refers to, empty items included.
    if (strcmp(local, "si") == 0) current.clear();
    if (strcmp(local, "rPh") == 0) ++inPhonetic;
    if (strcmp(local, "t") == 0) ++inText;
  }
  void End(const char* local) override {
    if (strcmp(local, "si") == 0) out->push_back(current);
    if (strcmp(local, "rPh") == 0 && inPhonetic) --inPhonetic;
    if (strcmp(local, "t") == 0 && inText) --inText;
  }
  void Text(const char* text, int length) override {
    if (inText && !inPhonetic) current.append(text, static_cast<size_t>(length));
  }
};

// "AB12" -> column 28, row 12. Zero for what is missing.
void CellReference(const char* r, uint32_t* row, uint32_t* column) {
  uint64_t c = 0;
  uint64_t n = 0;
  // Letters form a base-26 number with A as 1, in either case: "AB" gives 1*26 + 2 = 28. Both
  // counts saturate at UINT32_MAX instead of wrapping.
  for (; (*r >= 'A' && *r <= 'Z') || (*r >= 'a' && *r <= 'z'); ++r) c = std::min<uint64_t>(c * 26 + (MAsciiLower(*r) - 'a' + 1), UINT32_MAX);
  for (; *r >= '0' && *r <= '9'; ++r) n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(*r - '0'), UINT32_MAX);
  *column = static_cast<uint32_t>(c);
  *row = static_cast<uint32_t>(n);
}

struct SheetCells : XmlHandler {
  const std::vector<std::string>& shared;
  MXlsxReader::CellFn callback;
  void* user;
  uint32_t row = 0;
  uint32_t column = 0;
  std::string type;
  std::string value;
  std::string inlineText;
  bool inCell = false;
  int inValue = 0;
  int inInlineText = 0;
  SheetCells(const std::vector<std::string>& strings, MXlsxReader::CellFn fn, void* u)
      : shared(strings), callback(fn), user(u) {}

  void Start(const char* local, const char** attributes) override {
    if (strcmp(local, "row") == 0) {
      const char* r = Attribute(attributes, "r");
      // A row without r follows the previous row. The column restarts at 0, so the row's first
      // unnumbered cell gets column 1.
      row = r ? static_cast<uint32_t>(std::min<unsigned long>(strtoul(r, nullptr, 10), UINT32_MAX)) : row + 1;
      column = 0;
    } else if (strcmp(local, "c") == 0) {
      inCell = true;
      const char* r = Attribute(attributes, "r");
      uint32_t cellRow = 0;
      uint32_t cellColumn = 0;
      if (r) CellReference(r, &cellRow, &cellColumn);
      // Example: r="C5" sets column 3 and row 5, and a following cell without r gets column 4.
      column = cellColumn ? cellColumn : column + 1;
      if (cellRow) row = cellRow;
      const char* t = Attribute(attributes, "t");
      type = t ? t : "";
      // Cleared per cell so no text carries over from the previous cell.
      value.clear();
      inlineText.clear();
    } else if (inCell && strcmp(local, "v") == 0) {
      ++inValue;
    } else if (inCell && strcmp(local, "t") == 0) {
      ++inInlineText;
    }
  }
  void End(const char* local) override {
    if (strcmp(local, "v") == 0 && inValue) --inValue;
    if (strcmp(local, "t") == 0 && inInlineText) --inInlineText;
    // Every closed cell is reported, including one without a value, which gives empty text.
    if (strcmp(local, "c") != 0 || !inCell) return;
    inCell = false;
    std::string text;
    if (type == "s") {
      char* end = nullptr;
      unsigned long index = strtoul(value.c_str(), &end, 10);
      // The index must be all digits and inside the table; anything else gives empty text rather
      // than failing the sheet.
      if (!value.empty() && *end == '\0' && index < shared.size()) text = shared[index];
    } else if (type == "inlineStr") {
      text = inlineText;
    } else {
      text = value;
    }
    callback(row, column, text, user);
  }
  void Text(const char* text, int length) override {
    if (inValue) value.append(text, static_cast<size_t>(length));
    if (inInlineText) inlineText.append(text, static_cast<size_t>(length));
  }
};

// Gives "xl" for "xl/workbook.xml" and empty for a part at the package root.
std::string FolderOf(const std::string& part) {
  size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash);
}

}  // namespace

// Splits one joined path at either slash and rebuilds it from a stack of components. Example: base
// "xl" and target "../media/a.png" give "media/a.png"; with base "" the same target fails.
bool MResolvePackagePart(const std::string& base, const std::string& target, std::string* out) {
  std::vector<std::string> parts;
  std::string path = !target.empty() && target[0] == '/' ? target : base + "/" + target;
  size_t i = 0;
  // The bound includes path.size(), so the last component is handled; the final pass sees an empty
  // component and skips it.
  while (i <= path.size()) {
    size_t end = path.find_first_of("/\\", i);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(i, end - i);
    i = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (parts.empty()) return false;  // would leave the package
      parts.pop_back();
      continue;
    }
    parts.push_back(component);
  }
  if (parts.empty()) return false;
  out->clear();
  for (const std::string& p : parts) out->append(out->empty() ? "" : "/").append(p);
  return out->size() <= kResourceNameMax;
}

MXlsxReader::MXlsxReader() = default;
MXlsxReader::~MXlsxReader() = default;

bool MXlsxReader::ReadPart(const std::string& name, std::string* out) {
  uint64_t size = 0;
  if (!m_zip->EntrySize(name.c_str(), &size)) return false;
  // Comparing against the budget that is left avoids adding to m_unpacked, so the check cannot
  // overflow.
  if (size > kMaxUnpacked - m_unpacked) {
    MLog(kLogDiagnostic, "XLS", "workbook '%s' unpacks to more than %d MiB", m_label.c_str(),
         static_cast<int>(kMaxUnpacked >> 20));
    return false;
  }
  MResourceBytes bytes;
  if (!m_zip->ReadWhole(name.c_str(), &bytes, 1)) return false;
  m_unpacked += bytes.size;
  out->assign(reinterpret_cast<char*>(bytes.data.get()), bytes.size);
  return true;
}

// Resets all per-workbook state so a reader can be reopened. The bytes are kept because the memory
// stream reads from them.
bool MXlsxReader::Open(MResourceBytes bytes, const char* label) {
  m_bytes = std::move(bytes);
  m_label = label ? label : "";
  m_sheets.clear();
  m_shared.clear();
  m_unpacked = 0;
  m_zip.reset(new MResourceArchiveZip);
  if (m_zip->OpenStream(MOpenMemoryStream(m_bytes.data.get(), m_bytes.size), m_label.c_str(), nullptr) != kResourceOk) {
    return false;
  }

  std::string xml;
  Relationships package;
  // The default name stands when the root relationships are missing, unreadable or name no
  // officeDocument.
  std::string workbook = "xl/workbook.xml";
  if (ReadPart("_rels/.rels", &xml) && ParseXml(xml, &package) && !package.officeDocument.empty()) {
    if (!MResolvePackagePart("", package.officeDocument, &workbook)) return false;
  }
  WorkbookSheets sheets;
  if (!ReadPart(workbook, &xml) || !ParseXml(xml, &sheets)) return false;

  std::string folder = FolderOf(workbook);
  // Example: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". Unlike the root relationships,
  // this part is required.
  std::string relsName = (folder.empty() ? "" : folder + "/") + "_rels/" + workbook.substr(folder.empty() ? 0 : folder.size() + 1) + ".rels";
  Relationships rels;
  if (!ReadPart(relsName, &xml) || !ParseXml(xml, &rels)) return false;
  // A sheet whose id has no resolvable relationship is left out, so SheetCount can be below the
  // number of <sheet> elements.
  for (const auto& sheet : sheets.sheets) {
    for (const auto& rel : rels.byId) {
      std::string part;
      if (rel.first == sheet.second && MResolvePackagePart(folder, rel.second, &part)) {
        m_sheets.push_back(Sheet{sheet.first, part});
        break;
      }
    }
  }
  std::string sharedPart;
  // When the relationship, the target or the read is missing, the table stays empty, but a
  // shared-strings part that is read and fails to parse fails Open.
  if (!rels.sharedStrings.empty() && MResolvePackagePart(folder, rels.sharedStrings, &sharedPart) &&
      ReadPart(sharedPart, &xml)) {
    SharedStrings strings(&m_shared);
    if (!ParseXml(xml, &strings)) return false;
  }
  return true;
}

// Each call parses the sheet again and charges its size to the budget again. Cells reach the
// callback during parsing, so some may arrive before an XML error returns false.
bool MXlsxReader::ReadSheet(size_t index, CellFn callback, void* user) {
  std::string xml;
  if (index >= m_sheets.size() || !ReadPart(m_sheets[index].part, &xml)) return false;
  SheetCells cells(m_shared, callback, user);
  return ParseXml(xml, &cells);
}

bool MLoadSpreadsheetFile(const char* path) {
  MResourceBytes bytes;
  if (!path || !MResourceReadWhole(path, &bytes, 1)) return false;
  MXlsxReader reader;
  if (!reader.Open(std::move(bytes), path)) {
    fputs("Error opening .xlsx file\n", stderr);
    return false;
  }
  for (size_t i = 0; i < reader.SheetCount(); ++i) {
    const std::string& name = reader.SheetName(i);
    MLog(kLogDiagnostic, "XLS", " - %s", name.c_str());
    // The sheet name travels through the user pointer so the captureless callback can prefix each
    // cell with it; the callback only reads it.
    reader.ReadSheet(
        i,
        [](uint32_t, uint32_t, const std::string& text, void* user) {
          MLog(kLogDiagnostic, "XLS", "%s - > %s\t", static_cast<const std::string*>(user)->c_str(), text.c_str());
        },
        const_cast<std::string*>(&name));
  }
  return true;
}
