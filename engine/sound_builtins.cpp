// The sound built-ins: `music` [sound] [fade], `ambient` [sound], `sound` target [volume] [delay] [fade]
// [level], `voice` target [volume] [delay] [level]. Each refreshes the mix inputs first, so the volume
// rule sees this tick's options and transition.
#include "engine/engine.h"
#include "engine/sound_control.h"
#include "script/builtins.h"

namespace {

MSceneSound* SoundArg(int argc, const MValue* args, int i) {
  return i < argc && args[i].Tag() == kTagSound ? args[i].As<MSceneSound>() : nullptr;
}
const MValue& Arg(int argc, const MValue* args, int i) {
  static const MValue none;
  return i < argc ? args[i] : none;
}

MSoundControl* Control() {
  MEngine* engine = MEngine::Get();
  if (!engine) return nullptr;
  engine->RefreshSoundMix();
  return &engine->Sound();
}

void MusicBuiltin(MScriptMachine&, int argc, const MValue* args) {
  if (MSoundControl* control = Control()) control->Music(SoundArg(argc, args, 0), Arg(argc, args, 1));
}

void AmbientBuiltin(MScriptMachine&, int argc, const MValue* args) {
  if (MSoundControl* control = Control()) control->Ambient(SoundArg(argc, args, 0));
}

void SoundBuiltin(MScriptMachine&, int argc, const MValue* args) {
  if (MSoundControl* control = Control())
    control->Sound(Arg(argc, args, 0), Arg(argc, args, 1), Arg(argc, args, 2), Arg(argc, args, 3), Arg(argc, args, 4));
}

void VoiceBuiltin(MScriptMachine&, int argc, const MValue* args) {
  if (MSoundControl* control = Control())
    control->Voice(Arg(argc, args, 0), Arg(argc, args, 1), Arg(argc, args, 2), Arg(argc, args, 3));
}

}  // namespace

void MInstallSoundBuiltins() {
  MSetForwardedBuiltin("music", MusicBuiltin);
  MSetForwardedBuiltin("ambient", AmbientBuiltin);
  MSetForwardedBuiltin("sound", SoundBuiltin);
  MSetForwardedBuiltin("voice", VoiceBuiltin);
}
