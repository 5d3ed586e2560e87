// Translation operators of one level: op(i, m, t) = D(alpha + beta) w(beta)
// for alpha at position i, beta at m, D the derivative tensor of G at the
// translation vector of t and w(beta) = |beta|! / beta! its multinomial.
#ifndef ACEOPS_ACE_TRANSLATIONS_H
#define ACEOPS_ACE_TRANSLATIONS_H

#include <complex>
#include <cstdint>

#include "ace/layout_view.h"
#include "ace/levels.h"
#include "aceops/aceops.h"
#include "boundary/finding.h"
#include "boundary/host_records.h"
#include "parallel/worker_team.h"

namespace aceops::ace {

// Allocates translations over first..last and every level's block, finest
// level first. Every entry is written by fill_translations, so there is no
// zero fill: the threads that fill a block touch its pages first.
void allocate_translations(const boundary::TreeView &tree, AceOperators &ops, int32_t terms,
                           int32_t near_width, const char *method);

// Fills the block of every level, finest first, on the team's threads, and
// says the first slice that stores a value that is not finite.
// derivative_buffer (T(2P) entries) is worker 0's scratch tensor; when it is
// null, worker 0 works in memory of its own like the others.
[[nodiscard]] boundary::Finding fill_translations(const LayoutView &t, double k,
                                                  const boundary::GeometryView &geometry,
                                                  const boundary::TreeView &tree, AceOperators &ops,
                                                  std::complex<double> *derivative_buffer,
                                                  const char *method, parallel::WorkerTeam &team);

}  // namespace aceops::ace

#endif
