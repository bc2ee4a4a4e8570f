// The element built-ins: scripts change elements directly, without animation — show and hide, position,
// depth, angle, alpha and tint, the image source, size and waving, hover partners, text alignment and
// settings, the active state — and test hits and collisions, measure images and carry rectangles between
// scene cameras. Installed on the forwarding hooks of script/.
#pragma once

struct MElement;
struct MValue;

/// Installs show, hide, move, set_z, rotate, blend, set_image, set_size, set_stretching, set_hover,
/// set_text_align, set_text_props, check_hit, check_collision, get_image_w, get_image_h, apply_camera,
/// unapply_camera, get_hint_offset, start, stop and reset. Process-wide; idempotent.
void MInstallElementBuiltins();

/// Calls `visit` for every element of a built-in's objects argument: an element, a group's members in
/// order, or an array's element entries in order.
void MForEachElementOf(const MValue& objects, void (*visit)(MElement* element, void* user), void* user);

/// Whether font number `font` selects a font that exists (the text layer's rule). Without a hook every
/// number from 0 to 255 is taken.
using MFontExistsFn = bool (*)(int font);
void MSetFontExistsHook(MFontExistsFn fn);

/// What the layers above do for the element built-ins: end a running fade (its record is theirs), return
/// an emitter's live particles, restart a video. Any may be null.
struct MElementBuiltinHooks {
  void (*endFade)(MElement* element) = nullptr;
  void (*clearParticles)(MElement* element) = nullptr;
  void (*restartVideo)(MElement* element) = nullptr;
};
void MSetElementBuiltinHooks(const MElementBuiltinHooks& hooks);
