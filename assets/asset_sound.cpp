/*
 * Loads a sound file into a player and holds the sound's settings. Load keeps the new player only
 * after it opens, so any failure leaves the asset with none, and Play, Stop and SetPlayerVolume
 * then do nothing. The roles come from the name and the flags from the option text.
 */
#include "assets/asset_sound.h"

#include <cstring>
#include <utility>

#include "assets/number_parse.h"
#include "assets/resource_archive.h"
#include "core/log.h"

void MSoundAsset::ReleaseContent() { m_player.reset(); }

bool MSoundAsset::Load() {
  if (MAssetLogging().sound) MAssetLogTraffic(true, m_path);
  m_player.reset();
  if (!MSoundAudioOpen()) return false;
  MResourceBytes file;
  if (!MResourceReadWhole(m_path, &file)) return false;
  auto player = std::make_unique<MSoundPlayer>();
  if (!player->Open(std::move(file), m_settings.isMusic, m_path)) return false;
  m_player = std::move(player);
  return true;
}

void MSoundAsset::Unload() {
  if (MAssetLogging().sound) MAssetLogTraffic(false, m_path);
  m_player.reset();  // the player halts its music or chunk first
}

void MSoundAsset::SetRolesFromName(const char* name) {
  // A null name reads as empty, so all three roles end false.
  if (!name) name = "";
  m_settings.isMusic = strncmp(name, "m_", 2) == 0;
  m_settings.isAmbient = strncmp(name, "amb_", 4) == 0;
  m_settings.isVoice = strncmp(name, "vo_", 3) == 0;
}

void MSoundAsset::ParseOptions(const char* text) {
  // Each call resets every flag and the configured volume first, so options never carry over from
  // an earlier text.
  m_settings.loop = m_settings.randomSeek = m_settings.interSceneEffect = m_settings.useSoundVolume = false;
  m_settings.cfgVolume = 1.0f;
  if (!text) return;
  // A volume is read only when the text starts with a digit: "0.5LR" gives 0.5 with loop and
  // random seek, while ".5L" keeps 1.0 with loop.
  if (*text >= '0' && *text <= '9') {
    m_settings.cfgVolume = MParseFloat(text);
    if (m_settings.cfgVolume < 0.0f)
      MLog(kLogError, "Assets", "Sound volume cannot be negative - %s", m_path);
    else if (m_settings.cfgVolume > 1.0f)
      MLog(kLogError, "Assets", "Sound volume cannot be larger than 1 - %s", m_path);
  }
  for (const char* c = text; *c; ++c) {
    switch (*c) {
      case 'L': m_settings.loop = true; break;
      case 'R': m_settings.randomSeek = true; break;
      case 'X': m_settings.interSceneEffect = true; break;
      case 'S': m_settings.useSoundVolume = true; break;
      default: break;
    }
  }
}

void MSoundAsset::Play() {
  if (m_player) m_player->Play(m_settings.loop, m_settings.volume);
}

void MSoundAsset::Stop() {
  if (m_player) m_player->Stop();
}

void MSoundAsset::SetPlayerVolume(float volume) {
  if (m_player) m_player->SetVolume(volume);
}
