// Drawing the inventory bars (hover particles, item images in three passes with the wobble, plus marks,
// arrival tooltips, count texts), the items' display names, and the inventory built-ins.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/asset_image.h"
#include "core/log.h"
#include "core/trig_tables.h"
#include "engine/engine.h"
#include "engine/engine_pointer.h"
#include "engine/engine_text.h"
#include "engine/engine_variables.h"
#include "engine/inventory.h"
#include "engine/inventory_internal.h"
#include "engine/localization.h"
#include "engine/project.h"
#include "render/renderer.h"
#include "scene/element.h"
#include "scene/particle_emitter.h"
#include "scene/scene.h"
#include "script/builtins.h"
#include "script/script.h"
#include "script/script_machine.h"
#include "script/script_system.h"

using namespace inventory_detail;

namespace {

// The image comes from the element's imageElement when it has one, otherwise from the element
// itself.
MImageAsset* ElementImage(const MElement* e) {
  if (!e) return nullptr;
  const MElement* source = e->imageElement ? e->imageElement : e;
  return source->visual ? source->visual->image : nullptr;
}

void DrawImage(MRenderer* r, MImageAsset* image, float x, float y, float w, float h, float pivotX, float pivotY,
               float alpha) {
  MTexture* texture = image ? image->Texture() : nullptr;
  // Nothing is drawn without a renderer, a loaded texture or a positive alpha.
  if (!r || !texture || !texture->Loaded() || alpha <= 0.0f) return;
  // The pivot is a fraction of the size. With pivot 0.5, x 100 and w 40, the quad starts at x 80,
  // centred on x.
  const float x0 = x - pivotX * w, y0 = y - pivotY * h;
  const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  const float xy[8] = {x0, y0, x0 + w, y0, x0 + w, y0 + h, x0, y0 + h};
  // Alpha is clamped to [0, 1] and turned into a byte: 0.5 gives lround(127.5) = 128.
  const int a = int(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
  r->DrawQuad(texture, nullptr, nullptr, uv, xy, MColor{255, 255, 255, uint8_t(a)}, kBlendAlpha);
}

// The eased six-segment curve shared by the wobble and the pre-picking pulse: running totals T1..T6,
// factors F0..F5 and F6 = 1.
float SegmentCurve(float t, const float* totals, const float* factors, int steps) {
  // A t inside segment i, between the previous total and totals[i-1], eases from factors[i-1] to
  // the next factor, or to 1 after the last. A zero-length segment yields its end value, and a t
  // past the last total gives 1.
  float previousTotal = 0.0f;
  for (int i = 1; i <= steps; ++i) {
    const float total = totals[i - 1];
    if (t <= total) {
      const float from = factors[i - 1];
      const float to = i < steps ? factors[i] : 1.0f;
      const float span = total - previousTotal;
      const float f = span > 0 ? (t - previousTotal) / span : 1.0f;
      return from + (to - from) * (1.0f - CosTurn(f * 0.5)) / 2.0f;
    }
    previousTotal = total;
  }
  return 1.0f;
}

}  // namespace

// Negative ticks, for slots whose stagger has not come yet, are held at 0, the start of the curve.
float MWobbleScale(const MHudTuning& t, float ticks) {
  return SegmentCurve(std::max(ticks, 0.0f), t.inventoryWobbleScaleTime, t.inventoryWobbleScaleFactor,
                      MHudTuning::kSteps);
}

const char* MInventoryCountLabel(const MInventoryItem* item, char* buffer, size_t size) {
  if (!item || !buffer || size == 0) return nullptr;
  // An item's own count text always wins, even when no counting label would show.
  const MValue& own = item->variables.Get(Words().countText);
  if (own.IsText()) return own.As<MName>()->Text();
  const int obtainable = item->totalCount - item->usedCount;
  // Only items with at least two obtainable uses get a label. With 5 total and 1 used, a shown
  // count of 3 reads "3/4", or "x3" when itemCountX is set. nullptr means no label.
  if (obtainable < 2) return nullptr;
  if (NumberOr(item->variables.Get(Words().itemCountX), 0) > 0.5)
    std::snprintf(buffer, size, "x%d", item->ShownCount());
  else
    std::snprintf(buffer, size, "%d/%d", item->ShownCount(), obtainable);
  return buffer;
}

// ---------------------------------------------------------------------------------------------------------
// Images and names

void MInventory::LookUpImages() {
  MScene* gui = m_engine->Project().Scenes().guiImages;
  // Without the GUI images scene, both images are null. Plus marks then show only for items that
  // carry their own texture element.
  m_activeImage = gui ? ElementImage(gui->FindElement(Words().hudItemActive)) : nullptr;
  m_inactiveImage = gui ? ElementImage(gui->FindElement(Words().hudItemInactive)) : nullptr;
}

const char* MInventory::DisplayName(MInventoryItem* item) const {
  if (!item) return nullptr;
  // Merged text is built in this static buffer, so a pointer from an earlier merged call is
  // overwritten by the next one.
  static char buffer[512];
  const MLocalization& loc = m_engine->Localization();
  const InventoryWords& w = Words();
  const MValue& key = item->variables.Get(w.tooltipKey);
  const MValue& literal = item->variables.Get(w.tooltipText);
  const MName* keyText = key.IsText() ? loc.Find(key.As<MName>()) : nullptr;
  const char* literalText = literal.IsText() ? literal.As<MName>()->Text() : nullptr;
  // With both a localized key and a literal text, they are joined only if the project setting
  // allows it. Otherwise the literal text is preferred over the key.
  if (keyText || literalText) {
    if (keyText && literalText && m_engine->ProjectSettings().mergeTextKeyAndText) {
      std::snprintf(buffer, sizeof buffer, "%s%s", keyText->Text(), literalText);
      return buffer;
    }
    return literalText ? literalText : keyText->Text();
  }
  const char* prefix = m_engine->ProjectSettings().inventoryLocalizationPrefix.c_str();
  const char* name = item->name ? item->name->Text() : "";
  // The first five characters of the item name are dropped. A name of five characters or fewer
  // leaves an empty rest.
  const char* rest = std::strlen(name) > 5 ? name + 5 : "";
  char lookup[512];
  const MItemVersion* version = VersionInUse(item);
  // The lookup "prefix rest/version" is tried first, then "prefix rest". The result is nullptr if
  // neither exists.
  if (version && version->name) {
    std::snprintf(lookup, sizeof lookup, "%s%s/%s", prefix, rest, version->name->Text());
    if (const MName* text = loc.Find(lookup)) return text->Text();
  }
  std::snprintf(lookup, sizeof lookup, "%s%s", prefix, rest);
  const MName* text = loc.Find(lookup);
  return text ? text->Text() : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Drawing a bar

void MInventory::Render(int number, float alpha) {
  MInventoryBar* bar = Bar(number);
  if (!bar) return;
  MRenderer* r = m_engine->Environment().renderer ? m_engine->Environment().renderer : MRenderer::Get();
  MParticleWorld* particles = MParticleWorld::Current();
  const MHudTuning& t = m_engine->Tuning();
  // An item's alpha combines its edge visibility, its slot fade and the caller's alpha; any zero
  // hides it.
  auto itemAlpha = [&](const MInventoryItem* item) { return item->edgeVisibility * item->slotAlpha * alpha; };
  // 1. Hover particles behind the items.
  if (particles) {
    for (MInventoryItem* item : bar->items)
      if (item->hoverEmitter && itemAlpha(item) > 0) particles->Draw(item->hoverEmitter, itemAlpha(item));
  }
  // 2. The items.
  const float wobbleTime = std::max(t.inventoryWobbleTime, 0.01f);
  const bool customPlus = CustomPlus();
  for (MInventoryItem* item : bar->items) {
    float a = itemAlpha(item);
    float scale = 1.0f + item->hover * t.inventoryUpscaleSize;
    if (bar->wobbleRunning) {
      // Each slot lags the wobble start by k*step*100 ticks and fades in over wobbleTime*100
      // ticks. With step 0.05 and k 2 the lag is 10 ticks; with wobbleTime 0.2 it is fully opaque
      // 20 ticks later. Slots left of the start have a negative k and lead.
      const float k = float(item->slotTarget - bar->wobbleStartSlot);
      const float ticks = float(bar->wobbleTicks) - k * t.inventoryWobbleStep * 100.0f;
      a *= std::clamp(ticks * 0.01f / wobbleTime, 0.0f, 1.0f);
      scale *= MWobbleScale(t, ticks);
    }
    if (a <= 0.0f) continue;
    // The shown count selects the image step, clamped to the version's steps.
    const int step = std::clamp(item->ShownCount(), 0, MItemVersion::kSteps - 1);
    // While a replacement waits, its images are drawn in the original item's place and size.
    MInventoryItem* shown = item->replacement ? item->replacement : item;
    const MItemVersion* version = VersionInUse(shown);
    const float w = item->width * scale, h = item->height * scale;
    if (version) {
      // The three layers are drawn in order: layer 2 at the reflection offset, then 1, then 0 on
      // top.
      DrawImage(r, version->Image(step, 2), item->x + t.inventoryReflectionOffsetX, item->y + t.inventoryReflectionOffsetY,
                w, h, t.inventoryReflectionPivotX, t.inventoryReflectionPivotY, a);
      DrawImage(r, version->Image(step, 1), item->x, item->y, w, h, t.inventoryItemPivotX, t.inventoryItemPivotY, a);
      DrawImage(r, version->Image(step, 0), item->x, item->y, w, h, t.inventoryItemPivotX, t.inventoryItemPivotY, a);
    }
    if (item->itemScene) {
      // The plus mark is only for items with a close-up scene. The active image needs both the
      // item's plus flag and CustomPlus, and an element in the item's own texture variable
      // overrides the shared images.
      const bool plus = item->plus && customPlus;
      const MValue& member = item->variables.Get(plus ? Words().activeTexture : Words().inactiveTexture);
      MImageAsset* image = member.Tag() == kTagElement ? ElementImage(member.As<MElement>())
                                                       : (plus ? m_activeImage : m_inactiveImage);
      MTexture* texture = image ? image->Texture() : nullptr;
      if (texture) {
        const float grow = 1.0f + item->hover * t.inventoryPlusUpscaleSize;
        // The mark is drawn centred at half its texture size and grows with hover.
        DrawImage(r, image, item->x, item->y, texture->width * 0.5f * grow, texture->height * 0.5f * grow, 0.5f, 0.5f, a);
      }
    }
  }
  // 3. Hover particles in front.
  if (particles) {
    for (MInventoryItem* item : bar->items)
      if (item->hoverFrontEmitter && itemAlpha(item) > 0) particles->Draw(item->hoverFrontEmitter, itemAlpha(item));
  }
  // 4. Arrival tooltips.
  MEngineText* text = MEngineText::Current();
  if (text) {
    for (MInventoryItem* item : bar->items) {
      if (item->tooltipLength <= 0 || item->tooltipTicks >= item->tooltipLength) continue;
      const char* name = DisplayName(item);
      if (!name || !name[0]) continue;
      float a = alpha;
      // A tooltip fades over its first and last 25 ticks at 0.04 per tick, so tick 10 gives 0.4 of
      // the alpha.
      if (item->tooltipTicks < 25)
        a *= 0.04f * item->tooltipTicks;
      else if (item->tooltipLength - item->tooltipTicks < 25)
        a *= 0.04f * (item->tooltipLength - item->tooltipTicks);
      text->DrawTooltipText(item->x + t.inventoryForcedTooltipOffsetX, item->y + t.inventoryForcedTooltipOffsetY, name,
                            1000000, a, true);
    }
  }
  // 5. Count texts.
  if (!text || t.inventoryFont < 0) return;
  for (MInventoryItem* item : bar->items) {
    const float visibility = item->edgeVisibility * item->slotAlpha;
    if (visibility <= 0.0f) continue;
    char buffer[48];
    const char* label = MInventoryCountLabel(item, buffer, sizeof buffer);
    if (!label) continue;
    const float x = float(RoundHalfAway(item->x + t.inventoryCounterX));
    const float y = float(RoundHalfAway(item->y + t.inventoryCounterY));
    // The caller's alpha and the item's visibility are turned into a byte for the text colour.
    const int a = int(std::lround(std::clamp(255.0f * alpha * visibility, 0.0f, 255.0f)));
    text->DrawText(t.inventoryFont, label, x, y, 22, MColor{255, 255, 255, uint8_t(a)}, -1);
  }
}

void MInventory::DrawTaken(float x, float y) {
  MInventoryItem* item = ItemOf(m_engine->Values()[kEvTakenObject]);
  if (!item) return;
  const MItemVersion* version = VersionInUse(item);
  // The carried item shows step 0, layer 0 of its version in use.
  MImageAsset* image = version ? version->Image(0, 0) : nullptr;
  MTexture* texture = image ? image->Texture() : nullptr;
  if (!texture) return;
  MRenderer* r = m_engine->Environment().renderer ? m_engine->Environment().renderer : MRenderer::Get();
  const MHudTuning& t = m_engine->Tuning();
  // The image is square, the item size times takenScale, centred on the given point plus the taken
  // offset.
  const float size = float(t.inventoryItemSize) * t.takenScale;
  DrawImage(r, image, x + t.takenOffsetX, y + t.takenOffsetY, size, size, 0.5f, 0.5f, 1.0f);
}

// ---------------------------------------------------------------------------------------------------------
// Built-ins

namespace {

MInventory* Inv() {
  MEngine* engine = MEngine::Get();
  return engine ? engine->InventoryPtr() : nullptr;
}

int CountArg(int argc, const MValue* args, int i, int fallback) {
  // A missing or non-number argument gives the fallback. Numbers are rounded half away from zero
  // and clamped: 2.5 becomes 3, and 1e12 becomes 1e9.
  if (i >= argc || !args[i].Plain().IsNumber()) return fallback;
  const double n = args[i].Plain().number;
  // Beyond any count an item can hold: clamped before it becomes an int.
  return int(std::clamp(std::round(n), -1e9, 1e9));
}

// pick_item item [n]
void PickItem(MScriptMachine&, int argc, const MValue* args) {
  MInventory* inv = Inv();
  if (!inv || argc < 1) return;
  inv->PickItem(inv->ItemOf(args[0]), CountArg(argc, args, 1, 1));
}

// use [item] [n]: without an item, the item the running task was declared to use.
void Use(MScriptMachine& machine, int argc, const MValue* args) {
  MInventory* inv = Inv();
  if (!inv) return;
  MInventoryItem* item = argc > 0 ? inv->ItemOf(args[0]) : nullptr;
  int countAt = 1;
  if (!item) {
    // When the first argument is not an item, a number there is the count. Any other first
    // argument moves the count to the second argument.
    countAt = argc > 0 && args[0].Plain().IsNumber() ? 0 : 1;
    if (machine.task && machine.task->decl) item = inv->ItemOf(machine.task->decl->usingObject);
  }
  if (!item) return;
  inv->Use(item, CountArg(argc, args, countAt, 1));
}

// replace item-a item-b
void Replace(MScriptMachine&, int argc, const MValue* args) {
  MInventory* inv = Inv();
  if (!inv || argc < 2) return;
  inv->Replace(inv->ItemOf(args[0]), inv->ItemOf(args[1]));
}

// reset_inventory
void ResetInventory(MScriptMachine&, int, const MValue*) {
  if (MInventory* inv = Inv()) inv->Reset();
}

// render_inventory bar [alpha]
void RenderInventory(MScriptMachine&, int argc, const MValue* args) {
  MInventory* inv = Inv();
  MEngineText* text = MEngineText::Current();
  if (!inv || argc < 1) return;
  const MValue bar = args[0].Plain();
  const double n = bar.IsNumber() ? std::round(bar.number) : -1.0;
  // The bar index is rounded. A non-number or out-of-range bar is logged as an error and nothing
  // is drawn.
  if (!(n >= 0 && n < inv->BarCount())) {
    MLog(kLogError, "Script", "render_inventory: no inventory bar %g", bar.IsNumber() ? bar.number : -1.0);
    return;
  }
  // Outside text drawing the call does nothing, and no error is logged.
  if (!text || !text->Drawing()) return;
  const float alpha = argc > 1 && args[1].Plain().IsNumber() ? float(args[1].Plain().number) : 1.0f;
  inv->Render(int(n), alpha);
}

}  // namespace

void MInstallInventoryBuiltins() {
  // Each built-in is registered under its script name, and each reads the inventory through Inv at
  // call time.
  MSetForwardedBuiltin("pick_item", PickItem);
  MSetForwardedBuiltin("use", Use);
  MSetForwardedBuiltin("replace", Replace);
  MSetForwardedBuiltin("reset_inventory", ResetInventory);
  MSetForwardedBuiltin("render_inventory", RenderInventory);
}
