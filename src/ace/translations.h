// Translation operators of one level: op(i, m, t) = D(alpha + beta) w(beta)
// for alpha at position i, beta at m, D the derivative tensor of G at the
// translation vector of t and w(beta) = |beta|! / beta! its multinomial.
#ifndef ACEOPS_ACE_TRANSLATIONS_H
#define ACEOPS_ACE_TRANSLATIONS_H

#include <complex>
#include <cstdint>

#include "ace/layout.h"
#include "aceops/aceops.h"
#include "boundary/finding.h"
#include "boundary/host_records.h"
#include "parallel/worker_team.h"

namespace aceops::ace {

// (4M+3)^3 - (2M+1)^3 interaction offsets for near width M (none when M < 0
// makes it non-positive); saturated where it would not fit in 64 bits.
int64_t offset_count(int32_t near_width);

// Visits the interaction offsets in their numbered order: z slowest, x
// fastest, components in -(2M+1)..2M+1, skipping the near triples.
template <class Visit>
void for_each_offset(int32_t near_width, Visit visit) {
    const int64_t m = near_width;
    const int64_t w = 2 * m + 1;
    int64_t v = 0;
    for (int64_t z = -w; z <= w; ++z)
        for (int64_t y = -w; y <= w; ++y)
            for (int64_t x = -w; x <= w; ++x) {
                if (x >= -m && x <= m && y >= -m && y <= m && z >= -m && z <= m) continue;
                visit(++v, x, y, z);
            }
}

// The matrix of a translation whose vector is zero, where G has no
// derivatives: every entry is a quiet NaN, so that no plausible value hides it.
void fill_undefined_translation(const Layout &t, std::complex<float> *matrix);

// Level l lists pairs when it is root_level + 2, or the first level when the
// method is "TRELK". Compares the method through the run time on every call.
bool is_pair_list_level(const boundary::TreeView &tree, int32_t first_level, const char *method,
                        int32_t level);

// Allocates translations over first..last and every level's block, finest
// level first. Every entry is written by fill_translations, so there is no
// zero fill: the threads that fill a block touch its pages first.
void allocate_translations(const boundary::TreeView &tree, AceOperators &ops, int32_t terms,
                           int32_t near_width, const char *method);

// Fills the block of every level, finest first, on the team's threads.
// derivative_buffer (T(2P) entries) is worker 0's scratch tensor; when it is
// null, worker 0 works in memory of its own like the others.
void fill_translations(const Layout &t, double k, const boundary::GeometryView &geometry,
                       const boundary::TreeView &tree, AceOperators &ops,
                       std::complex<double> *derivative_buffer, const char *method,
                       parallel::WorkerTeam &team, boundary::Finding &finding);

}  // namespace aceops::ace

#endif
