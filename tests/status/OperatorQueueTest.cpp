// Requests handed from the endpoint's threads to the main loop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "status/OperatorQueue.h"

namespace pontalis::status {
namespace {

using namespace std::chrono_literals;

TEST(OperatorQueue, TasksRunOnTheDrainingThreadInOrder) {
  std::atomic<int> wakes{0};
  OperatorQueue queue([&] { ++wakes; });
  const auto main_thread = std::this_thread::get_id();
  std::vector<int> order;
  std::optional<OperatorQueue::Report> first, second;
  std::thread a([&] {
    first = queue.Submit(
        [&] {
          order.push_back(1);
          return OperatorQueue::Report{{"same_thread", std::this_thread::get_id() == main_thread}};
        },
        10s);
  });
  while (!queue.HasPending()) std::this_thread::sleep_for(1ms);
  std::thread b([&] {
    second =
        queue.Submit([&]() -> OperatorQueue::Report { throw std::runtime_error("boom"); }, 10s);
  });
  while (wakes < 2) std::this_thread::sleep_for(1ms);
  int ran = 0;
  while (ran < 2) ran += queue.RunPending();
  a.join();
  b.join();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["same_thread"], true);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["ok"], false);
  EXPECT_EQ((*second)["error"], "boom");
  EXPECT_EQ(order, std::vector<int>{1});
}

TEST(OperatorQueue, TimesOutAndRefusesAfterClose) {
  OperatorQueue queue;
  EXPECT_FALSE(queue.Submit([] { return OperatorQueue::Report{}; }, 20ms));
  std::optional<OperatorQueue::Report> dropped = OperatorQueue::Report{};
  std::thread t([&] { dropped = queue.Submit([] { return OperatorQueue::Report{}; }, 10s); });
  while (queue.HasPending() == false) std::this_thread::sleep_for(1ms);
  // Two are queued now (the timed-out one stays); Close drops both.
  queue.Close();
  t.join();
  EXPECT_FALSE(dropped);
  EXPECT_FALSE(queue.Submit([] { return OperatorQueue::Report{}; }, 10s));
  EXPECT_EQ(queue.RunPending(), 0);
}

}  // namespace
}  // namespace pontalis::status
