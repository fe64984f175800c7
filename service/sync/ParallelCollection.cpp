#include "sync/ParallelCollection.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/ComApartment.h"

namespace pontalis {
namespace {

// The jobs of one lane, in query order, and how far the workers got.
struct LaneQueue {
  std::vector<std::size_t> jobs;
  std::atomic<std::size_t> next{0};

  // The next job not yet taken, or false when none is left.
  bool Take(std::size_t* job) {
    const std::size_t k = next.fetch_add(1);
    if (k >= jobs.size()) return false;
    *job = jobs[k];
    return true;
  }
};

struct Finished {
  std::size_t job;
  std::exception_ptr failure;
};

// What the workers and the calling thread share during one Run.
struct Board {
  LaneQueue shared;
  LaneQueue dedicated;
  std::atomic<bool> stop{false};  // the import failed: take no further job
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Finished> finished;  // exports ended, imports due (guarded)
  int running = 0;                // workers still working (guarded)
};

std::exception_ptr RunExport(const ParallelCollection::Export& exportar, std::size_t job,
                             int worker) {
  try {
    exportar(job, worker);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

void WorkLane(Board& board, LaneQueue& lane, const ParallelCollection::Export& exportar,
              int worker) {
  std::size_t job = 0;
  while (!board.stop.load() && lane.Take(&job)) {
    std::exception_ptr failure = RunExport(exportar, job, worker);
    {
      const std::lock_guard<std::mutex> lock(board.mutex);
      board.finished.push_back(Finished{job, std::move(failure)});
    }
    board.changed.notify_one();
  }
  {
    const std::lock_guard<std::mutex> lock(board.mutex);
    --board.running;
  }
  board.changed.notify_one();
}

// Joins the started workers on every way out of RunParallel; when the
// import failed, they finish the export under way and take no other.
class Crew {
 public:
  explicit Crew(Board& board) : board_(board) {}
  ~Crew() {
    board_.stop.store(true);
    for (std::thread& thread : threads_) thread.join();
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // Starts one worker; false when the system refuses a thread (its lane is
  // then worked by the calling thread at the end).
  template <typename Body>
  bool Start(Body body) {
    {
      const std::lock_guard<std::mutex> lock(board_.mutex);
      ++board_.running;
    }
    try {
      threads_.emplace_back(std::move(body));
      return true;
    } catch (const std::system_error&) {
      const std::lock_guard<std::mutex> lock(board_.mutex);
      --board_.running;
      return false;
    }
  }

 private:
  Board& board_;
  std::vector<std::thread> threads_;
};

}  // namespace

ParallelCollection::ParallelCollection(std::vector<CollectionLane> lanes, int workers,
                                       std::vector<bool> deferred)
    : lanes_(std::move(lanes)), deferred_(std::move(deferred)) {
  deferred_.resize(lanes_.size(), false);
  workers = std::max(workers, 1);
  sequential_ = workers == 1;
  if (sequential_) return;
  const auto dedicated_jobs = std::count(lanes_.begin(), lanes_.end(), CollectionLane::kDedicated);
  const auto shared_jobs = static_cast<long>(lanes_.size()) - dedicated_jobs;
  dedicated_worker_ = dedicated_jobs > 0;
  const int for_shared = workers - (dedicated_worker_ ? 1 : 0);
  shared_workers_ = static_cast<int>(std::min<long>(for_shared, shared_jobs));
}

void ParallelCollection::Run(const Export& exportar, const Import& importar) const {
  if (sequential_) {
    RunSequential(exportar, importar);
  } else {
    RunParallel(exportar, importar);
  }
}

void ParallelCollection::RunSequential(const Export& exportar, const Import& importar) const {
  for (std::size_t job = 0; job < lanes_.size(); ++job) {
    importar(job, RunExport(exportar, job, 0));
  }
}

void ParallelCollection::RunParallel(const Export& exportar, const Import& importar) const {
  Board board;
  for (const bool later : {false, true}) {
    for (std::size_t job = 0; job < lanes_.size(); ++job) {
      if (lanes_[job] == CollectionLane::kShared && deferred_[job] == later) {
        board.shared.jobs.push_back(job);
      }
    }
  }
  for (std::size_t job = 0; job < lanes_.size(); ++job) {
    if (lanes_[job] == CollectionLane::kDedicated) board.dedicated.jobs.push_back(job);
  }
  std::size_t imported = 0;
  {
    Crew crew(board);
    for (int worker = 0; worker < shared_workers_; ++worker) {
      crew.Start([&board, &exportar, worker] { WorkLane(board, board.shared, exportar, worker); });
    }
    if (dedicated_worker_) {
      const int worker = shared_workers_;
      crew.Start([&board, &exportar, worker] {
        const ComApartment apartment;
        WorkLane(board, board.dedicated, exportar, worker);
      });
    }
    for (;;) {
      std::unique_lock<std::mutex> lock(board.mutex);
      board.changed.wait(lock, [&board] { return !board.finished.empty() || board.running == 0; });
      if (board.finished.empty()) break;  // every worker has ended
      Finished next = std::move(board.finished.front());
      board.finished.pop_front();
      lock.unlock();
      ++imported;
      importar(next.job, std::move(next.failure));
    }
  }
  // Jobs of a lane whose thread could not be started: here, in start order,
  // now that no worker is left.
  if (imported < lanes_.size()) {
    std::size_t job = 0;
    while (board.shared.Take(&job)) importar(job, RunExport(exportar, job, 0));
    while (board.dedicated.Take(&job)) importar(job, RunExport(exportar, job, 0));
  }
}

}  // namespace pontalis
