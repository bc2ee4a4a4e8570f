// Video elements: the scene renderer's video hooks (play and pause with the element's state, the clock,
// the opaque test of the draw start, drawing the current frame) and the helpers the element built-ins,
// properties and the engine's pause use.
#pragma once

class MAssetManager;
class MSceneRenderer;
class MVideoAsset;
struct MElement;

/// Installs updateVideo, videoIsOpaque and drawVideo on the scene renderer's hooks.
void MInstallSceneVideoHooks(MSceneRenderer* renderer);
/// The video asset an element shows, or null.
MVideoAsset* MElementVideo(const MElement* element);
/// Requests a restart of the element's video from its first frame (the `reset` built-in).
void MRestartElementVideo(MElement* element);
/// The engine's pause: flags every playing video as paused, or clears every video's flag.
void MPauseVideos(MAssetManager* assets, bool paused);
