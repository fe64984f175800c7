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

// The service's stop closes the queue and then joins the endpoint's threads:
// a request waiting there must be let go at once, not after its limit.
TEST(OperatorQueue, TimesOutAndRefusesAfterClose) {
  EXPECT_FALSE(OperatorQueue().Submit([] { return OperatorQueue::Report{}; }, 20ms));
  OperatorQueue queue;
  std::optional<OperatorQueue::Report> dropped = OperatorQueue::Report{};
  std::atomic<bool> let_go{false};
  std::thread t([&] {
    dropped = queue.Submit([] { return OperatorQueue::Report{}; }, 10s);
    let_go = true;
  });
  while (queue.HasPending() == false) std::this_thread::sleep_for(1ms);
  // Close drops the one queued now.
  queue.Close();
  const auto closed = std::chrono::steady_clock::now();
  while (!let_go && std::chrono::steady_clock::now() - closed < 3s) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(let_go) << "the submitter still waits after Close";
  t.join();
  EXPECT_FALSE(dropped);
  EXPECT_FALSE(queue.Submit([] { return OperatorQueue::Report{}; }, 10s));
  EXPECT_EQ(queue.RunPending(), 0);
}

// The operator is told that a request given up did not run: it never runs
// later. One that had begun when the limit passed is waited for.
TEST(OperatorQueue, RequestGivenUpNeverRunsLaterAndOneBegunIsWaitedFor) {
  OperatorQueue queue;
  std::atomic<int> runs{0};
  EXPECT_FALSE(queue.Submit(
      [&] {
        ++runs;
        return OperatorQueue::Report{};
      },
      20ms));
  EXPECT_EQ(queue.RunPending(), 0);
  EXPECT_EQ(runs, 0);

  std::optional<OperatorQueue::Report> report;
  std::thread submitter([&] {
    report = queue.Submit(
        [] {
          std::this_thread::sleep_for(300ms);  // longer than the limit
          return OperatorQueue::Report{{"ok", true}};
        },
        50ms);
  });
  while (!queue.HasPending()) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(queue.RunPending(), 1);
  submitter.join();
  ASSERT_TRUE(report) << "the task ran, but its submitter was told it did not";
  EXPECT_EQ((*report)["ok"], true);
}

}  // namespace
}  // namespace pontalis::status
