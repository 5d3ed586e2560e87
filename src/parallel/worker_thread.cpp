/*
 * Runs a callable on one thread and waits for it, through std::thread on Windows and pthreads
 * elsewhere, where the stack size is set. start() hands the callable over and reports failure as
 * false. join() does nothing unless a thread is running or unjoined, so the destructor can call
 * it.
 */
#include "parallel/worker_thread.h"

#include <memory>
#include <system_error>

namespace aceops::parallel {

#if defined(_WIN32)

bool WorkerThread::start(std::function<void()> body) {
    try {
        thread_ = std::thread(std::move(body));
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

void WorkerThread::join() {
    if (thread_.joinable()) thread_.join();
}

#else

namespace {
void *run_body(void *body) {
    const std::unique_ptr<std::function<void()> > owned(static_cast<std::function<void()> *>(body));
    (*owned)();
    return nullptr;
}
}  // namespace

bool WorkerThread::start(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()> >(std::move(body));
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, stack_bytes);
    // The thread gets a bare pointer, so the callable lives on the heap; after a failed create,
    // owned still frees it.
    const bool started = pthread_create(&thread_, &attributes, run_body, owned.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (started) owned.release();  // the thread owns it now
    started_ = started;
    return started;
}

void WorkerThread::join() {
    if (!started_) return;
    pthread_join(thread_, nullptr);
    started_ = false;
}

#endif

}  // namespace aceops::parallel
