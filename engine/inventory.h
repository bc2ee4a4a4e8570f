// MInventory: the inventory items made from the `inventory` scene, the bars that hold them (slots,
// scrolling, edge visibility, hover growth and particles, wobble, count texts) and the bar's place on
// screen (slide in and out, hold counter, HUD binding, bar input). One per engine, main thread only.
// The flight of a picked object into the bar lives in engine/inventory_flight.h and calls back here.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/value.h"
#include "scene/inventory_item.h"

class MEngine;
class MImageAsset;
class MScene;
class MScript;
class MScriptStream;
struct MElement;
struct MHudTuning;
struct MTask;

/// One look of an item: the item's own element or a child element of it in the `inventory` scene,
/// with its images for count steps 0..9 in three kinds (0 plain, 1 "_g", 2 "_r" reflection).
struct MItemVersion {
  static constexpr int kSteps = 10;
  static constexpr int kKinds = 3;
  MInventoryItem* item = nullptr;
  MElement* element = nullptr;
  MName* name = nullptr;  // the child's name without "<item>_"; null for the item's own version
  MImageAsset* images[kSteps][kKinds] = {};

  /// Entry (step, kind), falling back to (0, kind) when missing; null when neither exists.
  MImageAsset* Image(int step, int kind) const;
};

/// One inventory bar: its items in slot order and its scrolling, anchor and wobble.
struct MInventoryBar {
  int number = 0;                       // 0-based
  std::vector<MInventoryItem*> items;   // slot order; capacity reserved for every item at creation
  float scrollPosition = 0.0f;          // in slots
  int scrollTarget = 0;                 // the first visible slot
  float oneOffSpeed = 0.0f;             // 0 when unused
  MTask* scrollLeftTask = nullptr;
  MTask* scrollRightTask = nullptr;
  MElement* scrollLeftElement = nullptr;
  MElement* scrollRightElement = nullptr;
  MElement* anchor = nullptr;           // its absolute position places the bar
  float originX = 0.0f, originY = 0.0f;  // second origin: where flying objects land
  bool wobbleRunning = false;
  int wobbleTicks = 0;
  int wobbleStartSlot = 0;

  int ItemCount() const { return static_cast<int>(items.size()); }
  /// Whether scroll position and target differ by 0.001 or more.
  bool Scrolling() const;
};

/// Calls into the flights of picked objects (installed by their owner; each may be null).
struct MPickingHooks {
  void* user = nullptr;
  /// One picking step over every flight (from the show/hide step).
  void (*step)(void* user) = nullptr;
  /// `render_picking_animations`.
  void (*draw)(void* user) = nullptr;
  /// Every unfinished flight toward `item` finishes now (arrival included).
  void (*finishToward)(MInventoryItem* item, void* user) = nullptr;
  /// `item` goes away: flights toward it drop their pointer to it.
  void (*forget)(MInventoryItem* item, void* user) = nullptr;
  /// Whether an unfinished flight heads for an item without holder (the bar is wanted meanwhile).
  bool (*flyingToBar)(void* user) = nullptr;
  /// An element or a scene goes away: flights drop what they hold of it.
  void (*elementGone)(const MElement* element, void* user) = nullptr;
  void (*sceneGone)(const MScene* scene, void* user) = nullptr;
};

/// Slide states of the bar on screen.
enum MInventorySlide : int {
  kSlideUnknown = 0,
  kSlideHidden = 1,
  kSlideIn = 2,
  kSlideShown = 3,
  kSlideOut = 4,
};

/// The wobble's scale factor at `ticks` of an item's curve (1 after the last segment).
float MWobbleScale(const MHudTuning& tuning, float ticks);
/// The count text of an item in its bar: its `count_text`, else "x%d" (with `item_count_x`) or "%d/%d"
/// of the shown count and what is still obtainable when that is 2 or more; null for no text. `buffer`
/// holds the formatted text.
const char* MInventoryCountLabel(const MInventoryItem* item, char* buffer, size_t size);
/// Installs pick_item, use, replace, reset_inventory and render_inventory (they act on MEngine::Get()).
void MInstallInventoryBuiltins();

class MInventory {
 public:
  static constexpr int kMaxBars = 9;

  explicit MInventory(MEngine* engine);
  ~MInventory();
  MInventory(const MInventory&) = delete;
  MInventory& operator=(const MInventory&) = delete;

  // ---- Creation and binding (loading) ----

  /// Creates the bars (`inventory_count`, 1 to 9) and one item per top-level element of the
  /// `inventory` scene; child elements become versions of their parent's item. Once per engine.
  void CreateItems();
  /// Adds the bars the tuning's `inventory_count` asks for (1 to 9) once the tuning has been read.
  void ApplyBarCount();
  /// Binds each bar to its HUD element and scroll tasks and finds `pickup_back` / `pickup_front`.
  void BindBars();
  /// Looks up the default plus images (`hud_item_active`, `hud_item_inactive` of `gui_images`).
  void LookUpImages();

  // ---- Items ----

  int ItemCount() const { return static_cast<int>(m_items.size()); }
  MInventoryItem* Item(int index) const;
  /// The item named `name`, or null.
  MInventoryItem* FindItem(const MName* name) const;
  /// The item a value refers to (tag kTagItem, or an item name as text), or null.
  MInventoryItem* ItemOf(const MValue& value) const;
  /// The version of `item` named `version` (null: the version in use).
  MItemVersion* Version(MInventoryItem* item, const MName* version) const;
  /// The version in use: taken_item_version while taken, else item_version, else the item's own.
  MItemVersion* VersionInUse(MInventoryItem* item) const;

  /// Changes the held and used counts (clamped), placing the item in its bar at `slot` (-1 appends)
  /// or removing it when nothing is left to hold.
  void ChangeCounts(MInventoryItem* item, int heldChange, int usedChange, int slot);
  /// Moves an item to another bar (1-based number, clamped to the bars).
  void SetBarIndex(MInventoryItem* item, int number);
  /// Script built-ins.
  void PickItem(MInventoryItem* item, int n);
  void Use(MInventoryItem* item, int n);
  void Replace(MInventoryItem* a, MInventoryItem* b);
  void Reset();
  /// Forgets an item whose element or scene goes away: out of its bar, flights and references dropped.
  void ForgetItem(MInventoryItem* item);
  /// An element is being destroyed: items held or pointed at by it are unhooked.
  void ElementGone(const MElement* element);
  /// A scene is being destroyed: items made from it are forgotten, close-ups and holders unhooked.
  void SceneGone(const MScene* scene);
  /// After a script wrote a count directly: negative counts become 0 and the item enters or leaves its
  /// bar as its counts now say.
  void Reconcile(MInventoryItem* item);

  // ---- Bars ----

  int BarCount() const { return m_barCount; }
  MInventoryBar* Bar(int number) const { return number >= 0 && number < m_barCount ? m_bars[number].get() : nullptr; }
  /// Visible slots per bar (INVENTORY_ITEMS_VISIBLE, else the device's tuning value).
  int VisibleSlots() const;

  // ---- Per tick ----

  /// Whether the play scene's inventory is usable.
  bool Usable() const;
  /// Whether the bar is wanted on screen.
  bool Wanted() const;
  void BarStep(MInventoryBar* bar);
  void ItemStep(MInventoryItem* item);
  /// Slide step (first step of the input routing).
  void SlideStep();
  /// Show/hide step (after the click fallback): wobble, slot alphas, flights, screen effects.
  void ShowHideStep();
  /// Bar input for every bar (from the input routing).
  void InputStep();
  /// The bar steps of every bar and the scroll buttons (the tick's inventory work).
  void TickStep();
  /// A scene switch: slide state unknown, hold counter 0.
  void SceneSwitched();
  /// An item close-up scene's events.
  void ItemSceneBeginClose(MScene* scene);
  void ItemSceneClosed(MScene* scene);

  int SlideState() const { return m_slide; }
  int HoldCounter() const { return m_hold; }
  void SetHoldCounter(int ticks) { m_hold = ticks; }
  /// The bar item under the pointer this tick, and the hovered item (holds something, no flight pending).
  MInventoryItem* ItemUnderPointer() const { return m_underPointer; }
  MInventoryItem* HoveredItem() const { return m_hovered; }

  // ---- Drawing ----

  /// Draws one bar at alpha `alpha`.
  void Render(int bar, float alpha);
  /// Draws the taken item at the pointer (x, y), before the pointer itself.
  void DrawTaken(float x, float y);
  /// The display name of an item (localized), or null.
  const char* DisplayName(MInventoryItem* item) const;

  // ---- Flights of picked objects ----

  /// The flights' owner installs its per-tick step, its drawing and the finishing of the flights toward
  /// an item (`replace`, forgotten items); the inventory calls them where they belong.
  void SetPickingHooks(const MPickingHooks& hooks) { m_pickingHooks = hooks; }
  const MPickingHooks& PickingHooks() const { return m_pickingHooks; }
  MElement* PickupBack() const { return m_pickupBack; }
  MElement* PickupFront() const { return m_pickupFront; }
  /// Starts the tooltip of an item that a flight reached, shortening others of its bar.
  void StartArrivalTooltip(MInventoryItem* item);

  // ---- Savegames ----

  /// Writes or reads the item names of each bar's list, each list ended by an empty text.
  bool SyncLists(MScriptStream& stream);

 private:
  void RemoveFromBar(MInventoryItem* item);
  /// The plus flag of an item in the bar with a close-up (calls the close-up's on_hint functions).
  bool PlusFlag(MInventoryItem* item);
  /// Whether `?custom_plus_indication` is at least 0.5.
  bool CustomPlus() const;
  /// Wobble counters and slot alphas.
  void WobbleAndAlphaStep();
  /// Scroll-button elements inactive while their bar scrolls.
  void ScrollButtonState();
  /// A scroll task executed this tick moves its bar.
  void ScrollButtonClicks();
  /// The item gains 1 held (and loses 1 used when all of it was used) at `slot`.
  void GainAt(MInventoryItem* item, int slot);

  MEngine* m_engine;
  std::vector<MInventoryItem*> m_items;
  std::vector<std::unique_ptr<MInventoryItem>> m_ownedItems;
  std::vector<std::unique_ptr<MItemVersion[]>> m_ownedVersions;
  std::unique_ptr<MInventoryBar> m_bars[kMaxBars];
  int m_barCount = 0;
  int m_slide = kSlideUnknown;
  int m_hold = 0;
  MInventoryItem* m_underPointer = nullptr;
  MInventoryItem* m_hovered = nullptr;
  MElement* m_pickupBack = nullptr;
  MElement* m_pickupFront = nullptr;
  MImageAsset* m_activeImage = nullptr;
  MImageAsset* m_inactiveImage = nullptr;
  MPickingHooks m_pickingHooks;
};
