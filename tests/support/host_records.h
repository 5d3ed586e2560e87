// A host's records for tests: the input records built from a small tree
// description, the operator records, and a byte snapshot of all of them.
#ifndef ACEOPS_TESTS_HOST_RECORDS_H
#define ACEOPS_TESTS_HOST_RECORDS_H

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "aceops/aceops.h"
#include "host_arrays.h"

namespace aceops::test {

// A tree as a host describes it. Boxes are numbered globally; each level owns
// a contiguous run of boxes. By-level arrays start at `level_lower`.
struct TreeShape {
    // The defaults describe a box without children or items: 0..-1 is an empty child range, and
    // install turns an item count of 0 into an empty range too.
    struct Box {
        int level = 0;
        std::array<int, 3> grid{};  // position on its level's grid
        int first_child = 0, last_child = -1;
        int items_a = 0, items_b = 0;  // how many items of each kind
    };
    struct Pair {
        int receiving, partner;
    };
    int root_level = 0;
    int finest_level = 4;
    double box_edge = 1.0;
    int near_width = 1;
    int level_lower = 0;  // first level index of the by-level arrays
    int level_count = 6;  // levels level_lower .. level_lower + level_count - 1
    int first_box_number = 1;
    std::vector<Box> boxes;                  // box first_box_number + i
    // install walks the map in ascending level order, so pair numbers run on from one level to the
    // next without gaps, whatever order a test adds them in.
    std::map<int, std::vector<Pair>> pairs;  // by level, numbered from first_pair_number
    int first_pair_number = 1;
    int array_spacing = 1;  // > 1 makes every host array's stride wider than its element

    // Returns the new box's number. Boxes of one level must be added one after another, because
    // install keeps just the first and last number it sees per level. A reference from box() may
    // dangle after this call, since the vector can move its elements.
    int add_box(int level, std::array<int, 3> grid) {
        Box b;
        b.level = level;
        b.grid = grid;
        boxes.push_back(b);
        return first_box_number + static_cast<int>(boxes.size()) - 1;
    }
    Box &box(int number) { return boxes[static_cast<std::size_t>(number - first_box_number)]; }
};

struct HostRecords {
    double k = 1.0;
    TreeGeometry geometry;
    BoxRanges tree;
    LevelTable level;
    FmmSettings settings;
    AceOperators ace;
    FmmOperators fmm;
    char method[10];
    HostArena arena;

    HostRecords() {
        // Each record gets its own fill byte, so a field that nobody set holds a recognisable
        // value. Padding is filled as well, which lets snapshot take whole structs.
        std::memset(&geometry, 0x11, sizeof geometry);
        std::memset(&tree, 0x22, sizeof tree);
        std::memset(&level, 0x33, sizeof level);
        std::memset(&settings, 0x44, sizeof settings);
        std::memset(&ace, 0x55, sizeof ace);
        std::memset(&fmm, 0x66, sizeof fmm);
        set_method("          ");
    }
    // The descriptors hold addresses of blocks the arena owns, so a copied record would point into
    // another object's memory.
    HostRecords(const HostRecords &) = delete;
    HostRecords &operator=(const HostRecords &) = delete;

    void set_method(const std::string &text) {
        // Blank-padded without a terminating null, like a Fortran character variable: "abc"
        // becomes three letters and seven blanks, and text beyond ten characters is cut.
        std::memset(method, ' ', sizeof method);
        std::memcpy(method, text.data(), std::min(text.size(), sizeof method));
    }

    // Every byte of every record, including the host-owned gaps.
    std::vector<unsigned char> snapshot() const {
        // Descriptors contribute their words, base address included, but array contents in the
        // arena are left out. Compare snapshots of one object before and after a call, not those
        // of two objects.
        std::vector<unsigned char> bytes;
        append(bytes, &k, sizeof k);
        append(bytes, &geometry, sizeof geometry);
        append(bytes, &tree, sizeof tree);
        append(bytes, &level, sizeof level);
        append(bytes, &settings, sizeof settings);
        append(bytes, &ace, sizeof ace);
        append(bytes, &fmm, sizeof fmm);
        append(bytes, method, sizeof method);
        return bytes;
    }

    // Builds TreeGeometry and BoxRanges from the description.
    void install(const TreeShape &shape) {
        const int s = shape.array_spacing;
        geometry.box_edge = shape.box_edge;
        geometry.finest_level = shape.finest_level;
        geometry.near_width = shape.near_width;
        tree.root_level = shape.root_level;

        const std::size_t nboxes = shape.boxes.size();
        const std::size_t nlevels = static_cast<std::size_t>(shape.level_count);
        // Levels without boxes or pairs keep 1..0, an empty range.
        std::vector<int32_t> first_box(nlevels, 1), last_box(nlevels, 0);
        std::vector<int32_t> first_pair(nlevels, 1), last_pair(nlevels, 0);
        // A box's child range goes into the column of the next level; -77 and -88 in the other
        // cells make a read of the wrong column show.
        std::vector<int32_t> first_child(nboxes * nlevels, -77), last_child(nboxes * nlevels, -88);
        std::vector<int32_t> rows(nboxes), coordinates(3 * nboxes);
        std::vector<int32_t> first_a(nboxes), last_a(nboxes), first_b(nboxes), last_b(nboxes);
        std::vector<bool> level_seen(nlevels, false);
        for (std::size_t i = 0; i < nboxes; ++i) {
            const TreeShape::Box &b = shape.boxes[i];
            const int number = shape.first_box_number + static_cast<int>(i);
            const std::size_t l = static_cast<std::size_t>(b.level - shape.level_lower);
            if (!level_seen[l]) first_box[l] = number;
            level_seen[l] = true;
            last_box[l] = number;
            // Column-major cell (box, next level): with 5 boxes and level_lower 0, the box at i =
            // 1 on level 2 writes index 1 + 5 x 3 = 16. The last described level has no next
            // column, so child ranges of its boxes are dropped.
            if (l + 1 < nlevels) {
                first_child[i + nboxes * (l + 1)] = b.first_child;
                last_child[i + nboxes * (l + 1)] = b.last_child;
            }
            // Rows run backwards so that row and box number differ.
            rows[i] = static_cast<int32_t>(nboxes - 1 - i) + 1;
            // With 4 boxes, the first has row 4 and its grid position goes to indices 3, 7 and 11,
            // one column per axis.
            for (int axis = 0; axis < 3; ++axis)
                coordinates[static_cast<std::size_t>(rows[i] - 1) +
                            nboxes * static_cast<std::size_t>(axis)] =
                    b.grid[static_cast<std::size_t>(axis)];
            // Box 3 with 2 items of each kind gets 30..31 and 60..61; a count of 0 gives 30..29,
            // which is empty.
            first_a[i] = 10 * number;
            last_a[i] = 10 * number + b.items_a - 1;
            first_b[i] = 20 * number;
            last_b[i] = 20 * number + b.items_b - 1;
        }
        std::vector<int32_t> receiving, partner;
        int next_pair = shape.first_pair_number;
        // Counting from 1, three pairs on level 2 and two on level 3 get 1..3 and 4..5. A level
        // listed with no pairs gets last = first - 1.
        for (const auto &[lvl, list] : shape.pairs) {
            const std::size_t l = static_cast<std::size_t>(lvl - shape.level_lower);
            first_pair[l] = next_pair;
            for (const auto &p : list) {
                receiving.push_back(p.receiving);
                partner.push_back(p.partner);
                ++next_pair;
            }
            last_pair[l] = next_pair - 1;
        }
        // Receiving boxes form column 1 and partners column 2. The arena derives the column count
        // from the size, so without pairs it is 0.
        std::vector<int32_t> pair_boxes = receiving;
        pair_boxes.insert(pair_boxes.end(), partner.begin(), partner.end());

        const int box_lower = shape.first_box_number;
        // The arena copies these local vectors. A second install points the descriptors at new
        // blocks, while the old ones stay allocated as long as the arena lives.
        arena.vector(tree.first_box, shape.level_lower, first_box, s);
        arena.vector(tree.last_box, shape.level_lower, last_box, s);
        arena.matrix(tree.first_descendant, box_lower, shape.level_lower,
                     static_cast<int64_t>(nboxes), first_child, s);
        arena.matrix(tree.last_descendant, box_lower, shape.level_lower,
                     static_cast<int64_t>(nboxes), last_child, s);
        arena.vector(tree.coordinate_row, box_lower, rows, s);
        arena.matrix(geometry.box_coordinates, 1, 1, static_cast<int64_t>(nboxes), coordinates, s);
        arena.vector(tree.first_item_a, box_lower, first_a, s);
        arena.vector(tree.last_item_a, box_lower, last_a, s);
        arena.vector(tree.first_item_b, box_lower, first_b, s);
        arena.vector(tree.last_item_b, box_lower, last_b, s);
        arena.matrix(tree.pair_boxes, shape.first_pair_number, 1,
                     static_cast<int64_t>(receiving.size()), pair_boxes, s);
        arena.vector(tree.first_pair, shape.level_lower, first_pair, s);
        arena.vector(tree.last_pair, shape.level_lower, last_pair, s);
    }

    void set_ace(int first_level, int last_level, int order, bool enabled = true) {
        ace.first_level = first_level;
        ace.last_level = last_level;
        ace.order = order;
        ace.enabled = enabled ? 1 : 0;
    }

    // Every array component of AceOperators as a host initialises it:
    // unallocated, base 0 and flags 0 (the host-owned gaps keep their bytes).
    void clear_ace_components() {
        // After construction every byte here is 0x55, so base and flags are nonzero until this
        // runs.
        for (ArrayDescriptor1 *d :
             {&ace.translations, &ace.upward_shifts, &ace.downward_shifts, &ace.outgoing_a,
              &ace.incoming_a, &ace.outgoing_b, &ace.incoming_b, &ace.has_outgoing_a,
              &ace.has_incoming_a, &ace.has_outgoing_b, &ace.has_incoming_b})
            std::memset(d, 0, sizeof *d);
    }

private:
    static void append(std::vector<unsigned char> &bytes, const void *p, std::size_t n) {
        const auto *c = static_cast<const unsigned char *>(p);
        bytes.insert(bytes.end(), c, c + n);
    }
};

}  // namespace aceops::test

#endif
