// Scene loading, preparation (element setup, groups, anchors), media acquire / release and entering.
#include <cstring>
#include <string>

#include "assets/asset_image.h"
#include "assets/asset_sound.h"
#include "assets/asset_video.h"
#include "assets/asset_manager.h"
#include "assets/resource_archive.h"
#include "assets/safe_path.h"
#include "core/log.h"
#include "scene/element_ops.h"
#include "scene/prefab.h"
#include "scene/properties.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scene/scene_file_builder.h"
#include "scene/scene_transform.h"
#include "scene/scene_world.h"
#include "script/script.h"
#include "script/script_system.h"

namespace {

// These bits go into e->mediaAcquired so that a release frees exactly what was acquired.
// kMediaHeld is always set, which keeps the field nonzero even for an element with no media and
// stops a second acquire.
enum MediaBits : uint8_t { kMediaHeld = 0x1, kMediaVideo = 0x2, kMediaSpine = 0x4, kMediaImage = 0x8, kMediaParticles = 0x10 };

bool FileExists(const std::string& path) {
  MResourceFileInfo info;
  return MResourceInfo(path.c_str(), &info) && !info.isFolder;
}

// The name without its trailing digits and the '_' before them ("door_12" -> "door").
std::string WithoutNumber(const char* name) {
  // Examples: "door12" stays unchanged because no '_' precedes the digits, "12" stays unchanged
  // because nothing is left before the digits, and "door_" stays unchanged because there are no
  // digits.
  std::string text = name;
  size_t end = text.size();
  while (end > 0 && text[end - 1] >= '0' && text[end - 1] <= '9') --end;
  if (end < text.size() && end > 0 && text[end - 1] == '_') text.resize(end - 1);
  return text;
}

bool EndsWith(const char* text, const char* suffix) {
  size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

double GlobalNumber(MSceneWorld* world, MName* name) {
  MScriptSystem* scripts = world->Scripts();
  MVariable* entry = scripts && scripts->Global() ? scripts->Global()->Entry(kRowVariable, name, false) : nullptr;
  // The self-comparison rejects NaN, so a missing, non-numeric or NaN global reads as 0.
  return entry && entry->value.IsNumber() && entry->value.number == entry->value.number ? entry->value.number : 0.0;
}

// Does nothing when no asset manager is current or the asset is null, and Release below behaves
// the same way.
void Acquire(MAsset* asset) {
  if (MAssetManager* assets = MAssetManager::Current()) {
    if (asset) assets->Acquire(asset);
  }
}

void Release(MAsset* asset) {
  if (MAssetManager* assets = MAssetManager::Current()) {
    if (asset) assets->Release(asset);
  }
}

}  // namespace

// ---- loading

void MScene::Load() {
  // The loading flag stops a nested Load during reading, and loaded stops a repeat. Even a missing
  // file marks the scene loaded, so it is never retried.
  if (loading || loaded) return;
  loading = 1;
  fileMissing = !MReadSceneFile(this);
  const MSceneWords& w = SceneWords();
  if (fileMissing) {  // the scene stays empty: no prefabs, no sounds
    loading = 0;
    loaded = 1;
    return;
  }
  // These counts are taken before prefabs are applied.
  recordedElements = static_cast<int>(elements.Count());
  recordedGroups = static_cast<int>(groups.Count());
  root = FindElement(w.root);
  MApplyScenePrefabs(this);
  // Anchor words that are null leave their slot empty.
  for (int i = 0; i < kAnchorCount; ++i) anchors[i] = w.anchors[i] ? FindElement(w.anchors[i]) : nullptr;
  camera = FindElement(w.camera);
  LoadSounds();
  loading = 0;
  loaded = 1;
}

// entry -> sound name = option text ("0.5L"); "name_N" joins the array name[]
void MScene::LoadSounds() {
  // Sound names ending in _<digits> are array entries. Such a name is rejected only when the entry
  // directly before it is the bare base name: "door" followed by "door_1" is logged and "door_1"
  // is skipped. before always holds the previous key, even when that entry was itself skipped.
  const MSceneSettings& settings = world->Settings();
  std::string base = std::string(folder->Text()) + "/_sounds/";
  soundConfig.Load((base + "_sounds.cfg").c_str());
  MAssetManager* assets = MAssetManager::Current();
  const MName* previous = nullptr;
  for (size_t i = 0; i < soundConfig.Count(); ++i) {
    const MSceneConfigEntry& entry = soundConfig.At(i);
    MName* soundName = entry.key;
    const MName* before = previous;
    previous = soundName;
    if (!soundName || !soundName->Length()) continue;
    const char* text = soundName->Text();
    const char* underscore = std::strrchr(text, '_');
    const bool arrayForm = underscore && underscore[1] && std::strspn(underscore + 1, "0123456789") == std::strlen(underscore + 1);
    if (arrayForm && before && before->Length() == size_t(underscore - text) &&
        std::strncmp(before->Text(), text, before->Length()) == 0) {
      MLog(kLogError, "Scene", "Sound %s:%s used both as normal and array", folder->Text(), before->Text());
      continue;
    }
    // Names starting with m_ take the music extension, and all others take the sound extension.
    const bool music = std::strncmp(soundName->Text(), "m_", 2) == 0;
    std::string file = base + soundName->Text() + "." + (music ? settings.musicExtension : settings.soundExtension);
    std::string path;
    if (!MNormaliseGamePath(file.c_str(), &path)) continue;
    MSceneSound* sound = world->NewSound();
    // Stops reading entries once the world hands out no more sound objects.
    if (!sound) break;
    sound->name = soundName;
    sound->scene = this;
    sound->self = MValue::Ref(kTagSound, sound);
    MAsset* asset = assets ? assets->Get(kAssetSound, path.c_str()) : nullptr;
    // A sound whose file is missing is still added after the error is logged, and so is an amb_
    // sound outside the interface scene.
    if (asset && !FileExists(path))
      MLog(kLogError, "Scene", "Sound '%s' of scene %s does not exist", path.c_str(), name->Text());
    if (asset && asset->Kind() == kAssetSound) {
      sound->asset = static_cast<MSoundAsset*>(asset);
      sound->asset->SetRolesFromName(soundName->Text());
      sound->asset->ParseOptions(entry.raw);
    }
    if (std::strncmp(soundName->Text(), "amb_", 4) == 0 && this != world->InterfaceScene()) {
      MLog(kLogError, "Scene", "Ambient sounds outside interface/_sounds are not supported: %s", path.c_str());
    }
    // Each sound is bound in the scene's sound table and, when a script exists, registered as a
    // script object too.
    sound->array = Bind(kRowSound, soundName, sound->self);
    if (script) {
      script->AddObject(kRowSound, soundName, sound->self);
    }
    sounds.Append(sound);
  }
}

// ---- preparation

void MScene::Prepare() {
  if (preparing || prepared) return;
  // Load is a no-op once loaded. The steps run in a fixed order. Config entries come first so
  // image specs and # variables are in place before element setup. Groups are resolved after
  // setup, and anchors are placed before the transform update so their offsets are included.
  Load();
  preparing = 1;
  ApplyConfigEntries();
  for (size_t i = 0; i < elements.Count(); ++i) {
    if (MElement* e = elements[i]) SetupElement(e);
  }
  MarkFirstOfArrays();
  ResolveGroups();
  PlaceAnchors();
  // running is set only for the duration of the transform update.
  running = 1;
  MUpdateTransforms(this);
  running = 0;
  preparing = 0;
  prepared = preparedOnce = 1;
}

void MScene::ApplyConfigEntries() {
  for (size_t i = 0; i < config.Count(); ++i) {
    const MSceneConfigEntry& entry = config.At(i);
    const char* key = entry.key->Text();
    // An anim:<element> key applies its raw text as that element's image spec. A key #<name> binds
    // scene variable <name> to the entry's value. Other keys are not handled here.
    if (std::strncmp(key, "anim:", 5) == 0) {
      MName* target = Names().Find(key + 5);
      if (MElement* e = target ? FindElement(target) : nullptr) MApplyImageSpec(e, entry.raw);
    } else if (key[0] == '#' && key[1]) {
      Bind(kRowVariable, Intern(key + 1), entry.value);
    }
  }
}

void MScene::SetupElement(MElement* e) {
  const MSceneSettings& settings = world->Settings();
  MAssetManager* assets = MAssetManager::Current();
  MVisual* v = e->visual;
  const char* kindName = MElementKindName(e->name);
  // Top-level elements are shifted by half the screen: on a 1280x720 screen a file x of 0 becomes
  // 640.
  if (!e->parent) {
    e->channels[kChannelX] += settings.screenWidth * 0.5f;
    e->channels[kChannelY] += settings.screenHeight * 0.5f;
  }
  e->flags &= ~uint32_t(kElementParentAssigned);
  if ((v->kind & kVisualParticles) && assets && std::strncmp(kindName, "ps_", 3) == 0) {
    // For example, "ps_smoke_2" looks for data/_interface/particles/smoke.particles, and an
    // emitter is created only if that file exists and the hook is set.
    std::string path = "data/_interface/particles/" + WithoutNumber(kindName + 3) + ".particles";
    if (FileExists(path)) {
      v->particles = assets->Get(kAssetParticleSystem, path.c_str());
      if (v->particles && world->Hooks().createEmitter) world->Hooks().createEmitter(e, world->Hooks().user);
    }
  }
  if ((v->kind & kVisualMovie) && assets) {
    std::string videoFolder = folder->Text();
    std::string file = e->name->Text();
    std::string key = std::string("image:") + e->name->Text();
    MName* keyName = Names().Find(key.c_str());
    // An image:<element> config entry can redirect the video. "other:clip" loads clip.ogv from
    // scene other's folder, and an unknown scene keeps this scene's folder.
    if (const MSceneConfigEntry* entry = keyName ? config.Find(keyName) : nullptr) {
      file = entry->raw;
      size_t colon = file.find(':');
      if (colon != std::string::npos) {
        MScene* other = world->FindScene(Names().Find(file.substr(0, colon).c_str()));
        if (other) videoFolder = other->folder->Text();
        file = file.substr(colon + 1);
      }
    }
    std::string path;
    if (MNormaliseGamePath((videoFolder + "/" + file + ".ogv").c_str(), &path)) {
      v->video = assets->Get(kAssetVideo, path.c_str());
      if (v->video && world->Hooks().attachSubtitles) world->Hooks().attachSubtitles(e, world->Hooks().user);
      size_t slash = path.rfind('/');
      // The optional _<element>.cfg next to the video can override its loop time, and otherwise
      // the current value is kept.
      std::string settingsPath = path.substr(0, slash + 1) + "_" + e->name->Text() + ".cfg";
      MSceneConfig videoSettings;
      if (videoSettings.Load(settingsPath.c_str())) {
        v->videoLoopTime = static_cast<float>(videoSettings.Number(SceneWords().loopTime, v->videoLoopTime));
      }
      if (v->video && v->video->Kind() == kAssetVideo) static_cast<MVideoAsset*>(v->video)->SetLoopTime(v->videoLoopTime);
    }
  }
  if ((v->kind & kVisualCrop) && v->polygonCount) {
    MLog(kLogError, "Scene", "Crop elements cannot have hotspot - $%s:%s", name->Text(), e->name->Text());
  }
  if ((v->kind & kVisualSpine) && assets) {
    std::string path;
    if (MNormaliseGamePath((std::string(folder->Text()) + "/" + WithoutNumber(e->name->Text())).c_str(), &path)) {
      v->spine = assets->Get(kAssetSpine, path.c_str());
    }
  }
  if (v->kind & kVisualRenderTarget) {
    MGroup* group = FindGroup(e->name);
    if (!group) {
      MLog(kLogError, "Scene", "Render target '$%s:%s' missing group '~%s'", name->Text(), e->name->Text(), e->name->Text());
    } else if (!(v->width >= 1.0f && v->height >= 1.0f && v->width <= settings.maxRenderTargetSize &&
                 v->height <= settings.maxRenderTargetSize)) {
      MLog(kLogError, "Scene", "Render target '$%s:%s' has an unusable size %gx%g", name->Text(), e->name->Text(),
           double(v->width), double(v->height));
    } else {
      e->targetGroup = group;
      for (MElement* member : group->members) {
        if (!member || member == e) continue;
        // A member already bound to another render target keeps that one, and the conflict is
        // logged.
        if (member->renderTarget && member->renderTarget != e) {
          MLog(kLogError, "Scene", "Duplicate render target for element '$%s:%s' - '$%s' and '%s'", name->Text(),
               member->name->Text(), member->renderTarget->name->Text(), e->name->Text());
          continue;
        }
        member->renderTarget = e;
      }
      std::string path = std::string(folder->Text()) + "/" + e->name->Text();
      MAsset* asset = assets ? assets->Get(kAssetImage, path.c_str()) : nullptr;
      if (asset && asset->Kind() == kAssetImage) {
        v->image = static_cast<MImageAsset*>(asset);
        v->image->SetRenderTarget(true, v->width, v->height);
        // In scenes that are system scenes but not play scenes, the render target image is marked
        // to stay in the background.
        if (kinds.system && !kinds.play) v->image->SetKeepInBackground(true);
      }
    }
  }
  // An element "lamp_h" becomes the hover partner of "lamp". The length test keeps the base name
  // from being empty.
  if (EndsWith(e->name->Text(), "_h") && e->name->Length() > 2) {
    MName* base = Names().Find(e->name->Text(), e->name->Length() - 2);
    if (MElement* owner = base ? FindElement(base) : nullptr) MSetHoverPartner(owner, e, 1.0f);
  }
  MAnimateElement(e, 0.0f, 0.0f, 1.0f, true, nullptr, false);
  // The element is marked dirty so the next update visits it.
  e->dirty = 1;
}

void MScene::MarkFirstOfArrays() {
  if (!script) return;
  const MName* all = SceneWords().allArray;
  // In each element array except the all-array, the first entry tagged as an element is flagged.
  // Arrays are indexed from 1.
  for (const auto& array : script->Table(kRowElement).arrays) {
    if (array->Name() == all) continue;
    for (uint32_t i = 1; i <= array->Count(); ++i) {
      const MValue& v = array->Get(i);
      if (v.Tag() == kTagElement) {
        v.As<MElement>()->flags |= kElementFirstOfArray;
        break;
      }
    }
  }
}

void MScene::ResolveGroups() {
  for (MGroup* group : groups) {
    const char* groupName = group->name->Text();
    // A group named crop_* or containing $crop_ crops its members with the element of the same
    // name. A member that already has a different crop element keeps it, and the clash is logged.
    if (std::strncmp(groupName, "crop_", 5) == 0 || std::strstr(groupName, "$crop_")) {
      MElement* crop = FindElement(group->name);
      if (!crop && !kinds.prefab) MLog(kLogError, "Scene", "Crop element does not exist : $%s : %s", name->Text(), groupName);
      for (MElement* member : group->members) {
        if (!member || !crop) continue;
        if (member->crop && member->crop != crop) {
          MLog(kLogError, "Scene", "Element $%s:%s has multiple crop elements : $%s and $%s", name->Text(),
               member->name->Text(), member->crop->name->Text(), crop->name->Text());
          continue;
        }
        member->crop = crop;
      }
    }
    // A group's start and loop times grow to the largest among its members.
    for (MElement* member : group->members) {
      if (!member) continue;
      if (member->visual->startTime > group->startTime) group->startTime = member->visual->startTime;
      if (member->visual->loopTime > group->loopTime) group->loopTime = member->visual->loopTime;
    }
    if (std::strncmp(groupName, "rtt_", 4) == 0) group->renderTarget = 1;
  }
}

void MScene::PlaceAnchors() {
  const MSceneWords& w = SceneWords();
  const float a = static_cast<float>(GlobalNumber(world, w.rootOffsetX));
  const float b = static_cast<float>(GlobalNumber(world, w.rootOffsetY));
  for (int i = 0; i < kAnchorCount; ++i) {
    MElement* anchor = anchors[i];
    if (!anchor) continue;
    // Anchors form a 3x3 grid with column i % 3 and row i / 3. With a root offset x of 40, the
    // left column moves by +40, the right by -40 and the middle stays at 0, and rows behave the
    // same way. The existing z is kept.
    const int column = i % 3, row = i / 3;
    float x = column == 0 ? a : column == 2 ? -a : 0.0f;
    float y = row == 0 ? b : row == 2 ? -b : 0.0f;
    MSetOffset(anchor, x, y, anchor->offset ? anchor->offset->z : 0.0f);
    anchor->dirty = 1;
  }
}

// ---- media

void MAcquireElementMedia(MElement* e) {
  // Does nothing if the element's media is already held, so repeated calls acquire once.
  if (!e || e->mediaAcquired || !e->visual) return;
  MAssetManager* assets = MAssetManager::Current();
  const MVisual* v = e->visual;
  uint8_t held = kMediaHeld;
  // A video element is stepped by the scene update, which only visits elements marked dirty.
  if (e->Visible() && v->video) Acquire(v->video), held |= kMediaVideo, e->dirty = 1;
  if (e->Visible() && v->spine) Acquire(v->spine), held |= kMediaSpine;
  if (v->image) {
    // A lazy image is acquired only when the element is visible. Any other image is acquired
    // unless loading is deferred and its texture already exists.
    const bool loadedWhileDeferred = assets && assets->Deferred() && v->image->Texture();
    if (v->image->IsLazy() ? e->Visible() : !loadedWhileDeferred) Acquire(v->image), held |= kMediaImage;
  }
  if (v->particles) Acquire(v->particles), held |= kMediaParticles;
  e->mediaAcquired = held;
}

void MReleaseElementMedia(MElement* e) {
  if (!e || !e->mediaAcquired) return;
  const MVisual* v = e->visual;
  // Only assets recorded in mediaAcquired are released, so a visibility change between acquire and
  // release cannot unbalance the counts.
  if (e->mediaAcquired & kMediaVideo) Release(v->video);
  if (e->mediaAcquired & kMediaSpine) Release(v->spine);
  if (e->mediaAcquired & kMediaImage) Release(v->image);
  if (e->mediaAcquired & kMediaParticles) Release(v->particles);
  e->mediaAcquired = 0;
}

void MScene::AcquireMedia(bool flagA, bool flagB) {
  for (MElement* e : elements) {
    if (!e) continue;
    const MVisual* v = e->visual;
    // An element is skipped when it is visibility-bound and flagA is false, or when it is not and
    // flagB is true. Zoom zones are called with (false, false), so only their non-visibility-bound
    // media is acquired.
    const bool visibilityBound = v->video || v->spine || (v->image && v->image->IsLazy());
    if (visibilityBound ? !flagA : flagB) continue;
    MAcquireElementMedia(e);
  }
  const MValue* ambient[2] = {&Var(kVarAmbient), &Var(kVarAmbientOther)};
  for (int i = 0; i < 2; ++i) {
    MSceneSound* sound = ambient[i]->Tag() == kTagSound ? ambient[i]->As<MSceneSound>() : nullptr;
    // Each ambient slot holds at most one asset. Remembering it means ReleaseMedia frees the same
    // asset even if the variable changes later.
    if (sound && sound->asset && !heldAmbient[i]) {
      heldAmbient[i] = sound->asset;
      Acquire(heldAmbient[i]);
    }
  }
  if (world->Settings().preloadSounds) {
    for (MSceneSound* sound : sounds) {
      // Preloading leaves out music and ambient sounds, as well as sounds that are already
      // preloaded.
      if (!sound->asset || sound->preloaded || sound->asset->IsMusic() || sound->asset->IsAmbient()) continue;
      Acquire(sound->asset);
      sound->preloaded = 1;
      preloadedSounds.Append(sound);
    }
  }
  // Zoom-zone scenes whose parent is this scene follow it in both acquire and release.
  for (MScene* zone : world->Scenes()) {
    if (zone->parent == this && zone->kinds.zoomZone) zone->AcquireMedia(false, false);
  }
}

void MScene::ReleaseMedia() {
  for (MElement* e : elements) MReleaseElementMedia(e);
  // Each ambient slot is released and cleared, and empty slots are ignored by Release.
  for (MAsset*& held : heldAmbient) {
    Release(held);
    held = nullptr;
  }
  for (MSceneSound* sound : preloadedSounds) {
    Release(sound->asset);
    sound->preloaded = 0;
    sound->releaseCountdown = 500;
  }
  preloadedSounds.Clear();
  for (MScene* zone : world->Scenes()) {
    if (zone->parent == this && zone->kinds.zoomZone) zone->ReleaseMedia();
  }
}

void MScene::Enter() {
  // Anchors are placed again on entering so they pick up the current root offset globals.
  PlaceAnchors();
  MScriptSystem* scripts = world->Scripts();
  if (scripts && script) {
    MName* open = Names().Find("open");
    // The scene's "open" signal is fired only when both a script system and a scene script exist
    // and the script has that signal.
    if (MSignal* signal = open ? script->Signal(open, false) : nullptr) scripts->Machine().FireSignal(signal);
  }
  for (MHoverPair& pair : hoverPairs) pair.amount = 0.0f;
  for (MElement* e : elements) {
    // Elements that have advanced are rewound to 0, and their previous time is set far below any
    // real time so their clock starts fresh.
    if (e && e->time > 0.0f) {
      e->time = 0.0f;
      e->previousTime = -999999.0f;
    }
  }
}
