/*
 * Checks option values as text before they are converted, and words the refusals. A Rule pairs its
 * words with a predicate and, for whole numbers, a rewriting step; follows() hangs it on a CLI11
 * option, where a bad value throws BrokenRule out of the parse. The exception carries the same
 * parts that option_error() takes, and that path ends the process through usage_error(). Rules
 * without a rewriting step leave the text as written, so sizes and level ranges have to be read
 * again with parse_size() and read_levels() after parsing.
 */
#include "option_rules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "exit_status.h"

namespace aceops::tool {

namespace {

// Decimal digits with an optional minus sign, nothing else (no spaces, no
// fraction, no exponent); false when out of the range of long long.
bool read_integer(const std::string &text, long long &value) {
    // Index of the first digit: 1 after a minus sign, else 0. Text that ends there, "" or "-", has
    // no digits and is refused; "+5" fails in the loop because a plus is no digit.
    const std::size_t digits = text.size() > 0 && text[0] == '-' ? 1 : 0;
    if (text.size() == digits) return false;
    for (std::size_t i = digits; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    // The text is known to be digits, so what can still fail is the range. `value` is left
    // untouched whenever the function returns false.
    try {
        value = std::stoll(text);
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// A number that std::stod reads in full, with no leading space.
bool read_number(const std::string &text, double &value) {
    // std::stod skips leading blanks without complaint, so they have to be caught here. Trailing
    // text shows up in `used`: "1.5x" stops at 3 of 4 characters and is refused, although `value`
    // has been set by then.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    // A number too large for a double, such as 1e400, throws and counts as unreadable. "inf" and
    // "nan" are read successfully, which is why the rules below test std::isfinite themselves.
    try {
        std::size_t used = 0;
        value = std::stod(text, &used);
        return used == text.size();
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace

std::string breaks(const std::string &rule, const std::string &value) {
    return "takes " + rule + ", not '" + value + "'";
}

// The base class is built first and reads all three strings; only afterwards are they moved into
// the members. Moving them any earlier would empty the message.
BrokenRule::BrokenRule(std::string option_name, std::string rule_words, std::string given)
    : CLI::ParseError("BrokenRule", option_name + ": " + breaks(rule_words, given),
                      CLI::ExitCodes::ValidationError),
      option(std::move(option_name)),
      rule(std::move(rule_words)),
      value(std::move(given)) {}

// Uses transform() rather than check() because the validator may rewrite the text. The lambda
// holds copies of the rule and the name, so a temporary Rule may be passed. The words go in as the
// validator's name, where rule_of() finds them.
CLI::Option *follows(CLI::Option *option, const Rule &rule) {
    const std::string name = option->get_name();
    return option->transform(CLI::Validator(
        [rule, name](std::string &text) {
            // Throws instead of returning a message, since CLI11 takes a returned text as a
            // failure and wraps it in its own error.
            if (!rule.accepts(text)) throw BrokenRule(name, rule.words, text);
            // Runs only on accepted text and before CLI11 converts it, so "010" reaches the
            // conversion as "10".
            if (rule.plain) text = rule.plain(text);
            return std::string();
        },
        "", rule.words));
}

// Line breaks become blanks so that the report stays on one line, even when the message quotes a
// value containing them. std::exit does not unwind the stack, so destructors of the callers' local
// objects do not run.
void usage_error(const std::string &command, std::string message) {
    for (char &ch : message)
        if (ch == '\n') ch = ' ';
    const std::string help = command.empty() ? "aceops --help" : "aceops " + command + " --help";
    std::fprintf(stderr, "aceops: %s; see '%s'\n", message.c_str(), help.c_str());
    std::exit(exit_usage);
}

std::string subject(const std::string &command, const std::string &option) {
    return command.empty() ? option : command + " " + option;
}

void option_error(const std::string &command, const std::string &option, const std::string &rule,
                  const std::string &value) {
    usage_error(command, subject(command, option) + " " + breaks(rule, value));
}

// CLI11 throws OptionNotFound when the option has no validator. That case and a validator without
// a name both fall through to the type name.
std::string rule_of(CLI::Option &option) {
    try {
        const std::string words = option.get_validator()->get_name();
        if (!words.empty()) return words;
    } catch (const CLI::OptionNotFound &) {
    }
    return option.get_type_name();
}

// Both bounds are inclusive. They are captured by value, so the rule does not depend on the
// caller's variables.
Rule whole_number(long long low, long long high, std::string words) {
    if (words.empty())
        words = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    return {std::move(words),
            [low, high](const std::string &text) {
                long long value = 0;
                return read_integer(text, value) && value >= low && value <= high;
            },
            [](const std::string &text) {
                long long value = 0;
                // The result needs no check because follows() calls this only after the predicate
                // accepted the same text. Leading zeros and a negative zero vanish here: "-0"
                // becomes "0".
                read_integer(text, value);
                return std::to_string(value);
            }};
}

Rule positive_length() {
    return {"a positive finite length", [](const std::string &text) {
                double value = 0;
                // The finiteness test is needed besides the sign test, as "inf" is readable and
                // greater than 0.
                return read_number(text, value) && std::isfinite(value) && value > 0;
            }};
}

Rule finite_non_negative(std::string words) {
    return {std::move(words), [](const std::string &text) {
                double value = 0;
                return read_number(text, value) && std::isfinite(value) && value >= 0;
            }};
}

Rule finite_positive(std::string words) {
    return {std::move(words), [](const std::string &text) {
                double value = 0;
                return read_number(text, value) && std::isfinite(value) && value > 0;
            }};
}

// Only tests that the size can be read. The option keeps text such as "8G", and whoever uses it
// calls parse_size() for the number.
Rule size_in_bytes() {
    return {"a size such as 8G, 512M or 1000000 (bytes)",
            [](const std::string &text) { return parse_size(text).has_value(); }};
}

// Splits the text where std::stod stops and takes the rest, in lower case, as the unit. "1.5G"
// gives 1.5 and "g", the third power of 1024, hence 1610612736 bytes. A blank before the unit
// stays part of it and matches nothing, so "1 G" is refused.
std::optional<uint64_t> parse_size(const std::string &text) {
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    std::string unit = text.substr(used);
    std::transform(unit.begin(), unit.end(), unit.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    const std::vector<std::string> units = {"", "k", "m", "g", "t"};
    for (std::size_t power = 0; power < units.size(); ++power)
        for (const char *suffix : {"", "b", "ib"}) {
            // Each unit may stand alone or be followed by "b" or "ib", but a bare "ib" without a
            // letter is skipped. "5b" is therefore 5 bytes, while "5ib" is no size.
            if (unit != units[power] + suffix || (power == 0 && *suffix == 'i')) continue;
            const double bytes = value * std::pow(1024.0, static_cast<double>(power));
            // The negated comparison catches NaN as well as negative sizes. The upper limit lies
            // just below 2^64, about 1.845e19, because converting a larger double to uint64_t is
            // undefined. Fractions of a byte are cut off.
            if (!(bytes >= 0) || bytes > 1.8e19) return std::nullopt;
            return static_cast<uint64_t>(bytes);
        }
    return std::nullopt;
}

// Splits at the first colon; a second one ends up in the right half and fails as a digit. The
// order of the levels is not checked here, so "5:2" is read successfully and level_range() has to
// refuse it. The outputs are written only on success.
bool read_levels(const std::string &text, int &first, int &last) {
    const auto colon = text.find(':');
    long long f = 0, l = 0;
    if (colon == std::string::npos || !read_integer(text.substr(0, colon), f) ||
        !read_integer(text.substr(colon + 1), l) || f < 0 || l < 0 || f > 1000 || l > 1000)
        return false;
    first = static_cast<int>(f);
    last = static_cast<int>(l);
    return true;
}

Rule level_range(int low, int high, const std::string &high_words) {
    // Keeps the example in the message valid: 2..5 suggests "2:3", but when both limits are 2 it
    // suggests "2:2".
    const int example_last = high > low ? low + 1 : low;
    return {"F:L, two levels with " + std::to_string(low) + " <= F <= L <= " + high_words +
                ", e.g. " + std::to_string(low) + ":" + std::to_string(example_last),
            [low, high](const std::string &text) {
                int first = 0, last = 0;
                return read_levels(text, first, last) && low <= first && first <= last &&
                       last <= high;
            }};
}

// Whether the file exists is not tested here.
Rule file_name(std::string words) {
    return {std::move(words), [](const std::string &text) { return !text.empty(); }};
}

Rule png_to_write() {
    return {"a .png file name in a folder that exists and can be written to",
            [](const std::string &text) {
                // Three cases for the folder: "plot.png" lies in ".", "/plot.png" in "/" and
                // "out/plot.png" in "out". The root needs its own case because the text before its
                // slash is empty.
                const auto slash = text.find_last_of('/');
                const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
                const std::string folder = slash == std::string::npos ? "."
                                           : slash == 0               ? "/"
                                                                      : text.substr(0, slash);
                // The name must be longer than the suffix, so ".png" alone is refused. Comparing
                // in lower case lets "A.PNG" pass.
                std::string suffix = name.size() > 4 ? name.substr(name.size() - 4) : "";
                for (char &ch : suffix)
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                // Filled by stat(), so the directory test may only follow a successful call, which
                // the order of the && terms ensures. Creating a file in a folder takes both write
                // and search permission, hence the two access flags.
                struct stat folder_status {};
                return suffix == ".png" && stat(folder.c_str(), &folder_status) == 0 &&
                       S_ISDIR(folder_status.st_mode) && access(folder.c_str(), W_OK | X_OK) == 0;
            }};
}

}  // namespace aceops::tool
