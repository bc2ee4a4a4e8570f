// The engine's draw pass: the loading scene with its bar, splash images and splash scene entries, the
// scene stack with its slots and the transition's fade, the pointers scene.
#include <cmath>
#include <string>
#include <vector>

#include "assets/asset_image.h"
#include "assets/asset_manager.h"
#include "assets/resource_archive.h"
#include "engine/engine.h"
#include "engine/inventory.h"
#include "engine/engine_text.h"
#include "engine/engine_pointer.h"
#include "engine/project.h"
#include "engine/scene_flow.h"
#include "render/renderer.h"
#include "scene/group.h"
#include "scene/properties.h"
#include "scene/scene.h"
#include "scene/scene_render.h"
#include "scene/scene_world.h"

// ---------------------------------------------------------------------------------------------------------
// Drawing

void MEngine::FillScreen(MRenderer* renderer, float r, float g, float b, float alpha) {
  if (!renderer) return;
  float w = float(m_world->Settings().screenWidth);
  float h = float(m_world->Settings().screenHeight);
  // The four screen corners as x,y pairs, clockwise from the top left.
  const float corners[8] = {0, 0, w, 0, w, h, 0, h};
  // Channels from 0 to 1 become rounded bytes and out-of-range values are clamped, so a fade past
  // 1 or below 0 never wraps. For example, 0.5 gives int(127.5 + 0.5) = 128, anything at or below
  // 0 gives 0, and anything at or above 1 gives 255.
  auto byte = [](float x) { return uint8_t(x <= 0 ? 0 : x >= 1 ? 255 : int(x * 255.0f + 0.5f)); };
  renderer->FillRect(corners, MColor{byte(r), byte(g), byte(b), byte(alpha)});
}

void MEngine::DrawPass(MRenderer* renderer) {
  if (!renderer) return;
  // Materials see the engine's running time as "_Time".
  renderer->SetTime(static_cast<float>(m_gameTime));
  // Scripts may draw texts (render_text) only from inside the draw pass.
  struct DrawingMark {
    MEngineText* text;
    // The mark sets the text layer's drawing flag for the whole pass. Its destructor clears the
    // flag on every return path, including the early return for a finished run.
    explicit DrawingMark(MEngineText* t) : text(t) { text->SetDrawing(true); }
    ~DrawingMark() { text->SetDrawing(false); }
  } mark(m_text.get());
  // Once the run has finished, nothing of the game is drawn. A pending restart only blanks the
  // screen to opaque black, and the pointers scene and pointer are skipped too.
  if (m_finished) {
    if (m_restartRequested) FillScreen(renderer, 0, 0, 0, 1);
    return;
  }
  // Each branch takes the phases at or above its constant that an earlier branch did not take, so
  // the order of these tests matters. Every phase below all three draws play.
  if (m_phase >= kPhaseSplashScene) {
    DrawSplashScene(renderer);
  } else if (m_phase >= kPhaseSplashImage) {
    DrawSplashImage(renderer);
  } else if (m_phase >= kPhaseLoadingFirst) {
    DrawLoading(renderer);
  } else {
    DrawPlay(renderer);
  }
  // The pointers scene is queued and drawn after whichever phase drew, so it lies over it.
  if (MScene* pointers = m_project->Scenes().pointers) {
    m_sceneRenderer->QueueScene(pointers, 1.0f, 0.0f, false);
    m_sceneRenderer->DrawScene(pointers);
  }
  // A taken inventory item rides under the pointer; then the pointer choice, the pointer and the tooltip.
  if (m_phase == kPhasePlaying || m_phase == kPhaseLoaded) m_inventory->DrawTaken(m_input.mouseX, m_input.mouseY);
  m_pointer->Draw(renderer);
}

void MEngine::DrawLoading(MRenderer* renderer) {
  (void)renderer;
  MScene* loading = m_loadingScene;
  if (!loading) return;
  // The names are interned on the first call and kept in function statics.
  static MName* const kBar = InternPermanent("bar");
  static MName* const kGlow = InternPermanent("glow");
  static MName* const kContinue = InternPermanent("loading_continue");
  static MName* const kCropOffsetX = InternPermanent("crop_offset_x");
  const double p = LoadingProgress();
  // The bar is revealed from the left as the batch loads; the glow rides its edge.
  if (MElement* bar = loading->FindElement(kBar)) {
    const MImageAsset* image = bar->visual ? bar->visual->image : nullptr;
    // The bar's width is its image's width, or the screen width when the bar has no image or a
    // zero-width one.
    const float width = image && image->Width() > 0 ? float(image->Width()) : float(m_world->Settings().screenWidth);
    // Below phase 9 the crop offset is -(1 - p) · width. With a 400-pixel bar it moves from -400
    // at p = 0 through -300 at p = 0.25 to 0 at p = 1. From phase 9 on it stays 0.
    MValue offset = MValue::Number(m_phase < 9 ? -(1.0 - p) * width : 0.0);
    MElementProperty(bar, kCropOffsetX, 2, &offset);
    bar->dirty = 1;
    if (MElement* glow = loading->FindElement(kGlow)) {
      glow->flags |= kElementScriptXY;
      // The glow's x is the bar's left edge (absX minus pivot times width) plus p · width. A bar
      // at absX 500 with pivot 0.5, width 400 and p 0.25 puts the glow at 500 - 200 + 100 = 400.
      glow->channels[kChannelX] = float(bar->absX - bar->pivotX * width + width * p);
      glow->dirty = 1;
    }
  }
  if (MElement* more = loading->FindElement(kContinue)) {
    // The continue prompt shows only in the last loading phase, and only when the settings ask for
    // a click after loading. Every other phase hides it.
    const bool show = m_phase == kPhaseLoadingLast && m_settings.clickAfterLoading;
    more->flags = show ? (more->flags | kElementVisible) : (more->flags & ~uint32_t(kElementVisible));
    more->dirty = 1;
  }
  // The interface scene is updated before the loading scene, which is marked running and then
  // updated, queued and drawn.
  if (MScene* game = m_world->InterfaceScene()) m_sceneRenderer->UpdateScene(game, true);
  loading->running = 1;
  m_sceneRenderer->UpdateScene(loading, true);
  m_sceneRenderer->QueueScene(loading, 1.0f, 0.0f, false);
  m_sceneRenderer->DrawScene(loading);
}

MImageAsset* MEngine::SplashImage(int index) {
  const std::vector<MImageAsset*>& images = m_project->SplashImages();
  // An out-of-range index or a missing asset manager gives null.
  if (index < 0 || size_t(index) >= images.size() || !m_env.assets) return nullptr;
  // The cache is rebuilt, all null, whenever its size differs from the project's list, so the
  // index below stays in range.
  if (m_splashImages.size() != images.size()) m_splashImages.assign(images.size(), nullptr);
  MImageAsset*& image = m_splashImages[size_t(index)];
  if (!image) {
    // Acquired once, when first shown.
    image = images[size_t(index)];
    // Acquire is asked only when the image has no texture yet. Once the slot holds the pointer,
    // later calls return it without acquiring again.
    if (image && !image->Texture()) m_env.assets->Acquire(image, true);
  }
  return image;
}

void MEngine::DrawSplashImage(MRenderer* renderer) {
  // The image stretched over the screen, under a black rectangle that fades it in and out.
  MImageAsset* image = SplashImage(m_phase - kPhaseSplashImage);
  const float w = float(m_world->Settings().screenWidth);
  const float h = float(m_world->Settings().screenHeight);
  if (image && image->Texture()) {
    const float xy[8] = {0, 0, w, 0, w, h, 0, h};
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    renderer->DrawQuad(image->Texture(), nullptr, nullptr, uv, xy, MColor{255, 255, 255, 255}, kBlendAlpha);
  }
  // The timer and both lengths count ticks. Alpha falls from 1 to 0 over the first fade ticks and
  // rises again after shown = display - fade. With fade 50 and display 300, t = 10 gives 0.8, t =
  // 100 gives 0 and t = 275 gives 0.5. The second test wins when both hold.
  const int t = m_splashTimer;
  const float fade = float(m_splashFadeTicks);
  const float shown = float(m_splashDisplayTicks - m_splashFadeTicks);
  float alpha = 0.0f;
  if (fade > 0 && float(t) < fade) alpha = 1.0f - float(t) / fade;
  if (fade > 0 && float(t) > shown) alpha = (float(t) - shown) / fade;
  if (alpha > 1.0f) alpha = 1.0f;
  if (alpha > 0.0f) FillScreen(renderer, 0, 0, 0, alpha);
}

void MEngine::DrawSplashScene(MRenderer* renderer) {
  (void)renderer;
  MScene* splash = m_world->SplashScene();
  const std::vector<MValue>& list = m_project->SplashList();
  // The phase's distance from the first splash scene phase picks the entry of the splash list.
  const size_t index = size_t(m_phase - kPhaseSplashScene);
  if (!splash || index >= list.size()) return;
  splash->running = 1;
  m_sceneRenderer->UpdateScene(splash, true);
  m_sceneRenderer->QueueScene(splash, 1.0f, 0.0f, false);
  const MValue& entry = list[index];
  // Only element and group entries draw. Any other tag leaves the queued scene undrawn.
  if (entry.Tag() == kTagElement && entry.As<MElement>())
    m_sceneRenderer->DrawElement(splash, entry.As<MElement>());
  else if (entry.Tag() == kTagGroup && entry.As<MGroup>())
    m_sceneRenderer->DrawGroup(splash, entry.As<MGroup>());
}

void MEngine::DrawPlay(MRenderer* renderer) {
  MScene* play = m_flow->PlayScene();
  const float fadeValue = m_flow->FadeValue();
  if (play && fadeValue > 0.0f) {
    // Scene variables that are no finite number count as 0: no non-number reaches a draw alpha.
    auto number = [](const MValue& v) { return v.IsNumber() && std::isfinite(v.number) ? float(v.number) : 0.0f; };
    auto queueSlot = [&](MSceneSlot* slot) {
      // The negated test also skips a NaN fraction.
      if (!slot || !slot->open || !(slot->fraction > 0.0f)) return;
      const float zoomAlpha = number(slot->open->Var(kVarZoomAlpha));
      // A slot's alpha blends from zoomAlpha at fraction 0 to 1 at fraction 1. For example,
      // zoomAlpha 0.4 at fraction 0.5 gives 0.6 · 0.5 + 0.4 = 0.7. Its background blackness scales
      // with the fraction.
      const float alpha = (1.0f - zoomAlpha) * slot->fraction + zoomAlpha;
      const float blackness = slot->fraction * number(slot->open->Var(kVarBackgroundBlacknessAlpha));
      m_sceneRenderer->QueueScene(slot->open, alpha, blackness, true);
    };
    const MProjectScenes& special = m_project->Scenes();
    const float noHud = number(play->Var(kVarNoHud));
    // The scenes are queued in this order: play, zoom slot, item slot, HUD (when no_hud is below
    // 0.5), overlay slot 0, over-HUD, the remaining overlay slots, overlay. DrawQueued then draws
    // them together.
    m_sceneRenderer->QueueScene(play, 1.0f, 0.0f, true);
    queueSlot(m_flow->ZoomSlot(play));
    queueSlot(m_flow->PlayItemSlot());
    if (special.hud && noHud < 0.5f) m_sceneRenderer->QueueScene(special.hud, 1.0f, 0.0f, true);
    queueSlot(&m_flow->OverlaySlot(0));
    if (special.overHud) m_sceneRenderer->QueueScene(special.overHud, 1.0f, 0.0f, true);
    for (int layer = 1; layer < kOverlaySlots; ++layer) queueSlot(&m_flow->OverlaySlot(layer));
    if (special.overlay) m_sceneRenderer->QueueScene(special.overlay, 1.0f, 0.0f, true);
    m_sceneRenderer->DrawQueued();
  }
  // The transition's fade in its grey level.
  if (fadeValue < 1.0f) {
    const float grey = m_flow->GreyLevel();
    FillScreen(renderer, grey, grey, grey, 1.0f - fadeValue);
  }
}
