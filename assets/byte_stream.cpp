/*
 * Implements a seekable read-only stream over two sources: a file read by offset through pread,
 * and a block of memory the caller keeps alive. Seek is shared by both and only moves m_position.
 * Each Read reads at m_position and advances it by the bytes it returns. The file source keeps one
 * read-ahead window, so runs of small nearby reads cost one system call, while large reads outside
 * the window go straight to the file. The factory functions return null when the source cannot be
 * opened or the object cannot be allocated.
 */
#include "assets/byte_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

int64_t MByteStream::Seek(int64_t offset, int whence) {
  int64_t base = whence == kCurrent ? m_position : whence == kEnd ? Size() : 0;
  if (whence != kSet && whence != kCurrent && whence != kEnd) return -1;
  // Refuses a target past INT64_MAX or before 0 and leaves m_position unchanged; e.g. base 10 with
  // offset -11 gives -1.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
  m_position = base + offset;
  return m_position;
}

namespace {

// A file read with pread: a seek only moves the position. Small reads (minizip reads headers a few bytes
// at a time) are served from one read-ahead window; larger ones from it when it already holds them, else
// read directly.
class MFileStream : public MByteStream {
 public:
  MFileStream(int fd, int64_t size) : m_fd(fd), m_size(size) {}
  ~MFileStream() override { close(m_fd); }
  int64_t Size() const override { return m_size; }
  size_t Read(void* buffer, size_t want) override;

 private:
  static constexpr size_t kWindow = 4096;
  static constexpr size_t kSmallRead = 256;  // reads below this go through the window

  bool PreadAll(uint8_t* out, size_t want, int64_t at, size_t* done) const;

  int m_fd;
  int64_t m_size;
  int64_t m_windowStart = 0;
  size_t m_windowLength = 0;
  uint8_t m_window[kWindow];
};

// Loops until `want` bytes arrive and retries on EINTR. A zero return (end of file) stops short
// and still returns true with *done counting the bytes that arrived, so only an error returns
// false.
bool MFileStream::PreadAll(uint8_t* out, size_t want, int64_t at, size_t* done) const {
  *done = 0;
  while (*done < want) {
    ssize_t n = pread(m_fd, out + *done, want - *done, static_cast<off_t>(at + static_cast<int64_t>(*done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return true;
}

size_t MFileStream::Read(void* buffer, size_t want) {
  if (want == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  int64_t at = m_position;
  // True when the whole request lies in the window. The middle test bounds at - m_windowStart
  // before the size_t sum; e.g. with a window at 1000 of length 800, at 1500 with want 200 is
  // inside (500 + 200 <= 800), but want 400 is not.
  bool inWindow = at >= m_windowStart && at - m_windowStart <= static_cast<int64_t>(m_windowLength) &&
                  static_cast<size_t>(at - m_windowStart) + want <= m_windowLength;
  // Large reads outside the window skip it and leave it as it was; a failed pread counts as 0
  // bytes read.
  if (!inWindow && want >= kSmallRead) {
    if (!PreadAll(out, want, at, &done)) done = 0;
  } else {
    if (!inWindow) {
      size_t got = 0;
      // Refills the window from the position. Near the end of the file it holds fewer than kWindow
      // bytes, so the copy below can be short; a failure or a position past the end leaves it
      // empty, giving 0.
      if (!PreadAll(m_window, kWindow, at, &got)) got = 0;
      m_windowStart = at;
      m_windowLength = got;
    }
    size_t offset = static_cast<size_t>(at - m_windowStart);
    done = offset <= m_windowLength ? std::min(want, m_windowLength - offset) : 0;
    memcpy(out, m_window + offset, done);
  }
  m_position += static_cast<int64_t>(done);
  return done;
}

class MMemoryStream : public MByteStream {
 public:
  MMemoryStream(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
  int64_t Size() const override { return static_cast<int64_t>(m_size); }
  size_t Read(void* buffer, size_t want) override {
    // Seek allows a position past the end; reading there gives nothing.
    if (m_position >= static_cast<int64_t>(m_size)) return 0;
    size_t done = std::min(want, m_size - static_cast<size_t>(m_position));
    if (done) memcpy(buffer, m_data + m_position, done);
    m_position += static_cast<int64_t>(done);
    return done;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
};

}  // namespace

// The stream owns the descriptor and closes it when destroyed; on allocation failure it is closed
// here. The size is taken once, at open.
std::unique_ptr<MByteStream> MOpenFileStream(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  auto* stream = new (std::nothrow) MFileStream(fd, static_cast<int64_t>(st.st_size));
  if (!stream) close(fd);
  return std::unique_ptr<MByteStream>(stream);
}

std::unique_ptr<MByteStream> MOpenMemoryStream(const void* data, size_t size) {
  return std::unique_ptr<MByteStream>(new (std::nothrow) MMemoryStream(data, size));
}
