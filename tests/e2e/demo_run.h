// Shared pieces of the end-to-end tests: the built velloc started as a child process in a private home,
// the demo game's checkpoint frames, picture comparison against the committed references, and an X
// display with GL for the OpenGL runs.
#pragma once

#include <string>
#include <utility>
#include <vector>

// MStartXvfb: its 1280x1024 screen holds a 1024x768 game window unfitted, the size a headless run draws at.
#include "common/xvfb.h"

/// One frame of the demo game compared with a reference picture (tests/data/e2e/frames.cfg).
struct MDemoCheckpoint {
  std::string name;  // the reference is tests/data/e2e/<name>.png
  long frame = 0;    // counted from 1, a multiple of kDemoShotEvery
};

/// Screenshots are written every this many frames; checkpoint frames are multiples of it.
constexpr long kDemoShotEvery = 10;

/// The checkpoints listed in `path` ("name frame" per line, ';' comments), in file order. Lines that do
/// not parse, and frames that are not positive multiples of kDemoShotEvery, are left out.
std::vector<MDemoCheckpoint> MReadDemoCheckpoints(const std::string& path);

/// How a run of velloc ended and what it printed.
struct MChildResult {
  int status = -1;     // exit status, or 128 + the signal that ended it; -1 when it could not start
  std::string output;  // standard output and error together
};

/// Runs `args` (args[0] the program's path) with the inherited environment changed by `env`: "NAME=value"
/// sets, a bare "NAME" removes. Standard output and error are collected; the call waits for the end.
MChildResult MRunChild(const std::vector<std::string>& args, const std::vector<std::string>& env);

/// An 8-bit RGBA picture read from a PNG file.
struct MPicture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

/// Reads a PNG file through the engine's decoder. False when it is missing or does not decode.
bool MReadPicture(const std::string& path, MPicture* picture);

/// How far two pictures of the same size are apart: the pixels where some colour channel differs by more
/// than `channelTolerance`, and the largest channel difference seen. Alpha is not compared.
struct MPictureDifference {
  bool sameSize = false;
  long pixels = 0;
  long differing = 0;
  int largest = 0;
  double Fraction() const { return pixels ? static_cast<double>(differing) / static_cast<double>(pixels) : 1.0; }
};
MPictureDifference MComparePictures(const MPicture& a, const MPicture& b, int channelTolerance);


