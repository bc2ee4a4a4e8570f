/*
 * Turns script requests for music, ambient loops, effects and voices into backend calls, and
 * drives their levels once per tick. Music, Ambient, Sound and Voice set up state, and Step then
 * runs the fader over the playing list, fires delayed sounds whose countdown ends, and moves the
 * music through idle, playing and fading out. Every level that is not music goes through
 * SoundLevel before SetMixerVolume, while music goes through ApplyMusic. Both lists are fixed
 * arrays, so when one is full the extra sound is logged and left out rather than the list growing.
 */
#include "engine/sound_control.h"

#include <cmath>
#include <cstring>

#include "assets/asset_manager.h"
#include "assets/asset_sound.h"
#include "core/array.h"
#include "core/log.h"
#include "core/names.h"
#include "scene/group.h"

namespace {

// Interned names compared by pointer. categories is indexed by MSoundCategory, so its order must
// stay music, ambient, sound, voice to match kSoundMusic through kSoundVoice.
struct SoundWords {
  MName* volumeType = InternPermanent("volume_type");
  MName* isPlayed = InternPermanent("is_played");
  MName* autoPlayIndex = InternPermanent("Sound_auto_play_index");
  MName* categories[kSoundCategories] = {InternPermanent("music"), InternPermanent("ambient"),
                                         InternPermanent("sound"), InternPermanent("voice")};
};

// A function-local static, so the names are interned on the first call rather than during static
// initialisation.
const SoundWords& Words() {
  static const SoundWords words;
  return words;
}

// A factor of the volume rule: anything that is not a finite number of at least 0 counts as 0.
float Factor(double x) { return std::isfinite(x) && x > 0.0 ? static_cast<float>(x) : 0.0f; }

// NaN fails x > 0 and maps to 0, like negatives; 1.4 gives 1 and -0.2 gives 0.
float Clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

MSoundAsset* AssetOf(const MSceneSound* sound) { return sound ? sound->asset : nullptr; }

// Any value not tagged as a sound gives null, so callers treat a non-sound like a missing sound.
MSceneSound* SoundOf(const MValue& v) { return v.Tag() == kTagSound ? v.As<MSceneSound>() : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// The default backend

void MSoundBackend::Acquire(MSoundAsset* asset) {
  // With no current asset manager, both Acquire and Release are skipped silently.
  if (MAssetManager* manager = MAssetManager::Current()) manager->Acquire(asset, true);
}

void MSoundBackend::Release(MSoundAsset* asset) {
  if (MAssetManager* manager = MAssetManager::Current()) manager->Release(asset);
}

// These four forward straight to the asset, so callers must pass a non-null asset.
void MSoundBackend::Start(MSoundAsset* asset) { asset->Play(); }
void MSoundBackend::Stop(MSoundAsset* asset) { asset->Stop(); }
bool MSoundBackend::IsPlaying(const MSoundAsset* asset) const { return asset->IsPlaying(); }
void MSoundBackend::SetMixerVolume(MSoundAsset* asset, float volume) { asset->SetPlayerVolume(volume); }

// ---------------------------------------------------------------------------------------------------------
// Arguments

double MSoundNumber(const MValue& value, double fallback) {
  // Only an omitted (null) argument takes the fallback; any other non-number gives 0. An omitted
  // volume is 1.0, but a text volume is 0.
  if (value.IsNull()) return fallback;
  if (!value.IsNumber()) return 0.0;
  const double x = value.number;
  return std::isfinite(x) && x > 0.0 ? x : 0.0;
}

int MSoundTicks(const MValue& seconds) {
  // 1.234 s gives 123.4, and floor(123.9) is 123 ticks; 0.005 s gives 0.5, which rounds to 1 tick.
  // The clamp comes before the cast so huge inputs cannot overflow int.
  const double ticks = MSoundNumber(seconds, 0.0) * 100.0;
  if (ticks >= 1e7) return 10000000;
  return static_cast<int>(std::floor(ticks + 0.5));  // never negative here: half away from zero
}

// ---------------------------------------------------------------------------------------------------------
// Construction

MSoundControl::MSoundControl(MSoundBackend* backend) : m_backend(backend ? backend : &m_defaultBackend) {}

MSoundControl::~MSoundControl() = default;

bool MSoundControl::IsInPlayingList(const MSceneSound* sound) const {
  for (int i = 0; i < m_playingCount; ++i)
    if (m_playing[i] == sound) return true;
  return false;
}

// Duplicates are ignored, so a sound keeps one entry. With 256 entries it is left out of the
// fader's walk.
void MSoundControl::AddPlaying(MSceneSound* sound) {
  if (IsInPlayingList(sound)) return;
  if (m_playingCount >= kMaxPlaying) {
    MLog(kLogError, "Engine", "Too many sounds play at once; %s is not faded", sound->name ? sound->name->Text() : "?");
    return;
  }
  m_playing[m_playingCount++] = sound;
}

void MSoundControl::RemovePlayingAt(int i) {
  // Order matters to the fader's walk from the last entry: shift the rest down.
  for (int j = i + 1; j < m_playingCount; ++j) m_playing[j - 1] = m_playing[j];
  m_playing[--m_playingCount] = nullptr;
}

// Walks backwards so a removal does not skip the entry shifted into i; it removes every copy.
void MSoundControl::RemovePlaying(const MSceneSound* sound) {
  for (int i = m_playingCount - 1; i >= 0; --i)
    if (m_playing[i] == sound) RemovePlayingAt(i);
}

// acquiredOnce makes each sound acquired at most once, however often it is played.
void MSoundControl::EnsureAcquired(MSceneSound* sound) {
  if (sound->acquiredOnce || !sound->asset) return;
  sound->acquiredOnce = 1;
  m_backend->Acquire(sound->asset);
}

// ---------------------------------------------------------------------------------------------------------
// The volume rule

float MSoundControl::SoundLevel(const MSceneSound* sound, float requested) const {
  // Multiplies the configured volume, the requested volume, three category factors, the transition
  // fade and slot dimming, then clamps once. With cfgVolume 1, requested 0.8, option 0.7, other
  // factors 1, no transition and no open slots, the level is 0.56.
  const MSoundAsset* asset = AssetOf(sound);
  if (!asset) return 0.0f;
  const MSoundSettings& s = asset->Settings();
  float v = Factor(s.cfgVolume) * Factor(requested);

  // The asset's flags pick the default category; a volume_type variable naming music, ambient,
  // sound or voice overrides it, and any other value keeps the default.
  int category = s.isAmbient ? kSoundAmbient : s.isVoice ? kSoundVoice : kSoundEffect;
  if (const MName* type = ToName(sound->variables.Get(Words().volumeType))) {
    for (int c = 0; c < kSoundCategories; ++c)
      if (type == Words().categories[c]) category = c;
  }
  v *= Factor(m_mix.global[category]) * Factor(m_mix.option[category]) * Factor(m_mix.tuning[category]);

  // Inter-scene effects and an ambient kept through a transition are not scaled by the transition
  // fade.
  const bool spared = s.interSceneEffect || (sound == m_ambient && m_mix.ambientKept);
  if (!spared) v *= Clamp01(m_mix.transitionFade);

  // Only looping sounds that are neither ambient nor inter-scene are dimmed. A sound in the open
  // scene gets the fraction; sounds outside it and outside the game scene lose fraction x
  // background volume. Zoom half open with background 0.5 gives x0.5 in the zoom scene, x0.75
  // elsewhere and x1 in the game scene; two open slots multiply.
  if (s.loop && !s.isAmbient && !s.interSceneEffect) {
    const float k = Factor(m_mix.backgroundVolume);
    auto dim = [&](const MScene* open, float fraction) {
      if (!open) return;
      fraction = Clamp01(fraction);
      if (sound->scene == open)
        v *= fraction;
      else if (sound->scene != m_mix.gameScene)
        v *= std::max(0.0f, 1.0f - fraction * k);
    };
    dim(m_mix.zoomScene, m_mix.zoomFraction);
    dim(m_mix.itemScene, m_mix.itemFraction);
  }
  return Clamp01(v);
}

// Stores the request unclamped but sends only the SoundLevel result, so the stored volume and the
// mixer level can differ.
void MSoundControl::SetVolume(MSceneSound* sound, float requested) {
  MSoundAsset* asset = AssetOf(sound);
  if (!asset) return;
  asset->Settings().volume = requested;
  if (asset->IsMusic()) return;  // the music's level is set by the step
  m_backend->SetMixerVolume(asset, SoundLevel(sound, requested));
}

void MSoundControl::StartSound(MSceneSound* sound) {
  MSoundAsset* asset = AssetOf(sound);
  if (asset) m_backend->Start(asset);
}

// ---------------------------------------------------------------------------------------------------------
// Built-ins

void MSoundControl::Music(MSceneSound* sound, const MValue& fadeSeconds) {
  // The fade length is updated on every call, even an ignored one, and Step also uses it as the
  // rate at which playing music follows the play scene's volume.
  m_musicFadeLength = MSoundTicks(fadeSeconds);
  // Anything not flagged as music counts as a request for silence.
  if (sound && (!sound->asset || !sound->asset->IsMusic())) sound = nullptr;
  // Asking again for the current music cancels any pending switch and, when fading out, resumes
  // from the current fade level.
  if (sound && sound == m_music && m_musicState != kMusicIdle) {
    if (m_musicState == kMusicFadingOut) m_musicState = kMusicPlaying;
    m_nextMusic = nullptr;
    return;
  }
  // A null sound only fades out. If the state is idle, Step starts the next music on its next
  // tick.
  if (m_musicState == kMusicPlaying) m_musicState = kMusicFadingOut;
  m_nextMusic = sound;
}

// Only one ambient is kept: the old one is stopped, released and unlisted first, so
// Ambient(nullptr) just stops it. The new one starts at full and is listed so Step keeps its level
// current.
void MSoundControl::Ambient(MSceneSound* sound) {
  if (m_ambient) {
    if (MSoundAsset* asset = AssetOf(m_ambient)) {
      m_backend->Stop(asset);
      m_backend->Release(asset);
    }
    RemovePlaying(m_ambient);
    m_ambient = nullptr;
  }
  MSoundAsset* asset = AssetOf(sound);
  if (!asset) return;
  m_ambient = sound;
  m_backend->Acquire(asset);
  MSoundSettings& s = asset->Settings();
  s.volume = 1.0f;
  m_backend->Start(asset);
  // The fader state is set after Start so the first Step holds the level at 1 instead of fading.
  s.fadeLevel = 1.0f;
  s.fadeTarget = 1.0f;
  s.fadeTicks = 0;
  SetVolume(sound, 1.0f);
  AddPlaying(sound);
}

void MSoundControl::Sound(const MValue& target, const MValue& volume, const MValue& delay, const MValue& fade,
                          const MValue& level) {
  MSceneSound* sound = SoundOf(target);
  if (!sound && target.Tag() == kTagArray) {
    // An array plays its entries in turn through its member Sound_auto_play_index.
    MArray* array = target.As<MArray>();
    if (!array || array->Count() == 0) return;
    MMemberList& members = array->Members();
    const MValue& at = members.Get(Words().autoPlayIndex);
    // Round robin: the stored index is floored and advanced, wrapping to 1 when it runs past the
    // end or is missing. With three entries, successive calls play 1, 2, 3, 1.
    double index = at.IsNumber() && std::isfinite(at.number) ? std::floor(at.number) + 1.0 : 1.0;
    if (index < 1.0 || index > double(array->Count())) index = 1.0;
    members.Set(Words().autoPlayIndex, MValue::Number(index));
    sound = SoundOf(array->Get(static_cast<int64_t>(index)));
  }
  // A non-sound entry is ignored, but the index has still advanced.
  if (!sound || !sound->asset) return;
  PlayOne(sound, static_cast<float>(MSoundNumber(volume, 1.0)), MSoundTicks(delay), MSoundTicks(fade),
          static_cast<float>(MSoundNumber(level, 0.0)), false);
}

// The previous voice stops even when the new target is invalid. A voice is played with no fade,
// and it becomes current again only if its asset is flagged as a voice.
void MSoundControl::Voice(const MValue& target, const MValue& volume, const MValue& delay, const MValue& level) {
  if (m_voice) {
    if (MSoundAsset* asset = AssetOf(m_voice)) m_backend->Stop(asset);
    RemovePlaying(m_voice);
    m_voice = nullptr;
  }
  Sound(target, volume, delay, MValue(), level);
}

void MSoundControl::PlayOne(MSceneSound* sound, float volume, int delay, int fade, float level, bool) {
  EnsureAcquired(sound);
  MSoundAsset* asset = sound->asset;
  MSoundSettings& s = asset->Settings();
  // Music assets are refused here; they only play through Music.
  if (s.isMusic) return;
  // The level argument is only kept; the fader's own level is not touched by it.
  s.level = level;
  // No sound is asked for above full volume.
  if (volume > 1.0f) volume = 1.0f;
  // Looping and ambient sounds go through the fader; one-shots are started now or after a delay.
  const bool lasting = s.loop || s.isAmbient;

  // A near-zero volume is a stop request, which only lasting sounds obey; a one-shot asked for at
  // 0 is ignored. With a fade on a playing sound, the fade goes to 0 and Step stops the sound once
  // the level is 0.001 or less.
  if (volume <= 0.001f) {
    if (lasting) {
      if (fade > 0 && m_backend->IsPlaying(asset)) {
        s.fadeTarget = 0.0f;
        s.fadeTicks = fade;
        AddPlaying(sound);
      } else {
        m_backend->Stop(asset);
        RemovePlaying(sound);
      }
    }
    return;
  }

  // Inter-scene effects also use the fader, looping or not. A sound already playing is retargeted,
  // or jumps at once when the fade is 0.
  if (lasting || s.interSceneEffect) {
    if (m_backend->IsPlaying(asset)) {
      s.fadeTarget = volume;
      s.fadeTicks = fade;
      if (fade == 0) {
        s.fadeLevel = volume;
        SetVolume(sound, volume);
      }
      AddPlaying(sound);
    } else {
      // A sound fading in starts silent. With volume 0.8 and fade 100, Step adds (0.8 - level) /
      // ticksLeft each tick, 0.008 per tick, reaching 0.8 after 100 ticks.
      const float start = fade > 0 ? 0.0f : volume;
      s.volume = start;
      m_backend->Start(asset);
      s.fadeLevel = start;
      s.fadeTarget = volume;
      s.fadeTicks = fade;
      SetVolume(sound, start);
      AddPlaying(sound);
    }
  } else if (delay == 0) {
    s.volume = volume;
    m_backend->Start(asset);
    SetVolume(sound, volume);
  } else if (m_delayedCount < kMaxDelayed) {
    Delayed& d = m_delayed[m_delayedCount++];
    d.ticks = delay;
    d.sound = sound;
    d.volume = volume;
  } else {
    MLog(kLogError, "Engine", "Too many delayed sounds; %s is dropped", sound->name ? sound->name->Text() : "?");
  }
  // Any voice-flagged sound becomes current, even when it is queued or dropped, so the next Voice
  // call stops it.
  if (s.isVoice) m_voice = sound;
}

// ---------------------------------------------------------------------------------------------------------
// The tick

void MSoundControl::Step() {
  // 1. The fader, from the last entry to the first.
  for (int i = m_playingCount - 1; i >= 0; --i) {
    MSceneSound* sound = m_playing[i];
    MSoundAsset* asset = sound->asset;
    MSoundSettings& s = asset->Settings();
    // A linear fade lands exactly on the target when the ticks reach 0. A level of 0.001 or less
    // stops and unlists the sound. A one-shot that has ended is unlisted, but an ended loop stays
    // listed.
    if (m_backend->IsPlaying(asset)) {
      if (s.fadeTicks > 0) {
        s.fadeLevel += (s.fadeTarget - s.fadeLevel) / float(s.fadeTicks);
        --s.fadeTicks;
      }
      if (s.fadeLevel > 0.001f) {
        SetVolume(sound, s.fadeLevel);
      } else {
        m_backend->Stop(asset);
        RemovePlayingAt(i);
      }
    } else if (!s.loop) {
      RemovePlayingAt(i);
    }
  }
  // 2. The delayed list, from the last record to the first.
  for (int i = m_delayedCount - 1; i >= 0; --i) {
    Delayed& d = m_delayed[i];
    // Each record counts down once per Step, so a delay of 3 fires on the third Step. Walking
    // backwards, the shift only moves records already visited.
    if (--d.ticks > 0) continue;
    MSceneSound* sound = d.sound;
    const float volume = d.volume;
    for (int j = i + 1; j < m_delayedCount; ++j) m_delayed[j - 1] = m_delayed[j];
    --m_delayedCount;
    sound->asset->Settings().volume = volume;
    m_backend->Start(sound->asset);
    SetVolume(sound, volume);
  }
  // 3. Music fading out.
  if (m_musicState == kMusicFadingOut) {
    // Each tick takes 1/length off the fade, so music at full fade with length 200 falls silent in
    // about 200 ticks; a zero length drops the fade to 0 at once.
    m_musicFade = m_musicFadeLength > 0 ? m_musicFade - 1.0f / float(m_musicFadeLength) : 0.0f;
    if (m_musicFade < 0.0f) m_musicFade = 0.0f;
    ApplyMusic();
    // Leaving the state idle lets part 4 start the queued music in this same Step.
    if (m_musicFade <= 0.01f) {
      m_musicState = kMusicIdle;
      if (MSoundAsset* asset = AssetOf(m_music)) {
        m_backend->Stop(asset);
        m_backend->Release(asset);
      }
      m_music = nullptr;
    }
  }
  // 4. The next music starts.
  if (m_musicState == kMusicIdle && m_nextMusic) {
    // The new music starts near silent with fade 0, and part 5 raises it in this same Step.
    m_music = m_nextMusic;
    m_nextMusic = nullptr;
    MSoundAsset* asset = m_music->asset;
    m_backend->Acquire(asset);
    asset->Settings().volume = 0.001f;
    m_backend->Start(asset);
    m_musicFade = 0.0f;
    ApplyMusic();
    m_musicState = kMusicPlaying;
  }
  // 5. Music playing: a finished music ends or starts again; the level follows the play scene.
  if (m_musicState == kMusicPlaying && m_music) {
    MSoundAsset* asset = m_music->asset;
    // Music that ended on its own is marked is_played and released if it does not loop, and Step
    // ends there; looping music is restarted.
    if (!m_backend->IsPlaying(asset)) {
      if (!asset->Settings().loop) {
        m_music->variables.Set(Words().isPlayed, MValue::Number(1));
        m_backend->Release(asset);
        m_music = nullptr;
        m_musicState = kMusicIdle;
        return;
      }
      m_backend->Start(asset);
    }
    const float goal = Clamp01(m_mix.playMusicVolume);
    if (m_musicFadeLength <= 0) {
      m_musicFade = goal;
    } else {
      // With length 100, fade 0 and goal 1, the fade rises 0.01 per tick and reaches 1 after 100
      // ticks; a later goal change moves at the same rate.
      const float most = 1.0f / float(m_musicFadeLength);
      const float delta = goal - m_musicFade;
      m_musicFade += delta > most ? most : delta < -most ? -most : delta;
    }
    ApplyMusic();
  }
}

void MSoundControl::ApplyMusic() {
  MSoundAsset* asset = AssetOf(m_music);
  if (!asset) return;
  // Music always uses the music global volume, but takes the effect category's option and tuning
  // when useSoundVolume is set. No transition fade or slot dimming applies, so fade 0.5 with
  // option 0.7 gives 0.35.
  const int category = asset->Settings().useSoundVolume ? kSoundEffect : kSoundMusic;
  const float v = Clamp01(m_musicFade) * Factor(m_mix.global[kSoundMusic]) * Factor(m_mix.option[category]) *
                  Factor(m_mix.tuning[category]);
  m_musicVolume = Clamp01(v);
  m_backend->SetMixerVolume(asset, m_musicVolume);
}

// ---------------------------------------------------------------------------------------------------------
// Scene changes

void MSoundControl::StopForSwitch(bool musicChanges) {
  for (int i = m_playingCount - 1; i >= 0; --i) {
    MSceneSound* sound = m_playing[i];
    const MSoundSettings& s = sound->asset->Settings();
    // Inter-scene effects stay, and the ambient stays only while the music does not change.
    // m_voice, m_ambient and the delayed list are left unchanged here.
    if (s.interSceneEffect || (sound == m_ambient && !musicChanges)) continue;
    m_backend->Stop(sound->asset);
    RemovePlayingAt(i);
  }
}

// The ambient goes through Ambient(nullptr), so it is also released; the voice is stopped but not
// released. The scene's delayed sounds wait for DropDelayedSounds.
void MSoundControl::StopSceneSounds(const MScene* scene) {
  if (!scene) return;
  for (int i = m_playingCount - 1; i >= 0; --i) {
    MSceneSound* sound = m_playing[i];
    if (sound->scene != scene) continue;
    m_backend->Stop(sound->asset);
    RemovePlayingAt(i);
  }
  if (m_voice && m_voice->scene == scene) {
    m_backend->Stop(m_voice->asset);
    m_voice = nullptr;
  }
  if (m_ambient && m_ambient->scene == scene) Ambient(nullptr);
}

void MSoundControl::DropDelayedSounds(const MScene* scene) {
  if (!scene) return;
  // A stable compaction: kept records stay in order with their countdowns unchanged.
  int kept = 0;
  for (int i = 0; i < m_delayedCount; ++i)
    if (m_delayed[i].sound->scene != scene) m_delayed[kept++] = m_delayed[i];
  m_delayedCount = kept;
}

void MSoundControl::StopAll() {
  for (int i = 0; i < m_playingCount; ++i) m_backend->Stop(m_playing[i]->asset);
  m_playingCount = 0;
  m_delayedCount = 0;
  if (m_voice) m_backend->Stop(m_voice->asset);
  m_voice = nullptr;
  // Ambient(nullptr) runs after the list is cleared, so it still stops and releases the current
  // ambient.
  Ambient(nullptr);
  if (MSoundAsset* asset = AssetOf(m_music)) {
    m_backend->Stop(asset);
    m_backend->Release(asset);
  }
  // Pending music is only forgotten, since it is acquired only when Step starts it.
  m_music = m_nextMusic = nullptr;
  m_musicState = kMusicIdle;
  m_musicFade = 0.0f;
}
