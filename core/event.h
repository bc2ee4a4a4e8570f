// Engine events: discrete happenings (typed keys, wheel turns, focus changes, finished saves) queued for
// the listeners. The queue sits with the platform layer so that every subsystem can post and the engine
// and the extensions can listen, whatever folder they live in. Main thread only; the queue has no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// Event types posted by the application shell and the platform layer.
enum MEventType : uint32_t {
  kEventKey = 1,           // code: a character (0 or more) or minus the engine key code
  kEventWheel = 2,         // wheelDelta: vertical wheel amount x 32
  kEventWindowShown = 3,   // flag: window shown
  kEventFocusGained = 4,
  kEventFocusLost = 5,
  kEventOrientation = 8,   // orientation, orientationIsDefault
  kEventAsyncResult = 10,  // slot, subSlot
  kEventFileSaved = 11,    // flag: 1 when the saved file can be read back
  kEventGesture = 12,      // phase, scale, rotation
};

/// One event. A new event has every field zero or empty; the texts and the data buffer belong to it.
struct MEvent {
  uint32_t type = 0;
  int32_t phase = 0;
  float scale = 0.0f;
  float rotation = 0.0f;
  int32_t slot = 0;
  int32_t subSlot = 0;
  int16_t wheelDelta = 0;
  int32_t code = 0;
  int32_t orientation = 0;
  int32_t orientationIsDefault = 0;
  int32_t result = 0;
  std::string texts[4];
  uint8_t flag = 0;
  int32_t ints[8] = {};
  std::vector<uint8_t> data;
  int32_t count = 0;
};

/// A receiver of events. Listeners are asked in registration order; the first that answers true consumes
/// the event.
class MEventListener {
 public:
  virtual ~MEventListener() = default;
  /// Looks at one event; returns true when it consumed it (no later listener sees it then).
  virtual bool HandleEvent(MEvent& event) = 0;
};

/// The pending events in arrival order and the listeners in registration order.
class MEventQueue {
 public:
  /// Appends a new, zeroed event of `type` and returns it for filling in. The queue owns it; the reference
  /// stays valid until the event is consumed or the queue is cleared.
  MEvent& Post(uint32_t type);

  /// Offers every pending event to the listeners in order. A consumed event is removed and freed; an event
  /// nobody consumes stays in place for the next dispatch. Events posted by listeners meanwhile are
  /// examined in the same dispatch.
  void Dispatch();

  /// Registers a listener (not owned) after the ones already registered. Registering twice does nothing.
  void AddListener(MEventListener* listener);
  /// Unregisters a listener; safe during a dispatch.
  void RemoveListener(MEventListener* listener);

  /// Number of events waiting.
  size_t PendingCount() const { return m_pending.size(); }
  /// The waiting event at `index` (0 = oldest), or null past the end.
  const MEvent* PendingAt(size_t index) const { return index < m_pending.size() ? m_pending[index].get() : nullptr; }
  /// Drops every pending event.
  void ClearPending() { m_pending.clear(); }

 private:
  std::vector<std::unique_ptr<MEvent>> m_pending;
  std::vector<MEventListener*> m_listeners;
  bool m_dispatching = false;
};
