// Fuzzes the xlsx reader: package, relationships, workbook, shared strings and sheets.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "assets/spreadsheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MResourceBytes bytes;
  // The buffer is one byte longer than the input and ends in a zero. An empty input gets just that
  // byte, and bytes.size still gives the input's length.
  bytes.data.reset(new uint8_t[size + 1]);
  if (size) memcpy(bytes.data.get(), data, size);
  bytes.data[size] = 0;
  bytes.size = size;
  MXlsxReader reader;
  if (!reader.Open(std::move(bytes), "fuzz.xlsx")) return 0;
  // At most 16 sheets are read, and each cell is handed to a callback that discards it.
  for (size_t i = 0; i < reader.SheetCount() && i < 16; ++i) {
    reader.ReadSheet(i, [](uint32_t, uint32_t, const std::string&, void*) {}, nullptr);
  }
  return 0;
}
