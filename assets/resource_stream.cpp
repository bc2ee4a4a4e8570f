/*
 * Allocates zero-padded byte buffers, reads an exact span at an absolute stream offset, and builds
 * a minizip file-function table over an MByteStream. The table's opaque pointer is the stream;
 * ZipOpen returns it, so minizip passes that stream back as the handle to every read, tell and
 * seek callback. Writes always report zero bytes, and close and error do nothing, so the stream
 * outlives the archive handle.
 */
#include "assets/resource_stream.h"

#include <minizip/ioapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

// `out` is emptied before any check, so every false return leaves it empty. Example: size 10 with
// padding 4 allocates 14 bytes, zeroes bytes 10..13 and sets out->size to 10.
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

// The seek must land exactly on `offset`; a zero length then succeeds without calling Read.
bool MReadStreamAt(MByteStream* stream, int64_t offset, void* buffer, size_t length) {
  if (stream->Seek(offset, MByteStream::kSet) != offset) return false;
  return length == 0 || stream->Read(buffer, length) == length;
}

// ---- minizip over a byte stream. The archive closes the stream itself, so close does nothing.

namespace {

// Returns the stream stored as opaque, which becomes the handle minizip passes to the other
// callbacks.
voidpf ZipOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZipRead(voidpf, voidpf stream, void* buffer, uLong size) {
  return static_cast<uLong>(static_cast<MByteStream*>(stream)->Read(buffer, size));
}

uLong ZipWrite(voidpf, voidpf, const void*, uLong) { return 0; }  // archives are only read

ZPOS64_T ZipTell(voidpf, voidpf stream) {
  return static_cast<ZPOS64_T>(static_cast<MByteStream*>(stream)->Tell());
}

// Maps minizip's origin onto the stream's whence; an unknown origin, or an offset too large for
// int64_t, returns -1 before seeking. Success is 0.
long ZipSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  int whence;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: whence = MByteStream::kSet; break;
    case ZLIB_FILEFUNC_SEEK_CUR: whence = MByteStream::kCurrent; break;
    case ZLIB_FILEFUNC_SEEK_END: whence = MByteStream::kEnd; break;
    default: return -1;
  }
  if (offset > static_cast<ZPOS64_T>(INT64_MAX)) return -1;
  return static_cast<MByteStream*>(stream)->Seek(static_cast<int64_t>(offset), whence) < 0 ? -1 : 0;
}

// Both report success without touching the stream.
int ZipClose(voidpf, voidpf) { return 0; }
int ZipError(voidpf, voidpf) { return 0; }

}  // namespace

// Every slot is filled, and opaque is set to the stream so that ZipOpen hands it back.
void MFillZipStreamFunctions(zlib_filefunc64_def_s* functions, MByteStream* stream) {
  functions->zopen64_file = ZipOpen;
  functions->zread_file = ZipRead;
  functions->zwrite_file = ZipWrite;
  functions->ztell64_file = ZipTell;
  functions->zseek64_file = ZipSeek;
  functions->zclose_file = ZipClose;
  functions->zerror_file = ZipError;
  functions->opaque = stream;
}
