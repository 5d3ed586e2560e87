// The threads of one set-up call. A team is made when a call starts and
// joined before it returns: no thread outlives a call and nothing is shared
// between calls. The caller's thread is worker 0 and the only one that talks
// to the host's run time; the others only compute and fill memory that the
// caller has already allocated.
#ifndef ACEOPS_PARALLEL_WORKER_TEAM_H
#define ACEOPS_PARALLEL_WORKER_TEAM_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "parallel/worker_thread.h"

namespace aceops::parallel {

// Threads pay for themselves only on output of some size: one per
// bytes_per_thread of the bytes a call fills, at most `allowed`.
constexpr uint64_t bytes_per_thread = uint64_t{1} << 20;  // 1 MiB
int useful_threads(int allowed, uint64_t bytes);

using Task = std::function<void(int64_t item, int worker)>;

// A job made of parts, run as one: part after part in item order. Items are
// handed out in order, so when an item of a part runs, every item of the
// parts before it has been taken by a worker: a part may wait for them.
class JobPlan {
public:
    void add(int64_t count, Task task);
    int64_t count() const { return count_; }
    void run(int64_t item, int worker) const;

private:
    struct Part {
        int64_t first, count;
        Task task;
    };
    std::vector<Part> parts_;
    int64_t count_ = 0;
};

class RunningJob;

class WorkerTeam {
public:
    // At most `threads` workers (at least 1): the caller's thread, and the
    // others, which it starts here, before any job.
    explicit WorkerTeam(int threads);
    ~WorkerTeam();
    WorkerTeam(const WorkerTeam &) = delete;
    WorkerTeam &operator=(const WorkerTeam &) = delete;

    // The workers a job may be spread over (fewer run when a thread could
    // not be started); worker numbers are below it.
    int size() const { return size_; }

    // Runs task(item, worker) once for every item in [0, count), spread over
    // the team, and returns when all are done. Which worker runs which item
    // is not fixed, so a task's result must depend on its item alone; items
    // are handed out in their order. The first exception a task throws is
    // rethrown here, after the items running then end (later ones are
    // skipped). Called while a started job runs, it runs beside it: the
    // workers take these items before their next item of that job.
    void for_each(int64_t count, Task task);

    // for_each in two halves: the other workers start on the plan's items,
    // the caller goes on (using the team only through for_each, beside the
    // job) and then takes its share in the job's finish(), which returns
    // when every item is done.
    [[nodiscard]] RunningJob start(JobPlan plan);

private:
    friend class RunningJob;
    struct Job;
    void publish(int64_t count, Task task);
    void finish(bool rethrow);
    void start_threads();
    void work(int worker);
    void run_items(Job &job, int worker, bool may_help);
    void help_beside(int worker);
    // Runs items, then wakes the caller if the job is done.
    void run_and_tell(Job &job, int worker, bool may_help);
    void wait_for(Job &job);

    const int size_;
    std::vector<WorkerThread> threads_;  // worker w in threads_[w - 1]
    // A job is published by a new generation; the workers look for it a
    // while before they sleep, and the caller for its end, since waking a
    // sleeping thread costs as much as a small job. A worker holds the job
    // it works on, so one that comes late to a finished job reads only it.
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::shared_ptr<Job> job_;     // the current job, under the mutex
    std::shared_ptr<Job> beside_;  // one run beside it, under the mutex
    std::atomic<bool> has_beside_{false};
    bool started_job_ = false;  // the caller's: a job started and not finished
    std::atomic<uint64_t> generation_{0};
    std::atomic<bool> stopping_{false};
};

// A job started and not yet finished. Declared after what its tasks use, it
// ends before them on every path: its destructor waits for the job (and
// drops its error) when finish() was not called.
class RunningJob {
public:
    explicit RunningJob(WorkerTeam &team) : team_(&team) {}
    RunningJob(RunningJob &&other) noexcept : team_(other.team_) { other.team_ = nullptr; }
    RunningJob(const RunningJob &) = delete;
    RunningJob &operator=(const RunningJob &) = delete;
    RunningJob &operator=(RunningJob &&) = delete;
    ~RunningJob() {
        if (team_ != nullptr) team_->finish(false);
    }
    // Rethrows the first exception a task threw.
    void finish() {
        WorkerTeam *team = team_;
        team_ = nullptr;
        team->finish(true);
    }

private:
    WorkerTeam *team_;
};

// Sets `bytes` bytes from `base` to zero, each worker a contiguous piece
// of at least 32 KiB: the pages a worker touches first stay its own.
void zero_fill(WorkerTeam &team, void *base, uint64_t bytes);

}  // namespace aceops::parallel

#endif
