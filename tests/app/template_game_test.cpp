// The template game that docs/getting-started.md builds: its files are what the page shows, and packed
// with velloc-pak it plays headless to its own end.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/scoped_temp_folder.h"

namespace {

const std::string kTemplate = std::string(VELLOC_SOURCE_DIR) + "/games/template";

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Every file under `folder`, as paths relative to `root`.
void ListFiles(const std::string& root, const std::string& folder, std::vector<std::string>* out) {
  DIR* dir = opendir((root + "/" + folder).c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder.empty() ? name : folder + "/" + name;
    struct stat info;
    if (stat((root + "/" + path).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) ListFiles(root, path, out);
    else out->push_back(path);
  }
  closedir(dir);
}

// The page's files: a line "<!-- file: PATH -->" and the fenced block after it.
std::map<std::string, std::string> PageFiles(const std::string& page) {
  std::map<std::string, std::string> files;
  std::istringstream in(page);
  std::string line;
  const std::string mark = "<!-- file: ";
  while (std::getline(in, line)) {
    if (line.compare(0, mark.size(), mark) != 0) continue;
    std::string path = line.substr(mark.size(), line.find(" -->") - mark.size());
    std::string body;
    bool inside = false;
    while (std::getline(in, line)) {
      if (!inside && line.compare(0, 3, "```") == 0) {
        inside = true;
      } else if (inside && line == "```") {
        break;
      } else if (inside) {
        body += line + "\n";
      }
    }
    files[path] = body;
  }
  return files;
}

// Pictures, sounds and fonts come from tools/make_assets.sh, which the page shows instead; the notes
// and the build file are not part of the game.
bool IsMade(const std::string& path) {
  for (const char* end : {".png", ".ogg", ".bmp", ".font"}) {
    std::string e = end;
    if (path.size() > e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0) return true;
  }
  return path == "README.md" || path == "CMakeLists.txt";
}

TEST(TemplateGame, FilesAreWhatTheGettingStartedPageShows) {
  std::map<std::string, std::string> shown = PageFiles(ReadWholeFile(std::string(VELLOC_SOURCE_DIR) + "/docs/getting-started.md"));
  std::vector<std::string> files;
  ListFiles(kTemplate, "", &files);
  ASSERT_FALSE(files.empty());
  for (const std::string& path : files) {
    if (IsMade(path)) continue;
    auto page = shown.find(path);
    if (page == shown.end()) {
      ADD_FAILURE() << "games/template/" << path << " is not shown in docs/getting-started.md";
      continue;
    }
    EXPECT_EQ(page->second, ReadWholeFile(kTemplate + "/" + path)) << "games/template/" << path;
    shown.erase(page);
  }
  for (const auto& extra : shown) ADD_FAILURE() << "the page shows " << extra.first << ", which the template lacks";
}

TEST(TemplateGame, PackedItPlaysHeadlessToItsEnd) {
  const std::string bin = VELLOC_BIN_DIR;
  ScopedTempFolder temp;
  const std::string game = temp / "game";
  const std::string home = temp / "home";
  ASSERT_EQ(mkdir(game.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  std::string pack = "env -u VELLOC_PAK_PASSWORD '" + bin + "/velloc-pak' create '" + game + "/data.pak' '" + kTemplate +
                     "' 2>/dev/null";
  ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
  // Frames are shot every 50: the game quits about a second after the click at tick 122, so the shots
  // stop long before the frame limit.
  std::string run = "env HOME='" + home + "' XDG_RUNTIME_DIR='" + home + "' XDG_DATA_HOME='" + home +
                    "/data' XDG_CONFIG_HOME='" + home + "/config' XDG_CACHE_HOME='" + home +
                    "/cache' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" + bin + "/velloc' --game '" + game +
                    "' --headless --fixed-step --frames 3000 --input '" + kTemplate +
                    "/input/find_key.input' --screenshot '" + (temp / "shot.png") +
                    "' --screenshot-every 50 --log '" + (temp / "log.txt") + "' 2>'" + (temp / "err.txt") + "'";
  int status = std::system(run.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadWholeFile(temp / "err.txt") << ReadWholeFile(temp / "log.txt");
  const std::string log = ReadWholeFile(temp / "log.txt");
  EXPECT_NE(log.find("entered startup"), std::string::npos) << log;
  EXPECT_NE(log.find("task find_key of startup"), std::string::npos) << log;
  EXPECT_TRUE(Exists(temp / "shot000200.png"));
  EXPECT_FALSE(Exists(temp / "shot000300.png")) << "the game did not end after the key was found";
}

}  // namespace
