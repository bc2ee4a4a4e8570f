// Spine elements: the scene renderer's Spine hooks (the skeleton's clock and its drawing at the element's
// place) and the built-ins spine_play and spine_stop.
#pragma once

class MSceneRenderer;
struct MElement;

/// Sets the renderer's advanceSpine and drawSpine hooks. The drawing takes the element's shader through
/// the renderer's material hook, as images do.
void MInstallSpineHooks(MSceneRenderer* renderer);

/// Installs spine_play and spine_stop. Process-wide; idempotent.
void MInstallSpineBuiltins();

/// Plays (or, before its asset is loaded, requests) the element's skeleton animation. False when the
/// element shows no skeleton or the loaded skeleton has no such animation.
bool MSpinePlay(MElement* element, const char* animation, bool loop, float startTime, float mixDuration);
