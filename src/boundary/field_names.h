// The printed name of every record field the library reads or writes, as a
// line for a person names it: "Record.field". This is the one place that
// pairs a field with its name; the views of host_records, checked mode and
// every message take the name from here.
#ifndef ACEOPS_BOUNDARY_FIELD_NAMES_H
#define ACEOPS_BOUNDARY_FIELD_NAMES_H

namespace aceops::boundary {

namespace geometry_field {
// These are string literals that the compiler does not compare with the record, so renaming a
// field in TreeGeometry means editing its text here by hand. They have static storage: a message
// may keep the pointer, and nobody frees it.
inline constexpr const char *box_edge = "TreeGeometry.box_edge";
inline constexpr const char *finest_level = "TreeGeometry.finest_level";
inline constexpr const char *box_coordinates = "TreeGeometry.box_coordinates";
inline constexpr const char *near_width = "TreeGeometry.near_width";
}  // namespace geometry_field

namespace tree_field {
// The printed prefix is the record's type, BoxRanges, while the namespace follows the entry
// points' parameter name, tree. The constant's own name equals the text after the dot, which makes
// a mismatched pair easy to spot.
inline constexpr const char *root_level = "BoxRanges.root_level";
inline constexpr const char *first_box = "BoxRanges.first_box";
inline constexpr const char *last_box = "BoxRanges.last_box";
inline constexpr const char *first_descendant = "BoxRanges.first_descendant";
inline constexpr const char *last_descendant = "BoxRanges.last_descendant";
inline constexpr const char *coordinate_row = "BoxRanges.coordinate_row";
inline constexpr const char *first_item_a = "BoxRanges.first_item_a";
inline constexpr const char *last_item_a = "BoxRanges.last_item_a";
inline constexpr const char *first_item_b = "BoxRanges.first_item_b";
inline constexpr const char *last_item_b = "BoxRanges.last_item_b";
inline constexpr const char *pair_boxes = "BoxRanges.pair_boxes";
inline constexpr const char *first_pair = "BoxRanges.first_pair";
inline constexpr const char *last_pair = "BoxRanges.last_pair";
}  // namespace tree_field

namespace level_field {
inline constexpr const char *fmm_level = "LevelTable.fmm_level";
// Three records have an "enabled" field, so the prefix is what tells a reader which switch is
// meant. The FMM entry points test this one and the one in FmmSettings, and return early if either
// is zero.
inline constexpr const char *enabled = "LevelTable.enabled";
inline constexpr const char *theta_count = "LevelTable.theta_count";
inline constexpr const char *theta = "LevelTable.theta";
inline constexpr const char *phi_count = "LevelTable.phi_count";
inline constexpr const char *phi = "LevelTable.phi";
inline constexpr const char *direction_count = "LevelTable.direction_count";
// The index starts at 0 but the printed number starts at 1: wave_flags[0] is
// "LevelTable.wave_flag_1" and wave_flags[3] is "LevelTable.wave_flag_4". The bound is written
// out, so a fifth name fails to compile, but a dropped one would leave a null pointer at the end.
inline constexpr const char *wave_flags[4] = {"LevelTable.wave_flag_1", "LevelTable.wave_flag_2",
                                              "LevelTable.wave_flag_3", "LevelTable.wave_flag_4"};
}  // namespace level_field

namespace settings_field {
inline constexpr const char *enabled = "FmmSettings.enabled";
// AceOperators has an "order" too; qualify the constant with its namespace so that the message
// names the right record.
inline constexpr const char *order = "FmmSettings.order";
inline constexpr const char *term_count = "FmmSettings.term_count";
}  // namespace settings_field

namespace ace_field {
inline constexpr const char *first_level = "AceOperators.first_level";
inline constexpr const char *last_level = "AceOperators.last_level";
// This single switch gates both ACE entry points.
inline constexpr const char *enabled = "AceOperators.enabled";
inline constexpr const char *order = "AceOperators.order";
inline constexpr const char *translations = "AceOperators.translations";
inline constexpr const char *upward_shifts = "AceOperators.upward_shifts";
inline constexpr const char *downward_shifts = "AceOperators.downward_shifts";
inline constexpr const char *outgoing_a = "AceOperators.outgoing_a";
inline constexpr const char *incoming_a = "AceOperators.incoming_a";
inline constexpr const char *outgoing_b = "AceOperators.outgoing_b";
inline constexpr const char *incoming_b = "AceOperators.incoming_b";
// The has_ names differ from the four above only by that prefix, and swapping two strings would
// still compile.
inline constexpr const char *has_outgoing_a = "AceOperators.has_outgoing_a";
inline constexpr const char *has_incoming_a = "AceOperators.has_incoming_a";
inline constexpr const char *has_outgoing_b = "AceOperators.has_outgoing_b";
inline constexpr const char *has_incoming_b = "AceOperators.has_incoming_b";
}  // namespace ace_field

namespace fmm_field {
// There is no "enabled" here, because the calls that take FmmOperators get their switches from
// LevelTable and FmmSettings.
inline constexpr const char *ace_to_wave = "FmmOperators.ace_to_wave";
inline constexpr const char *wave_to_ace = "FmmOperators.wave_to_ace";
inline constexpr const char *unit_r = "FmmOperators.unit_r";
inline constexpr const char *unit_x = "FmmOperators.unit_x";
inline constexpr const char *unit_theta = "FmmOperators.unit_theta";
inline constexpr const char *unit_y = "FmmOperators.unit_y";
inline constexpr const char *unit_phi = "FmmOperators.unit_phi";
inline constexpr const char *unit_z = "FmmOperators.unit_z";
// Counted like wave_flags, from 0 in code and from 1 in print: waves[2] is "FmmOperators.waves_3".
// Keep the strings in this order, since the position alone ties an index to its name.
inline constexpr const char *waves[4] = {"FmmOperators.waves_1", "FmmOperators.waves_2",
                                         "FmmOperators.waves_3", "FmmOperators.waves_4"};
}  // namespace fmm_field

}  // namespace aceops::boundary

#endif
