#include "parallel/worker_team.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace aceops::parallel {

int useful_threads(int allowed, uint64_t bytes) {
    const uint64_t useful = 1 + bytes / bytes_per_thread;
    return static_cast<int>(useful < static_cast<uint64_t>(allowed) ? useful : allowed);
}

void JobPlan::add(int64_t count, Task task) {
    if (count <= 0) return;
    parts_.push_back({count_, count, std::move(task)});
    count_ += count;
}

void JobPlan::run(int64_t item, int worker) const {
    for (const Part &part : parts_)
        if (item < part.first + part.count) return part.task(item - part.first, worker);
}

struct WorkerTeam::Job {
    Task task;
    int64_t count = 0;
    std::atomic<int64_t> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::mutex error_mutex;
    std::exception_ptr error;
};

namespace {
// How long a thread looks for what it waits for before it sleeps: longer
// than the caller's work between two jobs of a set-up, mostly, since a
// thread that sleeps may take milliseconds to run again on a virtual machine.
constexpr std::chrono::microseconds look_before_sleeping{1000};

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

WorkerTeam::WorkerTeam(int threads) : size_(threads < 1 ? 1 : threads) {
    threads_ = std::vector<WorkerThread>(static_cast<std::size_t>(size_ - 1));
    start_threads();
}

WorkerTeam::~WorkerTeam() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    for (WorkerThread &t : threads_) t.join();
}

// The caller starts every thread, before its first job. (Threads that
// start threads put some behind a busy parent on its processor, to run a
// time slice late.) A thread that cannot be started leaves a smaller team,
// not a failure.
void WorkerTeam::start_threads() {
    for (int worker = 1; worker < size_; ++worker)
        threads_[static_cast<std::size_t>(worker - 1)].start([this, worker] { work(worker); });
}

void WorkerTeam::run_items(Job &job, int worker, bool may_help) {
    for (;;) {
        if (may_help && has_beside_.load()) help_beside(worker);
        const int64_t item = job.next.fetch_add(1);
        if (item >= job.count) return;
        if (!job.failed.load()) {
            try {
                job.task(item, worker);
            } catch (...) {
                std::lock_guard<std::mutex> lock(job.error_mutex);
                if (!job.error) job.error = std::current_exception();
                job.failed.store(true);
            }
        }
        job.done.fetch_add(1);
    }
}

void WorkerTeam::help_beside(int worker) {
    std::shared_ptr<Job> beside;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        beside = beside_;
    }
    if (beside) run_and_tell(*beside, worker, false);
}

void WorkerTeam::run_and_tell(Job &job, int worker, bool may_help) {
    run_items(job, worker, may_help);
    if (job.done.load() == job.count) {
        // The caller may be asleep; the lock orders this after its look.
        std::lock_guard<std::mutex> lock(mutex_);
        done_.notify_all();
    }
}

void WorkerTeam::work(int worker) {
    uint64_t seen = 0;
    const auto woken = [&] { return stopping_.load() || generation_.load() != seen; };
    for (;;) {
        if (!look_for(woken)) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, woken);
        }
        std::shared_ptr<Job> job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_.load()) return;
            seen = generation_.load();
            job = job_;
        }
        if (job) run_and_tell(*job, worker, true);
    }
}

void WorkerTeam::wait_for(Job &job) {
    const auto all_done = [&] { return job.done.load() == job.count; };
    if (look_for(all_done)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, all_done);
}

void WorkerTeam::publish(int64_t count, Task task) {
    auto job = std::make_shared<Job>();
    job->task = std::move(task);
    job->count = count < 0 ? 0 : count;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(job);
        // A team of one, or a job of one item, is the caller's alone.
        if (size_ == 1 || count <= 1) return;
        generation_.fetch_add(1);
    }
    wake_.notify_all();
}

RunningJob WorkerTeam::start(JobPlan plan) {
    const int64_t count = plan.count();
    auto shared = std::make_shared<const JobPlan>(std::move(plan));
    publish(count, [shared](int64_t item, int worker) { shared->run(item, worker); });
    started_job_ = true;
    return RunningJob(*this);
}

void WorkerTeam::finish(bool rethrow) {
    std::shared_ptr<Job> job;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job = job_;
    }
    started_job_ = false;
    if (!job) return;
    run_items(*job, 0, false);
    wait_for(*job);
    {
        // Workers that come to it later find no items.
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = nullptr;
    }
    if (rethrow && job->error) std::rethrow_exception(job->error);
}

void WorkerTeam::for_each(int64_t count, Task task) {
    if (!started_job_) {
        publish(count, std::move(task));
        RunningJob(*this).finish();
        return;
    }
    auto beside = std::make_shared<Job>();
    beside->task = std::move(task);
    beside->count = count < 0 ? 0 : count;
    if (count > 1) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            beside_ = beside;
            has_beside_.store(true);
            // Workers done with the job look again, and help.
            generation_.fetch_add(1);
        }
        wake_.notify_all();
    }
    run_items(*beside, 0, false);
    wait_for(*beside);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        has_beside_.store(false);
        beside_ = nullptr;
    }
    if (beside->error) std::rethrow_exception(beside->error);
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
