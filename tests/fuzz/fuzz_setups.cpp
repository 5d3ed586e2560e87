// Seeded fuzzing of whole set-ups and releases through the entry points, on
// the library's objects and the recording run time. Each case is a random
// valid tree (or, for the fault cases, a broken one) with an ACE operator
// record and an FMM level, run twice: once with compact host arrays (true
// extents, checked mode on, every array in a block of its exact size so the
// address sanitizer sees any stray read) and once with hostile ones (random
// lower bounds, wide or negative strides, junk in every descriptor word the
// library must not read). It checks that nothing crashes, that host inputs
// are unchanged, that the flag arrays hold only 0 and 1, that release
// returns every block, and that both layouts give the same bytes.
//
//   fuzz_setups [--cases N] [--seed S] [--case I] [--trace] [--fingerprint]
//
// --fingerprint prints one digest of every stored byte and every run-time
// call of the cases run: a change that must not alter what a host sees (a
// refactoring, a faster fill) keeps it.
#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "aceops/aceops.h"
#include "descriptor_reader.h"
#include "output_bytes.h"
#include "recording_runtime.h"

// An undefined-behaviour report aborts, so that the case is named (below).
extern "C" const char *__ubsan_default_options() { return "abort_on_error=1:print_stacktrace=1"; }

namespace {

using aceops::test::Bytes;
using aceops::test::Op;
using aceops::test::RecordingRuntime;

// ---- Random numbers -------------------------------------------------------

struct Random {
    // Members share this one engine, so the order in which callers draw decides what a seed
    // produces; an added or moved draw changes the later values.
    std::mt19937_64 engine;
    explicit Random(uint64_t seed) : engine(seed) {}
    // Both bounds are inclusive and lo must not exceed hi, which std::uniform_int_distribution
    // requires.
    int64_t integer(int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(engine);
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(engine); }
    double real(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(engine);
    }
    template <class T>
    const T &pick(const std::vector<T> &v) {
        // The upper bound is size - 1, so v must not be empty: an empty vector would ask for a
        // number in 0..-1.
        return v[static_cast<std::size_t>(integer(0, static_cast<int64_t>(v.size()) - 1))];
    }
};

// A pure function of its two arguments, with unsigned arithmetic that wraps modulo 2^64. It
// derives the seed of a case from the run's seed and the case index, the seeds of the arenas, and
// the decision to refuse the call of a given index, so none of these depends on how many numbers
// were drawn before.
uint64_t mix(uint64_t a, uint64_t b) {
    uint64_t x = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    return x ^ (x >> 29);
}

// Counts the triples of non-negative integers whose sum is at most p: p = 2 gives 3 * 4 * 5 / 6 =
// 10 and p = 15 gives 16 * 17 * 18 / 6 = 816. A negative p means an empty set, so it yields 0
// instead of the value of the polynomial.
int64_t terms(int64_t p) { return p < 0 ? 0 : (p + 1) * (p + 2) * (p + 3) / 6; }

// ---- A host array, independent of its layout ------------------------------

// Values over index ranges (one per dimension), first index fastest.
struct Values {
    // Arena::describe copies this many bytes from the start of each 64-bit word in data. For a
    // 4-byte element that is the int32 itself on a little-endian host.
    int64_t element = 4;  // 4 (int32) or 8 (real*8)
    std::vector<int64_t> lower, count;
    std::vector<uint64_t> data;  // the bits of each element
};

// The cast through uint32_t leaves the upper half of the word zero for negative values too, so -1
// is stored as 0xFFFFFFFF.
Values int_vector(int64_t lower, const std::vector<int32_t> &v) {
    Values a;
    a.lower = {lower};
    a.count = {static_cast<int64_t>(v.size())};
    for (int32_t x : v) a.data.push_back(static_cast<uint32_t>(x));
    return a;
}
// v holds the matrix column by column, and its length must be a multiple of rows. Five pairs with
// two boxes each come as 10 values with rows = 5, giving counts {5, 2}; rows = 0 gives {0, 0}
// without dividing by zero.
Values int_matrix(int64_t lower1, int64_t lower2, int64_t rows, const std::vector<int32_t> &v) {
    Values a = int_vector(lower1, v);
    a.lower = {lower1, lower2};
    a.count = {rows, rows == 0 ? 0 : static_cast<int64_t>(v.size()) / rows};
    return a;
}
// The doubles travel as bit patterns, so both layouts receive identical values, with no conversion
// on the way.
Values real_vector(int64_t lower, const std::vector<double> &v) {
    Values a;
    a.element = 8;
    a.lower = {lower};
    a.count = {static_cast<int64_t>(v.size())};
    for (double x : v) {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        a.data.push_back(bits);
    }
    return a;
}

// Host memory of one run: every block and its bytes, for the snapshot.
class Arena {
public:
    // The random stream serves the compact layout too: its blocks are filled from it before the
    // values go in.
    Arena(bool hostile, uint64_t seed) : hostile_(hostile), random_(seed) {}

    // Allocates a block for v, scatters the values into it and points d at it. The arena keeps the
    // block, so it must outlive any use of d. The values an index reaches are the same in both
    // layouts; the hostile one changes where they lie and what the other descriptor words say.
    template <class D>
    void describe(D &d, const Values &v) {
        // The rank comes from the size of the dim array, so one body serves descriptors of one and
        // of two dimensions. v.lower and v.count must have at least that many entries.
        constexpr int rank = static_cast<int>(sizeof(d.dim) / sizeof(ArrayDimension));
        int64_t pad_before[rank], total[rank], stride[rank];
        // span is the number of bytes taken up by the dimensions handled so far. The next stride
        // is at least that wide, which keeps elements from overlapping. A compact int32 matrix of
        // 5 rows gets strides 4 and 20; a hostile one with factor 2 and then 1 gets 8 and 5 * 8 +
        // 4 = 44.
        int64_t span = v.element;
        for (int i = 0; i < rank; ++i) {
            pad_before[i] = hostile_ ? random_.integer(0, 3) : 0;
            const int64_t pad_after = hostile_ ? random_.integer(0, 2) : 0;
            total[i] = v.count[static_cast<std::size_t>(i)] + pad_before[i] + pad_after;
            // Wider than the element, and now and then running backwards.
            const int64_t width = hostile_ ? span * random_.integer(1, 3) + (i > 0 ? 4 : 0) : span;
            // The sign is drawn apart from the width, and span goes on growing with the absolute
            // width, so a backward dimension takes as much room as a forward one.
            stride[i] = hostile_ && random_.chance(0.2) ? -width : width;
            span = (width < 0 ? -width : width) * (total[i] == 0 ? 1 : total[i]);
        }
        // Offsets of the lowest and highest element relative to the base.
        int64_t low = 0, high = 0;
        // Forward dimensions extend the block above the base and backward ones below it. Five
        // int32 elements with stride -8 give low = -32 and high = 0, hence a block of 36 bytes
        // whose base lies 32 bytes in.
        for (int i = 0; i < rank; ++i) {
            const int64_t reach = (total[i] == 0 ? 0 : total[i] - 1) * stride[i];
            (reach < 0 ? low : high) += reach;
        }
        // Emptiness is judged on the padded totals. A hostile array without values but with
        // padding still gets storage, while a compact one without values does not.
        const bool empty = [&] {
            for (int i = 0; i < rank; ++i)
                if (total[i] == 0) return true;
            return false;
        }();
        const std::size_t bytes = empty ? 0 : static_cast<std::size_t>(high - low + v.element);
        // At least one byte is allocated, so a hostile empty array still has a non-null base. The
        // recorded size stays 0, which keeps that byte out of the snapshot.
        blocks_.push_back(std::make_unique<unsigned char[]>(bytes == 0 ? 1 : bytes));
        sizes_.push_back(bytes);
        unsigned char *block = blocks_.back().get();
        // Random bytes fill the gaps and the padding, so a read that strays into them picks up
        // arbitrary data and a write there shows up in the snapshot. In the compact layout the
        // values then cover the whole block.
        for (std::size_t i = 0; i < bytes; ++i)
            block[i] = static_cast<unsigned char>(random_.integer(0, 255));
        unsigned char *base = block - low;
        // Element (lower - pad_before) sits at the base.
        int64_t index[rank] = {};
        // This is the product of the unpadded counts. It is 0 when one of them is 0, and then the
        // loop below does not run and its remainder by a zero count is not evaluated.
        const int64_t elements = empty ? 0 : [&] {
            int64_t n = 1;
            for (int i = 0; i < rank; ++i) n *= v.count[static_cast<std::size_t>(i)];
            return n;
        }();
        // Splits the running number e into indices, the first one fastest. With counts {5, 2}, e =
        // 7 becomes index 2 in the first dimension and 1 in the second; the padding is added
        // before the strides apply.
        for (int64_t e = 0; e < elements; ++e) {
            int64_t rest = e, offset = 0;
            for (int i = 0; i < rank; ++i) {
                index[i] = rest % v.count[static_cast<std::size_t>(i)];
                rest /= v.count[static_cast<std::size_t>(i)];
                offset += (index[i] + pad_before[i]) * stride[i];
            }
            std::memcpy(base + offset, &v.data[static_cast<std::size_t>(e)],
                        static_cast<std::size_t>(v.element));
        }
        // An empty compact array has no storage, as a Fortran host's.
        d.base = empty && !hostile_ ? nullptr : base;
        // From here the hostile layout keeps just the base, the strides and the lower bounds true.
        // Code that relied on the length, offset, flags, rank or an extent would compute with
        // random 64-bit numbers.
        d.element_length = hostile_ ? junk() : v.element;
        d.offset = hostile_ ? junk() : 0;
        d.flags = hostile_ ? static_cast<uint64_t>(junk()) : 1;
        d.rank = hostile_ ? junk() : rank;
        d.reserved = hostile_ ? junk() : 0;
        for (int i = 0; i < rank; ++i) {
            d.dim[i].extent = hostile_ ? junk() : total[i];
            d.dim[i].stride = stride[i];
            // The base belongs to the first padding element, so the declared lower bound moves
            // down by the padding. With lower bound 1 and two padding elements, the descriptor
            // says -1, and index 1 lies two strides from the base, where the first value was
            // copied.
            d.dim[i].lower = v.lower[static_cast<std::size_t>(i)] - pad_before[i];
        }
    }

    // Blocks are appended in the order they were described, with gaps and padding included, so two
    // snapshots of one arena are equal exactly when no byte of its arrays has changed.
    Bytes snapshot() const {
        Bytes out;
        for (std::size_t i = 0; i < blocks_.size(); ++i)
            aceops::test::append_bytes(out, blocks_[i].get(), sizes_[i]);
        return out;
    }

private:
    int64_t junk() { return static_cast<int64_t>(random_.engine()); }
    bool hostile_;
    Random random_;
    // Each array has an allocation of its own, and the vector moves pointers, not blocks, when it
    // grows; bases handed out earlier stay valid.
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    std::vector<std::size_t> sizes_;
};

// ---- A case ---------------------------------------------------------------

struct Case {
    std::string summary;
    // Tree.
    int32_t root_level = 0, finest_level = 0, near_width = 1;
    double box_edge = 1, k = 1;
    // The lower bound of the by-level arrays below, which may reach past the tree's levels at both
    // ends.
    int64_t level_lower = 0;
    std::vector<int32_t> first_box, last_box, first_pair, last_pair, direction_count;
    int64_t box_lower = 0, box_count = 0;
    std::vector<int32_t> coordinate_row, first_a, last_a, first_b, last_b;
    // Stored box index fastest. The children of a box stand in the column of their own level, one
    // finer than the box's.
    std::vector<int32_t> first_child, last_child;  // (box, level)
    int64_t row_lower = 0, row_count = 0;
    std::vector<int32_t> coordinates;  // (row, axis)
    int64_t pair_lower = 0, pair_count = 0;
    std::vector<int32_t> pair_boxes;  // (pair, 2)
    // ACE record.
    bool ace = true;
    int32_t first_level = 0, last_level = 0, order = 0, ace_enabled = 1;
    // Exactly ten characters without a terminator, so it has to be printed with a precision and
    // copied by size.
    char method[10];
    // FMM level.
    bool fmm = true;
    int32_t fmm_level = 0, theta_count = 0, phi_count = 0, fmm_order = 0, fmm_terms = 0;
    int32_t level_enabled = 1, settings_enabled = 1;
    std::vector<double> theta, phi;
    std::vector<int32_t> wave_flags[4];  // by box
    // Faults.
    bool refuse_releases = false, refuse_allocations = false, release_twice = false;
    bool release_first = false;  // release a record never set up, then go on
    bool invalid = false;        // breaks a guarantee: no checked mode
};

// A random valid tree, then the records on it, phase by phase. The draws
// come in one fixed order, so a seed always makes the same case.
class CaseMaker {
public:
    explicit CaseMaker(uint64_t seed) : r_(seed) {}

    // The phases must run in this order. Boxes need the level slots, the arrays and pairs need the
    // boxes, the size limit in ace_record() reads the pair runs, and faults() breaks a tree that
    // the others take as valid. A maker serves one case, since its members are filled by
    // appending.
    Case make() {
        levels();
        boxes();
        box_arrays();
        pairs();
        ace_record();
        fmm_level();
        faults();
        c_.summary = summary();
        return c_;
    }

private:
    struct Box {
        int level;
        int32_t x, y, z;
        // The default range 0..-1 is empty, so a box that gets no children needs no further
        // marking.
        int32_t first_child = 0, last_child = -1;
    };

    // Turns a level into an index of the by-level arrays: with level_lower = -2, level 1 is slot
    // 3. The level must lie within the slots, as a smaller one would wrap to a huge index.
    std::size_t slot(int64_t level) const {
        return static_cast<std::size_t>(level - c_.level_lower);
    }
    std::size_t box_slot(int64_t b) const { return static_cast<std::size_t>(b - c_.box_lower); }
    // A level lists its pairs when it is two below the root, or when the keyword is set and it is
    // the first ACE level. trelk_ has to be settled before this is asked, which ace_record() does
    // ahead of its size check.
    bool pair_list(int64_t l) const {
        return l == int64_t{c_.root_level} + 2 || (trelk_ && l == c_.first_level);
    }

    // The tree's levels, and by-level arrays over them and a margin.
    void levels() {
        // Negative levels are included, so level numbers cannot double as array indices.
        c_.root_level = static_cast<int32_t>(r_.integer(-2, 3));
        const int depth = static_cast<int>(r_.integer(0, 3));
        c_.finest_level = c_.root_level + depth;
        const int levels = depth + 1;
        const int64_t level_pad_low = r_.integer(0, 2), level_pad_high = r_.integer(0, 2);
        c_.level_lower = c_.root_level - level_pad_low;
        level_slots_ = static_cast<std::size_t>(level_pad_low + levels + level_pad_high);
    }

    // Boxes level by level: positions, children of each parent contiguous.
    void boxes() {
        first_number_ = static_cast<int32_t>(r_.integer(-3, 20));
        // Slots outside the tree hold these odd values, and a loop that ran over such a slot would
        // find its end below its start.
        c_.first_box.assign(level_slots_, -999);
        c_.last_box.assign(level_slots_, -1999);
        std::vector<std::size_t> previous;  // indices of the previous level's boxes
        for (int l = c_.root_level; l <= c_.finest_level; ++l) {
            if (r_.chance(0.15)) {  // boxes in no level between the runs
                const int gap = static_cast<int>(r_.integer(1, 2));
                // The filler boxes use up box numbers, so the run of one level need not start
                // where the previous one ended. Level -1000 lies below any root drawn here, which
                // makes the later phases pass over them.
                for (int g = 0; g < gap; ++g) boxes_.push_back({-1000, 0, 0, 0});
            }
            std::vector<std::size_t> current;
            if (l == c_.root_level) {
                // Positions within a level must differ. At most 3 of the 27 possible cells are
                // taken, so the retry below comes to an end.
                std::set<std::array<int32_t, 3>> taken;
                const int n = static_cast<int>(r_.integer(1, 3));
                for (int i = 0; i < n; ++i) {
                    std::array<int32_t, 3> p;
                    do
                        p = {static_cast<int32_t>(r_.integer(0, 2)),
                             static_cast<int32_t>(r_.integer(0, 2)),
                             static_cast<int32_t>(r_.integer(0, 2))};
                    while (!taken.insert(p).second);
                    current.push_back(boxes_.size());
                    boxes_.push_back({l, p[0], p[1], p[2]});
                }
            } else {
                for (std::size_t parent : previous) {
                    // Once more than 40 boxes exist, the remaining parents stay childless. Without
                    // this, three roots with three children each per level could grow to 3 + 9 +
                    // 27 + 81 boxes.
                    const int children =
                        boxes_.size() > 40 ? 0 : static_cast<int>(r_.integer(0, 3));
                    // Taking the leading entries of a shuffled list gives siblings different
                    // octants. As parents on a level have different positions too, so do all their
                    // children.
                    std::vector<int> octants = {0, 1, 2, 3, 4, 5, 6, 7};
                    std::shuffle(octants.begin(), octants.end(), r_.engine);
                    Box &p = boxes_[parent];
                    // The first child gets the next free number. Children are appended without a
                    // break, so first and last number describe them completely.
                    const int32_t first_child = first_number_ + static_cast<int32_t>(boxes_.size());
                    if (children == 0) {
                        // A childless box gets an empty range at an arbitrary place, ending 1 to 3
                        // below its start, so that code assuming a fixed form of emptiness is
                        // exercised.
                        p.first_child = static_cast<int32_t>(r_.integer(-5, 50));
                        p.last_child = p.first_child - static_cast<int32_t>(r_.integer(1, 3));
                        continue;
                    }
                    // The position is copied because push_back may reallocate boxes_ and leave the
                    // reference p dangling. For the same reason the parent is looked up again by
                    // index after the loop.
                    const int32_t px = p.x, py = p.y, pz = p.z;
                    for (int i = 0; i < children; ++i) {
                        const int o = octants[static_cast<std::size_t>(i)];
                        current.push_back(boxes_.size());
                        // Child coordinates are twice the parent's plus one bit of the octant for
                        // each axis. Parent (1, 0, 2) with octant 5, binary 101, gives (3, 0, 5).
                        boxes_.push_back({l, 2 * px + (o & 1), 2 * py + ((o >> 1) & 1),
                                          2 * pz + ((o >> 2) & 1)});
                    }
                    boxes_[parent].first_child = first_child;
                    boxes_[parent].last_child = first_child + children - 1;
                }
            }
            // An empty level starts its run at the next free number, so its bounds still fit
            // between those of its neighbours.
            const int32_t run_first =
                first_number_ +
                static_cast<int32_t>(current.empty() ? boxes_.size() : current.front());
            if (current.empty()) {  // an empty level: its run ends before it starts
                c_.first_box[slot(l)] = run_first;
                c_.last_box[slot(l)] = run_first - 1;
            } else {
                c_.first_box[slot(l)] = run_first;
                c_.last_box[slot(l)] = first_number_ + static_cast<int32_t>(current.back());
            }
            previous = current;
        }
        // After the loop, previous holds the finest level.
        for (std::size_t parent : previous) {  // the finest level's boxes have none
            boxes_[parent].first_child = 1;
            boxes_[parent].last_child = 0;
        }
    }

    // Box-indexed arrays over the boxes and a margin.
    void box_arrays() {
        const int64_t box_pad_low = r_.integer(0, 2), box_pad_high = r_.integer(0, 2);
        c_.box_lower = first_number_ - box_pad_low;
        c_.box_count = box_pad_low + static_cast<int64_t>(boxes_.size()) + box_pad_high;
        nb_ = static_cast<std::size_t>(c_.box_count);
        // Slots of the margin keep these marker values, because the loop below writes just the
        // slots of existing boxes.
        c_.coordinate_row.assign(nb_, -77);
        c_.first_a.assign(nb_, 0);
        c_.last_a.assign(nb_, -1);
        c_.first_b.assign(nb_, 0);
        c_.last_b.assign(nb_, -1);
        c_.first_child.assign(nb_ * level_slots_, -55);
        c_.last_child.assign(nb_ * level_slots_, -66);
        c_.row_lower = r_.integer(-2, 3);
        // There may be up to two rows more than boxes. Their coordinates keep the marker -123456,
        // and the shuffled row numbers stop a box's number from standing in for its row.
        c_.row_count = static_cast<int64_t>(boxes_.size()) + r_.integer(0, 2);
        std::vector<int32_t> rows(static_cast<std::size_t>(c_.row_count));
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i] = static_cast<int32_t>(c_.row_lower + static_cast<int64_t>(i));
        std::shuffle(rows.begin(), rows.end(), r_.engine);
        c_.coordinates.assign(static_cast<std::size_t>(c_.row_count) * 3, -123456);
        // Draws one of four forms of item range with equal chance. For first = 10 they are last =
        // 9, last = 10, last in 11..15, and last in 6..8.
        auto items = [&](int32_t &first, int32_t &last) {
            first = static_cast<int32_t>(r_.integer(-10, 100));
            switch (r_.integer(0, 3)) {
                case 0:
                    last = first - 1;
                    break;  // empty
                case 1:
                    last = first;
                    break;  // one
                case 2:
                    last = first + static_cast<int32_t>(r_.integer(1, 5));
                    break;  // several
                default:
                    last = first - static_cast<int32_t>(r_.integer(2, 4));  // inverted: not empty
            }
        };
        for (std::size_t i = 0; i < boxes_.size(); ++i) {
            const int64_t b = first_number_ + static_cast<int64_t>(i);
            const std::size_t s = box_slot(b);
            c_.coordinate_row[s] = rows[i];
            const std::size_t row = static_cast<std::size_t>(rows[i] - c_.row_lower);
            const Box &x = boxes_[i];
            // Coordinates are stored column by column, one column per axis. With 12 rows, the box
            // in row 3 has its x, y and z at 3, 15 and 27.
            c_.coordinates[row] = x.x;
            c_.coordinates[row + static_cast<std::size_t>(c_.row_count)] = x.y;
            c_.coordinates[row + 2 * static_cast<std::size_t>(c_.row_count)] = x.z;
            items(c_.first_a[s], c_.last_a[s]);
            items(c_.first_b[s], c_.last_b[s]);
            // Filler boxes and those of the finest level have no child column to fill, and for
            // them the markers stay in the whole row.
            if (x.level >= c_.root_level && x.level < c_.finest_level) {
                c_.first_child[s + nb_ * slot(x.level + 1)] = x.first_child;
                c_.last_child[s + nb_ * slot(x.level + 1)] = x.last_child;
            }
        }
    }

    // Pairs of distinct positions within each level, numbered level by level.
    void pairs() {
        c_.pair_lower = r_.integer(-3, 10);
        // For levels outside the tree the pair run ends far below its start, so it reads as empty.
        c_.first_pair.assign(level_slots_, 7777);
        c_.last_pair.assign(level_slots_, -7777);
        std::vector<int32_t> receiving, partner;
        for (int l = c_.root_level; l <= c_.finest_level; ++l) {
            if (r_.chance(0.1)) {  // pairs listed under no level: never read
                // The filler takes up a pair number, which leaves a gap between the runs of two
                // levels.
                receiving.push_back(-999);
                partner.push_back(-999);
            }
            std::vector<int32_t> members;
            for (std::size_t i = 0; i < boxes_.size(); ++i)
                if (boxes_[i].level == l)
                    members.push_back(first_number_ + static_cast<int32_t>(i));
            const int32_t first_pair =
                static_cast<int32_t>(c_.pair_lower + static_cast<int64_t>(receiving.size()));
            // Two members are needed, since with one the search below for a different partner
            // would not end. The same pair may be drawn more than once.
            const int n = members.size() < 2 ? 0 : static_cast<int>(r_.integer(0, 4));
            for (int j = 0; j < n; ++j) {
                const int32_t a = r_.pick(members);
                int32_t b;
                do b = r_.pick(members);
                while (b == a);
                receiving.push_back(a);
                partner.push_back(b);
            }
            c_.first_pair[slot(l)] = first_pair;
            // Three pairs from number 8 on end at 10. With none, the run ends at 7, 6 or 5, so an
            // empty list is not tied to one form.
            c_.last_pair[slot(l)] =
                first_pair + n - 1 - (n == 0 ? static_cast<int32_t>(r_.integer(0, 2)) : 0);
        }
        c_.pair_count = static_cast<int64_t>(receiving.size());
        c_.pair_boxes = receiving;
        // Appending the partners after the receiving boxes gives the column order of a (pair, 2)
        // matrix, the order int_matrix expects.
        c_.pair_boxes.insert(c_.pair_boxes.end(), partner.begin(), partner.end());
    }

    // The ACE record: levels inside the tree, now and then inverted; a
    // quarter of the cases a single level that lists pairs, where high
    // orders stay cheap.
    void ace_record() {
        c_.first_level = static_cast<int32_t>(r_.integer(c_.root_level, c_.finest_level));
        c_.last_level = static_cast<int32_t>(r_.integer(c_.first_level, c_.finest_level));
        if (r_.chance(0.15)) std::swap(c_.first_level, c_.last_level);
        // A single level sometimes becomes an empty range, last = first - 1. The test against the
        // root keeps last_level inside the tree.
        if (c_.first_level == c_.last_level && r_.chance(0.5) && c_.first_level > c_.root_level)
            --c_.last_level;
        // Besides blanks and the exact keyword, the list has near misses: lower case, a stray last
        // character and a leading blank. Ten characters are copied from the chosen string, so none
        // may be shorter.
        const std::vector<std::string> methods = {"          ", "TRELK     ", "trelk_     ",
                                                  "TRELK    X", " TRELK    "};
        std::string method = r_.pick(methods);
        if (r_.chance(0.25)) {
            // Here the exact keyword and a single level go together, so pair_list() holds for that
            // level whatever its distance from the root.
            method = "TRELK     ";
            c_.last_level = c_.first_level;
        }
        std::memcpy(c_.method, method.data(), 10);
        trelk_ = method == "TRELK     ";
        c_.order = static_cast<int32_t>(r_.integer(-1, 15));
        c_.near_width = static_cast<int32_t>(r_.integer(0, 2));
        // Keep the blocks small: T(P)^2 entries per translation, V per offset
        // level, 16 per parent level of the shifts.
        auto too_large = [&] {
            // For near_width = 1, s = 7 and a = 3, so a level that lists no pairs counts 343 - 27
            // = 316 blocks of t2 entries. With P = 3, T is 20, t2 is 400 and the level costs
            // 126400.
            const int64_t t2 = terms(c_.order) * terms(c_.order);
            const int64_t s = 4 * int64_t{c_.near_width} + 3, a = 2 * int64_t{c_.near_width} + 1;
            int64_t listed = 0, enumerated = 0;
            for (int64_t l = c_.first_level; l <= c_.last_level; ++l) {
                if (pair_list(l)) {
                    const int64_t n = c_.last_pair[slot(l)] - c_.first_pair[slot(l)] + 1;
                    listed += (n > 0 ? n : 0) * t2;
                } else {
                    enumerated += (s * s * s - a * a * a) * t2;
                }
                if (l < c_.last_level) enumerated += 16 * t2;
            }
            // At P = 15 one translation has 816 * 816 = 665856 entries, so even four listed pairs,
            // 2663424 entries, pass the first limit. The enumerated levels have a lower one: a
            // single level at near_width 0 costs 26 * t2 and so passes up to P = 6.
            return listed > 3000000 || enumerated > 300000;
        };
        // This ends for any tree: near_width falls to 0 first, then the order falls, and at P = -1
        // terms() is 0 and both sums vanish.
        while (too_large()) {
            if (c_.near_width > 0)
                --c_.near_width;
            else
                --c_.order;
        }
        // Lengths in which the finest box edge is near 1: single precision holds
        // derivatives of order 2P at distances of at least one edge.
        c_.box_edge = c_.order > 12 ? 2.0 : r_.real(1.0, 2.0);
        c_.k = r_.real(0.05, 2.0);
        // The values drawn are non-zero but not just 1, so a test for equality with 1 would behave
        // differently from a test for non-zero.
        c_.ace_enabled = static_cast<int32_t>(r_.pick(std::vector<int64_t>{1, -1, 2}));
    }

    // The FMM level: any level of the tree, a few nodes, P from -1 to 15;
    // and which faults the run time injects.
    void fmm_level() {
        c_.fmm_level = static_cast<int32_t>(r_.integer(c_.root_level, c_.finest_level));
        // Either count may be 0, which gives an FMM level without directions.
        c_.theta_count = static_cast<int32_t>(r_.integer(0, 4));
        c_.phi_count = static_cast<int32_t>(r_.integer(0, 5));
        for (int i = 0; i < c_.theta_count; ++i) c_.theta.push_back(r_.real(0, 3.14159));
        for (int i = 0; i < c_.phi_count; ++i) c_.phi.push_back(r_.real(0, 6.28318));
        c_.direction_count.assign(level_slots_, -31);
        // Other levels keep -31, so a look-up at the wrong level yields a negative count.
        c_.direction_count[slot(c_.fmm_level)] = c_.theta_count * c_.phi_count;
        c_.fmm_order = static_cast<int32_t>(r_.integer(-1, 15));
        c_.fmm_terms = static_cast<int32_t>(terms(c_.fmm_order));
        // Boxes of the level get 0 in one draw out of five on average; the other values are
        // non-zero but include 2 and -1. An empty level leaves the arrays at 1 throughout.
        for (auto &flags : c_.wave_flags) {
            flags.assign(nb_, 1);  // boxes_ of other levels: never read
            for (int64_t b = c_.first_box[slot(c_.fmm_level)]; b <= c_.last_box[slot(c_.fmm_level)];
                 ++b)
                flags[box_slot(b)] =
                    static_cast<int32_t>(r_.pick(std::vector<int64_t>{0, 1, 1, 2, -1}));
        }
        c_.level_enabled = static_cast<int32_t>(r_.pick(std::vector<int64_t>{1, 3}));
        c_.settings_enabled = static_cast<int32_t>(r_.pick(std::vector<int64_t>{1, -7}));

        // The two parts are switched independently, so now and then a case runs just one of them,
        // or neither.
        c_.ace = r_.chance(0.9);
        c_.fmm = r_.chance(0.9);
        c_.refuse_releases = r_.chance(0.1);
        c_.release_twice = r_.chance(0.1);
        c_.release_first = r_.chance(0.05);
        c_.refuse_allocations = r_.chance(0.1);
    }

    // Broken trees, each for what it breaks.
    void faults() {
        const int64_t f = c_.first_level, l1 = f + 1;
        // Both draws are made before the tree is looked at, so whether an overlap is possible has
        // no effect on the second draw.
        const bool overlap = r_.chance(0.05), widest = r_.chance(0.03);
        // Both levels must be in the ACE range and hold boxes. The level test comes first, so the
        // slots of l1 are read just when that level exists. Runs 5..8 and 9..12 then become 5..8
        // and 8..12.
        if (overlap && l1 <= c_.last_level && c_.last_box[slot(f)] >= c_.first_box[slot(f)] &&
            c_.last_box[slot(l1)] >= c_.first_box[slot(l1)]) {
            c_.first_box[slot(l1)] = c_.last_box[slot(f)];  // the two runs share a box
            c_.invalid = true;
        }
        if (widest) {
            // This has to follow ace_record(): with such a width, s * s * s in its size estimate
            // would overflow 64 bits.
            c_.near_width = INT32_MIN;
            c_.invalid = true;
        }
    }

    // snprintf cuts the text at the buffer's end, so a long description is shortened and not
    // written past it.
    std::string summary() const {
        char text[400];
        std::snprintf(text, sizeof text,
                      "tree levels %d..%d, %zu boxes_ from %d, %" PRId64
                      " pairs; ACE %s levels %d..%d P %d M %d method '%.10s'; FMM-ACE %s level %d "
                      "nodes %dx%d P %d; faults:%s%s%s%s%s",
                      c_.root_level, c_.finest_level, boxes_.size(), first_number_, c_.pair_count,
                      c_.ace ? "on" : "off", c_.first_level, c_.last_level, c_.order, c_.near_width,
                      c_.method, c_.fmm ? "on" : "off", c_.fmm_level, c_.theta_count, c_.phi_count,
                      c_.fmm_order, c_.refuse_releases ? " refused-releases" : "",
                      c_.refuse_allocations ? " null-base-run-time" : "",
                      c_.release_twice ? " double-release" : "",
                      c_.release_first ? " never-set-up" : "", c_.invalid ? " invalid-tree" : "");
        return text;
    }

    Random r_;
    Case c_;
    std::size_t level_slots_ = 0;
    int32_t first_number_ = 0;
    std::vector<Box> boxes_;  // box number = first_number_ + index
    std::size_t nb_ = 0;      // slots of the box-indexed arrays
    bool trelk_ = false;
};

Case make_case(uint64_t seed) { return CaseMaker(seed).make(); }

// ---- One run --------------------------------------------------------------

struct Records {
    // These records are cleared with memset and compared as raw bytes, which needs plain types
    // without constructors of their own.
    double k;
    TreeGeometry geometry;
    BoxRanges tree;
    LevelTable level;
    FmmSettings settings;
    AceOperators ace;
    FmmOperators fmm;
    char method[10];
};

struct Outcome {
    // Copies taken before the release, so they can be compared after the library's blocks are
    // gone.
    Bytes ace, fmm;
    std::vector<std::string> calls;
};

// main() sets this before it runs a case. fault() and the crash handlers read it, which is how a
// message names the case it belongs to.
std::string current;              // the case being run, for a crash report
std::vector<std::string> faults;  // what the checks found

void fault(const std::string &what) { faults.push_back(current + ": " + what); }

void report_crash() {
    std::fprintf(stderr, "fuzz: crashed in %s\n", current.c_str());
    std::fflush(stderr);
}
extern "C" void on_signal(int signal) {
    // The default action is restored before the signal is raised again. The process then ends by
    // that signal, as its parent expects, and this handler is not entered anew.
    report_crash();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::vector<std::string> call_trace() {
    std::vector<std::string> trace;
    // One string per call, made of operation, size, flags and result. It contains no block
    // address, so the runs of the two layouts can be compared.
    for (const auto &call : RecordingRuntime::calls())
        trace.push_back(std::to_string(static_cast<int>(call.op)) + " " +
                        std::to_string(call.size) + " " + std::to_string(call.flags) + " " +
                        std::to_string(call.result));
    return trace;
}

// Gathers what belongs to the host: its arrays and the records that describe them. The operator
// records r.ace and r.fmm are left out because set-up and release write to them. Descriptors hold
// addresses, so compare results just within one run.
Bytes input_bytes(const Records &r, const Arena &arena) {
    Bytes out = arena.snapshot();
    aceops::test::append_bytes(out, &r.k, sizeof r.k);
    aceops::test::append_bytes(out, &r.geometry, sizeof r.geometry);
    aceops::test::append_bytes(out, &r.tree, sizeof r.tree);
    aceops::test::append_bytes(out, &r.level, sizeof r.level);
    aceops::test::append_bytes(out, &r.settings, sizeof r.settings);
    aceops::test::append_bytes(out, r.method, sizeof r.method);
    return out;
}

template <class D>
bool all_zero(const D &d) {
    // A component without storage counts as zero, so an element with unallocated parts passes the
    // check.
    if (d.base == nullptr) return true;
    const uint64_t size = aceops::test::byte_size(d);
    const auto *p = static_cast<const unsigned char *>(d.base);
    for (uint64_t i = 0; i < size; ++i)
        if (p[i] != 0) return false;
    return true;
}

// What set-up left in the ACE record: flags 0 or 1, zeroed elements.
void check_ace_record(const AceOperators &ops) {
    // Each row pairs a store with the flag array that tells which boxes have an element in it.
    const ArrayDescriptor1 *stores[][2] = {{&ops.outgoing_a, &ops.has_outgoing_a},
                                           {&ops.outgoing_b, &ops.has_outgoing_b},
                                           {&ops.incoming_a, &ops.has_incoming_a},
                                           {&ops.incoming_b, &ops.has_incoming_b}};
    for (const auto &s : stores) {
        const ArrayDescriptor1 &flags = *s[1];
        for (int64_t b = flags.dim[0].lower; b < flags.dim[0].lower + flags.dim[0].extent; ++b) {
            const int32_t *flag = aceops::test::element_of<int32_t>(flags, b);
            // With no address for the flag there is nothing to check in this array, so the loop
            // moves on to the next store.
            if (flag == nullptr) break;
            if (*flag != 0 && *flag != 1)
                fault("flag " + std::to_string(*flag) + " at box " + std::to_string(b));
            const auto *e = aceops::test::element_of<BoxExpansion>(*s[0], b);
            // Elements are inspected just where the flag is 1; for a box flagged 0 the store is
            // not examined. This must run between set-up and release, while the parts have their
            // storage.
            if (*flag == 1 && e != nullptr &&
                !(all_zero(e->part1) && all_zero(e->part2) && all_zero(e->part3)))
                fault("a store element not zero-filled at box " + std::to_string(b));
        }
    }
}

// The host's records of a case, its arrays described through the arena.
void install(const Case &c, bool hostile, Arena &arena, Records &r) {
    // Fields and padding that are not assigned below hold 0xC3 bytes in the hostile run and zeros
    // in the compact one, so a result that depended on them would differ between the two.
    std::memset(&r, hostile ? 0xC3 : 0, sizeof r);  // host-owned bytes
    r.k = c.k;
    r.geometry.box_edge = c.box_edge;
    r.geometry.finest_level = c.finest_level;
    r.geometry.near_width = c.near_width;
    r.tree.root_level = c.root_level;
    // Levels and boxes use their own lower bounds, and the same values go in for both layouts. The
    // arena draws for each describe() in turn, so the order of these calls settles the hostile
    // shapes.
    arena.describe(r.tree.first_box, int_vector(c.level_lower, c.first_box));
    arena.describe(r.tree.last_box, int_vector(c.level_lower, c.last_box));
    arena.describe(r.tree.first_pair, int_vector(c.level_lower, c.first_pair));
    arena.describe(r.tree.last_pair, int_vector(c.level_lower, c.last_pair));
    arena.describe(r.tree.coordinate_row, int_vector(c.box_lower, c.coordinate_row));
    arena.describe(r.tree.first_item_a, int_vector(c.box_lower, c.first_a));
    arena.describe(r.tree.last_item_a, int_vector(c.box_lower, c.last_a));
    arena.describe(r.tree.first_item_b, int_vector(c.box_lower, c.first_b));
    arena.describe(r.tree.last_item_b, int_vector(c.box_lower, c.last_b));
    arena.describe(r.tree.first_descendant,
                   int_matrix(c.box_lower, c.level_lower, c.box_count, c.first_child));
    arena.describe(r.tree.last_descendant,
                   int_matrix(c.box_lower, c.level_lower, c.box_count, c.last_child));
    arena.describe(r.geometry.box_coordinates,
                   int_matrix(c.row_lower, 1, c.row_count, c.coordinates));
    // Without pairs this is a 0 by 0 matrix, whose compact base is null.
    arena.describe(r.tree.pair_boxes, int_matrix(c.pair_lower, 1, c.pair_count, c.pair_boxes));
    std::memcpy(r.method, c.method, sizeof r.method);

    r.level.fmm_level = c.fmm_level;
    r.level.enabled = c.level_enabled;
    r.level.theta_count = c.theta_count;
    r.level.phi_count = c.phi_count;
    arena.describe(r.level.theta, real_vector(1, c.theta));
    arena.describe(r.level.phi, real_vector(1, c.phi));
    arena.describe(r.level.direction_count, int_vector(c.level_lower, c.direction_count));
    ArrayDescriptor1 *flag_arrays[] = {&r.level.wave_flag_1, &r.level.wave_flag_2,
                                       &r.level.wave_flag_3, &r.level.wave_flag_4};
    for (int s = 0; s < 4; ++s)
        arena.describe(*flag_arrays[s], int_vector(c.box_lower, c.wave_flags[s]));
    r.settings.enabled = c.settings_enabled;
    r.settings.order = c.fmm_order;
    r.settings.term_count = c.fmm_terms;

    r.ace.first_level = c.first_level;
    r.ace.last_level = c.last_level;
    r.ace.order = c.order;
    r.ace.enabled = c.ace_enabled;
    // Host-initialised components: unallocated.
    for (ArrayDescriptor1 *d :
         {&r.ace.translations, &r.ace.upward_shifts, &r.ace.downward_shifts, &r.ace.outgoing_a,
          &r.ace.incoming_a, &r.ace.outgoing_b, &r.ace.incoming_b, &r.ace.has_outgoing_a,
          &r.ace.has_incoming_a, &r.ace.has_outgoing_b, &r.ace.has_incoming_b})
        std::memset(d, 0, sizeof *d);
    // The FMM record is cleared whole, while in the ACE record just the descriptors are, and its
    // other unassigned bytes keep the filling of the layout.
    std::memset(&r.fmm, 0, sizeof r.fmm);
}

// Installs the case in one layout, sets both records up, copies their output, releases them and
// checks what remains. main() passes the same seed for both layouts, so the injected refusals
// match and the call traces can be compared.
Outcome run(const Case &c, bool hostile, uint64_t seed) {
    RecordingRuntime::reset();
    std::set<const void *> refused;  // blocks whose release was refused at least once
    if (c.refuse_releases)
        RecordingRuntime::refuse_releases([&, seed](std::size_t index, const void *base) {
            // The decision depends on the seed and the call index, not on the address, and strikes
            // about one release in three. The set is captured by reference, so it has to exist for
            // as long as this callback can be called.
            const bool refuse = mix(seed, index) % 3 == 0;
            if (refuse) refused.insert(base);
            return refuse;
        });
    // Using seed + 1 keeps these decisions apart from those for releases. About one request in
    // five is refused.
    if (c.refuse_allocations)
        RecordingRuntime::refuse_allocations(
            [seed](std::size_t index, uint64_t) { return mix(seed + 1, index) % 5 == 0; });
    // Checked mode accepts every valid case; the hybrid's guarantees include P >= 0.
    // Its notes on random trees are made, and not said.
    const bool checked = !hostile && !c.invalid && (!c.fmm || c.fmm_order >= 0);
    // The variable is written in both cases, so neither the caller's environment nor the previous
    // run decides the mode.
    if (checked)
        setenv("ACEOPS_CHECK", "1", 1);
    else
        setenv("ACEOPS_CHECK", "0", 1);
    setenv("ACEOPS_CHECK_QUIET", "disabled,mirror,items,pairs,keyword,offsets,order", 1);

    Arena arena(hostile, mix(seed, hostile ? 2 : 3));
    auto records = std::make_unique<Records>();
    Records &r = *records;
    install(c, hostile, arena, r);

    // Taken after the last host write and before the first library call; the same bytes are
    // gathered again once the releases are done.
    const Bytes inputs = input_bytes(r, arena);
    // The box range comes from the case and not from the descriptor, so both layouts ask for the
    // output of the same boxes.
    const int64_t fmm_first = c.first_box[static_cast<std::size_t>(c.fmm_level - c.level_lower)];
    const int64_t fmm_last = c.last_box[static_cast<std::size_t>(c.fmm_level - c.level_lower)];
    Outcome out;
    if (c.ace) {
        // The components are still all zero here, so this release meets a record that owns
        // nothing, and the set-up after it must work as usual.
        if (c.release_first) ACE_ALGORITHM_3_1(&r.tree, &r.ace);
        ACE_ALGORITHM_1(&r.k, &r.geometry, &r.tree, &r.ace, r.method);
        check_ace_record(r.ace);
        out.ace = aceops::test::ace_output_bytes(r.ace);
    }
    if (c.fmm) {
        if (c.release_first) FMM_ACE_ALGORITHM_3(&r.tree, &r.level, &r.settings, &r.fmm);
        FMM_ACE_ALGORITHM_1(&r.k, &r.geometry, &r.tree, &r.level, &r.settings, &r.fmm);
        out.fmm = aceops::test::fmm_output_bytes(r.fmm, r.level, fmm_first, fmm_last);
    }
    // Both releases come after both set-ups, so the ACE operators are still held while the FMM
    // record is set up.
    if (c.ace) ACE_ALGORITHM_3_1(&r.tree, &r.ace);
    if (c.fmm) FMM_ACE_ALGORITHM_3(&r.tree, &r.level, &r.settings, &r.fmm);
    // Every block still live is one whose release the run time refused.
    const std::size_t live = RecordingRuntime::live_blocks();
    std::size_t kept = 0;
    // A block refused once may have been freed by a later call, so just those still live are
    // counted. If live exceeds kept, a block was left behind without a refusal.
    for (const void *block : refused) kept += RecordingRuntime::is_live(block) ? 1 : 0;
    if (live != kept)
        fault(std::to_string(live) + " blocks live after release, " + std::to_string(kept) +
              " of them refused (" + (hostile ? "hostile" : "compact") + " layout)");
    if (c.release_twice) {
        // Refusals are switched off first, so the second release is free to return blocks that the
        // first one had to keep.
        RecordingRuntime::refuse_releases(nullptr);
        if (c.ace) ACE_ALGORITHM_3_1(&r.tree, &r.ace);
        if (c.fmm) FMM_ACE_ALGORITHM_3(&r.tree, &r.level, &r.settings, &r.fmm);
        // Without refusals nothing is left to free; after them, only what
        // the first release kept, and none but refused blocks stay.
        const std::size_t after = RecordingRuntime::live_blocks();
        // With refusals the count may fall or stay; without them it must not move at all.
        if (c.refuse_releases ? after > live : after != live)
            fault("a second release freed blocks it should not have");
        std::size_t still_refused = 0;
        for (const void *block : refused) still_refused += RecordingRuntime::is_live(block) ? 1 : 0;
        if (after != still_refused) fault("a second release left blocks that were never refused");
    }
    if (input_bytes(r, arena) != inputs)
        fault(std::string("host inputs changed (") + (hostile ? "hostile" : "compact") +
              " layout)");
    // The trace is read before the recorder is reset for the next run, and it includes the calls
    // of a second release.
    out.calls = call_trace();
    RecordingRuntime::reset();
    return out;
}

// FNV-1a over the outputs and calls of the cases, in case order.
class Fingerprint {
public:
    void add(const void *data, std::size_t size) {
        const auto *p = static_cast<const unsigned char *>(data);
        // A byte is xored in before the multiplication, which wraps modulo 2^64. The state carries
        // over between calls, so the order of cases and of data within a case matters.
        for (std::size_t i = 0; i < size; ++i) hash_ = (hash_ ^ p[i]) * 0x100000001b3ull;
    }
    void add(const Outcome &o) {
        add(o.ace.data(), o.ace.size());
        add(o.fmm.data(), o.fmm.size());
        // The extra byte is the string's terminating zero. It separates the calls: "1 2" followed
        // by "3" gives a different digest from "1 " followed by "23".
        for (const std::string &call : o.calls) add(call.data(), call.size() + 1);
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 0xcbf29ce484222325ull;
};

}  // namespace

int main(int argc, char **argv) {
    // only = -1 stands for no single case, in which event indices 0 to cases - 1 are run.
    int64_t cases = 2000, only = -1;
    uint64_t seed = 1;
    bool trace = false, print_fingerprint = false;
    Fingerprint fingerprint;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference and moves it on, so the loop does not take the value for an
        // option. When nothing follows, the program ends with status 2, as for an unknown option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "fuzz: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--cases") {
            cases = std::stoll(value());
        } else if (a == "--seed") {
            seed = std::stoull(value());
        } else if (a == "--case") {
            only = std::stoll(value());
        } else if (a == "--trace") {
            trace = true;
        } else if (a == "--fingerprint") {
            print_fingerprint = true;
        } else {
            std::fprintf(stderr,
                         "usage: fuzz_setups [--cases N] [--seed S] [--case I] [--trace] "
                         "[--fingerprint]\n");
            return 2;
        }
    }
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer report may end the process without raising one of the signals below, so the case
    // is named through this callback as well.
    __sanitizer_set_death_callback(report_crash);
#endif
    std::signal(SIGSEGV, on_signal);
    std::signal(SIGBUS, on_signal);
    std::signal(SIGABRT, on_signal);

    const auto start = std::chrono::steady_clock::now();
    int64_t ace_runs = 0, fmm_runs = 0, faulted = 0;
    // With --case the loop runs once, at that index, and ignores --cases.
    for (int64_t i = only < 0 ? 0 : only; i < (only < 0 ? cases : only + 1); ++i) {
        const uint64_t case_seed = mix(seed, static_cast<uint64_t>(i));
        const Case c = make_case(case_seed);
        current =
            "seed " + std::to_string(seed) + " case " + std::to_string(i) + " (" + c.summary + ")";
        if (trace) std::fprintf(stderr, "%s\n", current.c_str());
        // Remembering the number of messages lets several faults in one case count as one faulted
        // case.
        const std::size_t before = faults.size();
        // The compact run goes first, and both get the same case and seed, so a difference in
        // bytes or calls comes from the layout.
        const Outcome compact = run(c, false, case_seed);
        const Outcome hostile = run(c, true, case_seed);
        if (compact.ace != hostile.ace)
            fault("ACE results differ between compact and hostile layouts");
        if (compact.fmm != hostile.fmm)
            fault("FMM-ACE results differ between compact and hostile layouts");
        if (compact.calls != hostile.calls)
            fault("run-time calls differ between compact and hostile layouts");
        // The compact run alone enters the digest, as a differing hostile run has been reported
        // above.
        fingerprint.add(compact);
        // A case that is switched on is set up twice, once per layout.
        ace_runs += c.ace ? 2 : 0;
        fmm_runs += c.fmm ? 2 : 0;
        if (faults.size() != before) ++faulted;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The messages are held back until the loop is done, so one bad case does not stop the others;
    // after a crash they are not printed.
    for (const std::string &f : faults) std::fprintf(stderr, "fuzz: %s\n", f.c_str());
    std::printf("fuzz: %" PRId64 " cases, %" PRId64 " ACE and %" PRId64
                " FMM-ACE set-ups, in %.1f s (seed %" PRIu64 "); %" PRId64 " with faults\n",
                only < 0 ? cases : 1, ace_runs, fmm_runs, seconds, seed, faulted);
    if (print_fingerprint) std::printf("fuzz: fingerprint %016" PRIx64 "\n", fingerprint.value());
    // Status 0 means no check failed and 1 that at least one did; 2 is kept for wrong arguments.
    return faults.empty() ? 0 : 1;
}
