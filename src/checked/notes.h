// The notes of checked mode: what the library cannot call wrong but a host
// almost never means. A note is one line, said at most once per call and
// never a stop; a host that means it silences it by name in
// ACEOPS_CHECK_QUIET (a comma-separated list), and every note says how.
#ifndef ACEOPS_CHECKED_NOTES_H
#define ACEOPS_CHECKED_NOTES_H

#include <cstdint>
#include <string>

namespace aceops::checked {

enum class Note : uint32_t {
    disabled,  // a configuration whose enable switch is 0
    mirror,    // pairs of a level listed from one side only
    items,     // a parent whose item range does not cover its children's
    pairs,     // no level of the operator levels lists a pair
    keyword,   // a method text that is the keyword but for case and blanks
    offsets,   // a pair-list level from root_level + 2 larger than its offsets
    order,     // an FMM-ACE order that no ACE operators have
};

// A note's bit in a set of notes.
constexpr uint32_t note_bit(Note note) { return uint32_t{1} << static_cast<uint32_t>(note); }

// The name a host gives in ACEOPS_CHECK_QUIET.
const char *name_of(Note note);

// The notes a host silenced.
class QuietNotes {
public:
    // From the text of ACEOPS_CHECK_QUIET (null: unset): names separated by
    // commas, blanks around them ignored. A name that is no note's is put
    // in `warning` as one line, and the rest still count.
    static QuietNotes parse(const char *text, std::string *warning);

    bool silences(Note note) const { return (bits_ & note_bit(note)) != 0; }

private:
    uint32_t bits_ = 0;
};

// The line of a note: what was found, then what a host that does not mean
// it should do, then how to silence it.
std::string note_line(Note note, const std::string &found, const std::string &fix);

// A disabled configuration is legal and does nothing; checked mode says so,
// since a host that forgot the switch sees only empty records.
void note_disabled(const char *entry_point, const std::string &switches, const char *effect,
                   const QuietNotes &quiet);

}  // namespace aceops::checked

#endif
