// The engine event queue: listeners in registration order, consumption, events that wait, events posted
// during a dispatch.
#include "core/event.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A listener that records what it saw and consumes according to a rule.
class Recorder : public MEventListener {
 public:
  // Logs "name:type" for every event it is offered and then returns its rule's result, which is
  // what tells the queue whether the event was consumed.
  Recorder(std::string name, std::vector<std::string>* log, std::function<bool(MEvent&)> rule)
      : m_name(std::move(name)), m_log(log), m_rule(std::move(rule)) {}
  bool HandleEvent(MEvent& event) override {
    m_log->push_back(m_name + ":" + std::to_string(event.type));
    return m_rule(event);
  }

 private:
  std::string m_name;
  std::vector<std::string>* m_log;
  std::function<bool(MEvent&)> m_rule;
};

// The type of each waiting event, in queue order.
std::vector<uint32_t> PendingTypes(const MEventQueue& queue) {
  std::vector<uint32_t> types;
  for (size_t i = 0; i < queue.PendingCount(); ++i) types.push_back(queue.PendingAt(i)->type);
  return types;
}

TEST(EventQueue, NewEventsAreZeroed) {
  MEventQueue queue;
  MEvent& event = queue.Post(kEventKey);
  // Post sets only the type (kEventKey is 1) and leaves every other field zero or empty; PendingAt
  // past the end returns null.
  EXPECT_EQ(event.type, 1u);
  EXPECT_EQ(event.code, 0);
  EXPECT_EQ(event.wheelDelta, 0);
  EXPECT_EQ(event.flag, 0);
  EXPECT_TRUE(event.texts[0].empty() && event.texts[3].empty() && event.data.empty());
  EXPECT_EQ(queue.PendingAt(1), nullptr);
}

TEST(EventQueue, FirstConsumingListenerWinsAndUnconsumedEventsWait) {
  MEventQueue queue;
  std::vector<std::string> log;
  Recorder extension("ext", &log, [](MEvent& e) { return e.type == kEventFocusLost; });
  Recorder engine("engine", &log, [](MEvent& e) { return e.type == kEventKey; });
  queue.AddListener(&extension);
  queue.AddListener(&engine);
  queue.AddListener(&extension);  // registering twice changes nothing

  queue.Post(kEventKey).code = -27;
  queue.Post(kEventWheel).wheelDelta = 32;
  queue.Post(kEventFocusLost);
  queue.Dispatch();

  // Each event is offered to listeners in registration order until one returns true: the key (1)
  // reaches engine, which consumes it; no one takes the wheel event (2), so it stays; ext consumes
  // focus lost (5), so engine never sees it.
  EXPECT_EQ(log, (std::vector<std::string>{"ext:1", "engine:1", "ext:2", "engine:2", "ext:5"}));
  ASSERT_EQ(PendingTypes(queue), std::vector<uint32_t>{kEventWheel});
  EXPECT_EQ(queue.PendingAt(0)->wheelDelta, 32);

  log.clear();
  queue.RemoveListener(&extension);
  queue.Dispatch();  // the waiting event is offered again
  EXPECT_EQ(log, std::vector<std::string>{"engine:2"});
  // Still not consumed, the wheel event keeps waiting.
  EXPECT_EQ(queue.PendingCount(), 1u);
}

TEST(EventQueue, EventsPostedDuringDispatchAreSeenInTheSameDispatch) {
  MEventQueue queue;
  std::vector<std::string> log;
  Recorder poster("poster", &log, [&queue](MEvent& e) {
    // The event posted here (type 11) is dispatched in the same Dispatch call, after the one being
    // handled.
    if (e.type == kEventFocusGained) queue.Post(kEventFileSaved).flag = 1;
    return true;
  });
  queue.AddListener(&poster);
  queue.Post(kEventFocusGained);
  queue.Dispatch();
  EXPECT_EQ(log, (std::vector<std::string>{"poster:4", "poster:11"}));
  EXPECT_EQ(queue.PendingCount(), 0u);
}

TEST(EventQueue, AListenerLeavingDuringDispatchSkipsNoOther) {
  MEventQueue queue;
  std::vector<std::string> log;
  Recorder* leaverPointer = nullptr;
  // The leaver removes itself while it is being called; next must still receive both events, and
  // the leaver must not be offered the second one.
  Recorder leaver("leaver", &log, [&](MEvent&) {
    queue.RemoveListener(leaverPointer);
    return false;
  });
  leaverPointer = &leaver;
  Recorder next("next", &log, [](MEvent&) { return false; });
  queue.AddListener(&leaver);
  queue.AddListener(&next);
  queue.Post(kEventFocusGained);
  queue.Post(kEventFocusLost);
  queue.Dispatch();
  EXPECT_EQ(log, (std::vector<std::string>{"leaver:4", "next:4", "next:5"}));
  // Neither listener consumes anything, so both events remain, in the order they were posted.
  EXPECT_EQ(PendingTypes(queue), (std::vector<uint32_t>{kEventFocusGained, kEventFocusLost}));
}

}  // namespace
