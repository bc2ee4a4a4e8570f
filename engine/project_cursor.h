// Hardware cursors of the mouse pointers: ".cur" files decoded into pixels and handed to the video
// system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SDL_Cursor;

/// A decoded cursor: width x height pixels as 0xAARRGGBB, rows from the top, and the hot spot.
struct MCursorImage {
  static constexpr int kMaxSide = 256;
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  std::vector<uint32_t> pixels;
};

/// Decodes the first image of a cursor (or icon) file: an uncompressed bitmap of 1, 4, 8, 24 or 32 bits
/// with its transparency mask, or an embedded PNG. Every size and offset is checked against the data;
/// sides above kMaxSide are refused. Returns false (out left empty) for anything it cannot read.
bool MDecodeCursor(const uint8_t* data, size_t size, MCursorImage* out);

/// Reads the cursor file at the game path `path` through the archives and creates a hardware cursor.
/// Returns null when the video system is not started or makes no cursors, or the file is missing or
/// broken (logged); the caller frees the result with SDL_FreeCursor.
SDL_Cursor* MCreateCursorFromFile(const char* path);
