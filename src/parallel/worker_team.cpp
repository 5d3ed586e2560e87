#include "parallel/worker_team.h"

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
    for (std::thread &t : threads_) t.join();
}

void WorkerTeam::start_threads(int wanted) {
    // A thread that cannot be started leaves a smaller team, not a failure.
    while (static_cast<int>(threads_.size()) + 1 < wanted) {
        const int worker = static_cast<int>(threads_.size()) + 1;
        try {
            // Between jobs: the thread waits for the next generation.
            threads_.emplace_back([this, worker, seen = generation_] { work(worker, seen); });
        } catch (const std::system_error &) {
            size_ = worker;
            break;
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
    start_threads(count < size_ ? static_cast<int>(count) : size_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        failed_.store(false, std::memory_order_relaxed);
        error_ = nullptr;
        busy_ = static_cast<int>(threads_.size());
        ++generation_;
    }
    wake_.notify_all();
    run_items(0);
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return busy_ == 0; });
        task_ = nullptr;
        error = error_;
        error_ = nullptr;
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace aceops::parallel
