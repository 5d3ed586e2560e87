// One way to build a line for a person: the parts in order, integers as
// they are, doubles to 17 significant digits unless `significant` asks for
// fewer, an IndexRange as "lower..upper". No buffer of fixed size: a line is as long
// as what it says.
#ifndef ACEOPS_BOUNDARY_MESSAGE_H
#define ACEOPS_BOUNDARY_MESSAGE_H

#include <cstdint>
#include <string>
#include <type_traits>

#include "boundary/index_range.h"

namespace aceops::boundary {

struct Significant {
    double value;
    int digits;
};
inline Significant significant(double value, int digits) { return {value, digits}; }

namespace detail {
inline void append(std::string &line, const std::string &part) { line += part; }
inline void append(std::string &line, const char *part) { line += part; }
template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                        !std::is_same_v<T, char>,
                                    int> = 0>
void append(std::string &line, T value) {
    line += std::to_string(value);
}
void append(std::string &line, double value);
void append(std::string &line, Significant value);
void append(std::string &line, const IndexRange &range);
}  // namespace detail

template <class... Parts>
std::string message(const Parts &...parts) {
    std::string line;
    (detail::append(line, parts), ...);
    return line;
}

}  // namespace aceops::boundary

#endif
