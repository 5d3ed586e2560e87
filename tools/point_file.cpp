/*
 * Reads points line by line: cuts the comment, splits the line into fields, turns them into
 * numbers and appends them to the arrays of a PointFile. The first line that is not blank fixes
 * the separator, and the first point fixes the number of columns; later lines are held to both.
 * Any fault throws PointFileError, so a caller never receives part of a file.
 */
#include "point_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace aceops::tool {

namespace {

const char *const layout =
    "each line holds x y z, optionally followed by a charge (re, or re im), separated by "
    "blanks or commas";

std::string trimmed(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// With commas an empty field is kept, so "1,,3" yields three fields and the empty one is refused
// later as not a number. With blanks a run of them counts as one separator.
std::vector<std::string> fields_of(const std::string &line, bool commas) {
    std::vector<std::string> fields;
    if (commas) {
        std::size_t start = 0;
        for (;;) {
            const auto comma = line.find(',', start);
            // At the last field comma is npos; the huge length that results is cut by substr to
            // the end of the line.
            fields.push_back(trimmed(line.substr(start, comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    } else {
        std::size_t at = 0;
        while ((at = line.find_first_not_of(" \t\r", at)) != std::string::npos) {
            const auto end = line.find_first_of(" \t\r", at);
            fields.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return fields;
}

// The whole field as one number; false for anything else (an empty field, a
// trailing word, a value out of the range of double).
bool number_of(const std::string &field, double &value) {
    if (field.empty()) return false;
    errno = 0;
    char *end = nullptr;
    value = std::strtod(field.c_str(), &end);
    // strtod must have used the whole field: "1.5m" stops before the m and fails.
    return end == field.c_str() + field.size() && errno != ERANGE;
}

}  // namespace

PointFile read_point_file(const std::string &path) {
    std::ifstream in(path);
    if (!in) throw PointFileError(path + ": cannot be read: " + std::strerror(errno));
    PointFile points;
    std::string line;
    // first_line is 0 until a line with content is seen, -1 after a skipped header, then the
    // number of the line that holds the first point.
    int number = 0, first_line = 0;
    bool commas = false;
    auto wrong = [&](const std::string &what) {
        return PointFileError(path + ": line " + std::to_string(number) + ": " + what);
    };
    while (std::getline(in, line)) {
        ++number;
        const auto comment = line.find('#');
        if (comment != std::string::npos) line.erase(comment);
        if (trimmed(line).empty()) continue;
        // Decided once, so a header's separator also applies to the points below it.
        if (first_line == 0) commas = line.find(',') != std::string::npos;
        const auto fields = fields_of(line, commas);
        const int columns = static_cast<int>(fields.size());
        double values[5] = {0, 0, 0, 1, 0};  // a point without a charge has charge 1
        int numbers = 0;
        // Counts the fields that are numbers. Columns that the line lacks keep their defaults, so
        // "1 2 3" leaves charge 1 and 0.
        for (int i = 0; i < columns && i < 5; ++i)
            numbers += number_of(fields[static_cast<std::size_t>(i)], values[i]);
        if (first_line == 0 && numbers == 0) {  // a header, such as x,y,z,re,im
            first_line = -1;
            continue;
        }
        if (first_line <= 0) {
            if (columns < 3 || columns > 5)
                throw wrong(std::to_string(columns) + (columns == 1 ? " column" : " columns") +
                            "; " + layout);
            first_line = number;
            points.columns = columns;
        } else if (columns != points.columns) {
            throw wrong(std::to_string(columns) + " columns where line " +
                        std::to_string(first_line) + " has " + std::to_string(points.columns) +
                        "; every point has the same columns");
        }
        for (int i = 0; i < columns; ++i) {
            const std::string &field = fields[static_cast<std::size_t>(i)];
            double value = 0;
            if (!number_of(field, value))
                throw wrong("column " + std::to_string(i + 1) + " is '" + field +
                            "', not a number; " + layout);
            // strtod accepts "nan" and "inf" as numbers, so they need a test of their own.
            if (!std::isfinite(value))
                throw wrong("column " + std::to_string(i + 1) + " is '" + field +
                            "', not a finite number");
        }
        // Tested before the point is added, so a file of exactly largest_point_count points
        // passes.
        if (points.count() == largest_point_count)
            throw wrong("more than " + std::to_string(largest_point_count) + " points");
        points.x.insert(points.x.end(), values, values + 3);
        points.q.push_back(values[3]);
        points.q_imaginary.push_back(values[4]);
    }
    // getline stops alike at the end of the file and on a read error; without this test a broken
    // read would pass for a shorter file.
    if (in.bad()) throw PointFileError(path + ": cannot be read: " + std::strerror(errno));
    if (points.x.empty()) throw PointFileError(path + ": holds no points; " + layout);
    return points;
}

}  // namespace aceops::tool
