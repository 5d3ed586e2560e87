// Translation operators of one level: op(i, m, t) = D(alpha + beta) w(beta)
// for alpha at position i, beta at m, D the derivative tensor of G at the
// translation vector of t and w(beta) = |beta|! / beta! its multinomial.
#ifndef ACEOPS_ACE_TRANSLATIONS_H
#define ACEOPS_ACE_TRANSLATIONS_H

#include <complex>
#include <cstdint>
#include <memory>

#include "ace/layout_view.h"
#include "aceops/aceops.h"
#include "boundary/finding.h"
#include "boundary/host_records.h"
#include "parallel/worker_team.h"

namespace aceops::ace {

class TranslationBatches;

// Fills the translation blocks of one set-up on the team's threads, the
// levels the driver hands over, in batches that may span levels. It makes no
// run-time call: the driver allocated the blocks and says of each level
// whether it lists its pairs. Every entry of a block is written.
class TranslationFill {
public:
    // For ready layout tables. derivative_buffer (T(2P) entries) is worker
    // 0's scratch tensor; when it is null, worker 0 works in memory of its
    // own like the others.
    TranslationFill(const LayoutView &layout, double k, const boundary::GeometryView &geometry,
                    const boundary::TreeView &tree, std::complex<double> *derivative_buffer,
                    parallel::WorkerTeam &team);
    ~TranslationFill();
    TranslationFill(const TranslationFill &) = delete;
    TranslationFill &operator=(const TranslationFill &) = delete;

    // The level's block: one slice per listed pair on a pair-list level,
    // one per interaction offset otherwise. A block the run time did not
    // hand out is left alone. Its slices may be filled only in the job of
    // add_rest_to.
    void fill_level(OperatorBlock &block, int64_t level, bool pair_list);

    // The slices not yet filled as parts of a job; the fill must not be
    // used until it has run.
    void add_rest_to(parallel::JobPlan &plan);

    // After that job: the first slice, in fill order (finest level first),
    // that stores a value that is not finite.
    [[nodiscard]] boundary::Finding found();

private:
    const boundary::GeometryView &geometry_;
    const boundary::TreeView &tree_;
    int32_t terms_;
    std::unique_ptr<TranslationBatches> batches_;
};

}  // namespace aceops::ace

#endif
