// What the options of the tool accept, said in words. Each rule checks the
// text of a value, so a value that breaks it is refused with one message that
// names the option and the rule, whatever the option's type:
//   demo --order takes a whole number from 0 to 15, not 'abc'
#ifndef ACEOPS_TOOLS_OPTION_RULES_H
#define ACEOPS_TOOLS_OPTION_RULES_H

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace aceops::tool {

struct Rule {
    std::string words;  // what a value must be, e.g. "a positive finite length"
    std::function<bool(const std::string &)> accepts;
};

// The part of a message after the option's name: "takes <rule>, not '<value>'".
std::string breaks(const std::string &rule, const std::string &value);

// Makes `option` refuse every value that breaks `rule`: CLI11 then reports
// "<option>: takes <rule>, not '<value>'". The rule's words stay with the
// option (as its validator's name), for the messages CLI11 makes itself.
CLI::Option *follows(CLI::Option *option, const Rule &rule);

// The words of the rule `option` follows; its type name when it has none.
std::string rule_of(CLI::Option &option);

// An integer written in decimal digits, from `low` to `high`; `words`
// replaces "a whole number from <low> to <high>".
Rule whole_number(long long low, long long high, std::string words = "");
// A finite number > 0: "a positive finite length".
Rule positive_length();
// A finite number >= 0.
Rule finite_non_negative(std::string words);
// A finite number > 0.
Rule finite_positive(std::string words);
// A size in bytes as parse_size reads it (8G, 512M, 1000000).
Rule size_in_bytes();
// Reads "F:L" into two levels (0..1000); false when it is not that.
bool read_levels(const std::string &text, int &first, int &last);
// F:L with low <= F <= L <= high; the words call `high` `high_words`.
Rule level_range(int low, int high, const std::string &high_words);
// Any text that is not empty.
Rule file_name(std::string words);
// A .png file name in a folder that exists and can be written to.
Rule png_to_write();

}  // namespace aceops::tool

#endif
