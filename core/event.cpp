#include "core/event.h"

#include <algorithm>

MEvent& MEventQueue::Post(uint32_t type) {
  m_pending.push_back(std::make_unique<MEvent>());
  MEvent& event = *m_pending.back();
  event.type = type;
  return event;
}

void MEventQueue::Dispatch() {
  // Indices, not iterators: listeners may post (appending) or unregister while we walk. A listener that
  // unregisters meanwhile leaves a null slot, compacted afterwards, so no other listener is skipped.
  m_dispatching = true;
  size_t index = 0;
  while (index < m_pending.size()) {
    bool consumed = false;
    for (size_t l = 0; l < m_listeners.size() && !consumed; ++l) {
      MEventListener* listener = m_listeners[l];
      if (listener) consumed = listener->HandleEvent(*m_pending[index]);
    }
    if (consumed)
      m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(index));
    else
      ++index;
  }
  m_dispatching = false;
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), nullptr), m_listeners.end());
}

void MEventQueue::AddListener(MEventListener* listener) {
  if (!listener) return;
  if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end()) return;
  m_listeners.push_back(listener);
}

void MEventQueue::RemoveListener(MEventListener* listener) {
  auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
  if (it == m_listeners.end()) return;
  if (m_dispatching)
    *it = nullptr;
  else
    m_listeners.erase(it);
}
