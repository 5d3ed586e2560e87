// The scratch tables of a team's workers during one fill. Worker 0 computes
// in the call's own work tables when the run time handed them out, so that a
// set-up on one thread works in exactly the work arrays its call sequence
// allocates; every other worker, and worker 0 when they were not handed out,
// in memory of its own, made on its first item.
#ifndef ACEOPS_PARALLEL_WORKER_SCRATCH_H
#define ACEOPS_PARALLEL_WORKER_SCRATCH_H

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace aceops::parallel {

// `Tables` is a small set of pointers; `carve` lays them out in `elements`
// contiguous values of type `Element`.
template <class Tables, class Element>
class WorkerScratch {
public:
    WorkerScratch(int workers, std::optional<Tables> call_tables, std::size_t elements,
                  std::function<Tables(Element *)> carve)
        : call_tables_(std::move(call_tables)),
          own_(static_cast<std::size_t>(workers)),
          elements_(elements),
          carve_(std::move(carve)) {}

    // Only worker `worker` may ask for its own tables.
    Tables of(int worker) {
        if (worker == 0 && call_tables_) return *call_tables_;
        std::vector<Element> &own = own_[static_cast<std::size_t>(worker)];
        if (own.size() != elements_) own.resize(elements_);
        return carve_(own.data());
    }

private:
    std::optional<Tables> call_tables_;
    std::vector<std::vector<Element>> own_;
    std::size_t elements_;
    std::function<Tables(Element *)> carve_;
};

}  // namespace aceops::parallel

#endif
