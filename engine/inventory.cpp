// Inventory items and bars: creation from the `inventory` scene, counts, placement in the bars, the bar
// and item steps, the built-ins' work and the saved bar lists.

#include "engine/inventory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/asset_image.h"
#include "assets/asset_manager.h"
#include "assets/asset_particle_system.h"
#include "core/log.h"
#include "core/value_text.h"
#include "engine/engine.h"
#include "engine/engine_pointer.h"
#include "engine/engine_variables.h"
#include "engine/inventory_internal.h"
#include "engine/project.h"
#include "engine/scene_flow.h"
#include "scene/element.h"
#include "scene/particle_emitter.h"
#include "scene/scene.h"
#include "scene/scene_render.h"
#include "scene/scene_words.h"
#include "script/script.h"
#include "script/script_stream.h"
#include "script/script_machine.h"
#include "script/script_system.h"

namespace inventory_detail {

// Interns every inventory word once, on the first call; the constructor makes that first call so
// that later lookups compare only interned pointers.
const InventoryWords& Words() {
  static const InventoryWords words = [] {
    InventoryWords w{};
    w.itemVersion = InternPermanent("item_version");
    w.takenItemVersion = InternPermanent("taken_item_version");
    w.countText = InternPermanent("count_text");
    w.itemCountX = InternPermanent("item_count_x");
    w.activeTexture = InternPermanent("active_texture");
    w.inactiveTexture = InternPermanent("inactive_texture");
    w.tooltipKey = InternPermanent("tooltip_key");
    w.tooltipText = InternPermanent("tooltip_text");
    w.psHover = InternPermanent("ps_inventory_hover");
    w.psHoverFront = InternPermanent("ps_inventory_hover_front");
    w.hudItemActive = InternPermanent("hud_item_active");
    w.hudItemInactive = InternPermanent("hud_item_inactive");
    w.pickupBack = InternPermanent("pickup_back");
    w.pickupFront = InternPermanent("pickup_front");
    w.inventoryItems = InternPermanent("inventory_items");
    w.inventoryLeft = InternPermanent("inventory_left");
    w.inventoryRight = InternPermanent("inventory_right");
    w.onSlideIn = InternPermanent("on_event_inventory_slidein");
    w.onSlideOut = InternPermanent("on_event_inventory_slideout");
    w.onShow = InternPermanent("on_event_inventory_show");
    w.onHide = InternPermanent("on_event_inventory_hide");
    w.onScroll = InternPermanent("on_event_scroll_inventory");
    w.item = InternPermanent("Item");
    w.inventoryItemsVisible = InternPermanent("inventory_items_visible");
    w.customPlusIndication = InternPermanent("custom_plus_indication");
    w.showHint = InternPermanent("Show_hint");
    w.onHint = InternPermanent("on_hint");
    return w;
  }();
  return words;
}

// Needs a scene whose variable is a number at or above the limit; a null scene or a non-number
// variable gives false.
bool SceneVarAtLeast(const MScene* scene, int var, double limit) {
  if (!scene) return false;
  const MValue& v = scene->Var(var);
  return v.IsNumber() && v.number >= limit;
}

// Same as SceneVarAtLeast but strictly above the limit; for example, a value of exactly 0.5 fails
// a limit of 0.5.
bool SceneVarAbove(const MScene* scene, int var, double limit) {
  if (!scene) return false;
  const MValue& v = scene->Var(var);
  return v.IsNumber() && v.number > limit;
}

}  // namespace inventory_detail

using namespace inventory_detail;

namespace {

// Moves toward the target and stops exactly on it; a last step short by rounding alone lands on it.
float MoveToward(float value, float target, float step) {
  // The 1.0001 margin absorbs float error: sliding from 0.96 toward 1 in steps of 0.04, a
  // difference that comes out a hair above 0.04 still lands exactly on 1 instead of overshooting
  // it.
  if (std::fabs(target - value) <= step * 1.0001f) return target;
  return value < target ? value + step : value - step;
}

// Clamps a 64-bit value into [lo, hi] before narrowing, so an out-of-range sum never wraps.
int ClampInt(int64_t v, int lo, int hi) { return int(v < lo ? lo : v > hi ? hi : v); }

// Sets or clears the visible and active bits together; when nothing changes, the element is
// neither marked script-changed nor dirty.
void ShowElement(MElement* e, bool shown) {
  if (!e) return;
  const uint32_t bits = kElementVisible | kElementActive;
  const uint32_t flags = shown ? (e->flags | bits) : (e->flags & ~bits);
  if (flags == e->flags) return;
  e->flags = flags | kElementScriptChanged;
  e->dirty = 1;
}

// The image of `e`'s path with its extension replaced by `suffix` and the project's image extension.
MImageAsset* VariantImage(MAssetManager* assets, const MImageAsset* base, int step, int kind, const char* ext) {
  // Example: base "items/key.png", step 2, kind 1 and extension "png" give "items/key_02_g.png";
  // step 0 and kind 2 give "items/key_r.png". A dot counts as the extension only after the last
  // slash, and the stem must leave at least 32 bytes for the suffix. A found image is acquired.
  if (!assets || !base || !base->Path()) return nullptr;
  static const char* const kSuffixes[MItemVersion::kKinds] = {"", "_g", "_r"};
  char path[512];
  const char* source = base->Path();
  const char* dot = std::strrchr(source, '.');
  const char* slash = std::strrchr(source, '/');
  size_t stem = dot && (!slash || dot > slash) ? size_t(dot - source) : std::strlen(source);
  if (stem >= sizeof path - 32) return nullptr;
  std::memcpy(path, source, stem);
  if (step != 0)
    std::snprintf(path + stem, sizeof path - stem, "_%.2d%s.%s", step, kSuffixes[kind], ext);
  else
    std::snprintf(path + stem, sizeof path - stem, "%s.%s", kSuffixes[kind], ext);
  MImageAsset* image = assets->ImageReference("", path, true, false, nullptr, nullptr, "Inventory");
  if (image) assets->Acquire(image);
  return image;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Versions and bars

MImageAsset* MItemVersion::Image(int step, int kind) const {
  // A kind out of range gives null; a step out of range falls back to step 0, and a missing
  // variant falls back to the step-0 image of the same kind, which can itself be null.
  if (kind < 0 || kind >= kKinds) return nullptr;
  if (step < 0 || step >= kSteps) step = 0;
  return images[step][kind] ? images[step][kind] : images[0][kind];
}

// The bar counts as scrolling until its float position is within 0.001 of the integer target.
bool MInventoryBar::Scrolling() const { return std::fabs(scrollPosition - float(scrollTarget)) >= 0.001f; }

MInventory::MInventory(MEngine* engine) : m_engine(engine) {
  Words();
  // Item values print and save by their name.
  SetObjectNamesHook(kTagItem, [](const MValue& v, MObjectNames* out) {
    const MInventoryItem* item = v.As<MInventoryItem>();
    if (!item || !item->name) return false;
    out->name = item->name;
    return true;
  });
}

// Emitters are released only when a particle world exists at destruction.
MInventory::~MInventory() {
  if (MParticleWorld* world = MParticleWorld::Current()) {
    for (MInventoryItem* item : m_items) {
      if (item->hoverEmitter) world->ReleaseEmitter(item->hoverEmitter);
      if (item->hoverFrontEmitter) world->ReleaseEmitter(item->hoverFrontEmitter);
      item->hoverEmitter = item->hoverFrontEmitter = nullptr;
    }
  }
}

MInventoryItem* MInventory::Item(int index) const {
  return index >= 0 && index < ItemCount() ? m_items[size_t(index)] : nullptr;
}

MInventoryItem* MInventory::FindItem(const MName* name) const {
  if (!name) return nullptr;
  for (MInventoryItem* item : m_items)
    if (item->name == name) return item;
  return nullptr;
}

// An item value is accepted only when it is one of this inventory's own records; a text is looked
// up by item name; any other value gives null.
MInventoryItem* MInventory::ItemOf(const MValue& value) const {
  const MValue v = value.Plain();
  if (v.Tag() == kTagItem) {
    MInventoryItem* item = v.As<MInventoryItem>();
    // Only records this inventory owns: a stale value never reaches a freed record.
    for (MInventoryItem* own : m_items)
      if (own == item) return item;
    return nullptr;
  }
  if (v.IsText()) return FindItem(v.As<MName>());
  return nullptr;
}

int MInventory::VisibleSlots() const {
  // A nonzero engine value wins after rounding half away from zero (4.5 gives 5) and clamping to
  // ±1,000,000; zero or a non-number falls back to the tuning.
  const MValue& v = const_cast<MEngine*>(m_engine)->Values()[kEvInventoryItemsVisible];
  const int64_t shown = v.IsNumber() ? RoundHalfAway(v.number) : 0;
  if (shown != 0) return ClampInt(shown, -1000000, 1000000);
  return m_engine->Tuning().inventoryVisibleItems;
}

// ---------------------------------------------------------------------------------------------------------
// Creation

void MInventory::ApplyBarCount() {
  // A count of zero or less still makes one bar, and the count is capped at kMaxBars. Bars are
  // only added, never removed, so existing bars and their lists survive a second call.
  const int wanted = m_engine->Tuning().inventoryCount;
  const int count = wanted <= 0 ? 1 : std::min(wanted, kMaxBars);
  for (int i = m_barCount; i < count; ++i) {
    m_bars[i] = std::make_unique<MInventoryBar>();
    m_bars[i]->number = i;
    m_bars[i]->items.reserve(m_items.size());
  }
  m_barCount = std::max(m_barCount, count);
}

void MInventory::CreateItems() {
  // Existing bars mean items were already created, so items are built at most once.
  if (m_barCount > 0) return;
  ApplyBarCount();
  MScene* scene = m_engine->Project().Scenes().inventory;
  if (!scene) return;
  MAssetManager* assets = m_engine->Environment().assets;
  const char* ext = m_engine->ProjectSettings().texturesExt.c_str();
  MScene* particles = m_engine->Project().Scenes().particles;
  MScript* global = m_engine->Scripts().Global();

  // Count first so that every table is sized once and a bar never reallocates while the game runs.
  size_t topLevel = 0;
  for (MElement* e : scene->elements)
    if (e && !e->parent) ++topLevel;
  m_items.reserve(topLevel);
  m_ownedItems.reserve(topLevel);

  // The config entry's raw text is scanned for integers, and each value v selects step v/10 and
  // kind v%10; for example "12 20" loads step 1 kind 2 and step 2 kind 0. Other characters are
  // skipped one at a time, and 0 is skipped because slot [0][0] is the base image itself.
  auto buildVersion = [&](MItemVersion* version, MInventoryItem* item, MElement* e, MName* name) {
    version->item = item;
    version->element = e;
    version->name = name;
    MImageAsset* base = e->visual ? e->visual->image : nullptr;
    version->images[0][0] = base;
    const MSceneConfigEntry* entry = e->name ? scene->config.Find(e->name) : nullptr;
    if (!entry || !base) return;
    const char* p = entry->raw;
    while (*p) {
      char* end = nullptr;
      long v = std::strtol(p, &end, 10);
      if (end == p) {
        ++p;
        continue;
      }
      p = end;
      if (v < 0) continue;
      const int step = int(v / 10), kind = int(v % 10);
      // Values beyond the image table are ignored; for example 7 overflows the kinds and 500
      // overflows the steps when those counts are smaller.
      if (step >= MItemVersion::kSteps || kind >= MItemVersion::kKinds || (step == 0 && kind == 0)) continue;
      version->images[step][kind] = VariantImage(assets, base, step, kind, ext);
    }
  };

  // Children become versions of the item their parent made; they are gathered per item first.
  for (MElement* e : scene->elements) {
    if (!e || e->parent) continue;
    // Each top-level element becomes one item. It starts hidden, assigned to the first bar with
    // bar number 1, and with slot target -1, which means it is not in a bar.
    auto owned = std::make_unique<MInventoryItem>();
    MInventoryItem* item = owned.get();
    item->name = e->name;
    item->self = MValue::Ref(kTagItem, item);
    item->element = e;
    ShowElement(e, false);
    item->bar = m_bars[0].get();
    item->inventoryIndex = 1;
    item->slotTarget = -1;
    item->slotPosition = -1.0f;
    item->slotAlpha = 0.0f;
    item->itemScene = e->name ? m_engine->FindScene(e->name->Text()) : nullptr;
    if (particles) {
      item->hoverPs = particles->FindElement(Words().psHover);
      item->hoverFrontPs = particles->FindElement(Words().psHoverFront);
    }
    // The version table holds the item's own element plus one entry for each direct child.
    int versions = 1;
    for (MElement* child : scene->elements)
      if (child && child->parent == e) ++versions;
    std::unique_ptr<MItemVersion[]> table(new MItemVersion[size_t(versions)]);
    item->versions = table.get();
    item->versionCount = 1;
    buildVersion(&table[0], item, e, nullptr);
    // A child named "key_broken" under "key" becomes version "broken". Only the length and the
    // underscore at that position are tested, not the shared prefix; a name too short or without
    // that underscore is kept whole.
    const size_t prefix = std::strlen(e->name ? e->name->Text() : "");
    for (MElement* child : scene->elements) {
      if (!child || child->parent != e || !child->name) continue;
      const char* childName = child->name->Text();
      const char* rest = std::strlen(childName) > prefix + 1 && childName[prefix] == '_' ? childName + prefix + 1
                                                                                         : childName;
      buildVersion(&table[size_t(item->versionCount)], item, child, InternPermanent(rest));
      ++item->versionCount;
    }
    m_ownedVersions.push_back(std::move(table));
    m_items.push_back(item);
    m_ownedItems.push_back(std::move(owned));
    if (global && item->name) {
      // The global Item row for the item's name is created if missing and holds the item value, so
      // scripts can name the item.
      if (MVariable* v = global->Entry(kRowItem, item->name, true)) v->value = item->self;
    }
  }
  // This reserve happens again because ApplyBarCount reserved before any item existed.
  for (auto& bar : m_bars)
    if (bar) bar->items.reserve(m_items.size());
  MParticleWorld* world = MParticleWorld::Current();
  for (MInventoryItem* item : m_items) {
    if (world) {
      auto emitterOf = [&](MElement* ps) -> MParticleEmitter* {
        if (!ps || !ps->visual || !ps->visual->particles) return nullptr;
        return world->CreateEmitter(static_cast<MParticleSystemAsset*>(ps->visual->particles), nullptr, ps->scene);
      };
      item->hoverEmitter = emitterOf(item->hoverPs);
      item->hoverFrontEmitter = emitterOf(item->hoverFrontPs);
    }
    // One step places each item at once, so positions are set before the first frame.
    ItemStep(item);
  }
}

MItemVersion* MInventory::Version(MInventoryItem* item, const MName* version) const {
  if (!item || !item->versions) return nullptr;
  // A null version name means the version in use; an unknown name falls back to the base version
  // rather than null.
  if (!version) return VersionInUse(item);
  for (int i = 0; i < item->versionCount; ++i)
    if (item->versions[i].name == version) return &item->versions[i];
  return &item->versions[0];
}

// A taken item prefers its taken_item_version, then its item_version, then the base. Only child
// versions (index 1 and up) match names, so a text naming the base gives the base through the
// fallback.
MItemVersion* MInventory::VersionInUse(MInventoryItem* item) const {
  if (!item || !item->versions) return nullptr;
  auto named = [&](MName* member) -> MItemVersion* {
    const MValue& v = item->variables.Get(member);
    if (!v.IsText()) return nullptr;
    for (int i = 1; i < item->versionCount; ++i)
      if (item->versions[i].name == v.As<MName>()) return &item->versions[i];
    return nullptr;
  };
  const MValue& taken = const_cast<MEngine*>(m_engine)->Values()[kEvTakenObject];
  if (taken.Tag() == kTagItem && taken.As<MInventoryItem>() == item) {
    if (MItemVersion* v = named(Words().takenItemVersion)) return v;
  }
  if (MItemVersion* v = named(Words().itemVersion)) return v;
  return &item->versions[0];
}

// ---------------------------------------------------------------------------------------------------------
// Counts

namespace {

bool IsTakenItem(MEngine* engine, const MInventoryItem* item) {
  const MValue& taken = engine->Values()[kEvTakenObject];
  return taken.Tag() == kTagItem && taken.As<MInventoryItem>() == item;
}

}  // namespace

// Used count is clamped to [0, total], then held count to [0, total - used]. Example: total 3,
// used 1, count 2 and heldChange +5 leave count at 2. While the item still holds copies it is
// inserted into its bar; otherwise it is removed, possibly later.
void MInventory::ChangeCounts(MInventoryItem* item, int heldChange, int usedChange, int slot) {
  if (!item) return;
  // Saturating arithmetic: a script asking for 2^31 more never wraps a count around.
  const int total = std::max(item->totalCount, 0);
  item->usedCount = ClampInt(int64_t(item->usedCount) + usedChange, 0, total);
  item->count = ClampInt(int64_t(item->count) + heldChange, 0, total - item->usedCount);
  MInventoryBar* bar = item->bar ? item->bar : m_bars[0].get();
  item->bar = bar;
  if (!bar) return;
  if (total != item->usedCount && item->count > 0) {
    // Already in a bar, or held by a holder element: the counts change but the item is not placed
    // again.
    if (item->InBar() || item->holder) return;
    const int size = bar->ItemCount();
    // A negative or too-large slot appends at the end.
    const int at = slot < 0 || slot > size ? size : slot;
    // Capacity grows by eight at a time, so inserting one item usually does not reallocate.
    if (bar->items.size() == bar->items.capacity()) bar->items.reserve(bar->items.size() + 8);
    bar->items.insert(bar->items.begin() + at, item);
    for (int i = at + 1; i < bar->ItemCount(); ++i) {
      MInventoryItem* later = bar->items[size_t(i)];
      later->slotTarget = i;
    }
    item->slotTarget = at;
    // The new item appears directly at its slot while the items after it slide to their new
    // targets.
    item->slotPosition = float(at);
    // An explicit slot (as from GainAt through Replace) stops any running tooltip.
    if (slot >= 0) item->tooltipTicks = item->tooltipLength = 0;
    ShowElement(item->element, true);
    ItemStep(item);
    return;
  }
  // An item with no copies left cannot stay on the pointer, so it is untaken first.
  if (IsTakenItem(m_engine, item)) m_engine->Pointer().Untake(false);
  if (!item->InBar()) {
    item->slotTarget = -1;
    return;
  }
  // Removal waits while the item's close-up is open (or still closing under the slot wait flag).
  bool waits = false;
  // Removal is held back while the play item slot shows this item's scene, or while it closes and
  // the flow's slot wait is set; pendingRemoval lets Reconcile finish the removal later.
  if (!item->holder && item->itemScene) {
    if (MSceneSlot* slot0 = m_engine->Flow().PlayItemSlot()) {
      if (slot0->open == item->itemScene &&
          (slot0->state == MSceneSlot::kIdle || (slot0->state == MSceneSlot::kClosing && m_engine->Flow().SlotWait())))
        waits = true;
    }
  }
  if (waits) {
    item->pendingRemoval = true;
    return;
  }
  RemoveFromBar(item);
}

// Removal renumbers the later items and may pull the scroll back one slot: with 5 visible slots, 7
// items and scroll target 2, removing one gives 2 + 5 > 6, so the target becomes 1.
void MInventory::RemoveFromBar(MInventoryItem* item) {
  MInventoryBar* bar = item->bar;
  if (m_underPointer == item) m_underPointer = nullptr;
  if (m_hovered == item) m_hovered = nullptr;
  if (bar) {
    auto it = std::find(bar->items.begin(), bar->items.end(), item);
    if (it != bar->items.end()) {
      const int at = int(it - bar->items.begin());
      bar->items.erase(it);
      for (int i = at; i < bar->ItemCount(); ++i) bar->items[size_t(i)]->slotTarget = i;
      const int visible = VisibleSlots();
      if (bar->scrollTarget > 0 && bar->scrollTarget + visible > bar->ItemCount()) --bar->scrollTarget;
    }
  }
  item->pendingRemoval = false;
  item->slotTarget = -1;
  item->edgeVisibility = 0.0f;
  ShowElement(item->element, false);
}

void MInventory::SetBarIndex(MInventoryItem* item, int number) {
  if (!item || m_barCount <= 0) return;
  // Bar numbers are 1-based and clamped to the existing bars; an item already in a bar is removed
  // and appended to the end of the new one.
  number = std::clamp(number, 1, m_barCount);
  MInventoryBar* bar = m_bars[number - 1].get();
  item->inventoryIndex = number;
  if (item->bar == bar) return;
  if (item->InBar()) {
    RemoveFromBar(item);
    item->bar = bar;
    ChangeCounts(item, 0, 0, -1);
  } else {
    item->bar = bar;
  }
}

// Negative counts are reset to zero; an item whose bar membership disagrees with its counts, or
// with a removal still pending, goes through ChangeCounts with no change to settle it.
void MInventory::Reconcile(MInventoryItem* item) {
  if (!item) return;
  if (item->count < 0) item->count = 0;
  if (item->usedCount < 0) item->usedCount = 0;
  if (item->totalCount < 0) item->totalCount = 0;
  const bool holds = item->totalCount != item->usedCount && item->count > 0;
  if (holds != item->InBar() || (!holds && item->pendingRemoval)) ChangeCounts(item, 0, 0, -1);
}

void MInventory::PickItem(MInventoryItem* item, int n) { ChangeCounts(item, n, 0, -1); }

void MInventory::Use(MInventoryItem* item, int n) {
  if (!item) return;
  // A negative amount uses nothing and only re-checks the item's placement.
  if (n < 0) {
    ChangeCounts(item, 0, 0, -1);
    return;
  }
  // Using more than the item holds uses only what it holds.
  n = std::min(n, item->count);
  ChangeCounts(item, -n, n, -1);
}

void MInventory::Replace(MInventoryItem* a, MInventoryItem* b) {
  if (!a || !b || a == b) return;
  // The picking layer's hook, when installed, runs first for the outgoing item.
  if (m_pickingHooks.finishToward) m_pickingHooks.finishToward(a, m_pickingHooks.user);
  const int slot = a->slotTarget;
  MInventoryBar* bar = a->bar;
  // All of a's held and used copies are cleared, so a leaves the bar and its slot becomes free for
  // b.
  ChangeCounts(a, -a->count, -a->usedCount, -1);
  // If a's removal waits for its close-up, b is kept as a's replacement instead of being gained
  // now.
  if (a->pendingRemoval) {
    a->replacement = b;
    return;
  }
  // b joins a's bar only when it is not already in a bar.
  if (b->bar != bar && bar && !b->InBar()) {
    b->bar = bar;
    b->inventoryIndex = bar->number + 1;
  }
  GainAt(b, slot);
}

// With everything used, one copy moves back from used so the gain fits: total 1, used 1 and count
// 0 become used 0 and count 1.
void MInventory::GainAt(MInventoryItem* item, int slot) {
  const bool allUsed = item->usedCount >= item->totalCount && item->totalCount > 0;
  ChangeCounts(item, 1, allUsed ? -1 : 0, slot);
}

void MInventory::Reset() {
  for (int b = 0; b < m_barCount; ++b) {
    MInventoryBar* bar = m_bars[b].get();
    // Each item leaves its bar as its held count moves to used; work from a copy of the list's end.
    while (!bar->items.empty()) {
      MInventoryItem* item = bar->items.back();
      const size_t before = bar->items.size();
      ChangeCounts(item, -item->count, item->count, -1);
      // The list did not shrink because removal waited for a close-up; forcing the removal keeps
      // the loop from repeating forever.
      if (bar->items.size() == before) {
        // Removal waited (its close-up is open): the list is emptied regardless.
        item->pendingRemoval = false;
        RemoveFromBar(item);
      }
    }
    bar->scrollTarget = 0;
    bar->scrollPosition = 0.0f;
    bar->oneOffSpeed = 0.0f;
  }
}

// Clears every reference the engine values, other items and the pointer hold to the item, and
// drops its element pointers. After this call only its counts other than count remain.
void MInventory::ForgetItem(MInventoryItem* item) {
  if (!item) return;
  if (m_pickingHooks.forget) m_pickingHooks.forget(item, m_pickingHooks.user);
  if (IsTakenItem(m_engine, item)) m_engine->Pointer().Untake(false);
  MEngineValues& values = m_engine->Values();
  for (int v : {int(kEvForceInventoryPositionByItem), int(kEvForcedItem), int(kEvOldTakenObject)}) {
    if (values[v].Tag() == kTagItem && values[v].As<MInventoryItem>() == item) values[v] = MValue();
  }
  for (MInventoryItem* other : m_items)
    if (other->replacement == item) other->replacement = nullptr;
  item->replacement = nullptr;
  item->pendingPickups = 0;
  if (item->InBar()) RemoveFromBar(item);
  item->count = 0;
  item->element = nullptr;
  item->holder = nullptr;
  if (item->versions) {
    for (int i = 0; i < item->versionCount; ++i) item->versions[i].element = nullptr;
  }
}

// An item whose own element goes is forgotten, which also clears its base version; every other
// reference to the element is set to null.
void MInventory::ElementGone(const MElement* element) {
  if (!element) return;
  if (m_pickingHooks.elementGone) m_pickingHooks.elementGone(element, m_pickingHooks.user);
  for (MInventoryItem* item : m_items) {
    if (item->element == element) {
      ForgetItem(item);
      continue;
    }
    if (item->holder == element) item->holder = nullptr;
    if (item->hoverPs == element) item->hoverPs = nullptr;
    if (item->hoverFrontPs == element) item->hoverFrontPs = nullptr;
    for (int i = 1; i < item->versionCount; ++i)
      if (item->versions[i].element == element) item->versions[i].element = nullptr;
  }
  for (int b = 0; b < m_barCount; ++b) {
    MInventoryBar* bar = m_bars[b].get();
    if (bar->anchor == element) bar->anchor = nullptr;
    if (bar->scrollLeftElement == element) bar->scrollLeftElement = nullptr;
    if (bar->scrollRightElement == element) bar->scrollRightElement = nullptr;
  }
  if (m_pickupBack == element) m_pickupBack = nullptr;
  if (m_pickupFront == element) m_pickupFront = nullptr;
}

// An item whose element belongs to the scene is forgotten; close-up scene and holder links into it
// are dropped.
void MInventory::SceneGone(const MScene* scene) {
  if (!scene) return;
  if (m_pickingHooks.sceneGone) m_pickingHooks.sceneGone(scene, m_pickingHooks.user);
  for (MInventoryItem* item : m_items) {
    if (item->itemScene == scene) item->itemScene = nullptr;
    if (item->element && item->element->scene == scene) ForgetItem(item);
    if (item->holder && item->holder->scene == scene) item->holder = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Steps

bool MInventory::Usable() const {
  // A positive forced value always allows the inventory and a negative one forbids it; zero allows
  // it outside scenes of the ho kind (for example, -1 gives false).
  MScene* play = m_engine->PlayScene();
  if (!play) return false;
  const MValue& forced = play->Var(kVarInventoryForced);
  const int64_t f = forced.IsNumber() ? RoundHalfAway(forced.number) : 0;
  if (f > 0) return true;
  return f == 0 && !play->kinds.ho;
}

void MInventory::BarStep(MInventoryBar* bar) {
  if (!bar) return;
  const int visible = VisibleSlots();
  MValue& request = m_engine->Values()[kEvForceInventoryPositionByItem];
  // A request for an item in another bar stays set for that bar's step; a value that is not an
  // item of this inventory is discarded.
  if (MInventoryItem* wanted = request.IsNull() ? nullptr : ItemOf(request)) {
    if (wanted->bar == bar) {
      const int d = wanted->slotTarget, g = bar->scrollTarget;
      if (d >= 0) {
        // Scrolls just far enough to show the slot: with 5 visible slots and scroll 3, slot 10
        // gives 10 - 5 + 1 = 6 and slot 1 gives 1. The one-off speed is 0.025 per slot of
        // distance, 0.075 for a jump of three.
        const int target = d < g ? d : d < g + visible ? g : d - visible + 1;
        if (target != g) {
          bar->oneOffSpeed = std::abs(target - g) * 0.025f;
          bar->scrollTarget = target;
        }
      }
      request = MValue();
    }
  } else if (!request.IsNull()) {
    request = MValue();
  }
  const float speed = bar->oneOffSpeed > 0.0f ? bar->oneOffSpeed : m_engine->Tuning().inventoryScrollSpeed;
  bar->scrollPosition = MoveToward(bar->scrollPosition, float(bar->scrollTarget), std::max(speed, 0.0f));
  // The one-off speed lasts only until the target is reached, after which the tuning speed applies
  // again.
  if (bar->scrollPosition == float(bar->scrollTarget)) bar->oneOffSpeed = 0.0f;
  for (MInventoryItem* item : bar->items) ItemStep(item);
  if (MScene* scene = m_engine->Project().Scenes().inventory) m_engine->SceneRenderer().UpdateScene(scene, false);
  MScene* play = m_engine->PlayScene();
  MScene* active = m_engine->CurrentScene();
  // Scroll arrows show only while the HUD and inventory are allowed and items lie beyond that side
  // of the visible run.
  const bool hud = !SceneVarAtLeast(play, kVarNoHud, 0.5) && !SceneVarAtLeast(active, kVarNoInventory, 0.5);
  ShowElement(bar->scrollLeftElement, hud && bar->scrollTarget > 0);
  ShowElement(bar->scrollRightElement, hud && bar->scrollTarget + visible < bar->ItemCount());
}

void MInventory::ItemStep(MInventoryItem* item) {
  if (!item) return;
  const MHudTuning& t = m_engine->Tuning();
  MInventoryBar* bar = item->bar ? item->bar : (m_barCount > 0 ? m_bars[0].get() : nullptr);
  const int v = VisibleSlots();
  const float w = float(t.inventorySlotWidth);
  const MProjectSettings& s = m_engine->ProjectSettings();
  float ox = float(s.screenWidth) / 2, oy = float(s.screenHeight) - t.inventoryItemSize / 2.0f;
  if (bar && bar->anchor) {
    ox = bar->anchor->absX;
    oy = bar->anchor->absY;
  }
  // Slot 0 is offset so the visible run is centred on the origin: 5 visible slots of width 100
  // start at -200.
  const float first = v <= 0 ? 0.0f : (1 - v) * w / 2;
  // Items slide 0.04 slots per step, so one slot takes 25 steps.
  item->slotPosition = MoveToward(item->slotPosition, float(item->slotTarget), 0.04f);
  const float scroll = bar ? bar->scrollPosition : 0.0f;
  const float d = item->slotPosition - scroll;
  item->x = float(RoundHalfAway(d * w + first + ox));
  item->y = float(RoundHalfAway(oy));
  item->width = item->height = float(RoundHalfAway(t.inventoryItemSize));
  if (bar) {
    item->targetX = float(RoundHalfAway(bar->originX + first + float(item->slotTarget - bar->scrollTarget) * w));
    item->targetY = float(RoundHalfAway(bar->originY));
  }
  // Edge visibility: items fade over half a slot at either end of the visible run.
  float edge = 0.0f;
  // Example with 5 visible slots: d = -0.25 gives 0.5, d = 4.25 gives (4.5 - 4.25) * 2 = 0.5, and
  // anything more than half a slot outside gives 0.
  if (d >= 0 && d <= v - 1)
    edge = 1.0f;
  else if (d >= -0.5f && d < 0)
    edge = 2 * d + 1;
  else if (d > v - 1 && d <= v - 0.5f)
    edge = (v - 0.5f - d) * 2;
  item->edgeVisibility = std::clamp(edge, 0.0f, 1.0f);
  // Hover growth.
  const float speed = t.inventoryUpscaleSpeed;
  const MEnginePointer& pointer = m_engine->Pointer();
  const bool taken = IsTakenItem(m_engine, item);
  // In touch play only the taken item grows; otherwise only the hovered item grows, and only while
  // it is not taken.
  const bool grows = pointer.touchPlay ? taken : (m_hovered == item && !taken);
  item->hover = std::clamp(item->hover + (grows ? speed : -speed), 0.0f, 1.0f);
  // Highlight: the hovered item past the particle threshold, or one whose close-up still has work.
  item->highlight = false;
  item->plus = false;
  MScene* active = m_engine->CurrentScene();
  if (!SceneVarAbove(active, kVarInventoryHidden, 0.5) && m_slide == kSlideShown) {
    const MEngineValues& values = m_engine->Values();
    if (NumberOr(values[kEvHoverInventoryPsOnHoveredItem], 0) > 0.5 && grows &&
        item->hover >= t.inventoryUpscalePsFactor)
      item->highlight = true;
  }
  // The plus flag is worked out only for held items that have a close-up scene.
  if (item->count > 0 && item->itemScene) item->plus = PlusFlag(item);
  if (!SceneVarAbove(active, kVarInventoryHidden, 0.5) && m_slide == kSlideShown && item->itemScene) {
    // A pending replacement's plus flag decides the highlight; its own plus is only refreshed when
    // it steps itself.
    const MInventoryItem* marked = item->replacement ? item->replacement : item;
    if (NumberOr(m_engine->Values()[kEvHoverInventoryPsOnActivePlusItem], 0) > 0.5 && marked->plus && CustomPlus())
      item->highlight = true;
  }
  if (item->element) {
    MElement* e = item->element;
    e->flags |= kElementScriptXY;
    // The item's position is absolute; the element's channels are relative to its parent (the scene's
    // root sits at the screen centre).
    const float cx = item->x - (e->parent ? e->parent->absX : 0.0f);
    const float cy = item->y - (e->parent ? e->parent->absY : 0.0f);
    if (e->channels[kChannelX] != cx || e->channels[kChannelY] != cy) {
      e->channels[kChannelX] = cx;
      e->channels[kChannelY] = cy;
      e->dirty = 1;
    }
  }
  if (MParticleWorld* world = MParticleWorld::Current()) {
    // Emitters run at level 2 while the item is highlighted and at 0 otherwise, and follow the
    // item's position.
    const int level = item->highlight ? 2 : 0;
    for (MParticleEmitter* emitter : {item->hoverEmitter, item->hoverFrontEmitter}) {
      if (!emitter) continue;
      emitter->positionX = item->x;
      emitter->positionY = item->y;
      world->Update(emitter, level);
    }
  }
  // The tooltip counts up to its length and then both fields reset to zero, which ends it.
  if (item->tooltipLength > 0) {
    if (++item->tooltipTicks >= item->tooltipLength) item->tooltipTicks = item->tooltipLength = 0;
  }
}

bool MInventory::CustomPlus() const {
  MScript* global = m_engine->Scripts().Global();
  MVariable* v = global ? global->Entry(kRowVariable, Words().customPlusIndication, false) : nullptr;
  return v && v->value.IsNumber() && v->value.number >= 0.5;
}

// Whether an item's close-up still has something to do: its scene's on_hint may say no; otherwise an
// Enabled, visible `task` of the scene (an `action` does not count) whose on_hint does not refuse and
// whose using object is not an item the player holds none of.
bool MInventory::PlusFlag(MInventoryItem* item) {
  MScene* scene = item->itemScene;
  MScript* script = scene ? scene->script : nullptr;
  if (!script || !script->compiled) return false;
  MScriptMachine& machine = m_engine->Scripts().Machine();
  const InventoryWords& w = Words();
  // The scene's Show_hint variable is created if missing. It serves as the answer channel: it is
  // set to 1 before each call and read back after it, so the called function refuses by lowering
  // it below 0.5.
  MVariable* show = script->Entry(kRowVariable, w.showHint, true);
  if (!show) return false;
  auto asks = [&](MFunction* f, const MValue& object) {
    // A missing, undefined or bodiless function counts as yes without being called.
    if (!f || f->kind == kFunctionUndefined || (f->kind == kFunctionScript && !f->body)) return true;
    show->value = MValue::Number(1);
    MScript* saved = machine.script;
    // The machine runs with the close-up scene's script during the call and gets its previous
    // script back afterwards.
    machine.script = script;
    machine.CallValue(f, nullptr, 0, object);
    machine.script = saved;
    return NumberOr(show->value, 0) >= 0.5;
  };
  if (!asks(script->Function(w.onHint, false), MValue())) return false;
  for (const auto& owned : script->Tasks()) {
    const MTask* task = owned.get();
    // Only enabled tasks whose declaration is mandatory count.
    if (task->state != kTaskEnabled || !task->decl || !task->decl->mandatory) continue;
    if (task->element.Tag() == kTagElement && task->element.As<MElement>() && !task->element.As<MElement>()->Visible())
      continue;
    const MValue& hint = task->members.Get(w.onHint);
    if (hint.Tag() == kTagFunction && !asks(hint.As<MFunction>(), MValue::Ref(kTagTask, task))) continue;
    // A task whose using object is an item with zero held copies is skipped; a using object that
    // is not an item never blocks.
    if (MInventoryItem* needed = ItemOf(task->decl->usingObject)) {
      if (needed->count == 0) continue;
    }
    return true;
  }
  return false;
}

void MInventory::StartArrivalTooltip(MInventoryItem* item) {
  if (!item) return;
  if (MInventoryBar* bar = item->bar) {
    for (MInventoryItem* other : bar->items) {
      // Other running tooltips are cut to at most 25 remaining ticks so the new one takes over
      // quickly.
      if (other->tooltipLength > 0 && other->tooltipLength - other->tooltipTicks > 25)
        other->tooltipTicks = other->tooltipLength - 25;
    }
  }
  item->tooltipTicks = 0;
  // Seconds become ticks at 100 per second: 2.5 gives 250; a non-positive time gives no tooltip.
  item->tooltipLength = int(RoundHalfAway(m_engine->Tuning().pickedItemTooltipTime * 100.0));
  if (item->tooltipLength <= 0) item->tooltipLength = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Savegames

bool MInventory::SyncLists(MScriptStream& stream) {
  for (int b = 0; b < m_barCount; ++b) {
    MInventoryBar* bar = m_bars[b].get();
    // Writing saves each bar's item names in order, followed by a null name that marks the end of
    // that bar.
    if (stream.Writing()) {
      for (MInventoryItem* item : bar->items) {
        MName* name = item->name;
        stream.SyncText(&name);
      }
      MName* end = nullptr;
      stream.SyncText(&end);
      continue;
    }
    // Reading: the saved order replaces the bar's list; unknown names are skipped.
    for (MInventoryItem* item : bar->items) {
      item->slotTarget = -1;
      ShowElement(item->element, false);
    }
    bar->items.clear();
    // The guard caps one bar at 2^20 names, so a stream without a terminator still ends.
    for (int guard = 0; guard < 1 << 20; ++guard) {
      MName* name = nullptr;
      stream.SyncText(&name);
      if (stream.Failed()) return false;
      // A null or empty name ends this bar's list.
      if (!name || !name->Text()[0]) break;
      MInventoryItem* item = FindItem(name);
      // Unknown names and items already placed by an earlier name are skipped, so each item lands
      // in at most one bar, once.
      if (!item || item->InBar()) continue;
      if (item->bar && item->bar != bar && item->InBar()) continue;
      item->bar = bar;
      item->inventoryIndex = b + 1;
      item->slotTarget = bar->ItemCount();
      item->slotPosition = float(item->slotTarget);
      item->slotAlpha = 1.0f;
      bar->items.push_back(item);
      ShowElement(item->element, true);
    }
    // The scroll restarts at the first slot, since the saved lists carry no scroll position.
    bar->scrollTarget = 0;
    bar->scrollPosition = 0.0f;
  }
  return !stream.Failed();
}
