// The resource layer: every game file is read by its relative path through the registry of archives
// (pak files, newest first) and, last, the filesystem. Archives are read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assets/byte_stream.h"
#include "assets/name_index.h"
#include "core/game_path.h"


/// Status codes of the resource layer.
enum MResourceStatus : int {
  kResourceOk = 0,
  kResourceNotApplicable = 1000,
  kResourceReadFailed = 1002,
  kResourceCannotOpen = 1003,
  kResourceArchiveMissing = 1004,
};

/// Longest path or entry name the resource layer accepts; longer names are refused, never cut.
constexpr size_t kResourceNameMax = kGamePathMax;
/// Largest file an archive entry may unpack to: a claimed size above it is refused before anything is
/// allocated (as is a claim beyond what the entry's compression method can produce from its data).
constexpr uint64_t kResourceEntryMax = uint64_t{1} << 30;

/// Longest pak password kept.
constexpr size_t kResourcePasswordMax = 255;
/// Flag of MAddResourceArchive: no message when the archive is missing.
constexpr int kResourceQuiet = 1;

/// What info reports about a path.
struct MResourceFileInfo {
  bool isFolder = false;
  bool inArchive = false;
  int64_t modified = 0;  // seconds since 1970
  uint32_t size = 0;
};

/// A whole file in memory: `size` content bytes followed by the zero padding the reader asked for.
struct MResourceBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
};

/// Base of everything that sits in an intrusive doubly-linked list.
class MObjectListable {
 public:
  virtual ~MObjectListable() = default;
  MObjectListable* m_next = nullptr;
  MObjectListable* m_previous = nullptr;
};

/// An open file of an archive or of the filesystem.
class MResourceFile : public MObjectListable {
 public:
  enum Origin : int { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

  /// Moves the position (origin 1 current, 2 end, anything else start). Returns a status code.
  virtual int Seek(int origin, int64_t offset) = 0;
  /// Stores the position in `out`. Returns a status code (1002 when the stream cannot tell).
  virtual int Tell(int64_t* out) = 0;
  /// Reads `length` bytes at the position into `buffer` and advances. 0 only when the request was met;
  /// what a short read leaves in the buffer depends on the file kind (zip files pad with zeros).
  virtual int Read(void* buffer, size_t length) = 0;
  /// Length of the file in bytes.
  virtual uint64_t Size() = 0;
};

/// Called by MResourceArchive::List for each direct child; returning false stops the listing.
using MResourceListFn = bool (*)(const char* name, bool isFolder, void* user);

/// An abstract archive.
class MResourceArchive : public MObjectListable {
 public:
  /// Attaches the archive file at `path` (already resolved). Returns a status code.
  virtual int Open(const char* path, int flags, const char* password) = 0;
  /// Reports every direct child of `folder` ("" for the root). False when the callback stopped it.
  virtual bool List(const char* folder, MResourceListFn callback, void* user) = 0;
  /// Fills `out` for a file or folder of the archive. False when the archive does not hold `path`.
  virtual bool Info(const char* path, MResourceFileInfo* out) = 0;
  /// Opens a file (never a folder). The caller owns the result; null when not found or unreadable.
  virtual std::unique_ptr<MResourceFile> OpenFile(const char* path) = 0;
  /// Reads a whole file into `out` followed by `padding` zero bytes. False when not found or unreadable.
  virtual bool ReadWhole(const char* path, MResourceBytes* out, size_t padding = 1) = 0;
  /// Whether the archive holds `path` as a file or folder (the registry's search; cheaper than Info).
  virtual bool Contains(const char* path) = 0;
  /// True when opening found the archive damaged (a cut central directory, a tar cut in the middle):
  /// what was indexed before the damage still answers, the rest is lost.
  bool Damaged() const { return m_damaged; }
  /// The name the archive was mounted by ("data.pak", "/data_0001.pak"), for the "opened" lines.
  const std::string& Source() const { return m_source; }
  void SetSource(const char* source) { m_source = source ? source : ""; }

 protected:
  bool m_damaged = false;
  std::string m_source;
};

/// The filesystem: paths are game paths resolved inside the base folder or the user folder. On Linux a
/// file whose name differs only in letter case is found when no exact match exists.
class MResourceArchiveDirect : public MResourceArchive {
 public:
  int Open(const char* path, int flags, const char* password) override;
  bool List(const char* folder, MResourceListFn callback, void* user) override;
  bool Info(const char* path, MResourceFileInfo* out) override;
  std::unique_ptr<MResourceFile> OpenFile(const char* path) override;
  bool ReadWhole(const char* path, MResourceBytes* out, size_t padding = 1) override;
  bool Contains(const char* path) override;

  /// Resolves a game path to an existing filesystem path (with the letter-case fallback). False when
  /// the path is refused or nothing matches.
  static bool Locate(const char* path, std::string* out);
};

/// A zip archive read through minizip over a byte stream: stored and deflated entries, optionally
/// encrypted with the traditional PKWARE scheme. Lookups ignore ASCII letter case; when two entries
/// differ only in case the first in central-directory order wins.
class MResourceArchiveZip : public MResourceArchive {
 public:
  MResourceArchiveZip();
  ~MResourceArchiveZip() override;
  int Open(const char* path, int flags, const char* password) override;
  bool List(const char* folder, MResourceListFn callback, void* user) override;
  bool Info(const char* path, MResourceFileInfo* out) override;
  std::unique_ptr<MResourceFile> OpenFile(const char* path) override;
  bool ReadWhole(const char* path, MResourceBytes* out, size_t padding = 1) override;
  bool Contains(const char* path) override;

  /// Opens the archive on a stream the archive then owns (closed even on failure); `label` names it in
  /// messages. Returns a status code.
  int OpenStream(std::unique_ptr<MByteStream> stream, const char* label, const char* password);
  /// Number of indexed entries (files and folders).
  size_t EntryCount() const;
  /// Uncompressed size of a file entry, or false when absent.
  bool EntrySize(const char* path, uint64_t* out) const;

 private:
  struct Entry;
  const Entry* Find(const char* path) const;
  bool Extract(const Entry& entry, MResourceBytes* out, size_t padding);
  bool ExtractEncrypted(const Entry& entry, MResourceBytes* out, size_t padding);
  bool Finish(const Entry& entry, bool ok, bool intact, MResourceBytes* out) const;

  std::unique_ptr<MByteStream> m_stream;
  void* m_unz = nullptr;
  int64_t m_length = 0;
  uint64_t m_directoryStart = 0;  // offset of the central directory: every entry's data lies before it
  std::string m_password;
  std::string m_label;
  MStringPool m_names;
  std::vector<Entry> m_entries;
  MNameIndex m_index;
};

/// A tar archive (POSIX ustar, GNU long names, pax path records) read by the engine's own code.
/// Lookups are exact; a name stored twice answers with its last copy.
class MResourceArchiveTar : public MResourceArchive {
 public:
  MResourceArchiveTar();
  ~MResourceArchiveTar() override;
  int Open(const char* path, int flags, const char* password) override;
  bool List(const char* folder, MResourceListFn callback, void* user) override;
  bool Info(const char* path, MResourceFileInfo* out) override;
  std::unique_ptr<MResourceFile> OpenFile(const char* path) override;
  bool ReadWhole(const char* path, MResourceBytes* out, size_t padding = 1) override;
  bool Contains(const char* path) override;

  /// Indexes the tar held by `stream`, which the archive then owns. Returns a status code.
  int OpenStream(std::unique_ptr<MByteStream> stream, const char* label);
  /// Number of indexed nodes (files and folders).
  size_t NodeCount() const;

 private:
  struct Node;
  const Node* Find(const char* path) const;
  uint32_t AddPath(const char* fullName, size_t length, bool folder);
  bool Scan();

  std::unique_ptr<MByteStream> m_stream;
  int64_t m_length = 0;
  std::string m_label;
  MStringPool m_names;
  std::vector<Node> m_nodes;
  std::vector<uint32_t> m_roots;
  MNameIndex m_index{false};
};

// ---- Registry (one per process) ----

/// The pak password: VELLOC_PAK_PASSWORD from the environment, else the build-time default (empty
/// unless the build sets one). Read once, on first use. Never logged.
const std::string& MPakPassword();

/// Adds an archive (zip, else tar) in front of the list. `path` is absolute or relative to the base
/// folder. Returns 0, or 1004 when the file is missing ("missing archive" unless flags has kResourceQuiet).
int MAddResourceArchive(const char* path, int flags, const char* password);
/// Destroys every added archive and the filesystem archive (program exit).
void MRemoveAllResourceArchives();
/// Mounts the game's paks of the base folder as the engine does at start: "data.pak", then "build.pak"
/// when it exists (searched first), both with the pak password.
void MMountGamePaks();
/// Information about a game path: archives newest first, then the filesystem.
bool MResourceInfo(const char* path, MResourceFileInfo* out);
/// Reads a whole game file followed by `padding` zero bytes into `out`. False when no source has it.
bool MResourceReadWhole(const char* path, MResourceBytes* out, size_t padding = 1);
/// Opens a game file. Returns 0 with `*out` set, or 1003.
int MResourceOpenFile(const char* path, std::unique_ptr<MResourceFile>* out);
/// Switches the "opened '%s'" / "failed to open '%s'" lines (resource logging) on or off.
void MSetResourceLogging(bool on);
/// Number of archives in the list.
size_t MResourceArchiveCount();
/// The filesystem archive (created on first use).
MResourceArchiveDirect& MResourceFilesystem();

/// Converts DOS date and time fields to seconds since 1970, read as local time; 0 for invalid fields.
int64_t MDosTimeToUnix(uint32_t dosDate, uint32_t dosTime);
