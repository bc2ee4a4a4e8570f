// Scene creation from folder entries and the scene list.
#include <cstring>
#include <string>

#include "assets/resource_archive.h"
#include "assets/safe_path.h"
#include "assets/text_buffer.h"
#include "core/log.h"
#include "scene/scene_world.h"

namespace {

// No length check is needed: compare clamps to text's size, so a shorter text simply compares
// unequal.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

// An empty entry or a folder that fails normalising yields no scene. A folder under tools/ only
// records the entry as a tool folder and also returns null.
MScene* MSceneWorld::CreateScene(const char* folderText, MScene* parentScene, const char* baseEntry, bool isSystem) {
  std::string folder;
  if (!baseEntry || !*baseEntry || !MNormaliseGamePath(folderText, &folder)) return nullptr;
  if (StartsWith(folder, "tools/")) {
    m_toolFolders.push_back(Intern(baseEntry));
    return nullptr;
  }
  MScene* scene = m_scenePool.New(this);
  if (!scene) return nullptr;
  int sceneIndex = -1;
  if (!isSystem) {
    // If Append fails, the pooled scene is deleted so the pool does not keep a scene that no list
    // refers to.
    if (!m_scenes.Append(scene)) {
      m_scenePool.Delete(scene);
      return nullptr;
    }
    // System scenes stay out of m_scenes and get index -1, so FindScene reaches them only through
    // their reserved words.
    sceneIndex = static_cast<int>(m_scenes.Count()) - 1;
  }
  scene->Init(Intern(folder.c_str()), parentScene, Intern(baseEntry), isSystem, sceneIndex);
  // Regular scenes whose base name starts with prefab_zz_ are also collected as zoom-zone prefabs.
  if (!isSystem && std::strncmp(scene->baseName->Text(), "prefab_zz_", 10) == 0) m_zoomZonePrefabs.Append(scene);
  return scene;
}

void MSceneWorld::CreateSystemScenes() {
  // Each system scene is created at most once, so repeated calls keep the existing ones.
  if (!m_interface) m_interface = CreateScene("data/_interface", nullptr, "game", true);
  if (!m_splash) m_splash = CreateScene("data/_interface/splash", nullptr, "splash", true);
}

MScene* MSceneWorld::FindScene(const MName* name) const {
  if (!name) return nullptr;
  const MSceneWords& w = SceneWords();
  // The game and splash words map to the system scenes, which the loop over m_scenes would never
  // find.
  if (name == w.game) return m_interface;
  if (name == w.splash) return m_splash;
  for (MScene* scene : m_scenes) {
    if (scene->name == name) return scene;
  }
  return nullptr;
}

bool MSceneWorld::SceneFileExists(const char* folder, const char* baseName) const {
  std::string path = std::string(folder) + "/_" + baseName + (m_settings.supportMScene ? ".mscene" : ".scene");
  MResourceFileInfo info;
  // A file that exists but is empty counts as missing.
  return MResourceInfo(path.c_str(), &info) && !info.isFolder && info.size > 0;
}

// line -> folder path; its last component names the scene, the one before it (with "_ho" appended
// when it is exactly "ho") the parent.
int MSceneWorld::ReadSceneList(const char* path) {
  // Returns how many scenes were created; an unreadable list gives 0.
  MTextBuffer buffer;
  if (!buffer.LoadText(path)) return 0;
  int created = 0;
  MLineReader lines;
  lines.Start(buffer.Data());
  while (lines.Next()) {
    std::string line = lines.Line();
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty()) continue;
    // Unless collectorsEdition is set, lines ending in _ce or _ec, or with such a folder in their
    // path, are skipped.
    if (!m_settings.collectorsEdition && (EndsWith(line, "_ce") || EndsWith(line, "_ec") ||
                                          line.find("_ce/") != std::string::npos ||
                                          line.find("_ec/") != std::string::npos)) {
      continue;
    }
    std::string normalised;
    if (!MNormaliseGamePath(line.c_str(), &normalised)) continue;
    size_t slash = normalised.rfind('/');
    std::string entry = slash == std::string::npos ? normalised : normalised.substr(slash + 1);
    std::string parentName;
    // Example: "data/hall/ho/desk" gives entry "desk" and head "data/hall/ho". Because the parent
    // component is exactly "ho", the parent name becomes "hall_ho".
    if (slash != std::string::npos) {
      std::string head = normalised.substr(0, slash);
      size_t before = head.rfind('/');
      parentName = before == std::string::npos ? head : head.substr(before + 1);
      if (parentName == "ho") {
        std::string rest = before == std::string::npos ? std::string() : head.substr(0, before);
        size_t again = rest.rfind('/');
        parentName = (again == std::string::npos ? rest : rest.substr(again + 1)) + "_ho";
      }
    }
    MScene* parentScene = parentName.empty() ? nullptr : FindScene(Names().Find(parentName.c_str()));
    // A scene with a known parent lives inside the parent's folder, so its folder is <parent
    // folder>/desk rather than the listed path.
    std::string folder = parentScene ? std::string(parentScene->folder->Text()) + "/" + entry : normalised;
    size_t dot = entry.rfind('.');
    // The base name is the text after the entry's last dot: entry "hall.desk" looks for _desk,
    // while "desk" looks for itself.
    std::string base = dot == std::string::npos ? entry : entry.substr(dot + 1);
    if (!SceneFileExists(folder.c_str(), base.c_str())) {
      const std::string listed = folder;
      // The tools/ copy is only a fallback, and CreateScene records such a folder as a tool folder
      // without creating a scene, so it does not add to created.
      folder = "tools/" + folder;
      if (!SceneFileExists(folder.c_str(), base.c_str())) {
        // The scene is left out; a game maker wants to know why it never appears.
        MLog(kLogError, "Engine", "Scene '%s' listed in %s has no scene file %s/_%s.%s (or it is empty)", entry.c_str(),
             path, listed.c_str(), base.c_str(), m_settings.supportMScene ? "mscene" : "scene");
        continue;
      }
    }
    if (CreateScene(folder.c_str(), parentScene, entry.c_str(), false)) ++created;
  }
  return created;
}
