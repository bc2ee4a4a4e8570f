/*
 * Links video assets to elements and the scene renderer. MElementVideo finds the asset through the
 * element's visual and returns it only when its kind is video, so every hook and helper here
 * quietly does nothing for other elements. MInstallSceneVideoHooks sets three lambdas on the
 * renderer's hooks, each resolving the video again on every call. MPauseVideos walks the asset
 * manager's whole list.
 */
#include "scene/scene_video.h"

#include "assets/asset_manager.h"
#include "assets/asset_video.h"
#include "render/renderer.h"
#include "scene/element.h"
#include "scene/scene_render.h"

MVideoAsset* MElementVideo(const MElement* element) {
  if (!element || !element->visual || !element->visual->video) return nullptr;
  MAsset* asset = element->visual->video;
  return asset->Kind() == kAssetVideo ? static_cast<MVideoAsset*>(asset) : nullptr;
}

void MRestartElementVideo(MElement* element) {
  if (MVideoAsset* video = MElementVideo(element)) video->Restart();
}

void MPauseVideos(MAssetManager* assets, bool paused) {
  if (!assets) return;
  for (MAsset* asset = assets->First(); asset; asset = asset->Next()) {
    if (asset->Kind() != kAssetVideo) continue;
    auto* video = static_cast<MVideoAsset*>(asset);
    // Pausing flags only videos that are playing now; unpausing clears the flag on every video,
    // including ones that were never flagged.
    if (!paused || video->IsPlaying()) video->SetEnginePaused(paused);
  }
}

void MInstallSceneVideoHooks(MSceneRenderer* renderer) {
  if (!renderer) return;
  MSceneRenderHooks& h = renderer->Hooks();
  h.updateVideo = [](MElement* e, bool play, bool advance, void*) {
    if (MVideoAsset* video = MElementVideo(e)) video->Update(play, advance);
  };
  h.videoIsOpaque = [](const MElement* e, void*) {
    MVideoAsset* video = MElementVideo(e);
    // An element counts as opaque only when its player exists and reports no alpha channel.
    return video && video->Player() && !video->Player()->HasAlpha();
  };
  h.drawVideo = [](MElement* e, const float corners[8], MColor color, void*) {
    MVideoAsset* video = MElementVideo(e);
    // False means there is no video or player; once a player exists the hook returns true, even
    // when it draws nothing.
    if (!video || !video->Player()) return false;
    video->CurrentFrame(true);
    MVideoPlayer* player = video->Player();
    MRenderer* r = MRenderer::Get();
    // A video without a frame yet (or one that failed) draws nothing rather than the element's image.
    if (!r || !player->FrameAvailable() || !player->Texture()->Loaded()) return true;
    // Texture coordinates for the whole frame, one corner per pair, in the same order as
    // `corners`.
    static const float kUv[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    r->DrawQuad(player->Texture(), nullptr, nullptr, kUv, corners, color, kBlendAlpha);
    return true;
  };
}
