// Replays a fuzz target over files or folders of inputs, once each: how CI checks the seed corpora
// without a fuzzing engine.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Defined by the fuzz target this runner is linked with. It is called once per input file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Reads the whole file in 64 KiB chunks and passes it to the target. It returns false only when
// the file cannot be opened. An empty file is still replayed, with a null pointer and size 0.
static bool ReplayFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
  return true;
}

// Each argument is a file or a folder. A folder's entries are read one level deep, and names
// starting with a dot are skipped, "." and ".." included. The exit status is 1 when any argument
// is missing or any file fails to open.
int main(int argc, char** argv) {
  int count = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    struct stat st;
    if (stat(argv[i], &st) != 0) {
      std::fprintf(stderr, "missing input %s\n", argv[i]);
      ok = false;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      // ReplayFile comes first in the && so each input still runs after an earlier failure.
      ok = ReplayFile(argv[i]) && ok;
      ++count;
      continue;
    }
    DIR* dir = opendir(argv[i]);
    if (!dir) continue;
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      ok = ReplayFile(std::string(argv[i]) + "/" + e->d_name) && ok;
      ++count;
    }
    closedir(dir);
  }
  std::printf("replayed %d inputs\n", count);
  return ok ? 0 : 1;
}
