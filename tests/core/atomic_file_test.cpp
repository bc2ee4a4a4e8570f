// Whole-file writes through a temporary name: the old content survives until the new one is complete.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/atomic_file.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts the folder's entries other than "." and "..", to tell whether a temporary file is still
// there next to the target.
int EntryCount(const std::string& folder) {
  int count = 0;
  DIR* dir = opendir(folder.c_str());
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] == '.' && (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0)) ? 0 : 1;
  closedir(dir);
  return count;
}

TEST(AtomicFile, OldContentStaysUntilCommit) {
  char folder[] = "/tmp/velloc_atomic_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string target = std::string(folder) + "/save.dat";
  // Seeds the target with "old" through the one-shot helper, so that later reads can show the old
  // content surviving.
  ASSERT_TRUE(MWriteFileAtomic(target, "old", 3));
  {
    MAtomicFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(file.Write("new content", 11));
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(EntryCount(folder), 2);  // the target and the temporary file
  }  // dropped without commit
  EXPECT_EQ(ReadAll(target), "old");
  // Dropping an uncommitted file deletes its temporary and leaves the target as it was.
  EXPECT_EQ(EntryCount(folder), 1);
  MAtomicFile file;
  ASSERT_TRUE(file.Open(target));
  ASSERT_TRUE(file.Write("new", 3));
  // Commit replaces the target with the new content and leaves no temporary behind.
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadAll(target), "new");
  EXPECT_EQ(EntryCount(folder), 1);
  // The write fails when the target's parent folder does not exist.
  EXPECT_FALSE(MWriteFileAtomic(std::string(folder) + "/missing/x.dat", "x", 1));
  std::system(("rm -rf " + std::string(folder)).c_str());
}

}  // namespace
