/*
 * Collects timed events in a fixed array shared by the marking threads, then appends them to a
 * text file. start resets the count and the time origin, so it comes before the marks.
 */
#pragma once
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
namespace aceops::tracetmp {
struct Ev {
    double t;
    // Only the pointer is kept: the text must live until dump.
    const char *what;
    int worker;
};
inline Ev evs[100000];
inline std::atomic<int> n{0};
inline std::chrono::steady_clock::time_point t0;
inline void mark(const char *w, int worker = 0) {
    // Each caller gets its own slot; n counts on past the array's end, hence the bound here and in
    // dump.
    int i = n.fetch_add(1);
    if (i < 100000)
        evs[i] = {std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                      .count(),
                  w, worker};
}
inline void start() {
    n = 0;
    t0 = std::chrono::steady_clock::now();
}
inline void dump() {
    if (!std::getenv("ACEOPS_TRACE")) return;
    FILE *f = std::fopen("/tmp/prof/trace.txt", "a");
    for (int i = 0; i < n && i < 100000; ++i)
        std::fprintf(f, "%9.1f w%d %s\n", evs[i].t, evs[i].worker, evs[i].what);
    std::fprintf(f, "----\n");
    std::fclose(f);
}
}  // namespace aceops::tracetmp
