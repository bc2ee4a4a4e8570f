// Reading every file of a 10,000-entry pak by name, in shuffled order, through the engine's archives
// against the same work done directly: plain minizip positioned through a name index built once
// (zip), pread through a name index (tar), and fopen/fread (folder). Stored and deflated zips are
// reported apart; the lookup cost is measured at two entry counts.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/pak_writer.h"
#include "assets/resource_archive.h"
#include "core/system.h"

namespace {

// Entries per full pak and per tree; the read benchmarks count kFiles items per iteration.
constexpr int kFiles = 10000;

// Built once by Setup and shared by every benchmark; the folder holds the plain tree under tree/
// beside the four paks.
struct Paks {
  std::string folder;
  std::vector<std::string> names;     // shuffled
  std::string stored, deflated, tar;  // paths
  std::string small;                  // 1,000 entries
};

// Text of at least 200 bytes, growing past a target of 200 to 1,999 by whole words from a fixed
// list, so deflate finds repeats and sizes vary per file.
std::string MakeContent(std::mt19937& random, int index) {
  static const char* const words[] = {"scene", "element", "alpha", "button", "inventory", "hint", "sound",
                                      "x=", "y=", "0.5", "1024", "\r\n", "\"text\"", "true", "glow"};
  std::string out = "file " + std::to_string(index) + "\r\n";
  size_t target = 200 + random() % 1800;
  while (out.size() < target) out += words[random() % 15], out += ' ';
  return out;
}

// The lambda runs on the first call only, through the function-local static, and later calls
// return the same fixture; the temporary folder is removed at exit.
const Paks& Setup() {
  static Paks* paks = [] {
    auto* p = new Paks;
    char pattern[] = "/tmp/velloc_bench_archive_XXXXXX";
    p->folder = mkdtemp(pattern);
    // The atexit handler is a captureless lambda, so the path goes into a static it can reach.
    static std::string cleanup = p->folder;
    std::atexit([] { std::system(("rm -rf '" + cleanup + "'").c_str()); });
    // A fixed seed gives the same contents and the same shuffled order on every run.
    std::mt19937 random(12345);
    std::vector<MPakEntry> entries;
    for (int i = 0; i < kFiles; ++i) {
      char name[64];
      // Spreads files over 100 folders, 100 per folder: file 1234 goes to
      // data/dir034/file01234.txt.
      snprintf(name, sizeof(name), "data/dir%03d/file%05d.txt", i % 100, i);
      entries.push_back(MPakEntry{name, MakeContent(random, i), ""});
      std::string path = p->folder + "/tree/" + name;
      std::string folder = path.substr(0, path.rfind('/'));
      std::system(("mkdir -p '" + folder + "'").c_str());
      FILE* f = fopen(path.c_str(), "wb");
      fwrite(entries.back().data.data(), 1, entries.back().data.size(), f);
      fclose(f);
      p->names.push_back(name);
    }
    // Sorting by name makes the first 1,000 entries the same set that PresentNames(1000) picks,
    // since both sort with std::string ordering.
    std::sort(entries.begin(), entries.end(), [](const MPakEntry& a, const MPakEntry& b) { return a.name < b.name; });
    p->stored = p->folder + "/stored.zip";
    p->deflated = p->folder + "/deflated.zip";
    p->tar = p->folder + "/pak.tar";
    p->small = p->folder + "/small.zip";
    // Only the final argument differs between these two calls: 0 for stored.zip, 6 for
    // deflated.zip.
    MWritePak(p->stored.c_str(), MPakKind::kZip, entries, nullptr, 0);
    MWritePak(p->deflated.c_str(), MPakKind::kZip, entries, nullptr, 6);
    MWritePak(p->tar.c_str(), MPakKind::kTar, entries, nullptr);
    // The first 1,000 names in sorted order are written to small.zip.
    entries.resize(1000);
    MWritePak(p->small.c_str(), MPakKind::kZip, entries, nullptr, 0);
    // Shuffled after writing, so the read order follows neither archive order nor folder order.
    std::shuffle(p->names.begin(), p->names.end(), random);
    // Sets the base folder to the plain tree, which the folder benchmark reads by the same
    // relative names.
    MSystem::Get().SetBaseFolder((p->folder + "/tree").c_str());
    return p;
  }();
  return *paks;
}

// Reads every name once per iteration through ReadWhole; bytes add up over all iterations, so the
// byte rate and the item rate cover the same work.
void ReadWithEngine(benchmark::State& state, MResourceArchive& archive) {
  const Paks& p = Setup();
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& name : p.names) {
      MResourceBytes out;
      if (!archive.ReadWhole(name.c_str(), &out)) state.SkipWithError("read failed");
      bytes += out.size;
      benchmark::DoNotOptimize(out.data.get());
    }
  }
  // Items are iterations times 10,000 reads.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFiles);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Shared by the stored and deflated benchmarks; only the path differs.
void ZipEngine(benchmark::State& state, const std::string& path) {
  MResourceArchiveZip archive;
  if (archive.Open(path.c_str(), 0, nullptr) != kResourceOk) state.SkipWithError("open failed");
  ReadWithEngine(state, archive);
}

// Plain minizip with a name index built once, reached by unzGoToFilePos64.
void ZipAnchor(benchmark::State& state, const std::string& path) {
  const Paks& p = Setup();
  // The index maps each name to its position and size, so the timed loop needs no directory scan.
  unzFile zip = unzOpen64(path.c_str());
  struct Spot {
    unz64_file_pos position;
    uint64_t size;
  };
  std::unordered_map<std::string, Spot> index;
  char name[512];
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    // The 512-byte name buffer is ample here: the longest name, data/dir099/file09999.txt, has 25
    // characters.
    unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
    Spot spot;
    unzGetFilePos64(zip, &spot.position);
    spot.size = info.uncompressed_size;
    index.emplace(name, spot);
  }
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& n : p.names) {
      auto it = index.find(n);
      unzGoToFilePos64(zip, &it->second.position);
      unzOpenCurrentFile(zip);
      // The buffer has one spare byte, which the byte count below subtracts again.
      std::vector<uint8_t> out(it->second.size + 1);
      int got = unzReadCurrentFile(zip, out.data(), static_cast<unsigned>(it->second.size));
      // A read counts as good only when closing succeeds, which is where minizip reports a CRC
      // mismatch after a full read, and every byte came back.
      if (unzCloseCurrentFile(zip) != UNZ_OK || got != static_cast<int>(it->second.size)) state.SkipWithError("read failed");
      bytes += out.size() - 1;
      benchmark::DoNotOptimize(out.data());
    }
  }
  unzClose(zip);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFiles);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Each pair reads the same file, so engine and anchor differ only in the reader.
void BM_ZipStoredEngine(benchmark::State& state) { ZipEngine(state, Setup().stored); }
void BM_ZipStoredAnchor(benchmark::State& state) { ZipAnchor(state, Setup().stored); }
void BM_ZipDeflatedEngine(benchmark::State& state) { ZipEngine(state, Setup().deflated); }
void BM_ZipDeflatedAnchor(benchmark::State& state) { ZipAnchor(state, Setup().deflated); }

void BM_TarEngine(benchmark::State& state) {
  MResourceArchiveTar archive;
  if (archive.Open(Setup().tar.c_str(), 0, nullptr) != kResourceOk) state.SkipWithError("open failed");
  ReadWithEngine(state, archive);
}

// pread through a name index built once from the ustar headers.
void BM_TarAnchor(benchmark::State& state) {
  const Paks& p = Setup();
  int fd = open(p.tar.c_str(), O_RDONLY);
  std::unordered_map<std::string, std::pair<off_t, size_t>> index;
  char header[512];
  off_t offset = 0;
  // Stops at a short read or at a header whose first byte is zero, as in the zero blocks that end
  // a tar.
  while (pread(fd, header, sizeof(header), offset) == 512 && header[0]) {
    // The ustar size field is octal text starting at offset 124 of the header.
    size_t size = strtoull(header + 124, nullptr, 8);
    // The name field is the first 100 bytes and need not be terminated, so strnlen caps it; data
    // starts right after the 512-byte header.
    index.emplace(std::string(header, strnlen(header, 100)), std::make_pair(offset + 512, size));
    // Data is padded to whole 512-byte blocks: a 700-byte file takes 1,024, so the next header
    // lies 1,536 bytes on.
    offset += 512 + static_cast<off_t>((size + 511) / 512 * 512);
  }
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& n : p.names) {
      const auto& spot = index.find(n)->second;
      std::vector<uint8_t> out(spot.second + 1);
      if (pread(fd, out.data(), spot.second, spot.first) != static_cast<ssize_t>(spot.second)) state.SkipWithError("read failed");
      bytes += spot.second;
      benchmark::DoNotOptimize(out.data());
    }
  }
  close(fd);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFiles);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_FolderEngine(benchmark::State& state) {
  // Called for its side effect: the fixture and the base folder must exist before the engine reads
  // the tree.
  Setup();
  ReadWithEngine(state, MResourceFilesystem());
}

// Gets each size by seeking to the end, then reads the file with one fread from the tree Setup
// wrote.
void BM_FolderAnchor(benchmark::State& state) {
  const Paks& p = Setup();
  std::string root = p.folder + "/tree/";
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& n : p.names) {
      FILE* f = fopen((root + n).c_str(), "rb");
      fseek(f, 0, SEEK_END);
      long size = ftell(f);
      fseek(f, 0, SEEK_SET);
      std::vector<uint8_t> out(static_cast<size_t>(size) + 1);
      if (fread(out.data(), 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) state.SkipWithError("read failed");
      fclose(f);
      bytes += static_cast<size_t>(size);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFiles);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Lookup only, at 1,000 and 10,000 entries: 10,000 lookups of names the archive holds, shuffled. The
// cost must not grow with the count.
std::vector<std::string> PresentNames(int64_t count) {
  const Paks& p = Setup();
  // Sorted, then cut to count, so at 1,000 these are exactly the entries of small.zip.
  std::vector<std::string> sorted(p.names.begin(), p.names.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.resize(static_cast<size_t>(count));
  std::vector<std::string> names;
  while (names.size() < static_cast<size_t>(kFiles)) names.insert(names.end(), sorted.begin(), sorted.end());
  std::shuffle(names.begin(), names.end(), std::mt19937(7));
  return names;
}

void BM_ZipLookupEngine(benchmark::State& state) {
  const Paks& p = Setup();
  MResourceArchiveZip archive;
  // An argument of 1000 opens small.zip; any other opens the full stored pak.
  archive.Open((state.range(0) == 1000 ? p.small : p.stored).c_str(), 0, nullptr);
  std::vector<std::string> names = PresentNames(state.range(0));
  size_t found = 0;
  for (auto _ : state) {
    for (const std::string& n : names) found += archive.Contains(n.c_str());
  }
  // Every lookup must succeed: found has to equal the name count times the iterations.
  if (found != names.size() * state.iterations()) state.SkipWithError("lookup failed");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}

void BM_ZipLookupAnchor(benchmark::State& state) {
  std::vector<std::string> names = PresentNames(state.range(0));
  std::unordered_map<std::string, int> index;
  // Duplicate names keep a single key each, so the index holds 1,000 or 10,000 entries like the
  // archive it stands beside.
  for (const std::string& n : names) index.emplace(n, 0);
  size_t found = 0;
  for (auto _ : state) {
    for (const std::string& n : names) found += index.count(n);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}

}  // namespace

// Milliseconds, since one iteration reads all 10,000 files.
BENCHMARK(BM_ZipStoredEngine)->Name("zip_read_stored:engine")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipStoredAnchor)->Name("zip_read_stored:anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipDeflatedEngine)->Name("zip_read_deflated:engine")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipDeflatedAnchor)->Name("zip_read_deflated:anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TarEngine)->Name("tar_read:engine")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TarAnchor)->Name("tar_read:anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderEngine)->Name("folder_read:engine")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderAnchor)->Name("folder_read:anchor")->Unit(benchmark::kMillisecond);
// The two arguments reach the benchmark as state.range(0), the entry count; timing stays in the
// default unit.
BENCHMARK(BM_ZipLookupEngine)->Name("zip_lookup:engine")->Arg(1000)->Arg(10000);
BENCHMARK(BM_ZipLookupAnchor)->Name("zip_lookup:anchor")->Arg(1000)->Arg(10000);

BENCHMARK_MAIN();
