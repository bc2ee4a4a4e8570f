// The xlsx reader: sheets in workbook order, shared, rich and inline strings, parts kept inside the
// package, the unpacked-size cap and the spreadsheet conformance files.
#include <gtest/gtest.h>

#include "assets/pak_writer.h"
#include "assets/spreadsheet.h"
#include "core/system.h"
#include "corpus_util.h"
#include "test_util.h"

namespace {

// Exercises the xlsx reader end to end. Each test turns file text into MResourceBytes, opens it
// with MXlsxReader and flattens every sheet into "row:column=text" strings through Cells, so a
// single vector comparison checks cell order, positions and values at once. Open has to succeed
// before SheetCount, SheetName or ReadSheet are called. Other tests check the log lines of
// MLoadSpreadsheetFile, how MResolvePackagePart keeps relationship targets inside the package, the
// failure when a sheet unpacks past kMaxUnpacked, and the ok or reject outcome listed for each
// conformance file.
MResourceBytes Bytes(const std::string& text) {
  MResourceBytes bytes;
  bytes.data.reset(new uint8_t[text.size() + 1]);
  memcpy(bytes.data.get(), text.data(), text.size());
  bytes.data[text.size()] = 0;
  bytes.size = text.size();
  return bytes;
}

std::vector<std::string> Cells(MXlsxReader& reader, size_t sheet) {
  std::vector<std::string> cells;
  bool ok = reader.ReadSheet(
      sheet,
      [](uint32_t row, uint32_t column, const std::string& text, void* user) {
        // ReadSheet takes a plain callback plus a user pointer, so the lambda captures nothing and
        // casts the pointer back to the vector; a cell at row 2, column 3 holding " spaced " is
        // recorded as "2:3= spaced ".
        static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(row) + ":" + std::to_string(column) + "=" + text);
      },
      &cells);
  // The marker goes after any cells already delivered, so a failed sheet that read nothing
  // compares equal to exactly {"<failed>"}.
  if (!ok) cells.push_back("<failed>");
  return cells;
}

TEST(Spreadsheet, ReadsSheetsAndCells) {
  MXlsxReader reader;
  ASSERT_TRUE(reader.Open(Bytes(ReadFileText(Fixture("book.xlsx"))), "book.xlsx"));
  ASSERT_EQ(reader.SheetCount(), 2u);
  EXPECT_EQ(reader.SheetName(0), "Items");
  EXPECT_EQ(reader.SheetName(1), "Notes & more");
  // Row 1 has no column 2, so no entry appears for it, while the empty cell at 2:4 is still
  // reported. The spaces around "spaced" are kept.
  EXPECT_EQ(Cells(reader, 0), (std::vector<std::string>{"1:1=key", "1:3=rich", "2:1=1.5", "2:2=inline", "2:3= spaced ", "2:4="}));
  // Column numbers are 1-based, so 28 is the column after Z and AA. The sheet name and cell text
  // show the XML entities decoded.
  EXPECT_EQ(Cells(reader, 1), (std::vector<std::string>{"3:28=a < b"}));
}

TEST(Spreadsheet, LogLinesOfTheBuiltIn) {
  TempDir base;
  ASSERT_TRUE(MSystem::Get().SetBaseFolder(base.Path().c_str()));
  WriteFileText(base / "data/book.xlsx", ReadFileText(Fixture("book.xlsx")));
  LogCapture log;
  EXPECT_TRUE(MLoadSpreadsheetFile("data/book.xlsx"));
  EXPECT_TRUE(log.Contains("[XLS]  - Items"));
  EXPECT_TRUE(log.Contains("[XLS] Items - > rich\t"));
  EXPECT_TRUE(log.Contains("[XLS] Notes & more - > a < b\t"));
  WriteFileText(base / "data/bad.xlsx", "not a zip at all");
  EXPECT_FALSE(MLoadSpreadsheetFile("data/bad.xlsx"));
  EXPECT_FALSE(MLoadSpreadsheetFile("data/missing.xlsx"));
}

TEST(Spreadsheet, PartsStayInsideThePackage) {
  MXlsxReader reader;
  ASSERT_TRUE(reader.Open(Bytes(ReadFileText(Fixture("escape.xlsx"))), "escape.xlsx"));
  // Only the sheet with the target that escapes is dropped, so Open still succeeds and keeps the
  // remaining sheet.
  ASSERT_EQ(reader.SheetCount(), 1u) << "the sheet whose target climbs out is dropped";
  EXPECT_EQ(reader.SheetName(0), "Notes & more");

  const struct {
    const char* base;
    const char* target;
    const char* out;
  } cases[] = {
      {"xl", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl", "/xl/a.xml", "xl/a.xml"},
      {"xl", "../docProps/app.xml", "docProps/app.xml"},
      {"xl", "../../etc/passwd", nullptr},
      {"", "..\\x.xml", nullptr},
      {"xl", "./", "xl"},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    std::string out;
    // The return value must match whether an expected output exists. A leading '/' discards the
    // base, each "../" climbs one level, climbing past the root, a backslash or an empty target
    // fails, and "./" resolves to the base itself.
    EXPECT_EQ(MResolvePackagePart(c.base, c.target, &out), c.out != nullptr) << c.target;
    if (c.out) {
      EXPECT_EQ(out, c.out) << c.target;
    }
  }
}

TEST(Spreadsheet, UnpackedSizeIsCapped) {
  TempDir dir;
  std::vector<MPakEntry> entries = {
      {"_rels/.rels", "", ""},
      {"xl/workbook.xml",
       "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Big\" r:id=\"rId1\"/></sheets></workbook>", ""},
      {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"big.xml\"/></Relationships>", ""},
      {"xl/big.xml", "<worksheet>" + std::string(MXlsxReader::kMaxUnpacked, ' ') + "</worksheet>", ""},
  };
  ASSERT_TRUE(MWritePak((dir / "big.xlsx").c_str(), MPakKind::kZip, entries, nullptr, 9));
  MXlsxReader reader;
  // Open still succeeds, because the cap is checked only when the oversized sheet is read.
  ASSERT_TRUE(reader.Open(Bytes(ReadFileText(dir / "big.xlsx")), "big.xlsx"));
  ASSERT_EQ(reader.SheetCount(), 1u);
  LogCapture log;
  EXPECT_EQ(Cells(reader, 0), std::vector<std::string>{"<failed>"});
  EXPECT_TRUE(log.Contains("unpacks to more than 64 MiB"));
}

TEST(Spreadsheet, Conformance) {
  std::string folder = CorpusFolder();
  if (folder.empty()) GTEST_SKIP() << "conformance corpus absent";
  auto rows = CorpusRows(folder, "xlsx/");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    MXlsxReader reader;
    bool ok = reader.Open(Bytes(ReadFileText(folder + "/" + row.first)), row.first.c_str());
    // A file counts as ok only if Open succeeds and no sheet read returns the bare failure marker.
    // The loop stops at the first failing sheet.
    for (size_t i = 0; ok && i < reader.SheetCount(); ++i) ok = Cells(reader, i) != std::vector<std::string>{"<failed>"};
    // Rows expected to be neither "ok" nor "reject" are opened and read but not checked.
    if (row.second == "ok") {
      EXPECT_TRUE(ok) << row.first;
      EXPECT_GT(reader.SheetCount(), 0u) << row.first;
    } else if (row.second == "reject") {
      EXPECT_FALSE(ok) << row.first;
    }
  }
}

}  // namespace
