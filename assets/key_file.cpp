/*
 * Reads and rewrites "key=value" lines one key at a time. MatchKey is the one matching rule, used
 * by both lookup and rewrite, and both walk the text with MLineReader. MReadKey loads the file and
 * passes its buffer to MReadKeyFromText. MWriteKey checks its arguments, resolves the game path,
 * loads any current content, builds the whole new text with MRewriteKeyText and writes it
 * atomically.
 */
#include "assets/key_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "assets/safe_path.h"
#include "assets/text_buffer.h"
#include "core/atomic_file.h"
#include "core/log.h"

namespace {

// The value of `line` when its part before the first "=" is `key`, else null.
const char* MatchKey(const char* line, const char* key, size_t keyLength) {
  // Only the first "=" splits a line: with key "a", the line "a=b=c" gives "b=c", and "ab=1" does
  // not match because its "=" sits at index 2.
  const char* equals = strchr(line, '=');
  if (!equals || static_cast<size_t>(equals - line) != keyLength) return nullptr;
  return strncmp(line, key, keyLength) == 0 ? equals + 1 : nullptr;
}

bool FailWrite(const char* path, const char* why) {
  MLog(kLogError, "File", "cannot write '%s': %s", path, why);
  return false;
}

}  // namespace

bool MReadKeyFromText(char* text, const char* key, std::string* out, size_t capacity) {
  out->clear();
  if (!text || !key || !*key) return false;
  size_t keyLength = strlen(key);
  bool found = false;
  MLineReader lines;
  lines.Start(text);
  while (lines.Next()) {
    const char* value = MatchKey(lines.Line(), key, keyLength);
    if (!value) continue;
    size_t length = strlen(value);
    // A capacity of 0 still counts the key as found but stores nothing; the loop goes on, so the
    // last matching line wins.
    if (capacity == 0) length = 0;
    else if (length > capacity - 1) length = capacity - 1;
    out->assign(value, length);
    found = true;
  }
  return found;
}

bool MReadKey(const char* path, const char* key, std::string* out, size_t capacity) {
  out->clear();
  if (!path || !*path || !key || !*key) return false;
  MTextBuffer buffer;
  if (!buffer.LoadText(path)) return false;
  return MReadKeyFromText(buffer.Data(), key, out, capacity);
}

std::string MRewriteKeyText(char* text, const char* key, const char* value) {
  std::string content;
  size_t keyLength = strlen(key);
  bool matched = false;
  if (text) {
    MLineReader lines;
    lines.Start(text);
    while (lines.Next()) {
      const char* line = lines.Line();
      if (MatchKey(line, key, keyLength)) {
        matched = true;
        // Every line of the key is rewritten, duplicates included.
        if (*value) content.append(key).append("=").append(value);
        content.append("\r\n");
      } else if (*line) {
        content.append(line).append("\r\n");
      }
    }
  }
  if (!matched && *value) content.append(key).append("=").append(value).append("\r\n");
  return content;
}

bool MWriteKey(const char* path, const char* key, const char* value) {
  if (!path || !key || !value || !*path || !*key) return false;
  // A line end would split the entry into several lines, and an "=" in the key would move the
  // split point, so the file would not read back the same.
  if (strpbrk(key, "=\r\n") || strpbrk(value, "\r\n")) return FailWrite(path, "key or value holds a line end or '='");
  MGamePath target;
  if (!MResolveGamePath(path, &target)) return false;  // refused and logged
  if (!MCreateParentFolders(target)) return FailWrite(path, "cannot create its folder");

  MTextBuffer existing;
  // The read goes through path, while the write goes to the resolved target.full.
  existing.LoadText(path);  // a missing file counts as empty
  std::string content = MRewriteKeyText(existing.Data(), key, value);

  if (!MWriteFileAtomic(target.full, content.data(), content.size())) return FailWrite(path, strerror(errno));
  return true;
}
