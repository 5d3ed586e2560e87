#include "boundary/message.h"

#include <cstdio>

namespace aceops::boundary::detail {

namespace {
// Significant digits that read back as the same double.
constexpr int round_trip_digits = 17;

void append_number(std::string &line, double value, int digits) {
    char number[40];  // one number: %.17g needs at most 24 characters
    std::snprintf(number, sizeof number, "%.*g", digits, value);
    line += number;
}
}  // namespace

void append(std::string &line, double value) { append_number(line, value, round_trip_digits); }
void append(std::string &line, Significant value) {
    append_number(line, value.value, value.digits);
}
void append(std::string &line, const IndexRange &range) {
    append(line, range.lower);
    line += "..";
    append(line, range.upper);
}

}  // namespace aceops::boundary::detail
