// Points from a file: one point a line, x y z and optionally the charge of a
// source (its real part, or its real and imaginary parts), separated by
// blanks or by commas (CSV). '#' starts a comment; a first line of words
// only (a CSV header) is skipped. A file that breaks this is refused in one
// line naming the file, the line and what is wrong.
#ifndef ACEOPS_TOOLS_POINT_FILE_H
#define ACEOPS_TOOLS_POINT_FILE_H

#include <stdexcept>
#include <string>
#include <vector>

namespace aceops::tool {

struct PointFile {
    std::vector<double> x;               // x[3 i + a], axis a of point i
    std::vector<double> q, q_imaginary;  // charge of point i; 1 and 0 where none is given
    int columns = 3;                     // 3, 4 or 5
    int count() const { return static_cast<int>(x.size() / 3); }
};

// what(): "<file>: line <n>: <what is wrong>", or "<file>: <what>" for the
// file as a whole.
struct PointFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int largest_point_count = 10000000;

PointFile read_point_file(const std::string &path);

}  // namespace aceops::tool

#endif
