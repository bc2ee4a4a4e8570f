/*
 * Renders a scene as plain text for inspection. It writes a header with name, folder, parent and
 * index, then the kind flags that are set, and the root position and district when they hold
 * numbers. Then come every element with its channels, text settings, reference-like variables,
 * links and visual, the groups with their members, and the sounds with their asset settings. All
 * output goes through Add, a printf-style append into one std::string. MDumpScene is the entry
 * point and returns an empty string for a null scene.
 */
#include "scene/scene_dump.h"

#include <cstdarg>
#include <cstdio>

#include "assets/asset_image.h"
#include "assets/asset_sound.h"
#include "scene/scene.h"

namespace {

void Add(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// vsnprintf returns the length it wanted, so a line over 1023 characters is cut to what fits in
// the buffer; an error or empty result appends nothing.
void Add(std::string* out, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) out->append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

const char* NameOf(const MElement* e) { return e ? e->name->Text() : "-"; }

// Indexed by channel number, so the order must match the channel constants.
const char* const kChannelNames[kChannelCount] = {"x", "y", "z", "sx", "sy", "angle", "alpha", "r", "g", "b", "em"};

void Kinds(const MScene* scene, std::string* out) {
  const MSceneKinds& k = scene->kinds;
  struct Flag {
    uint8_t on;
    const char* name;
  } flags[] = {{k.system, "Is_system_scene"}, {k.gameplay, "Is_gameplay_scene"}, {k.main, "Is_main_scene"},
               {k.prefab, "Is_prefab_scene"}, {k.zoomZone, "Is_zoom_zone"},        {k.zoomScene, "Is_zoom_scene"},
               {k.puzzle, "Is_puzzle"},       {k.matchThree, "Is_match_three"},    {k.minishow, "Is_minishow"},
               {k.play, "Is_play_scene"},     {k.ho, "Is_ho_scene"},               {k.item, "Is_item_scene"}};
  // Only the flags that are set are named, in this table's order, after the word "kinds".
  out->append("kinds");
  for (const Flag& f : flags) {
    if (f.on) Add(out, " %s", f.name);
  }
  out->append("\n");
}

void Visual(const MElement* e, std::string* out) {
  const MVisual* v = e->visual;
  Add(out, "  visual of=%s kind=0x%x copies=%d size=%gx%g pivot=%g,%g start=%g loop=%g\n", NameOf(v->element), v->kind,
      v->copyCount, double(v->width), double(v->height), double(e->pivotX), double(e->pivotY), double(v->startTime),
      double(v->loopTime));
  if (v->image) {
    Add(out, "  image %s mode=%d frames=%dx%d fps=%g first=%d delay=%d\n", v->image->Path(), e->imageMode,
        v->frames.columns, v->frames.rows, double(v->frames.framesPerSecond), v->frames.firstFrame, v->frames.delay);
  }
  if (v->hStrips || v->vStrips) {
    Add(out, "  waving h=%d,%g,%g v=%d,%g,%g\n", v->hStrips, double(v->hSpeed), double(v->hAmplitude), v->vStrips,
        double(v->vSpeed), double(v->vAmplitude));
  }
  for (int c = 0; c < kChannelCount; ++c) {
    const MAnimTrack* track = v->Track(c);
    if (!track) continue;
    Add(out, "  track %s %u:", kChannelNames[c], track->count);
    // At most the first 12 keys are printed; longer tracks end in " ...".
    for (uint32_t k = 0; k < track->count && k < 12; ++k) {
      Add(out, " %g=%g", double(track->keys[k].time), double(track->keys[k].value));
    }
    out->append(track->count > 12 ? " ...\n" : "\n");
  }
  if (v->polygonCount || v->hotspotX || v->hotspotY) {
    Add(out, "  hotspot centre=%g,%g polygons=%d exclusions=%d\n", v->hotspotX / 16.0, v->hotspotY / 16.0,
        v->polygonCount, v->exclusionCount);
  }
  // Polygons are skipped when the array is null, whatever the count says.
  for (int i = 0; i < v->polygonCount && v->polygons; ++i) {
    const MHotspotPolygon& p = v->polygons[i];
    Add(out, "  polygon id=%d points=%d area=%g:", p.id, p.pointCount, double(p.area));
    for (int k = 0; k < p.pointCount; ++k) Add(out, " %g,%g", double(p.X(k)), double(p.Y(k)));
    out->append("\n");
  }
}

void Element(size_t index, const MElement* e, std::string* out) {
  // A null slot is a placeholder appended for an element not created from the scene file.
  if (!e) {
    Add(out, "[%zu] (placeholder)\n", index);
    return;
  }
  const float* c = e->channels;
  Add(out, "[%zu] %s parent=%s flags=0x%x pos=%g,%g,%g scale=%g,%g angle=%g alpha=%g rgb=%g,%g,%g em=%g\n", index,
      e->name->Text(), NameOf(e->parent), e->flags, double(c[kChannelX]), double(c[kChannelY]), double(c[kChannelZ]),
      double(c[kChannelScaleX]), double(c[kChannelScaleY]), double(c[kChannelAngle]), double(c[kChannelAlpha]),
      double(c[kChannelRed]), double(c[kChannelGreen]), double(c[kChannelBlue]), double(c[kChannelEmission]));
  // The text line appears only when something differs from font 0, align 11 and colour
  // 255,255,255.
  if (e->font || e->align != 11 || e->textColor[0] != 255 || e->textColor[1] != 255 || e->textColor[2] != 255) {
    Add(out, "  text font=%d align=%d color=%d,%d,%d\n", e->font, e->align, e->textColor[0], e->textColor[1],
        e->textColor[2]);
  }
  // Only text, element, group and array variables are printed, elements with '$' and groups with
  // '~' in front; numbers and other values are left out.
  for (const MMemberPair* pair = e->variables.First(); pair; pair = pair->next) {
    if (pair->value.IsText())
      Add(out, "  var %s=%s\n", pair->name->Text(), pair->value.As<MName>()->Text());
    else if (pair->value.Tag() == kTagElement)
      Add(out, "  var %s=$%s\n", pair->name->Text(), pair->value.As<MElement>()->name->Text());
    else if (pair->value.Tag() == kTagGroup)
      Add(out, "  var %s=~%s\n", pair->name->Text(), pair->value.As<MGroup>()->name->Text());
    else if (pair->value.Tag() == kTagArray)
      Add(out, "  var %s=%s\n", pair->name->Text(), pair->value.As<MArray>()->Name()->Text());
  }
  if (e->offset) Add(out, "  offset %g,%g,%g\n", double(e->offset->x), double(e->offset->y), double(e->offset->z));
  if (e->request) Add(out, "  instance +%s%s\n", e->request->prefab->name->Text(), e->request->named ? " named" : "");
  if (e->crop) Add(out, "  crop %s\n", e->crop->name->Text());
  if (e->renderTarget) Add(out, "  draws into %s\n", e->renderTarget->name->Text());
  Visual(e, out);
}

}  // namespace

std::string MDumpScene(const MScene* scene) {
  std::string out;
  if (!scene) return out;
  Add(&out, "scene %s base=%s folder=%s parent=%s index=%d\n", scene->name->Text(), scene->baseName->Text(),
      scene->folder->Text(), scene->parent ? scene->parent->name->Text() : "-", scene->index);
  Kinds(scene, &out);
  const MValue& x = scene->Var(kVarRootSceneX);
  const MValue& y = scene->Var(kVarRootSceneY);
  // Printed when either coordinate is a number; the other goes through ToNumber.
  if (x.IsNumber() || y.IsNumber()) Add(&out, "root_scene %g,%g\n", ToNumber(x), ToNumber(y));
  const MValue& district = scene->Var(kVarDistrictIndex);
  // Printed only when it holds a number, such as the 1 or 2 that Init sets from the top ancestor's
  // name.
  if (district.IsNumber()) Add(&out, "district %g\n", district.number);
  Add(&out, "elements %zu recorded=%d\n", scene->elements.Count(), scene->recordedElements);
  // Indices start at 0, matching the element table.
  for (size_t i = 0; i < scene->elements.Count(); ++i) Element(i, scene->elements[i], &out);
  Add(&out, "groups %zu\n", scene->groups.Count());
  for (const MGroup* group : scene->groups) {
    Add(&out, "~%s members=%zu:", group->name->Text(), group->members.Count());
    for (const MElement* member : group->members) Add(&out, " %s", NameOf(member));
    Add(&out, " start=%g loop=%g\n", double(group->startTime), double(group->loopTime));
  }
  Add(&out, "sounds %zu\n", scene->sounds.Count());
  for (const MSceneSound* sound : scene->sounds) {
    Add(&out, "*%s", sound->name->Text());
    if (sound->array) Add(&out, " array=%s", sound->array->Name()->Text());
    // A sound without an asset prints only its name and array.
    if (const MSoundAsset* a = sound->asset) {
      const MSoundSettings& s = a->Settings();
      Add(&out, " file=%s volume=%g%s%s%s%s%s%s%s", a->Path(), double(s.cfgVolume), s.isMusic ? " music" : "",
          s.isAmbient ? " ambient" : "", s.isVoice ? " voice" : "", s.loop ? " loop" : "",
          s.randomSeek ? " random_seek" : "", s.interSceneEffect ? " inter_scene" : "",
          s.useSoundVolume ? " sound_volume" : "");
    }
    out.append("\n");
  }
  return out;
}
