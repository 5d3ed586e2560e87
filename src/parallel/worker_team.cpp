#include "parallel/worker_team.h"

#include <chrono>
#include <cstring>
#include <system_error>

namespace aceops::parallel {

int useful_threads(int allowed, uint64_t bytes) {
    const uint64_t useful = 1 + bytes / bytes_per_thread;
    return static_cast<int>(useful < static_cast<uint64_t>(allowed) ? useful : allowed);
}

WorkerTeam::WorkerTeam(int threads) : size_(threads < 1 ? 1 : threads) {
    threads_.resize(static_cast<std::size_t>(size_ - 1));
    start_children(0);
}

WorkerTeam::~WorkerTeam() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    // A parent comes before its children, and starts them before it ends.
    for (std::thread &t : threads_)
        if (t.joinable()) t.join();
}

namespace {
// How long a thread looks for what it waits for before it sleeps: longer
// than the caller's work between two jobs of a set-up, mostly.
constexpr std::chrono::microseconds look_before_sleeping{200};

// Looks for `ready()` for a while; false when it did not come.
template <class Ready>
bool look_for(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + look_before_sleeping;
    for (int round = 0;; ++round) {
        if (ready()) return true;
        if (round % 64 == 63) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
    }
}
}  // namespace

// Starting a thread costs tens of microseconds, as much as a small job: each
// worker w starts workers 2w + 1 and 2w + 2, so a team of n is up after
// about 2 log2(n) starts instead of n - 1 on the caller's thread. A thread
// that cannot be started leaves a smaller team, not a failure (nor do the
// ones it would have started).
void WorkerTeam::start_children(int parent) {
    for (int child = 2 * parent + 1; child <= 2 * parent + 2 && child < size_; ++child) {
        try {
            threads_[static_cast<std::size_t>(child - 1)] = std::thread([this, child] {
                start_children(child);
                work(child);
            });
        } catch (const std::system_error &) {
        }
    }
}

void WorkerTeam::run_items(int worker) {
    for (;;) {
        if (failed_.load(std::memory_order_relaxed)) return;
        const int64_t item = next_.fetch_add(1, std::memory_order_relaxed);
        if (item >= count_) return;
        try {
            (*task_)(item, worker);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_) error_ = std::current_exception();
            failed_.store(true, std::memory_order_relaxed);
        }
    }
}

void WorkerTeam::work(int worker) {
    uint64_t seen;
    {
        // A job already running is this thread's to help with.
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
        seen = generation_.load();
        if (in_job_) {
            busy_.fetch_add(1);
            --seen;
        }
    }
    const auto woken = [&] { return stopping_.load() || generation_.load() != seen; };
    for (;;) {
        if (!look_for(woken)) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, woken);
        }
        if (stopping_.load()) return;
        seen = generation_.load();
        run_items(worker);
        if (busy_.fetch_sub(1) == 1) {
            // The last one out: the caller may be asleep.
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}

void WorkerTeam::for_each(int64_t count, const std::function<void(int64_t, int)> &task) {
    if (count <= 0) return;
    if (size_ == 1 || count == 1) {
        for (int64_t item = 0; item < count; ++item) task(item, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        failed_.store(false, std::memory_order_relaxed);
        error_ = nullptr;
        busy_.store(running_);
        in_job_ = true;
        generation_.fetch_add(1);
    }
    wake_.notify_all();
    run_items(0);
    std::exception_ptr error;
    const auto all_done = [&] { return busy_.load() == 0; };
    look_for(all_done);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, all_done);
        in_job_ = false;
        task_ = nullptr;
        error = error_;
        error_ = nullptr;
    }
    if (error) std::rethrow_exception(error);
}

void zero_fill(WorkerTeam &team, void *base, uint64_t bytes) {
    if (bytes == 0) return;
    const uint64_t smallest = uint64_t{32} << 10;
    const uint64_t most = bytes / smallest;
    const int64_t pieces = static_cast<int64_t>(
        most < 1 ? 1 : (most < static_cast<uint64_t>(team.size()) ? most : team.size()));
    char *const start = static_cast<char *>(base);
    team.for_each(pieces, [&](int64_t piece, int) {
        const uint64_t from = bytes * static_cast<uint64_t>(piece) / static_cast<uint64_t>(pieces);
        const uint64_t to =
            bytes * static_cast<uint64_t>(piece + 1) / static_cast<uint64_t>(pieces);
        std::memset(start + from, 0, to - from);
    });
}

}  // namespace aceops::parallel
