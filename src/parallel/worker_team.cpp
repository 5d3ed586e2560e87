#include "parallel/worker_team.h"

#include <cstring>
#include <system_error>

namespace aceops::parallel {

int useful_threads(int allowed, uint64_t bytes) {
    const uint64_t useful = 1 + bytes / bytes_per_thread;
    return static_cast<int>(useful < static_cast<uint64_t>(allowed) ? useful : allowed);
}

WorkerTeam::WorkerTeam(int threads) : size_(threads < 1 ? 1 : threads) {}

WorkerTeam::~WorkerTeam() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A parent comes before its children, and starts them before it ends.
    for (std::thread &t : threads_)
        if (t.joinable()) t.join();
}

namespace {
// Workers in the subtree of `worker` when worker w starts 2w + 1 and 2w + 2.
int subtree_size(int worker, int size) {
    int count = 0;
    for (int first = worker, width = 1; first < size; first = 2 * first + 1, width *= 2)
        count += (first + width <= size ? width : size - first);
    return count;
}
}  // namespace

// Starting a thread costs tens of microseconds, as much as a small job: each
// worker starts two more, so a team of n is up after about 2 log2(n) starts
// instead of n - 1 on the caller's thread.
void WorkerTeam::start_threads() {
    started_ = true;
    threads_.resize(static_cast<std::size_t>(size_ - 1));
    live_ = size_ - 1;
    start_children(0, generation_);
}

void WorkerTeam::start_children(int parent, uint64_t seen) {
    for (int child = 2 * parent + 1; child <= 2 * parent + 2 && child < size_; ++child) {
        try {
            threads_[static_cast<std::size_t>(child - 1)] = std::thread([this, child, seen] {
                start_children(child, seen);
                work(child, seen);
            });
        } catch (const std::system_error &) {
            // A thread that cannot be started leaves a smaller team, not a
            // failure: the others take its items.
            lose(subtree_size(child, size_));
        }
    }
}

void WorkerTeam::lose(int workers) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        live_ -= workers;
        if (in_job_) busy_ -= workers;
    }
    done_.notify_one();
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

void WorkerTeam::work(int worker, uint64_t seen) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        run_items(worker);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --busy_;
        }
        done_.notify_one();
    }
}

void WorkerTeam::for_each(int64_t count, const std::function<void(int64_t, int)> &task) {
    if (count <= 0) return;
    if (size_ == 1 || count == 1) {
        for (int64_t item = 0; item < count; ++item) task(item, 0);
        return;
    }
    if (!started_) start_threads();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        failed_.store(false, std::memory_order_relaxed);
        error_ = nullptr;
        busy_ = live_;
        in_job_ = true;
        ++generation_;
    }
    wake_.notify_all();
    run_items(0);
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return busy_ == 0; });
        in_job_ = false;
        task_ = nullptr;
        error = error_;
        error_ = nullptr;
    }
    if (error) std::rethrow_exception(error);
}

void zero_fill(WorkerTeam &team, void *base, uint64_t bytes) {
    if (bytes == 0) return;
    const uint64_t smallest = bytes_per_thread / 8;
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
