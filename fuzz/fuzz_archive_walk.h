// Shared by the archive fuzz targets: visits every file an archive lists and reads it in both ways.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "assets/resource_archive.h"

// Recurses at most to depth 8, nine levels counting the top, and stops listing a folder after 64
// entries, which bounds the work a crafted archive can cause. Every file is read whole and also
// opened, then seeked from the end and to a negative offset from the start, with a 16-byte read
// after each seek.
inline void FuzzWalkArchive(MResourceArchive* archive, const std::string& folder, int depth) {
  if (depth > 8) return;
  std::vector<std::pair<std::string, bool>> children;
  archive->List(
      folder.c_str(),
      [](const char* name, bool isFolder, void* user) {
        auto* list = static_cast<std::vector<std::pair<std::string, bool>>*>(user);
        list->emplace_back(name, isFolder);
        return list->size() < 64;
      },
      &children);
  for (const auto& child : children) {
    std::string path = folder.empty() ? child.first : folder + "/" + child.first;
    MResourceFileInfo info;
    archive->Info(path.c_str(), &info);
    if (child.second) {
      FuzzWalkArchive(archive, path, depth + 1);
      continue;
    }
    MResourceBytes bytes;
    archive->ReadWhole(path.c_str(), &bytes, 4);
    std::unique_ptr<MResourceFile> file = archive->OpenFile(path.c_str());
    if (file) {
      char buffer[16];
      file->Seek(MResourceFile::kFromEnd, -4);
      file->Read(buffer, sizeof(buffer));
      file->Seek(MResourceFile::kFromStart, -8);
      file->Read(buffer, sizeof(buffer));
    }
  }
}
