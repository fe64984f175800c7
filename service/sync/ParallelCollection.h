#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

namespace pontalis {

// Where a clock's export may run.
enum class CollectionLane {
  kShared,     // on any worker of the pool
  kDedicated,  // on the one worker of the clocks whose SDK must stay on one
               // thread (VX7100-IN), one after another in the query's order
};

// Schedules the exports of one collection step on a bounded pool of threads
// and hands every finished export to the import, which runs on the calling
// thread (the one that owns the database connection), one at a time, as
// soon as that export has ended. A live clock's punches are thus stored
// while dead clocks are still being waited for.
//
// Jobs are the clocks of the step, numbered by their position in `lanes`
// (the clock query's order). With one worker everything runs on the calling
// thread in query order, each export followed by its import: the order of
// a sequential collection. With more, the shared jobs are started in query
// order on up to `workers` threads (one fewer when there are dedicated jobs,
// which get a thread of their own that holds a COM apartment), the deferred
// ones (clocks that did not answer last time) after all others, and imports
// follow the order in which exports end.
//
// Worker numbers: every export is told the number of the worker it runs on,
// 0 to Workers() - 1, so the caller can give each worker objects of its own
// (a dispatcher and its REST helper). Exports of one worker never overlap.
class ParallelCollection {
 public:
  // Runs one job's export. Called on a worker thread: it may run at the same
  // time as other exports and as an import, and must touch only what is its
  // job's and its worker's. An exception it throws is handed to the import.
  using Export = std::function<void(std::size_t job, int worker)>;
  // Runs on the calling thread after job's export ended; `failure` is what
  // the export threw, or null. An exception it throws leaves Run once every
  // worker has finished its exports; the jobs not yet imported are lost.
  using Import = std::function<void(std::size_t job, std::exception_ptr failure)>;

  // `workers` below 1 counts as 1. `deferred`, when given, holds one flag
  // per job: the shared jobs flagged start after the others (a dedicated
  // job keeps its place, and with one worker nothing is deferred).
  ParallelCollection(std::vector<CollectionLane> lanes, int workers,
                     std::vector<bool> deferred = {});

  // Number of workers Run uses, at least 1.
  int Workers() const { return std::max(shared_workers_ + (dedicated_worker_ ? 1 : 0), 1); }
  // Whether the exports run on threads of their own (more than one worker).
  bool Parallel() const { return !sequential_; }

  // Every job's export and then its import; returns when all are imported.
  void Run(const Export& exportar, const Import& importar) const;

 private:
  void RunSequential(const Export& exportar, const Import& importar) const;
  void RunParallel(const Export& exportar, const Import& importar) const;

  std::vector<CollectionLane> lanes_;
  std::vector<bool> deferred_;
  bool sequential_ = true;
  int shared_workers_ = 1;
  bool dedicated_worker_ = false;
};

}  // namespace pontalis
