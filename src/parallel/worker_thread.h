// One thread of a team, with a stack of a set size. A team's threads start
// and end with every set-up call; the C library keeps a few tens of
// megabytes of stacks for reuse, far fewer than a team of default 8 MiB
// stacks, so those would be mapped afresh each call, and mapping waits for
// the page faults of the workers already filling.
#ifndef ACEOPS_PARALLEL_WORKER_THREAD_H
#define ACEOPS_PARALLEL_WORKER_THREAD_H

#include <functional>

#if defined(_WIN32)
#include <thread>
#else
#include <pthread.h>
#endif

namespace aceops::parallel {

class WorkerThread {
public:
    // What a worker's tasks keep on its stack stays far below this.
    static constexpr std::size_t stack_bytes = std::size_t{1} << 20;

    WorkerThread() = default;
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;
    ~WorkerThread() { join(); }

    // Runs body() on a new thread; false when none could be started.
    bool start(std::function<void()> body);
    // Waits for a started thread to end.
    void join();

private:
#if defined(_WIN32)
    std::thread thread_;
#else
    pthread_t thread_{};
    bool started_ = false;
#endif
};

}  // namespace aceops::parallel

#endif
