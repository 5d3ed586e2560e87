/*
 * Reads the geometry, tree and operator records of an ACE set-up for contents that are legal but
 * seldom intended, and reports each finding as a note through the caller's Checker. note_method
 * builds a MethodNotes for one call, and note_all runs its checks in a fixed order. The checks
 * share the level range first_level..last_level, its text for messages, and the Checker, which
 * remembers the notes already made in this call. The records must have passed the stops first,
 * because their ranges are walked here without bounds tests.
 */
#include "checked/method_notes.h"

#include <complex>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "ace/levels.h"
#include "boundary/field_names.h"
#include "boundary/method.h"
#include "kernels/layout.h"

namespace aceops::checked {

namespace {

namespace tree_field = boundary::tree_field;
using boundary::GeometryView;
using boundary::ItemKind;
using boundary::TreeView;

// Decimal megabytes, not 2^20 bytes: 2,500,000 bytes read as 2.5 MB.
constexpr double bytes_per_megabyte = 1e6;

// Both ends count, so 5..9 holds 5. An empty range gives 0 instead of the negative number that
// 5..2 would yield.
int64_t count_of(const IndexRange &r) { return r.empty() ? 0 : r.upper - r.lower + 1; }

// Whether the parent's items of a kind include the child's. A child without
// items needs nothing; a range whose count is nonzero although it runs
// backwards has no items to place, only the parent's claim to some.
bool covers(const TreeView &tree, ItemKind kind, int64_t parent, int64_t child) {
    if (!tree.holds_items(kind, child)) return true;
    // A child with items under a parent that holds none is uncovered whatever the two ranges say,
    // so this is settled before they are compared.
    if (!tree.holds_items(kind, parent)) return false;
    const IndexRange outer = tree.items(kind, parent), inner = tree.items(kind, child);
    // Both ends are inclusive: a parent's 1..10 covers a child's 8..10 but not 8..12.
    return inner.empty() ||
           (!outer.empty() && outer.lower <= inner.lower && inner.upper <= outer.upper);
}

// Keeps the records by reference and the method text by pointer, so it must not outlive the call
// that made it; note_method uses it as a temporary.
class MethodNotes {
public:
    // Members are initialised in the order they are declared, and first_ and last_ are declared
    // before levels_, which is built from them. Moving levels_ ahead of them would put unset
    // numbers in its text.
    MethodNotes(Checker &checker, const GeometryView &geometry, const TreeView &tree,
                const AceOperators &ops, const char *method, bool keyword)
        : checker_(checker),
          geometry_(geometry),
          tree_(tree),
          ops_(ops),
          method_(method),
          first_(ops.first_level),
          last_(ops.last_level),
          keyword_(keyword),
          levels_(message(boundary::ace_field::first_level,
                          "..last_level = ", IndexRange{first_, last_})) {}

    void note_all() {
        if (first_ > last_) return;
        keyword_lookalike();
        // no_pairs() also steers the mirror check: without a pair at any level there is no mirror
        // to look for, and its own note has said what matters.
        if (!no_pairs()) unmirrored_pairs();
        uncovered_items();
        pair_list_from_root();
    }

private:
    // Text the host meant as the keyword, where it would change level F.
    void keyword_lookalike() {
        // Silent for the exact keyword, and where first_level is root_level + 2, since that level
        // lists its pairs whatever the text says. The braces widen root_level so that the sum is
        // made in 64 bits.
        if (!checker_.wants(Note::keyword) || keyword_ ||
            first_ == int64_t{tree_.root_level()} + 2 ||
            !boundary::method_resembles_keyword(method_))
            return;
        // The text is copied by count, not up to a null, so method_ must point at ten readable
        // characters or more.
        checker_.note(
            Note::keyword,
            message("method (fifth argument) = '", std::string(method_, 10), "': the keyword ",
                    boundary::method_keyword,
                    " but for case or blanks, which does not make it the keyword, so level ",
                    first_, " = first_level is an offset level"),
            message("pass ", boundary::method_keyword,
                    " in upper case followed by five blanks to make it a pair-list level, or "
                    "ten blanks for none"));
    }

    // True when no level of F..L lists a pair.
    bool no_pairs() {
        // Does not ask wants() first as the other checks do, because note_all needs the answer as
        // well as the note. One level with a pair ends the search.
        for (int64_t l = first_; l <= last_; ++l)
            if (!tree_.pairs(l).empty()) return false;
        checker_.note(
            Note::pairs,
            message(tree_field::first_pair, "(l)..last_pair(l) list no pair at any level of ",
                    levels_, ": no box gets an incoming store and no translation is used"),
            "list the interaction pairs of every level, offset levels included "
            "(docs/method.md, interaction pairs)");
        return true;
    }

    // A pair (t, s) whose mirror (s, t) the level does not list: s hears
    // nothing from t there.
    void unmirrored_pairs() {
        if (!checker_.wants(Note::mirror)) return;
        // Packs an ordered pair into one number, the receiving box in the high 32 bits and the
        // partner in the low 32: (3, 7) becomes 3 * 2^32 + 7, and its mirror (7, 3) a different
        // key. The casts to uint32_t keep a sign from spreading into the other half.
        const auto key = [](int64_t receiving, int64_t partner) {
            return static_cast<uint64_t>(static_cast<uint32_t>(receiving)) << 32 |
                   static_cast<uint32_t>(partner);
        };
        // Describes one level: its first pair without a mirror, how many lack one, and how many
        // pairs it lists. A count of 0 means nothing was found yet.
        struct Unmirrored {
            int64_t level = 0, pair = 0, receiving = 0, partner = 0, count = 0, listed = 0;
        } first;
        int64_t more_levels = 0;
        std::unordered_set<uint64_t> listed;
        for (int64_t l = first_; l <= last_; ++l) {
            const IndexRange pairs = tree_.pairs(l);
            // Cleared for each level, since a mirror listed at another level does not count.
            listed.clear();
            // The set is filled completely before any pair is looked up, because a mirror may
            // stand later in the list than its pair.
            for (int64_t j = pairs.lower; j <= pairs.upper; ++j)
                listed.insert(key(tree_.receiving_box(j), tree_.partner_box(j)));
            Unmirrored here;
            for (int64_t j = pairs.lower; j <= pairs.upper; ++j) {
                const int64_t receiving = tree_.receiving_box(j), partner = tree_.partner_box(j);
                // For the pairs (1, 2), (2, 1), (1, 3), only (1, 3) gets past this line, giving 1
                // of 3. A pair of a box with itself is its own mirror.
                if (listed.count(key(partner, receiving)) != 0) continue;
                // Only the first such pair is kept for the message; count starts at 0 here because
                // the next line adds this pair.
                if (here.count == 0) here = {l, j, receiving, partner, 0, count_of(pairs)};
                ++here.count;
            }
            if (here.count == 0) continue;
            // The first level found is described in full, later ones are only counted, so the note
            // stays one line.
            if (first.count == 0)
                first = here;
            else
                ++more_levels;
        }
        if (first.count == 0) return;
        checker_.note(Note::mirror,
                      message(tree_field::pair_boxes, ": ", first.count, " of the ", first.listed,
                              " pairs of level ", first.level, " have no mirror, the first pair ",
                              first.pair, " = (", first.receiving, ", ", first.partner,
                              ") (receiving, partner) without a pair (", first.partner, ", ",
                              first.receiving, ")",
                              more_levels == 0 ? std::string()
                                               : message(", and ", more_levels, " more level",
                                                         more_levels == 1 ? " lists" : "s list",
                                                         " pairs without their mirror"),
                              ": a translation carries the partner's field to the receiving box "
                              "alone, so box ",
                              first.partner, " receives nothing from box ", first.receiving,
                              " at that level"),
                      "list every pair from both sides (docs/method.md, interaction pairs)");
    }

    // A parent whose item range leaves out items of its children gets no
    // outgoing store for them, and no translation carries them from there.
    void uncovered_items() {
        if (!checker_.wants(Note::items)) return;
        struct Uncovered {
            ItemKind kind = ItemKind::a;
            int64_t level = 0, parent = 0, child = 0;
        } first;
        int64_t count = 0;
        // Stops short of last_level, because children are looked up at level l + 1, which has to
        // be an operator level.
        for (int64_t l = first_; l < last_; ++l) {
            const IndexRange boxes = tree_.boxes(l);
            for (int64_t b = boxes.lower; b <= boxes.upper; ++b) {
                const IndexRange children = tree_.children(b, l);
                for (const ItemKind kind : {ItemKind::a, ItemKind::b})
                    for (int64_t child = children.lower; child <= children.upper; ++child) {
                        // The first uncovered child settles this box for this kind, so the break
                        // keeps a parent with many such children from being counted once for each.
                        if (covers(tree_, kind, b, child)) continue;
                        if (count++ == 0) first = {kind, l, b, child};
                        break;
                    }
            }
        }
        if (count == 0) return;
        const bool a = first.kind == ItemKind::a;
        const IndexRange parent_items = tree_.items(first.kind, first.parent),
                         child_items = tree_.items(first.kind, first.child);
        // Tells a parent whose range is too narrow from one that holds nothing, since only the
        // first has a range worth quoting as its items.
        const bool holds = tree_.holds_items(first.kind, first.parent);
        checker_.note(
            Note::items,
            message(a ? tree_field::first_item_a : tree_field::first_item_b, "(", first.parent,
                    ")..last_item_", a ? "a" : "b", "(", first.parent, ") = ", parent_items,
                    ": box ", first.parent, " of level ", first.level,
                    holds ? message(" holds items ", parent_items, " of kind ", a ? "A" : "B",
                                    ", but its child ", first.child, " holds ", child_items,
                                    " outside them")
                          : message(" holds no items of kind ", a ? "A" : "B", ", but its child ",
                                    first.child, " holds ", child_items),
                    count == 1 ? std::string()
                               : message(", and ", count - 1, " more parent",
                                         count == 2 ? "'s range misses" : "s' ranges miss",
                                         " their children's items"),
                    ": a box gets an outgoing store for its own items alone, so no "
                    "translation carries its children's items from it"),
            "give each box the range of all the items inside it, its children's included "
            "(sort the items by box: docs/method.md, the tree and its items)");
    }

    // Level root_level + 2 lists its pairs whatever the host meant; said
    // where its pairs cost more than the level's offsets would.
    void pair_list_from_root() {
        if (!checker_.wants(Note::offsets)) return;
        const int64_t root = tree_.root_level(), level = root + 2;
        // Nothing to say if the level is not built, or if it is first_level and the keyword asked
        // for the pair list there anyway.
        if (level < first_ || level > last_ || (keyword_ && level == first_)) return;
        const int64_t terms = kernels::term_count(ops_.order);
        const int64_t offsets = ace::offset_count(geometry_.near_width());
        const int64_t pairs = count_of(tree_.pairs(level));
        // Without terms the translations take no memory, and with no more pairs than offsets the
        // pair list costs no more than the offsets would.
        if (terms == 0 || offsets <= 0 || pairs <= offsets) return;
        // A translation is counted as a terms by terms matrix of 8-byte complex numbers: 100 terms
        // make 80,000 bytes, or 0.08 MB, so 1000 pairs take 80 MB.
        const double megabytes_each = static_cast<double>(sizeof(std::complex<float>)) *
                                      static_cast<double>(terms * terms) / bytes_per_megabyte;
        // The suggested first_level - 3 puts root_level + 2 at first_level - 1, just below the
        // range: for levels 2..5 it is -1, which points at level 1.
        checker_.note(
            Note::offsets,
            message(tree_field::root_level, " = ", root, " makes level ", level,
                    " = root_level + 2 a pair-list level: its ", pairs, " pairs take ",
                    boundary::significant(static_cast<double>(pairs) * megabytes_each, 3),
                    " MB of translations, against ",
                    boundary::significant(static_cast<double>(offsets) * megabytes_each, 3),
                    " MB for its ", offsets, " offsets as an offset level"),
            message("to get offsets, give root_level a value with root_level + 2 outside ", levels_,
                    ", such as first_level - 3 = ", first_ - 3,
                    " (the library reads root_level for nothing else)",
                    level == first_ ? message("; to mean the pair list, pass the keyword ",
                                              boundary::method_keyword)
                                    : std::string()));
    }

    Checker &checker_;
    const GeometryView &geometry_;
    const TreeView &tree_;
    const AceOperators &ops_;
    const char *method_;
    int64_t first_, last_;
    bool keyword_;
    std::string levels_;
};

}  // namespace

void note_method(Checker &checker, const GeometryView &geometry, const TreeView &tree,
                 const AceOperators &ops, const char *method, bool keyword) {
    MethodNotes(checker, geometry, tree, ops, method, keyword).note_all();
}

}  // namespace aceops::checked
