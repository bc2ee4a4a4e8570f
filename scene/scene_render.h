// MSceneRenderer: turns scenes into pixels. Once per engine update it recomputes the world values of the
// changed elements, keeps the draw order sorted by depth and computes the camera; when the frame is drawn
// it draws the queued scenes back to front through MRenderer. The engine owns one and fills its input
// (pointer, taken object, tuning values) and hooks (animation, media, text, particles) before updating.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/render_types.h"
#include "scene/scene_camera.h"

class MScene;
class MGroup;
class MImageAsset;
class MMaterial;
struct MElement;
struct MMaterialParam;
struct MValue;

/// How a text element should be drawn; filled by the scene renderer for the text hook.
struct MTextDraw {
  float x = 0.0f, y = 0.0f;      // abs position plus `text_offset_x`, `text_offset_y`
  MColor color = {255, 255, 255, 255};
  MColor outlineColor = {0, 0, 0, 255};
  bool outline = false;          // element flag 0x400
  int font = 1;                  // font number (0 counts as 1)
  int visibleChars = -1;         // `chars_count` rounded when above 0, else -1 (all)
  float lineHeight = 0.0f;       // `font_height` when 1 or more, else 0 (the font's own)
  float scaleX = 1.0f, scaleY = 1.0f;
  int alignX = 1, alignY = 1;    // units and tens digit of the alignment code
  bool round = false;            // pixel rounding: the text rested at the same place for 5 draws
};

/// Calls from the scene renderer into the layers that own animation, media, text and scripts. Every hook
/// is optional; a missing one does nothing (and draws nothing).
struct MSceneRenderHooks {
  void* user = nullptr;
  /// Steps the element time events (`when` blocks) of the scene.
  void (*stepTimeEvents)(MScene* scene, void* user) = nullptr;
  /// Advances key-frame animations and blends and marks every fading element dirty.
  void (*advanceAnimations)(MScene* scene, void* user) = nullptr;
  /// Reports a changed element's running animation, fade and blend to their tasks (scene running).
  void (*reportEffects)(MElement* element, void* user) = nullptr;
  /// Applies the fades to the local values of the changed elements.
  void (*applyFades)(MScene* scene, void* user) = nullptr;
  /// Length of the element's display text in characters (0: no text).
  size_t (*textLength)(const MElement* element, void* user) = nullptr;
  /// Updates a particle element's emitter; `running` drives emission. Releases a finished emitter.
  void (*updateEmitter)(MElement* element, bool running, void* user) = nullptr;
  /// Plays (`play`) or pauses a video element; `advance` moves its clock by 0.01 s.
  void (*updateVideo)(MElement* element, bool play, bool advance, void* user) = nullptr;
  /// Moves a Spine element's clock by 0.01 s.
  void (*advanceSpine)(MElement* element, void* user) = nullptr;
  /// Releases the scene's stopped sounds whose release countdown ran out.
  void (*releaseSounds)(MScene* scene, void* user) = nullptr;

  /// Whether the element's video has no transparency (it may then start the draw).
  bool (*videoIsOpaque)(const MElement* element, void* user) = nullptr;
  /// Calls the script function held in the element's `Renderer` variable with the alpha.
  void (*callRenderer)(MElement* element, const MValue& function, float alpha, void* user) = nullptr;
  /// Draws the element's particle system at `alpha`.
  void (*drawParticles)(MElement* element, float alpha, void* user) = nullptr;
  /// Draws the current video frame into the four corners; false when there is no frame to draw.
  bool (*drawVideo)(MElement* element, const float corners[8], MColor color, void* user) = nullptr;
  /// Draws a loaded Spine skeleton; false when none is loaded.
  bool (*drawSpine)(MElement* element, MColor color, int blend, void* user) = nullptr;
  /// Draws the element's display text (it decides whether there is one).
  void (*drawText)(MElement* element, const MTextDraw& text, void* user) = nullptr;
  /// The element's shader material and its parameter list, or null for none.
  MMaterial* (*material)(MElement* element, const MMaterialParam** params, void* user) = nullptr;
  /// Draws the screen effects (script-started particle effects) that belong to the scene.
  void (*drawScreenEffects)(MScene* scene, void* user) = nullptr;
};

/// Engine state the scene renderer reads; the engine keeps it current before updating and drawing.
struct MSceneRenderInput {
  float pointerX = 0.0f, pointerY = 0.0f;  // game-screen pixels
  MElement* pointerElement = nullptr;      // the engine's current pointer element (marked dirty)
  MElement* underPointer = nullptr;        // the element under the pointer (hover pairs)
  MElement* clickHover = nullptr;          // the element of the click task under the pointer (text outline)
  MElement* takenObject = nullptr;         // `Taken_object`
  int takeMode = 0;                        // 2 selected by tap, 3 dragged, 5 taken
  float grabOffsetX = 0.0f, grabOffsetY = 0.0f;
  float takenOffsetX = 0.0f, takenOffsetY = 0.0f, takenOffsetZ = 10000.0f;  // tuning values
  const MImageAsset* blackImage = nullptr;  // images of `black` and `white` of the scene `images`
  const MImageAsset* whiteImage = nullptr;
  MCameraOrientation orientation;
  bool fontScaling = false;                 // BuildFontScaling
};

/// Counters for tests, tools and benchmarks (reset with ResetStats).
struct MSceneRenderStats {
  uint32_t elementsDrawn = 0;
  uint32_t targetsRendered = 0;
  uint32_t sorts = 0;
};

class MSceneRenderer {
 public:
  static constexpr int kMaxQueued = 32;
  /// Deepest chain of render targets drawn inside render targets.
  static constexpr int kMaxTargetDepth = 8;

  MSceneRenderer();
  MSceneRenderer(const MSceneRenderer&) = delete;
  MSceneRenderer& operator=(const MSceneRenderer&) = delete;

  MSceneRenderInput& Input() { return m_input; }
  MSceneRenderHooks& Hooks() { return m_hooks; }
  const MSceneRenderStats& Stats() const { return m_stats; }
  void ResetStats() { m_stats = MSceneRenderStats(); }

  /// One update step of `scene`: effects, local values, hover pairs, world values and media of the
  /// changed elements, the camera, and (with `sort`) the draw order when a depth changed. Time-driven
  /// state advances only while `scene->running` is set (the caller sets it); the flag is cleared at the
  /// end, and the draw alpha, blackness and draw start are reset. Allocates nothing once the scene's
  /// lists have grown to size.
  void UpdateScene(MScene* scene, bool sort);

  /// Sets the scene's `Pointer_x`, `Pointer_y` (and view pointer) from the input pointer through the
  /// scene's camera; see MScenePointerPosition.
  void PointerPosition(MScene* scene) const;

  /// Sets the scene's draw alpha and blackness; with alpha 1 or more finds the draw start. With `append`
  /// the scene joins this frame's draw queue (full queue: logged and ignored).
  void QueueScene(MScene* scene, float alpha, float blackness, bool append);

  /// Whether the scene has a draw start element that is unrotated and covers the whole screen, so that
  /// the scenes queued below it need not be drawn.
  bool HasFullScreenDrawStart(const MScene* scene) const;

  /// Draws the queued scenes from the bottom up, starting at the highest one (above the first) that
  /// covers the screen, and empties the queue.
  void DrawQueued();
  /// Empties the draw queue without drawing.
  void ClearQueue() { m_queued = 0; }
  /// The scenes queued this frame.
  int QueuedCount() const { return m_queued; }
  MScene* Queued(int i) const { return i >= 0 && i < m_queued ? m_queue[i] : nullptr; }

  /// Draws one scene: blackness, render-target groups, its elements from the draw start (or the last) to
  /// the first, then its screen effects.
  void DrawScene(MScene* scene);

  /// Draws one element of `scene` by itself (render-target group first when it owns one), under the
  /// scene's camera. Splash scenes use it.
  void DrawElement(MScene* scene, MElement* element);
  /// Draws a group's members from the last to the first, as DrawElement does.
  void DrawGroup(MScene* scene, MGroup* group);

  /// Sorts the scene's element table by abs z (stable; empty slots last), renumbers the element indices
  /// and sorts the members of its render-target groups the same way. Near-sorted tables cost linear time,
  /// others n log n; allocates only when the table outgrows the scratch buffer.
  void SortDrawOrder(MScene* scene);

  /// Draws the image of element `e` (its current frame, its material and image mode) over the four corners
  /// given in game-screen pixels: the engine's pointer and the tooltip background.
  void DrawImageAt(MScene* scene, MElement* e, const float corners[8], MColor color) { DrawImage(scene, e, corners, color); }

  /// Finds the draw start index of the scene (-1 when the whole table is drawn).
  int FindDrawStart(const MScene* scene) const;

 private:
  void TextReveal(MScene* scene);
  void HoverPairs(MScene* scene);
  void WorldAndMedia(MScene* scene);
  void PlaceTakenObject(MElement* e);
  void RenderTargetGroup(MScene* scene, MElement* owner, int depth);
  void DrawOne(MScene* scene, MElement* e);
  void ApplyCamera(MScene* scene, MElement* e);
  void ApplyClip(MScene* scene, MElement* e);
  void DrawImage(MScene* scene, MElement* e, const float corners[8], MColor color);
  void DrawText(MElement* e, float alpha);
  void ForgetClip();

  MSceneRenderInput m_input;
  MSceneRenderHooks m_hooks;
  MSceneRenderStats m_stats;
  MScene* m_queue[kMaxQueued] = {};
  int m_queued = 0;
  // The crop source of the current clip (element and offsets), so that unchanged clips are not re-set.
  const MElement* m_clipSource = nullptr;
  float m_clipOffsetX = 0.0f, m_clipOffsetY = 0.0f;
  bool m_clipSet = false;
  // The transform of the element being drawn (scene camera or render target), for crop rectangles.
  float m_matrix[6] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
};
