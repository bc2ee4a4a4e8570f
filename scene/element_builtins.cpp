/*
 * Implements the script builtins that act on scene elements: visibility, activity, placement,
 * tint, image source, size, strip waving, hover, text settings, hit tests, image sizes, camera
 * conversion and hint offsets. MInstallElementBuiltins registers each one under its script name.
 * Most builtins expand their first argument with ForEachObject into single elements, change flags,
 * channels or records, then call Changed so the element is redrawn. Two pieces of file state steer
 * them: the font check and the hook table, both set from outside and either of which may be null.
 * Media acquisition follows visibility only while the element's scene is running, and
 * mediaAcquired records which kinds the element holds so that each is released once.
 */
#include "scene/element_builtins.h"

#include <algorithm>
#include <cmath>

#include "assets/asset_manager.h"
#include "assets/asset_video.h"
#include "core/trig_tables.h"
#include "scene/element.h"
#include "scene/element_ops.h"
#include "scene/group.h"
#include "scene/hit_test.h"
#include "scene/properties.h"
#include "scene/scene.h"
#include "scene/scene_camera.h"
#include "scene/scene_video.h"
#include "scene/scene_world.h"
#include "script/builtins.h"
#include "script/script.h"
#include "script/script_machine.h"

namespace {

// When null, set_text_props accepts any font number from 0 to 255.
MFontExistsFn gFontExists = nullptr;
// Copied whole by MSetElementBuiltinHooks; any hook may be null, and callers then skip it or fall
// back.
MElementBuiltinHooks gHooks;

// The media an element holds because it is visible (see MScene::AcquireMedia's bits).
constexpr uint8_t kMediaHeld = 0x1, kMediaVideo = 0x2, kMediaSpine = 0x4, kMediaImage = 0x8;

// A missing argument and a null one count alike, so a script can pass null to skip a position and
// give later ones.
bool Absent(int argc, const MValue* args, int i) { return i >= argc || args[i].IsNull(); }
double Number(int argc, const MValue* args, int i, double fallback) {
  return Absent(argc, args, i) ? fallback : ToNumber(args[i]);
}
MElement* ElementArg(int argc, const MValue* args, int i) {
  return i < argc && args[i].Tag() == kTagElement ? args[i].As<MElement>() : nullptr;
}
// Maps 0..1 to a byte: 0.5 gives round(127.5) = 128, 1.2 gives 306 clamped to 255, -0.1 gives -26
// clamped to 0; NaN, the only value unequal to itself, gives 0.
uint8_t ColourByte(double v) {
  const double scaled = std::round(v * 255.0);  // half away from zero
  return uint8_t(scaled != scaled ? 0 : std::clamp(scaled, 0.0, 255.0));
}

// The objects argument: an element, a group's members in order, an array's element entries in order.
template <typename Fn>
void ForEachObject(const MValue& objects, Fn fn) {
  // Null elements are skipped; arrays are read from index 1 to Count and skip entries that are not
  // elements; any other tag does nothing.
  switch (objects.Tag()) {
    case kTagElement:
      if (MElement* e = objects.As<MElement>()) fn(e);
      break;
    case kTagGroup:
      if (MGroup* group = objects.As<MGroup>()) {
        for (MElement* e : group->members)
          if (e) fn(e);
      }
      break;
    case kTagArray:
      if (MArray* list = objects.As<MArray>()) {
        for (int64_t i = 1; i <= int64_t(list->Count()); ++i) {
          const MValue& v = list->Get(i);
          if (v.Tag() == kTagElement && v.As<MElement>()) fn(v.As<MElement>());
        }
      }
      break;
    default:
      break;
  }
}

void Changed(MElement* e) {
  e->flags |= kElementScriptChanged;
  e->dirty = 1;
}

// With the hook the hook ends the fade; without it the record pointer is only dropped.
void EndFade(MElement* e) {
  if (!e->fade) return;
  if (gHooks.endFade)
    gHooks.endFade(e);
  else
    e->fade = nullptr;
}

// Whether the element's scene is being played (in this tick's stack): only then do media come and go.
bool InPlay(const MElement* e) { return e->scene && e->scene->running; }

// After set_image an element draws another element's visual, so media decisions follow that
// source, not the element's own visual.
const MElement* ImageSource(const MElement* e) { return e->imageElement ? e->imageElement : e; }

// Each kind is acquired at most once per element, guarded by its bit; kMediaHeld is added only
// when something new was acquired. A video also marks the element dirty, and images are acquired
// here only when lazy.
void AcquireVisibleMedia(MElement* e) {
  MAssetManager* assets = MAssetManager::Current();
  const MVisual* v = ImageSource(e)->visual;
  if (!assets || !v) return;
  uint8_t held = e->mediaAcquired;
  if (v->video && !(held & kMediaVideo)) assets->Acquire(v->video), held |= kMediaVideo, e->dirty = 1;
  if (v->spine && !(held & kMediaSpine)) assets->Acquire(v->spine), held |= kMediaSpine;
  if (v->image && v->image->IsLazy() && !(held & kMediaImage)) assets->Acquire(v->image), held |= kMediaImage;
  if (held != e->mediaAcquired) e->mediaAcquired = held | kMediaHeld;
}

// Releases each held kind still present on the current source's visual. The video and spine bits
// are cleared always, the image bit only when the image was released; kMediaHeld is left as it is.
void ReleaseVisibleMedia(MElement* e) {
  MAssetManager* assets = MAssetManager::Current();
  const MVisual* v = ImageSource(e)->visual;
  if (!assets || !v) return;
  if ((e->mediaAcquired & kMediaVideo) && v->video) assets->Release(v->video);
  if ((e->mediaAcquired & kMediaSpine) && v->spine) assets->Release(v->spine);
  if ((e->mediaAcquired & kMediaImage) && v->image && v->image->IsLazy()) {
    assets->Release(v->image);
    e->mediaAcquired &= uint8_t(~kMediaImage);
  }
  e->mediaAcquired &= uint8_t(~(kMediaVideo | kMediaSpine));
}

// ---- show, hide, start, stop, reset

// show objects
void Show(MScriptMachine&, int argc, const MValue* args) {
  if (argc < 1) return;
  ForEachObject(args[0], [](MElement* e) {
    // Any running fade is ended before the flags are set.
    EndFade(e);
    e->flags |= kElementVisible | kElementActive;
    Changed(e);
    if (InPlay(e)) AcquireVisibleMedia(e);
  });
}

// hide objects
void Hide(MScriptMachine&, int argc, const MValue* args) {
  if (argc < 1) return;
  ForEachObject(args[0], [](MElement* e) {
    EndFade(e);
    e->flags &= ~uint32_t(kElementVisible | kElementActive);
    Changed(e);
    if (InPlay(e)) ReleaseVisibleMedia(e);
    // Hiding also clears the element's particles when that hook is set.
    if (gHooks.clearParticles) gHooks.clearParticles(e);
  });
}

// start / stop / reset: elements, or a task's own start / stop / reset member function.
void ActiveState(MScriptMachine& machine, int argc, const MValue* args, const char* memberName, int mode) {
  if (argc < 1) return;
  // For a task the builtin only calls the task's own start, stop or reset member function, with no
  // arguments, when one is a function.
  if (args[0].Tag() == kTagTask) {
    MTask* task = args[0].As<MTask>();
    // Interned once; the order matches mode 0 start, 1 stop, 2 reset.
    static MName* const names[3] = {InternPermanent("start"), InternPermanent("stop"), InternPermanent("reset")};
    const MValue& f = task ? task->members.Get(names[mode]) : kNullValue;
    if (f.Tag() == kTagFunction && f.As<MFunction>()) machine.CallValue(f.As<MFunction>(), nullptr, 0, MValue());
    (void)memberName;
    return;
  }
  ForEachObject(args[0], [mode](MElement* e) {
    // Only start activates; stop and reset both deactivate, and reset also clears particles and
    // restarts video through the hooks.
    if (mode == 0)
      e->flags |= kElementActive;
    else
      e->flags &= ~uint32_t(kElementActive);
    Changed(e);
    if (mode == 2) {
      if (gHooks.clearParticles) gHooks.clearParticles(e);
      if (gHooks.restartVideo) gHooks.restartVideo(e);
    }
  });
}
void Start(MScriptMachine& m, int argc, const MValue* args) { ActiveState(m, argc, args, "start", 0); }
void Stop(MScriptMachine& m, int argc, const MValue* args) { ActiveState(m, argc, args, "stop", 1); }
void Reset(MScriptMachine& m, int argc, const MValue* args) { ActiveState(m, argc, args, "reset", 2); }

// ---- move, set_z, rotate

// Sets channels from an element target or numbers with the script flag; otherwise hands them back to
// the element's tracks (its animation restarts where it stands).
void PlaceChannel(int argc, const MValue* args, uint32_t flag, int channel, int count) {
  if (argc < 1) return;
  const MElement* target = ElementArg(argc, args, 1);
  // Move needs two numbers, the others one: move e 10 20 places at (10, 20), while move e alone,
  // or with a non-number, gives neither a target nor numbers.
  const bool numbers = !target && argc >= 1 + count && args[1].IsNumber() && (count == 1 || args[2].IsNumber());
  ForEachObject(args[0], [&](MElement* e) {
    if (target || numbers) {
      e->flags |= flag;
      if (channel == kChannelX) {
        // An element target lends its absolute position, depth or angle, not its channels.
        e->channels[kChannelX] = target ? target->absX : float(ToNumber(args[1]));
        e->channels[kChannelY] = target ? target->absY : float(ToNumber(args[2]));
      } else if (channel == kChannelZ) {
        e->channels[kChannelZ] = target ? target->absZ : float(ToNumber(args[1]));
      } else {
        e->channels[kChannelAngle] = target ? target->absAngle : float(ToNumber(args[1]));
      }
    } else {
      e->flags &= ~flag;
      // The script flag goes, and unless an animation is running MAnimateElement is called at the
      // element's current time so its tracks take over the channel.
      if (!(e->flags & kElementAnimating)) MAnimateElement(e, e->time, e->time, 1.0f, true, nullptr, true);
    }
    Changed(e);
    // A new depth changes drawing order, so the scene resorts.
    if (channel == kChannelZ && e->scene) e->scene->drawOrderDirty = 1;
  });
}
void Move(MScriptMachine&, int argc, const MValue* args) { PlaceChannel(argc, args, kElementScriptXY, kChannelX, 2); }
void SetZ(MScriptMachine&, int argc, const MValue* args) { PlaceChannel(argc, args, kElementScriptZ, kChannelZ, 1); }
void Rotate(MScriptMachine&, int argc, const MValue* args) { PlaceChannel(argc, args, kElementScriptAngle, kChannelAngle, 1); }

// ---- blend, set_image

// blend objects [alpha] [red] [green] [blue]
void Blend(MScriptMachine&, int argc, const MValue* args) {
  if (argc < 1) return;
  const double alpha = Number(argc, args, 1, 1.0);
  const double rgb[3] = {Number(argc, args, 2, 1.0), Number(argc, args, 3, 1.0), Number(argc, args, 4, 1.0)};
  bool tint = false;
  // Tint needs at least three arguments and one colour more than 0.001 from 1; NaN counts as
  // differing, since the comparison fails. blend e 0.5 clears the tint and sets alpha only.
  if (argc >= 3)
    for (double c : rgb) tint = tint || !(std::fabs(c - 1.0) <= 0.001);
  ForEachObject(args[0], [&](MElement* e) {
    // Stored with 10 fraction bits: alpha 0.5 becomes 512.
    e->scriptAlpha = MFixed16(alpha, 1024.0);
    if (tint) {
      for (int i = 0; i < 3; ++i) e->tint[i] = ColourByte(rgb[i]);
      e->flags |= kElementTinted;
    } else {
      e->flags &= ~uint32_t(kElementTinted);
    }
    Changed(e);
  });
}

// set_image objects [element]
void SetImage(MScriptMachine&, int argc, const MValue* args) {
  if (argc < 1) return;
  MElement* source = ElementArg(argc, args, 1);
  ForEachObject(args[0], [source](MElement* e) {
    // Nothing happens when the source is already set, or when the element would be its own source.
    if (e->imageElement == source || e == source) return;
    const bool play = InPlay(e);
    MAssetManager* assets = MAssetManager::Current();
    // The old source's media go and the new source's come; a plain image stays with the scene's hold.
    if (play) ReleaseVisibleMedia(e);
    // Set between the release and the acquire, so the old source's media are released and the new
    // source's acquired.
    e->imageElement = source;
    if (play && e->Visible()) AcquireVisibleMedia(e);
    const MVisual* v = ImageSource(e)->visual;
    // A non-lazy image with no texture is acquired here without a mediaAcquired bit, so the
    // release path above never releases it.
    if (play && assets && v && v->image && !v->image->Texture() && !v->image->IsLazy()) assets->Acquire(v->image);
    Changed(e);
  });
}

// ---- size, stretching, hover

// set_size objects [width] [height] | objects element
void SetSize(MScriptMachine&, int argc, const MValue* args) {
  if (argc < 1) return;
  // set_size e or set_size e null removes the record; set_size e null 5 keeps it, with width 1
  // since the null is not a number, and height 5.
  const bool remove = argc < 3 && Absent(argc, args, 1);
  float w = 1.0f, h = 1.0f;
  if (const MElement* model = ElementArg(argc, args, 1)) {
    // A model element lends its visual's size, 0 by 0 when it has none.
    w = model->visual ? model->visual->width : 0.0f;
    h = model->visual ? model->visual->height : 0.0f;
  } else if (!remove) {
    w = argc > 1 && args[1].IsNumber() ? float(args[1].number) : 1.0f;
    h = argc > 2 && args[2].IsNumber() ? float(args[2].number) : 1.0f;
  }
  ForEachObject(args[0], [&](MElement* e) {
    MSceneWorld* world = e->scene ? e->scene->world : nullptr;
    if (remove) {
      // Removal marks the element dirty but does not set the script-changed flag.
      if (e->size && world) world->FreeSize(e->size);
      e->size = nullptr;
      e->dirty = 1;
      return;
    }
    // The record is taken from the world's pool on first use; with no world there is none and the
    // element is skipped.
    if (!e->size && world) e->size = world->NewSize();
    if (!e->size) return;
    e->size->width = w;
    e->size->height = h;
    Changed(e);
  });
}

// set_stretching element [s1] .. [s10]: the waving strips of the element's visual
void SetStretching(MScriptMachine&, int argc, const MValue* args) {
  MElement* e = ElementArg(argc, args, 0);
  if (!e || !e->visual) return;
  MVisual* v = e->visual;
  auto whole = [&](int i, uint8_t* out) {
    if (!Absent(argc, args, i)) out[0] = uint8_t(std::clamp<double>(std::round(ToNumber(args[i])), 0.0, 255.0));
  };
  // Non-finite numbers are ignored and the previous value stays.
  auto number = [&](int i, float* out) {
    if (!Absent(argc, args, i)) {
      const double x = ToNumber(args[i]);
      if (std::isfinite(x)) *out = float(x);
    }
  };
  whole(1, &v->hStrips);
  number(2, &v->hSpeed);
  number(3, &v->hAmplitude);
  whole(4, &v->vStrips);
  number(5, &v->vSpeed);
  number(6, &v->vAmplitude);
  // Arguments 7 to 10 map in this order: first and last horizontal, then last and first vertical.
  // A positive value sets the pin, zero or less clears it, absent keeps it.
  const uint16_t bits[4] = {kVisualPinFirstH, kVisualPinLastH, kVisualPinLastV, kVisualPinFirstV};
  for (int i = 0; i < 4; ++i) {
    if (Absent(argc, args, 7 + i)) continue;
    if (ToNumber(args[7 + i]) > 0)
      v->kind = uint16_t(v->kind | bits[i]);
    else
      v->kind = uint16_t(v->kind & ~bits[i]);
  }
  // The visual is shared by every clone, so these settings change all elements drawn from it.
  Changed(e);
}

// set_hover element [partner] [scale]
void SetHover(MScriptMachine&, int argc, const MValue* args) {
  MElement* e = ElementArg(argc, args, 0);
  if (!e) return;
  // A missing or non-number scale gives 0.
  const double scale = argc > 2 && args[2].IsNumber() ? args[2].number : 0.0;
  e->flags |= kElementScriptChanged;
  MSetHoverPartner(e, ElementArg(argc, args, 1), float(scale));
}

// ---- text settings

// The alignment code: units digit horizontal, tens digit vertical; 0 or absent keeps a digit.
void Align(MElement* e, int argc, const MValue* args, int hIndex) {
  // Each digit is rounded and clamped to 0..9, so 0 or absent keeps the old digit: align 11 with h
  // 3 and no v gives 13.
  int h = Absent(argc, args, hIndex) ? 0 : int(std::clamp<double>(std::round(ToNumber(args[hIndex])), 0, 9));
  int v = Absent(argc, args, hIndex + 1) ? 0 : int(std::clamp<double>(std::round(ToNumber(args[hIndex + 1])), 0, 9));
  if (h == 0) h = e->align % 10;
  if (v == 0) v = e->align / 10 % 10;
  e->align = uint8_t(h + 10 * v);
}

void SetTextAlign(MScriptMachine&, int argc, const MValue* args) {
  MElement* e = ElementArg(argc, args, 0);
  if (!e) return;
  Align(e, argc, args, 1);
  Changed(e);
}

// set_text_props element [font] [h] [v] [red green blue] [outline]
void SetTextProps(MScriptMachine&, int argc, const MValue* args) {
  MElement* e = ElementArg(argc, args, 0);
  if (!e) return;
  if (!Absent(argc, args, 1)) {
    const double font = std::round(ToNumber(args[1]));
    // An out-of-range font, or one the check refuses, leaves the font unchanged.
    if (font >= 0 && font <= 255 && (!gFontExists || gFontExists(int(font)))) e->font = uint8_t(font);
  }
  Align(e, argc, args, 2);
  // The colour needs at least red; an all-1 colour keeps the previous one, whereas blend clears
  // its tint.
  if (argc > 4) {
    const double rgb[3] = {Number(argc, args, 4, 1.0), Number(argc, args, 5, 1.0), Number(argc, args, 6, 1.0)};
    bool colour = false;
    for (double c : rgb) colour = colour || !(std::fabs(c - 1.0) <= 0.001);
    if (colour)
      for (int i = 0; i < 3; ++i) e->textColor[i] = ColourByte(rgb[i]);
  }
  // Outline is cleared whenever argument 7 is absent, not a number or rounds to 0, so every call
  // without it turns outline off.
  const bool outline = argc > 7 && args[7].IsNumber() && std::round(args[7].number) != 0;
  if (outline)
    e->flags |= kElementOutline;
  else
    e->flags &= ~uint32_t(kElementOutline);
  Changed(e);
}

// ---- tests and measures

// check_hit element x y | element element [count]
void CheckHit(MScriptMachine& machine, int argc, const MValue* args) {
  const MElement* e = ElementArg(argc, args, 0);
  bool hit = false;
  if (e) {
    // A second element switches to element against element, with count defaulting to 0; otherwise
    // x and y default to 0.
    if (const MElement* other = ElementArg(argc, args, 1))
      hit = MHitElements(e, other, int(Number(argc, args, 2, 0.0)));
    else
      hit = MHitTest(e, float(Number(argc, args, 1, 0.0)), float(Number(argc, args, 2, 0.0)));
  }
  // Scripts get 1 for a hit and null otherwise.
  machine.Push(hit ? MValue::Number(1) : MValue());
}

// check_collision element element
void CheckCollision(MScriptMachine& machine, int argc, const MValue* args) {
  const MElement* a = ElementArg(argc, args, 0);
  const MElement* b = ElementArg(argc, args, 1);
  machine.Push(a && b && MCollide(a, b) ? MValue::Number(1) : MValue());
}

void ImageSize(MScriptMachine& machine, int argc, const MValue* args, bool width) {
  const MElement* e = ElementArg(argc, args, 0);
  double size = 0.0;
  if (e) {
    const MVisual* v = ImageSource(e)->visual;
    // A video's size is known once it is loaded; until then 0.
    if (const MVideoAsset* video = MElementVideo(ImageSource(e))) {
      if (const MVideoPlayer* player = video->Player()) size = width ? player->FrameWidth() : player->FrameHeight();
    } else if (v && !v->video && v->image) {
      size = width ? v->image->Width() : v->image->Height();
    }
  }
  machine.Push(MValue::Number(size));
}
void GetImageW(MScriptMachine& m, int argc, const MValue* args) { ImageSize(m, argc, args, true); }
void GetImageH(MScriptMachine& m, int argc, const MValue* args) { ImageSize(m, argc, args, false); }

// apply_camera / unapply_camera scene [x] [y] [w] [h]: four numbers
void Camera(MScriptMachine& machine, int argc, const MValue* args, bool apply) {
  float x = float(Number(argc, args, 1, 0.0)), y = float(Number(argc, args, 2, 0.0));
  float w = float(Number(argc, args, 3, 0.0)), h = float(Number(argc, args, 4, 0.0));
  // Without a scene the four numbers come back unchanged, missing ones as 0; four values are
  // pushed either way.
  MScene* scene = argc > 0 && args[0].Tag() == kTagScene ? args[0].As<MScene>() : nullptr;
  MScene* game = scene && scene->world ? scene->world->InterfaceScene() : nullptr;
  if (scene && game) {
    // Apply converts from the scene to the world's interface scene, unapply the other way.
    if (apply)
      MConvertRect(scene, game, &x, &y, &w, &h);
    else
      MConvertRect(game, scene, &x, &y, &w, &h);
  }
  machine.Push(MValue::Number(x));
  machine.Push(MValue::Number(y));
  machine.Push(MValue::Number(w));
  machine.Push(MValue::Number(h));
}
void ApplyCamera(MScriptMachine& m, int argc, const MValue* args) { Camera(m, argc, args, true); }
void UnapplyCamera(MScriptMachine& m, int argc, const MValue* args) { Camera(m, argc, args, false); }

// get_hint_offset element: the hotspot centre turned with the element
void GetHintOffset(MScriptMachine& machine, int argc, const MValue* args) {
  const MElement* e = ElementArg(argc, args, 0);
  if (!e) {
    // Two nulls keep the number of results the same as on success.
    machine.Push(MValue());
    machine.Push(MValue());
    return;
  }
  const MElement* spot = e->hotspot ? e->hotspot : e;
  // Hotspots are stored in sixteenths of a pixel: 32 becomes 2.
  const float hx = spot->visual ? spot->visual->hotspotX / 16.0f : 0.0f;
  const float hy = spot->visual ? spot->visual->hotspotY / 16.0f : 0.0f;
  // Turns (hx, hy) by the absolute angle: with hy 0 the result is (c·hx, -s·hx).
  const float s = SinDegrees(spot->absAngle), c = CosDegrees(spot->absAngle);
  machine.Push(MValue::Number(c * hx + s * hy));
  machine.Push(MValue::Number(c * hy - s * hx));
}

}  // namespace

void MSetFontExistsHook(MFontExistsFn fn) { gFontExists = fn; }

void MSetElementBuiltinHooks(const MElementBuiltinHooks& hooks) { gHooks = hooks; }

// The table is static; each row is passed to MSetForwardedBuiltin under its script name.
void MInstallElementBuiltins() {
  static const struct {
    const char* name;
    MBuiltinFn fn;
  } rows[] = {
      {"show", Show},
      {"hide", Hide},
      {"move", Move},
      {"set_z", SetZ},
      {"rotate", Rotate},
      {"blend", Blend},
      {"set_image", SetImage},
      {"set_size", SetSize},
      {"set_stretching", SetStretching},
      {"set_hover", SetHover},
      {"set_text_align", SetTextAlign},
      {"set_text_props", SetTextProps},
      {"check_hit", CheckHit},
      {"check_collision", CheckCollision},
      {"get_image_w", GetImageW},
      {"get_image_h", GetImageH},
      {"apply_camera", ApplyCamera},
      {"unapply_camera", UnapplyCamera},
      {"get_hint_offset", GetHintOffset},
      {"start", Start},
      {"stop", Stop},
      {"reset", Reset},
  };
  for (const auto& row : rows) MSetForwardedBuiltin(row.name, row.fn);
}
