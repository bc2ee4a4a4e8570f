// Reads the conformance corpus's expect.tsv (path, expectation) for one folder prefix.
#pragma once

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

/// The corpus folder, or empty when it is absent.
inline std::string CorpusFolder() {
  const char* env = std::getenv("VELLOC_CORPUS");
  std::string folder = env && *env ? env : VELLOC_CORPUS;
  struct stat st;
  if (stat((folder + "/expect.tsv").c_str(), &st) != 0) return std::string();
  return folder;
}

/// The (path, expectation) rows whose path starts with `prefix`.
inline std::vector<std::pair<std::string, std::string>> CorpusRows(const std::string& folder, const std::string& prefix) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::ifstream in(folder + "/expect.tsv");
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos || line.compare(0, prefix.size(), prefix) != 0) continue;
    size_t tab2 = line.find('\t', tab + 1);
    rows.emplace_back(line.substr(0, tab), line.substr(tab + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab - 1));
  }
  return rows;
}
