#include "assets/resource_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL_rwops.h>
#include <minizip/ioapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

bool MAllocateBytes(uint64_t size, size_t padding, MResourceBytes* out) {
  out->data.reset();
  out->size = 0;
  if (size > UINT32_MAX || padding > 64) return false;  // entries are limited to 32-bit sizes
  uint8_t* bytes = new (std::nothrow) uint8_t[static_cast<size_t>(size) + padding];
  if (!bytes) return false;
  memset(bytes + size, 0, padding);
  out->data.reset(bytes);
  out->size = static_cast<size_t>(size);
  return true;
}

bool MReadStreamAt(SDL_RWops* stream, int64_t offset, void* buffer, size_t length) {
  if (SDL_RWseek(stream, offset, RW_SEEK_SET) != offset) return false;
  return length == 0 || SDL_RWread(stream, buffer, 1, length) == length;
}

// ---- A read-only SDL stream over a file descriptor, read with pread: a seek only moves the position.
// Small reads (minizip reads headers a few bytes at a time) are served from one read-ahead window;
// larger ones are served from it when it already holds them, else read directly.

namespace {

constexpr size_t kWindow = 4096;
constexpr size_t kSmallRead = 256;  // reads below this go through the window

struct FdStream {
  int fd;
  int64_t position;
  int64_t size;
  int64_t windowStart = 0;
  size_t windowLength = 0;
  uint8_t window[kWindow];
};

bool PreadAll(int fd, uint8_t* out, size_t want, int64_t at, size_t* done) {
  *done = 0;
  while (*done < want) {
    ssize_t n = pread(fd, out + *done, want - *done, static_cast<off_t>(at + static_cast<int64_t>(*done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return true;
}

FdStream* Fd(SDL_RWops* rw) { return static_cast<FdStream*>(rw->hidden.unknown.data1); }

Sint64 FdSize(SDL_RWops* rw) { return Fd(rw)->size; }

Sint64 FdSeek(SDL_RWops* rw, Sint64 offset, int whence) {
  FdStream* s = Fd(rw);
  int64_t base = whence == RW_SEEK_CUR ? s->position : whence == RW_SEEK_END ? s->size : 0;
  if (whence != RW_SEEK_SET && whence != RW_SEEK_CUR && whence != RW_SEEK_END) return -1;
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
  s->position = base + offset;
  return s->position;
}

size_t FdRead(SDL_RWops* rw, void* buffer, size_t size, size_t count) {
  FdStream* s = Fd(rw);
  if (size == 0 || count == 0 || count > SIZE_MAX / size) return 0;
  size_t want = size * count;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  int64_t at = s->position;
  bool inWindow = at >= s->windowStart && at - s->windowStart <= static_cast<int64_t>(s->windowLength) &&
                  static_cast<size_t>(at - s->windowStart) + want <= s->windowLength;
  if (at < 0) {
    done = 0;
  } else if (!inWindow && want >= kSmallRead) {
    if (!PreadAll(s->fd, out, want, at, &done)) done = 0;
  } else {
    if (!inWindow) {
      size_t got = 0;
      if (!PreadAll(s->fd, s->window, kWindow, at, &got)) got = 0;
      s->windowStart = at;
      s->windowLength = got;
    }
    size_t offset = static_cast<size_t>(at - s->windowStart);
    done = offset <= s->windowLength ? std::min(want, s->windowLength - offset) : 0;
    memcpy(out, s->window + offset, done);
  }
  s->position += static_cast<int64_t>(done);
  return done / size;
}

size_t FdWrite(SDL_RWops*, const void*, size_t, size_t) { return 0; }

int FdClose(SDL_RWops* rw) {
  FdStream* s = Fd(rw);
  close(s->fd);
  delete s;
  SDL_FreeRW(rw);
  return 0;
}

}  // namespace

SDL_RWops* MOpenReadStream(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) {
    close(fd);
    return nullptr;
  }
  rw->size = FdSize;
  rw->seek = FdSeek;
  rw->read = FdRead;
  rw->write = FdWrite;
  rw->close = FdClose;
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->hidden.unknown.data1 = new FdStream{fd, 0, static_cast<int64_t>(st.st_size)};
  return rw;
}

// ---- minizip over an SDL stream. The archive closes the stream itself, so close does nothing.

namespace {

voidpf ZipOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZipRead(voidpf, voidpf stream, void* buffer, uLong size) {
  return static_cast<uLong>(SDL_RWread(static_cast<SDL_RWops*>(stream), buffer, 1, size));
}

uLong ZipWrite(voidpf, voidpf stream, const void* buffer, uLong size) {
  return static_cast<uLong>(SDL_RWwrite(static_cast<SDL_RWops*>(stream), buffer, 1, size));
}

ZPOS64_T ZipTell(voidpf, voidpf stream) {
  Sint64 at = SDL_RWseek(static_cast<SDL_RWops*>(stream), 0, RW_SEEK_CUR);
  return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

long ZipSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  int whence;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: whence = RW_SEEK_SET; break;
    case ZLIB_FILEFUNC_SEEK_CUR: whence = RW_SEEK_CUR; break;
    case ZLIB_FILEFUNC_SEEK_END: whence = RW_SEEK_END; break;
    default: return -1;
  }
  if (offset > static_cast<ZPOS64_T>(INT64_MAX)) return -1;
  return SDL_RWseek(static_cast<SDL_RWops*>(stream), static_cast<Sint64>(offset), whence) < 0 ? -1 : 0;
}

int ZipClose(voidpf, voidpf) { return 0; }
int ZipError(voidpf, voidpf) { return 0; }

}  // namespace

void MFillZipStreamFunctions(zlib_filefunc64_def_s* functions, SDL_RWops* stream) {
  functions->zopen64_file = ZipOpen;
  functions->zread_file = ZipRead;
  functions->zwrite_file = ZipWrite;
  functions->ztell64_file = ZipTell;
  functions->zseek64_file = ZipSeek;
  functions->zclose_file = ZipClose;
  functions->zerror_file = ZipError;
  functions->opaque = stream;
}
