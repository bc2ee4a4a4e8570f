// A small xlsx reader: the workbook's sheets in order, shared strings and cell texts. The package is
// a zip read from memory through the archive layer; its XML parts are read with expat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assets/resource_archive.h"

class MXlsxReader {
 public:
  /// Most bytes unpacked from one workbook, all parts together.
  static constexpr uint64_t kMaxUnpacked = 64ull << 20;

  MXlsxReader();
  ~MXlsxReader();

  /// Opens a workbook from its file bytes (kept by the reader): finds the workbook part, its sheets
  /// and shared strings. Parts are resolved only inside the package. False when it is no workbook.
  bool Open(MResourceBytes bytes, const char* label);
  /// Number of sheets, in workbook order.
  size_t SheetCount() const { return m_sheets.size(); }
  /// Name of sheet `index`.
  const std::string& SheetName(size_t index) const { return m_sheets[index].name; }

  /// Called for each cell present in a sheet, in document order (row and column count from 1).
  using CellFn = void (*)(uint32_t row, uint32_t column, const std::string& text, void* user);
  /// Reads sheet `index`, handing every cell to `callback`. False when the sheet part is missing,
  /// malformed or over the size limit.
  bool ReadSheet(size_t index, CellFn callback, void* user);

 private:
  struct Sheet {
    std::string name;
    std::string part;
  };
  bool ReadPart(const std::string& name, std::string* out);

  MResourceBytes m_bytes;
  std::unique_ptr<MResourceArchiveZip> m_zip;
  std::vector<Sheet> m_sheets;
  std::vector<std::string> m_shared;
  uint64_t m_unpacked = 0;
  std::string m_label;
};

/// Resolves `target` (a relationship target) against the folder `base` of the part that names it: a
/// leading "/" starts from the package root, "." and ".." are applied. False when the result would
/// leave the package or is empty.
bool MResolvePackagePart(const std::string& base, const std::string& target, std::string* out);

/// load_xls_file: reads the workbook at `path` through the archive layer and logs each sheet name
/// (" - %s") and each cell ("%s - > %s\t", sheet and text; category "XLS"). A workbook that cannot be
/// opened writes "Error opening .xlsx file" to the standard error stream. Returns whether it opened.
bool MLoadSpreadsheetFile(const char* path);
