// The byte streams under the archive readers: a file and a memory stream over the same bytes answer
// every seek and read alike, across the file stream's read-ahead window and past the end.
#include <gtest/gtest.h>

#include <string>

#include "assets/byte_stream.h"
#include "test_util.h"

namespace {

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

struct Step {
  int64_t offset;
  int whence;
  int64_t position;  // expected result of the seek (-1: refused, position unchanged)
  size_t length;     // then read this many bytes
  size_t got;        // expected count read
};

TEST(ByteStream, FileAndMemoryAgreeOnSeeksAndReads) {
  const std::string bytes = Pattern(10000);
  TempDir dir;
  ASSERT_TRUE(WriteFileText(dir / "data.bin", bytes));
  const Step steps[] = {
      {0, MByteStream::kSet, 0, 10, 10},              // small read: through the window
      {4090, MByteStream::kSet, 4090, 12, 12},        // small read across the window's end
      {-2, MByteStream::kCurrent, 4100, 300, 300},    // large read: directly
      {-11, MByteStream::kSet, -1, 5, 5},             // before the start: refused, position kept
      {0, MByteStream::kEnd, 10000, 5, 0},            // at the end: nothing to read
      {-3, MByteStream::kEnd, 9997, 100, 3},          // short read at the end
      {50, MByteStream::kEnd, 10050, 1, 0},           // after the end is a position, not an error
      {0, 7, -1, 0, 0},                               // unknown origin
      {INT64_MAX, MByteStream::kCurrent, -1, 0, 0},   // overflow
  };
  std::unique_ptr<MByteStream> file = MOpenFileStream((dir / "data.bin").c_str());
  std::unique_ptr<MByteStream> memory = MOpenMemoryStream(bytes.data(), bytes.size());
  ASSERT_TRUE(file && memory);
  EXPECT_EQ(file->Size(), 10000);
  EXPECT_EQ(memory->Size(), 10000);
  for (MByteStream* stream : {file.get(), memory.get()}) {
    SCOPED_TRACE(stream == file.get() ? "file" : "memory");
    for (const Step& step : steps) {
      SCOPED_TRACE(step.offset);
      int64_t before = stream->Tell();
      EXPECT_EQ(stream->Seek(step.offset, step.whence), step.position);
      int64_t at = step.position < 0 ? before : step.position;
      EXPECT_EQ(stream->Tell(), at);
      std::string out(step.length, '\0');
      ASSERT_EQ(stream->Read(&out[0], step.length), step.got);
      EXPECT_EQ(out.substr(0, step.got), bytes.substr(static_cast<size_t>(std::min<int64_t>(at, 10000)), step.got));
      EXPECT_EQ(stream->Tell(), at + static_cast<int64_t>(step.got));
    }
  }
}

TEST(ByteStream, FoldersAndMissingFilesDoNotOpen) {
  TempDir dir;
  EXPECT_EQ(MOpenFileStream(dir.Path().c_str()), nullptr);
  EXPECT_EQ(MOpenFileStream((dir / "missing").c_str()), nullptr);
}

}  // namespace
