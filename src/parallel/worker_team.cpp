#include "parallel/worker_team.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace aceops::parallel {

namespace {

// A positive integer at the start of `text` (OMP_NUM_THREADS may list one
// count per nesting level, "4,2"); 0 when there is none. Counts beyond what
// any machine has are clamped rather than refused.
int leading_count(const char *text, bool whole) {
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || value < 1) return 0;
    if (whole && *end != '\0') return 0;
    if (!whole && *end != '\0' && *end != ',') return 0;
    constexpr long most = 1024;
    return static_cast<int>(value < most ? value : most);
}

}  // namespace

int configured_thread_count(std::string *warning) {
    const struct {
        const char *name;
        bool whole;
    } variables[] = {{"ACEOPS_NUM_THREADS", true}, {"OMP_NUM_THREADS", false}};
    for (const auto &v : variables) {
        const char *text = std::getenv(v.name);
        if (text == nullptr || *text == '\0') continue;
        if (const int count = leading_count(text, v.whole)) return count;
        if (warning != nullptr && warning->empty())
            *warning = std::string(v.name) + "='" + text +
                       "' is not a positive thread count; set it to a number such as 4";
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : static_cast<int>(hardware);
}

int useful_threads(int allowed, uint64_t bytes) {
    const uint64_t useful = 1 + bytes / (uint64_t{2} << 20);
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
