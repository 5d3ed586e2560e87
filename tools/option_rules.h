// What the options of the tool accept, said in words. Each rule checks the
// text of a value, so a value that breaks it is refused with one message that
// names the option and the rule, whatever the option's type:
//   demo --order takes a whole number from 0 to 15, not 'abc'
// and the one line in which the tool says any mistake of its command line.
#ifndef ACEOPS_TOOLS_OPTION_RULES_H
#define ACEOPS_TOOLS_OPTION_RULES_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace aceops::tool {

struct Rule {
    std::string words;  // what a value must be, e.g. "a positive finite length"
    std::function<bool(const std::string &)> accepts;
    // The text the option is given for an accepted value, as the rule read
    // it (a whole number in plain decimal); null: the value as written.
    std::function<std::string(const std::string &)> plain = nullptr;
};

// The part of a message after the option's name: "takes <rule>, not '<value>'".
std::string breaks(const std::string &rule, const std::string &value);

// A value that breaks the rule of its option, thrown while CLI11 reads the
// command line. It is no CLI::ValidationError, which CLI11 would turn into a
// text of its own: the tool says it from these parts.
struct BrokenRule : CLI::ParseError {
    BrokenRule(std::string option, std::string rule, std::string value);
    std::string option, rule, value;  // "--order", its rule's words, the value given
};

// Makes `option` refuse every value that breaks `rule` with a BrokenRule,
// and read an accepted one as the rule reads it. The rule's words stay with
// the option (as its validator's name), for the other messages about it.
CLI::Option *follows(CLI::Option *option, const Rule &rule);

// The words of the rule `option` follows; its type name when it has none.
std::string rule_of(CLI::Option &option);

// An integer written in decimal digits, from `low` to `high`, read in
// decimal (a leading 0 is no octal); `words` replaces "a whole number from
// <low> to <high>".
Rule whole_number(long long low, long long high, std::string words = "");
// A finite number > 0: "a positive finite length".
Rule positive_length();
// A finite number >= 0.
Rule finite_non_negative(std::string words);
// A finite number > 0.
Rule finite_positive(std::string words);
// "1048576", "512M", "1.5G", "2GiB", "1t": bytes, in powers of 1024.
std::optional<uint64_t> parse_size(const std::string &text);

// A size in bytes as parse_size reads it (8G, 512M, 1000000).
Rule size_in_bytes();
// Reads "F:L" into two levels (0..1000); false when it is not that.
bool read_levels(const std::string &text, int &first, int &last);
// F:L with low <= F <= L <= high; the words call `high` `high_words`.
Rule level_range(int low, int high, const std::string &high_words);
// One line on standard error for a mistake of the command line of `command`
// (empty: before any command), "aceops: <message>; see 'aceops <command>
// --help'", and the tool ends with exit_usage.
[[noreturn]] void usage_error(const std::string &command, std::string message);
// "demo --order" in a message, or "--library" before any command.
std::string subject(const std::string &command, const std::string &option);
// "demo --order takes a whole number from 0 to 15, not 'abc'", as usage_error.
[[noreturn]] void option_error(const std::string &command, const std::string &option,
                               const std::string &rule, const std::string &value);

// Any text that is not empty.
Rule file_name(std::string words);
// A .png file name in a folder that exists and can be written to.
Rule png_to_write();

}  // namespace aceops::tool

#endif
