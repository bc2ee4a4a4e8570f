// MSpineAsset: a Spine project — a folder P holding P/_N.atlas and P/_N.json, N being the folder's last
// path component — with its page textures, skeleton data, posed skeleton and animation state.
#pragma once

#include <memory>
#include <string>

#include "assets/asset.h"
#include "render/render_types.h"

class MMaterial;
class MRenderer;
class MSpineSkeleton;
class MSpineAnimationState;
struct MMaterialParam;
struct MSpineSkeletonData;

/// An animation asked for before the project was loaded; it starts when the load succeeds.
struct MSpineRequest {
  std::string animation;
  bool loop = false;
  float startTime = 0;
};

/// Where and how an element draws its skeleton.
struct MSpinePlacement {
  float x = 0, y = 0;            // the skeleton's origin on the y-down game screen
  float scaleX = 1, scaleY = 1;  // given to the root bone with the rotation
  float angle = 0;               // degrees, counter-clockwise on screen as elements turn
};

class MSpineAsset : public MAsset {
 public:
  explicit MSpineAsset(const char* path);
  ~MSpineAsset() override;

  /// Loads the atlas with its page textures and the skeleton, poses the setup pose and starts a pending
  /// request. On failure logs "Missing or invalid files for spine project: %s" and stays empty.
  bool Load() override;
  /// Logs the UNLOAD line (image switch) and releases the content.
  void Unload() override;
  /// Frees the skeleton, its data and the page textures.
  void ReleaseContent() override;

  /// True while a skeleton is loaded.
  bool IsLoaded() const { return m_content != nullptr; }
  /// Plays the named animation on track 0 (setup bones first; mixed from the playing one over
  /// `mixDuration`). False without a skeleton or when the name is unknown (no message).
  bool Play(const char* animation, bool loop, float startTime, float mixDuration);
  /// Plays now when loaded, else keeps the request for the load. False for an unknown name.
  bool Request(const char* animation, bool loop, float startTime, float mixDuration);
  /// Stops track 0 and forgets a pending request; the skeleton keeps its pose.
  void Stop();
  /// Moves the animation clock and poses the skeleton.
  void Advance(float seconds);
  /// Draws the skeleton through the renderer's batch; false when nothing is loaded.
  bool Draw(MRenderer* renderer, MMaterial* material, const MMaterialParam* params,
            const MSpinePlacement& placement, MColor tint, int blend);

  /// The pending request, or null.
  const MSpineRequest* PendingRequest() const { return m_hasRequest ? &m_request : nullptr; }
  /// Sets (or with null clears) the pending request (saved games restore it).
  void SetPendingRequest(const MSpineRequest* request);
  /// The posed skeleton and its state (null when not loaded).
  MSpineSkeleton* Skeleton() const;
  MSpineAnimationState* State() const;
  const MSpineSkeletonData* SkeletonData() const;

 private:
  struct Content;
  std::unique_ptr<Content> m_content;
  MSpineRequest m_request;
  bool m_hasRequest = false;
};
