/*
 * Turns the host's list of silenced notes into a set of bits and builds the text of a note. One
 * table ties each Note to its name, and parsing, the warning and the closing hint of each note
 * line read it, so they cannot disagree. A note missing from it could not be silenced by name.
 */
#include "checked/notes.h"

#include <cstring>

#include "boundary/message.h"
#include "boundary/report.h"

namespace aceops::checked {

using boundary::message;

namespace {
// Every note, with the name a host silences it by.
constexpr struct {
    Note note;
    const char *name;
} every_note[] = {{Note::disabled, "disabled"}, {Note::mirror, "mirror"},
                  {Note::items, "items"},       {Note::pairs, "pairs"},
                  {Note::keyword, "keyword"},   {Note::offsets, "offsets"},
                  {Note::order, "order"}};

std::string every_name() {
    std::string names;
    for (const auto &n : every_note) names += message(names.empty() ? "" : ",", n.name);
    return names;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

const char *name_of(Note note) {
    for (const auto &n : every_note)
        if (n.note == note) return n.name;
    return "";
}

// Splits at commas and trims blanks, so "mirror, pairs" sets two bits. Names must match exactly,
// case included.
QuietNotes QuietNotes::parse(const char *text, std::string *warning) {
    QuietNotes quiet;
    if (text == nullptr) return quiet;
    std::string unknown;
    const char *at = text;
    while (*at != '\0') {
        const char *end = std::strchr(at, ',');
        if (end == nullptr) end = at + std::strlen(at);
        const char *first = at, *last = end;
        while (first < last && is_blank(*first)) ++first;
        while (last > first && is_blank(last[-1])) --last;
        const std::string word(first, last);
        // An empty word, as from a doubled or trailing comma, is passed over without a warning.
        bool known = word.empty();
        for (const auto &n : every_note)
            if (word == n.name) {
                quiet.bits_ |= note_bit(n.note);
                known = true;
            }
        // Only the first unknown name is kept, and later words are still read.
        if (!known && unknown.empty()) unknown = word;
        at = *end == ',' ? end + 1 : end;
    }
    // The caller's string stays untouched when there is nothing to warn about.
    if (!unknown.empty() && warning != nullptr)
        *warning = message("ACEOPS_CHECK_QUIET names '", unknown,
                           "', which is no note of checked mode; give names of ", every_name(),
                           ", separated by commas");
    return quiet;
}

std::string note_line(Note note, const std::string &found, const std::string &fix) {
    return message(found, " (a note, not an error); ", fix, "; ACEOPS_CHECK_QUIET=", name_of(note),
                   " silences this note");
}

void note_disabled(const char *entry_point, const std::string &switches, const char *effect,
                   const QuietNotes &quiet) {
    if (quiet.silences(Note::disabled)) return;
    boundary::warn(
        entry_point,
        note_line(Note::disabled,
                  message(switches, ": the configuration is disabled and this call ", effect),
                  "set it nonzero to use the configuration"));
}

}  // namespace aceops::checked
