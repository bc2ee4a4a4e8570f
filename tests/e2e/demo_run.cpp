/*
 * Shared helpers for the end-to-end tests: reading the checkpoint list, running velloc as a child
 * process with an adjusted environment and captured output, and decoding and comparing
 * screenshots. MRunChild returns the exit status together with stdout and stderr. MReadPicture
 * fills an MPicture, and MComparePictures measures one such picture against another.
 */
#include "demo_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "assets/image_handler.h"
#include "common/scoped_temp_folder.h"

// The process's own environment, which is copied into the child's unless env names the same
// variable.
extern char** environ;

namespace {

// Everything before the first '=', or the whole entry when it has none, so a bare "NAME" matches
// an inherited "NAME=value".
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<MDemoCheckpoint> MReadDemoCheckpoints(const std::string& path) {
  std::vector<MDemoCheckpoint> checkpoints;
  std::istringstream lines(ReadWholeFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == ';') continue;
    std::istringstream words(line);
    MDemoCheckpoint checkpoint;
    if (!(words >> checkpoint.name >> checkpoint.frame)) continue;
    // A frame off the screenshot interval would have no file to compare: with kDemoShotEvery 10,
    // frame 125 is dropped and 130 is kept.
    if (checkpoint.frame <= 0 || checkpoint.frame % kDemoShotEvery != 0) continue;
    checkpoints.push_back(checkpoint);
  }
  return checkpoints;
}

MChildResult MRunChild(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  MChildResult result;
  std::vector<std::string> entries;
  // A bare NAME is not passed on, but it still displaces the inherited entry in the loop below, so
  // the variable ends up unset.
  for (const std::string& ours : env)
    if (ours.find('=') != std::string::npos) entries.push_back(ours);
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const std::string& ours : env) replaced = replaced || NameOf(ours) == NameOf(*e);
    if (!replaced) entries.push_back(*e);
  }
  // The parent reads only after waitpid, so output goes to an unlinked file rather than a pipe
  // that could fill and stall the child. The open descriptor keeps the file alive.
  char outPath[] = "/tmp/velloc-e2e-out-XXXXXX";
  int outFd = mkstemp(outPath);
  if (outFd < 0) return result;
  unlink(outPath);
  pid_t pid = fork();
  if (pid == 0) {
    // Stdout and stderr share one descriptor, so their lines interleave in the order they were
    // written.
    dup2(outFd, 1);
    dup2(outFd, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : entries) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid > 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid)
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The child's writes left the shared offset at the end, so it is rewound before reading.
    lseek(outFd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(outFd, buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
  }
  close(outFd);
  return result;
}

bool MReadPicture(const std::string& path, MPicture* picture) {
  std::string bytes = ReadWholeFile(path);
  MImageRecord image;
  if (bytes.empty() || !MImageDecode(MImageHandlerIndexForPath(path.c_str()),
                                     reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image, true)) {
    return false;
  }
  if (!image.plainPixels || image.width <= 0 || image.height <= 0) return false;
  picture->width = image.width;
  picture->height = image.height;
  const unsigned char* pixels = reinterpret_cast<const unsigned char*>(MImageDecodeBuffer());
  // Exactly width × height × 4 bytes are taken from the decoder's buffer; for 1024 x 768 that is
  // 3145728 bytes.
  picture->rgba.assign(pixels, pixels + static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
  return true;
}

MPictureDifference MComparePictures(const MPicture& a, const MPicture& b, int channelTolerance) {
  MPictureDifference difference;
  // The rgba sizes must match as well, so the loop below never reads past the shorter buffer.
  difference.sameSize = a.width == b.width && a.height == b.height && a.rgba.size() == b.rgba.size();
  if (!difference.sameSize) return difference;
  difference.pixels = static_cast<long>(a.width) * a.height;
  for (size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
    int worst = 0;
    // Only the worst of R, G and B counts. For example, (10,200,30) against (40,190,30) gives 30,
    // which exceeds a tolerance of 24.
    for (size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])));
    if (worst > channelTolerance) ++difference.differing;
    difference.largest = std::max(difference.largest, worst);
  }
  return difference;
}

