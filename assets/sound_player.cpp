#include "assets/sound_player.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <utility>

#include "core/log.h"

namespace {

// Channel 0 is never used by the engine; 1-31 are assigned by the engine itself so that every playing
// chunk knows its channel.
MSoundPlayer* g_owners[MSoundPlayer::kChannels] = {};
// One bit per channel, set by the mixer's thread when a channel finishes.
std::atomic<uint32_t> g_finished{0};
bool g_open = false;
// The player whose music was started last; only it may halt or re-volume the music channel.
MSoundPlayer* g_music = nullptr;
MSoundClock g_clock = nullptr;

uint64_t Now() { return g_clock ? g_clock() : SDL_GetTicks64(); }

// Runs on the mixer's thread (or inside a halt on the main thread): only records the channel.
void ChannelFinished(int channel) {
  if (channel >= 1 && channel < MSoundPlayer::kChannels) g_finished.fetch_or(1u << channel);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The device

bool MSoundOpenAudio() {
  if (g_open) return true;
  if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048) < 0) {
    MLog(kLogDiagnostic, "MSoundResource", "could not initialize! SDL_Error: %s", SDL_GetError());
    return false;
  }
  Mix_AllocateChannels(MSoundPlayer::kChannels);
  g_finished.store(0);
  Mix_ChannelFinished(ChannelFinished);
  for (MSoundPlayer*& owner : g_owners) owner = nullptr;
  g_music = nullptr;
  g_open = true;
  return true;
}

void MSoundCloseAudio() {
  if (!g_open) return;
  Mix_ChannelFinished(nullptr);
  Mix_HaltChannel(-1);
  Mix_HaltMusic();
  for (MSoundPlayer*& owner : g_owners) {
    if (owner) owner->Forget();
    owner = nullptr;
  }
  g_music = nullptr;
  Mix_CloseAudio();
  g_finished.store(0);
  g_open = false;
}

bool MSoundAudioOpen() { return g_open; }

void MSoundUpdate() {
  uint32_t finished = g_finished.exchange(0);
  for (int channel = 1; finished && channel < MSoundPlayer::kChannels; ++channel) {
    if (!(finished & (1u << channel))) continue;
    finished &= ~(1u << channel);
    MSoundPlayer* owner = g_owners[channel];
    // A channel that plays again was halted and handed to a new start meanwhile: the flag is stale.
    if (!owner || owner->m_channel != channel || Mix_Playing(channel)) continue;
    g_owners[channel] = nullptr;
    owner->Forget();
  }
}

void MSoundSetClock(MSoundClock clock) { g_clock = clock; }

MSoundPlayer* MSoundChannelOwner(int channel) {
  return channel >= 1 && channel < MSoundPlayer::kChannels ? g_owners[channel] : nullptr;
}

int MSoundMixerVolume(float volume) {
  if (!(volume > 0.0f)) return 0;  // negative and not-a-number volumes are silence
  if (volume > 1.0f) volume = 1.0f;
  return static_cast<int>(volume * MIX_MAX_VOLUME);
}

// ---------------------------------------------------------------------------------------------------
// Players

MSoundPlayer::~MSoundPlayer() {
  Stop();
  if (m_chunk) Mix_FreeChunk(m_chunk);
  if (m_music) Mix_FreeMusic(m_music);
  // Defensive: no channel may keep pointing at a player that is gone.
  for (MSoundPlayer*& owner : g_owners)
    if (owner == this) owner = nullptr;
  if (g_music == this) g_music = nullptr;
}

bool MSoundPlayer::Open(MResourceBytes file, bool music, const char* path) {
  if (!g_open || !file.data || file.size == 0 || file.size > 0x7fffffff || m_chunk || m_music) return false;
  m_file = std::move(file);
  SDL_RWops* stream = SDL_RWFromConstMem(m_file.data.get(), static_cast<int>(m_file.size));
  if (!stream) return false;
  if (music) {
    m_music = Mix_LoadMUS_RW(stream, 1);
  } else {
    m_chunk = Mix_LoadWAV_RW(stream, 1);
    // A chunk is decoded whole; only a music stream keeps reading the file while it plays.
    m_file = MResourceBytes();
  }
  if (!m_chunk && !m_music) {
    MLog(kLogDiagnostic, "MSoundResource", "could not load %s! SDL_Error: %s", path ? path : "",
         SDL_GetError());
    m_file = MResourceBytes();
    return false;
  }
  return true;
}

void MSoundPlayer::Forget() {
  m_channel = -1;
  m_startTime = 0;
}

void MSoundPlayer::Play(bool loop, float volume) {
  if (!g_open) return;
  MSoundUpdate();
  if (m_music)
    PlayMusic(loop, volume);
  else if (m_chunk)
    PlayChunk(loop, volume);
}

void MSoundPlayer::PlayMusic(bool loop, float volume) {
  Mix_VolumeMusic(MSoundMixerVolume(volume));
  if (Mix_PlayingMusic()) Mix_HaltMusic();
  g_music = this;
  if (Mix_PlayMusic(m_music, loop ? -1 : 0) < 0)
    MLog(kLogDiagnostic, "MSoundResource", "could not play music! SDL_Error: %s", SDL_GetError());
  m_looping = loop;
  m_startTime = Now();
}

int MSoundPlayer::ChooseChannel() const {
  if (m_channel >= 1 && m_channel < kChannels && Mix_GetChunk(m_channel) == m_chunk) return m_channel;
  for (int channel = 1; channel < kChannels; ++channel)
    if (!g_owners[channel]) return channel;
  for (int channel = 1; channel < kChannels; ++channel)
    if (!g_owners[channel]->m_looping) return channel;
  return -1;
}

void MSoundPlayer::PlayChunk(bool loop, float volume) {
  Mix_VolumeChunk(m_chunk, MSoundMixerVolume(volume));
  int channel = ChooseChannel();
  if (channel < 0) return;
  uint64_t now = Now();
  if (m_startTime != 0 && now - m_startTime <= kRestartGuardMs) return;
  // A sound moving to another channel leaves its old one first.
  if (m_channel >= 1 && m_channel != channel) StopChunk();
  if (MSoundPlayer* owner = g_owners[channel]) owner->StopChunk();
  g_owners[channel] = this;
  m_channel = channel;
  if (Mix_PlayChannelTimed(channel, m_chunk, loop ? -1 : 0, -1) < 0) {
    MLog(kLogDiagnostic, "MSoundResource", "could not play chunk! SDL_Error: %s", SDL_GetError());
    g_owners[channel] = nullptr;
    Forget();
    return;
  }
  m_looping = loop;
  m_startTime = now;
}

bool MSoundPlayer::IsPlaying() const {
  if (!g_open) return false;
  if (m_music) return g_music == this && Mix_PlayingMusic();
  return m_chunk && m_channel >= 1 && m_channel < kChannels && Mix_Playing(m_channel);
}

void MSoundPlayer::StopChunk() {
  if (m_channel >= 1 && m_channel < kChannels) {
    if (g_open && m_chunk && Mix_Playing(m_channel) && Mix_GetChunk(m_channel) == m_chunk)
      Mix_HaltChannel(m_channel);
    if (g_owners[m_channel] == this) g_owners[m_channel] = nullptr;
  }
  Forget();
}

void MSoundPlayer::Stop() {
  if (m_music) {
    if (g_music == this) {
      if (g_open) Mix_HaltMusic();
      g_music = nullptr;
    }
    Forget();
  } else {
    StopChunk();
  }
}

void MSoundPlayer::SetVolume(float volume) {
  if (!g_open) return;
  if (m_music) {
    if (g_music == this || !g_music) Mix_VolumeMusic(MSoundMixerVolume(volume));
  } else if (m_chunk) {
    Mix_VolumeChunk(m_chunk, MSoundMixerVolume(volume));
  }
}
