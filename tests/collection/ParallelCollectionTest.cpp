// The scheduling of a collection step, with exports and imports that only
// record what happened: who ran where, in which order, how many at a time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sync/ParallelCollection.h"

namespace pontalis {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAreArray;

// kPatience bounds every wait in these tests, so a scheduler that never wakes a waiter fails
// through a flag instead of hanging the run; a working scheduler passes long before it.
constexpr auto kPatience = std::chrono::seconds(20);  // only a broken scheduler waits this long
// S marks a job for the shared workers and D a job for the dedicated worker; the short names keep
// the lane tables below readable.
constexpr CollectionLane S = CollectionLane::kShared;
constexpr CollectionLane D = CollectionLane::kDedicated;

// Gives the job indexes 0 to n-1 that the imports must cover; for 3 it gives {0, 1, 2}.
std::vector<std::size_t> Iota(std::size_t n) {
  std::vector<std::size_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

// A condition that exports wait on and imports (or other exports) signal.
class Gate {
 public:
  // open_ is set under the mutex and notify_all follows after unlocking. A waiter therefore either
  // sees open_ already true in its predicate or is already blocked and gets woken.
  void Open() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // False when the gate stayed shut for kPatience.
  bool Wait() {
    // wait_for checks the predicate before it blocks, so Wait returns true at once when Open
    // already ran; on timeout it returns the predicate's value, false.
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kPatience, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Traced from the table: {S,D,S,D} with 8 gives 3, two shared workers for the two shared jobs plus
// the dedicated one, and {D,D} gives 1, the dedicated worker alone. One worker is never parallel,
// while an empty list with 8 is still parallel.
TEST(ParallelCollectionTest, WorkerCountFollowsTheSettingAndTheJobs) {
  struct Case {
    std::vector<CollectionLane> lanes;
    int workers;
    int expected;
    bool parallel;
  };
  const std::vector<Case> cases = {
      {{S, S, S}, 1, 1, false},  // sequential, whatever the lanes
      {{S, D, S}, 1, 1, false},
      {{S, S, S}, 0, 1, false},  // below 1 counts as 1
      {{S, S, S}, 8, 3, true},   // no more threads than jobs
      {{S, S, S, S, S}, 2, 2, true},
      {{S, D, S, D}, 2, 2, true},  // one shared, one dedicated
      {{S, D, S, D}, 8, 3, true},
      {{D, D}, 8, 1, true},  // only the dedicated worker
      {{}, 8, 1, true},
  };
  for (const Case& c : cases) {
    const ParallelCollection collection(c.lanes, c.workers);
    // The loop has no SCOPED_TRACE, so each message carries the job count and setting to show
    // which case broke.
    EXPECT_EQ(collection.Workers(), c.expected) << c.lanes.size() << " jobs, " << c.workers;
    EXPECT_EQ(collection.Parallel(), c.parallel) << c.lanes.size() << " jobs, " << c.workers;
  }
}

TEST(ParallelCollectionTest, OneWorkerRunsEachExportThenItsImportInQueryOrderOnTheCaller) {
  const ParallelCollection collection({S, D, S, D}, 1);
  std::vector<std::string> steps;
  const auto caller = std::this_thread::get_id();
  // A plain bool is enough here because, with one worker, every callback is expected on the
  // caller's thread; a callback on another thread or worker index turns it false.
  bool all_on_caller = true;
  collection.Run(
      [&](std::size_t job, int worker) {
        all_on_caller = all_on_caller && std::this_thread::get_id() == caller && worker == 0;
        steps.push_back("E" + std::to_string(job));
      },
      [&](std::size_t job, std::exception_ptr failure) {
        all_on_caller = all_on_caller && std::this_thread::get_id() == caller && !failure;
        steps.push_back("I" + std::to_string(job));
      });
  // Strict alternation shows that each import runs before the next export starts and that jobs
  // follow the lane list order.
  EXPECT_THAT(steps, ElementsAre("E0", "I0", "E1", "I1", "E2", "I2", "E3", "I3"));
  EXPECT_TRUE(all_on_caller);
}

TEST(ParallelCollectionTest, ExportsRunTogetherUpToTheWorkerCountAndEachIsImportedOnce) {
  constexpr std::size_t kJobs = 12;
  constexpr int kWorkers = 4;
  const ParallelCollection collection(std::vector<CollectionLane>(kJobs, S), kWorkers);
  ASSERT_EQ(collection.Workers(), kWorkers);

  std::mutex mutex;
  std::condition_variable cv;
  int active = 0, most = 0;
  // full_house is set the first time kWorkers exports are inside the export callback at once.
  bool full_house = false;  // kWorkers exports were running at one moment
  std::map<int, int> per_worker_active;
  bool worker_overlap = false, bad_worker = false, timed_out = false;
  // An atomic counter, since an overlapping import would run outside the mutex that the exports
  // use.
  std::atomic<int> importing{0};
  bool import_overlap = false, import_off_caller = false;
  std::vector<std::size_t> imported;
  const auto caller = std::this_thread::get_id();

  collection.Run(
      [&](std::size_t job, int worker) {
        std::unique_lock<std::mutex> lock(mutex);
        bad_worker =
            bad_worker || worker < 0 || worker >= kWorkers || std::this_thread::get_id() == caller;
        // per_worker_active counts the exports running under each worker index; a count already
        // above zero means two exports shared one worker.
        worker_overlap = worker_overlap || per_worker_active[worker]++ > 0;
        most = std::max(most, ++active);
        if (active == kWorkers) full_house = true;
        // Wakes the first-round exports blocked below once this export completes the full house.
        cv.notify_all();
        // The first round waits until the pool is full; the rest pass.
        if (job < static_cast<std::size_t>(kWorkers)) {
          // Jobs 0 to 3 hold their worker until four exports run together. A scheduler that ran
          // fewer at a time never fills the house, so the wait times out and timed_out is set
          // instead of hanging.
          timed_out = timed_out || !cv.wait_for(lock, kPatience, [&] { return full_house; });
        }
        --per_worker_active[worker];
        --active;
      },
      [&](std::size_t job, std::exception_ptr failure) {
        // fetch_add returning above zero means another import was still inside this callback, so
        // two imports overlapped.
        import_overlap = import_overlap || importing.fetch_add(1) > 0;
        import_off_caller = import_off_caller || std::this_thread::get_id() != caller;
        EXPECT_FALSE(failure);
        imported.push_back(job);
        importing.fetch_sub(1);
      });

  EXPECT_FALSE(timed_out) << "the first exports never ran together";
  EXPECT_TRUE(full_house);
  EXPECT_EQ(most, kWorkers);
  EXPECT_FALSE(worker_overlap) << "two exports on one worker at once";
  EXPECT_FALSE(bad_worker);
  EXPECT_FALSE(import_overlap);
  EXPECT_FALSE(import_off_caller);
  // Each of the 12 jobs must be imported exactly once, in any order.
  EXPECT_THAT(imported, UnorderedElementsAreArray(Iota(kJobs)));
}

TEST(ParallelCollectionTest, AFinishedExportIsImportedWhileADeadClockIsStillWaited) {
  // Job 0 plays a dead clock: its export ends only once job 1 (live) has
  // been imported. A scheduler that imports only after every export, or in
  // query order, keeps job 0 waiting until the gate gives up.
  const ParallelCollection collection({S, S}, 2);
  Gate live_imported;
  std::atomic<bool> dead_gave_up{false};
  std::vector<std::size_t> order;
  collection.Run(
      [&](std::size_t job, int) {
        // Job 0 blocks until job 1's import opens the gate; a timeout marks that the scheduler
        // held the import back.
        if (job == 0 && !live_imported.Wait()) dead_gave_up = true;
      },
      [&](std::size_t job, std::exception_ptr) {
        order.push_back(job);
        // Only this import releases job 0, so job 1 must be imported while job 0's export is still
        // running.
        if (job == 1) live_imported.Open();
      });
  EXPECT_FALSE(dead_gave_up);
  EXPECT_THAT(order, ElementsAre(1, 0));
}

TEST(ParallelCollectionTest, DedicatedJobsRunInQueryOrderOnOneThreadOfTheirOwn) {
  const std::vector<CollectionLane> lanes = {D, S, S, D, S, D, S, D};
  const ParallelCollection collection(lanes, 3);
  ASSERT_EQ(collection.Workers(), 3);
  // The dedicated worker takes the last index: with 3 workers, indexes 0 and 1 are shared and 2 is
  // dedicated.
  const int dedicated_worker = collection.Workers() - 1;

  std::mutex mutex;
  std::vector<std::size_t> dedicated_order;
  std::set<std::thread::id> dedicated_threads, shared_threads;
  bool wrong_worker = false;
  const auto caller = std::this_thread::get_id();
  collection.Run(
      [&](std::size_t job, int worker) {
        // The short sleep keeps jobs from finishing instantly, so shared and dedicated jobs
        // overlap and a wrong lane assignment has a chance to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let the lanes interleave
        const std::lock_guard<std::mutex> lock(mutex);
        if (lanes[job] == D) {
          dedicated_order.push_back(job);
          dedicated_threads.insert(std::this_thread::get_id());
          wrong_worker = wrong_worker || worker != dedicated_worker;
        } else {
          shared_threads.insert(std::this_thread::get_id());
          wrong_worker = wrong_worker || worker == dedicated_worker;
        }
      },
      [](std::size_t, std::exception_ptr) {});

  // Jobs 0, 3, 5 and 7 are the D lanes, so they must run in list order on one thread that is
  // neither the caller nor a shared worker.
  EXPECT_THAT(dedicated_order, ElementsAre(0, 3, 5, 7));
  ASSERT_EQ(dedicated_threads.size(), 1u);
  EXPECT_NE(*dedicated_threads.begin(), caller);
  EXPECT_EQ(shared_threads.count(*dedicated_threads.begin()), 0u);
  EXPECT_EQ(shared_threads.count(caller), 0u);
  EXPECT_FALSE(wrong_worker);
}

TEST(ParallelCollectionTest, DeferredSharedJobsStartAfterTheOthers) {
  const std::vector<CollectionLane> lanes = {S, S, D, S, D, S, S};
  const std::vector<bool> deferred = {true, false, true, true, false, false, false};
  struct Case {
    int workers;
    std::vector<std::size_t> shared_order;
  };
  // Two workers: one shared, one dedicated, so the shared start order is
  // the order in which jobs are taken.
  for (const Case& c : {Case{2, {1, 5, 6, 0, 3}}, Case{1, {0, 1, 3, 5, 6}}}) {
    // With 2 workers, shared jobs 0 and 3 are deferred, so 1, 5 and 6 start first, giving {1, 5,
    // 6, 0, 3}. With 1 worker, the expected order is plain list order. Deferring dedicated job 2
    // leaves the dedicated order at 2, 4.
    const ParallelCollection collection(lanes, c.workers, deferred);
    std::mutex mutex;
    std::vector<std::size_t> shared_order, dedicated_order;
    collection.Run(
        [&](std::size_t job, int) {
          const std::lock_guard<std::mutex> lock(mutex);
          (lanes[job] == S ? shared_order : dedicated_order).push_back(job);
        },
        [](std::size_t, std::exception_ptr) {});
    EXPECT_EQ(shared_order, c.shared_order) << c.workers << " workers";
    EXPECT_THAT(dedicated_order, ElementsAre(2, 4)) << c.workers << " workers";
  }
}

TEST(ParallelCollectionTest, AnExportFailureReachesItsImportAndTheOthersGoOn) {
  for (const int workers : {1, 3}) {
    const ParallelCollection collection({S, D, S, S}, workers);
    std::map<std::size_t, std::string> results;
    collection.Run(
        [](std::size_t job, int) {
          // Job 1 is dedicated and job 2 is shared, so a throw is checked on both lanes and, with
          // 1 worker, on the caller.
          if (job == 1 || job == 2) throw std::runtime_error("falhou " + std::to_string(job));
        },
        [&](std::size_t job, std::exception_ptr failure) {
          std::string result = "ok";
          try {
            // Rethrowing is the only way to read the message carried by the exception_ptr.
            if (failure) std::rethrow_exception(failure);
          } catch (const std::exception& e) {
            result = e.what();
          }
          results[job] = result;
        });
    // Every job is imported, failed or not, and each failure reaches the import of its own job.
    EXPECT_THAT(results, ElementsAre(std::pair<const std::size_t, std::string>{0, "ok"},
                                     std::pair<const std::size_t, std::string>{1, "falhou 1"},
                                     std::pair<const std::size_t, std::string>{2, "falhou 2"},
                                     std::pair<const std::size_t, std::string>{3, "ok"}))
        << workers << " workers";
  }
}

TEST(ParallelCollectionTest, AFailedImportStopsTheStepOnceTheRunningExportsEnded) {
  constexpr std::size_t kJobs = 40;
  // Forty jobs on 2 workers leave far more jobs than can start before the first import fails.
  const ParallelCollection collection(std::vector<CollectionLane>(kJobs, S), 2);
  std::atomic<int> started{0}, ended{0};
  int imports = 0;
  EXPECT_THROW(collection.Run(
                   [&](std::size_t, int) {
                     ++started;
                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                     ++ended;
                   },
                   [&](std::size_t, std::exception_ptr) {
                     ++imports;
                     // The first import throws, which must end the step and propagate out of Run.
                     throw std::runtime_error("banco caiu");
                   }),
               std::runtime_error);
  // Exactly one import means no further import ran after the failure.
  EXPECT_EQ(imports, 1);
  EXPECT_EQ(started.load(), ended.load()) << "an export still ran after Run returned";
  EXPECT_LT(started.load(), static_cast<int>(kJobs)) << "the workers went on after the failure";
}

}  // namespace
}  // namespace pontalis
