// The worst error of many samples, the way accuracy tests judge and report
// them: the largest |got - want| / scale, and the sample it came from (an
// index, or a pair or tuple of loop indices), so that a failure says where.
// A NaN is worse than any number and stays the worst; an exact match against
// a zero scale is no error.
#ifndef ACEOPS_TESTS_WORST_ERROR_H
#define ACEOPS_TESTS_WORST_ERROR_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>

namespace aceops::test {

template <class Where = int64_t>
class WorstError {
public:
    template <class Got, class Want>
    void add(const Where &where, const Got &got, const Want &want, double scale = 1.0) {
        const double difference = std::abs(got - want);
        const double error = difference == 0.0 && scale == 0.0 ? 0.0 : difference / scale;
        ++samples_;
        if (std::isnan(error_)) return;
        if (samples_ == 1 || !(error <= error_)) {
            error_ = error;
            where_ = where;
        }
    }
    double error() const { return error_; }
    const Where &where() const { return where_; }
    int64_t samples() const { return samples_; }

private:
    double error_ = 0.0;
    Where where_{};
    int64_t samples_ = 0;
};

// "worst error 3.1e-08 at (316, 4)"
template <class Where>
std::ostream &operator<<(std::ostream &out, const WorstError<Where> &w) {
    return out << "worst error " << w.error() << " at " << ::testing::PrintToString(w.where());
}

// Over elements 0..count-1 of two indexable sequences, against one scale.
template <class Got, class Want>
WorstError<int64_t> worst_error(const Got &got, const Want &want, int64_t count,
                                double scale = 1.0) {
    WorstError<int64_t> w;
    for (int64_t i = 0; i < count; ++i) w.add(i, got[i], want[i], scale);
    return w;
}

}  // namespace aceops::test

#endif
