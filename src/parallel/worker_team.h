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
#include <mutex>
#include <thread>
#include <vector>

namespace aceops::parallel {

// Threads pay for themselves only on output of some size: one per
// bytes_per_thread of the bytes a call fills, at most `allowed`.
constexpr uint64_t bytes_per_thread = uint64_t{2} << 20;  // 2 MiB
int useful_threads(int allowed, uint64_t bytes);

class WorkerTeam {
public:
    // At most `threads` workers (at least 1). The other threads start at
    // once, while the caller goes on; a job is done when its items are, and a
    // thread that starts late joins the job then running.
    explicit WorkerTeam(int threads);
    ~WorkerTeam();
    WorkerTeam(const WorkerTeam &) = delete;
    WorkerTeam &operator=(const WorkerTeam &) = delete;

    // The workers a job may be spread over (fewer run when a thread could
    // not be started); worker numbers are below it.
    int size() const { return size_; }

    // Runs task(item, worker) once for every item in [0, count), spread over
    // the team, and returns when all are done. Which worker runs which item
    // is not fixed, so a task's result must depend on its item alone. The
    // first exception a task throws is rethrown here, after the others end.
    void for_each(int64_t count, const std::function<void(int64_t item, int worker)> &task);

private:
    void start_children(int parent);
    void work(int worker);
    void run_items(int worker);

    const int size_;
    std::vector<std::thread> threads_;  // worker w in threads_[w - 1]
    // A job is published by a new generation; the workers look for it a
    // while before they sleep, and the caller for its end, since waking a
    // sleeping thread costs as much as a small job. The mutex guards the
    // sleeping and the count of running threads.
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int64_t, int)> *task_ = nullptr;
    int64_t count_ = 0;
    std::atomic<int64_t> next_{0};
    std::atomic<uint64_t> generation_{0};
    int running_ = 0;           // threads that have started
    std::atomic<int> busy_{0};  // of those, the ones still in the current job
    bool in_job_ = false;
    std::atomic<bool> stopping_{false};
    std::exception_ptr error_;
    std::atomic<bool> failed_{false};
};

// Sets `bytes` bytes from `base` to zero, each worker a contiguous piece
// of at least 32 KiB: the pages a worker touches first stay its own.
void zero_fill(WorkerTeam &team, void *base, uint64_t bytes);

}  // namespace aceops::parallel

#endif
