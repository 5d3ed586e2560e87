// One configuration of the tool: a uniform octree, the ACE levels and order,
// the hybrid level and its directions, the wavenumber and the seed of the
// random points; and the tool's own bounds on it (the library's are in
// aceops.h).
#ifndef ACEOPS_TOOLS_CONFIG_H
#define ACEOPS_TOOLS_CONFIG_H

#include <string>

namespace aceops::tool {

// The octrees the tool builds: levels 0..finest, finest in 2..5; ACE levels
// from 2 (a level with a well-separated pair); near widths 0..2; plane-wave
// node counts up to 200 polar and 400 azimuth.
constexpr int smallest_finest_level = 2, largest_finest_level = 5;
constexpr int coarsest_ace_level = 2;
constexpr int largest_near_width = 2;
constexpr int largest_theta_count = 200, largest_phi_count = 400;

struct Config {
    int finest_level = 3;  // levels 0..finest_level, uniform
    int first_level = 2;   // ACE level range
    int last_level = 3;
    int order = 4;  // P
    int near_width = 1;
    double box_edge = 1;            // of the finest boxes, in the length unit of k
    double k = 0.6283185307179586;  // 1/length: the finest box a tenth of a wavelength
    int fmm_level = 2;
    int theta_count = 0;  // 0: chosen from the order
    int phi_count = 0;
    unsigned seed = 1;
};

// Checks a configuration; returns an empty string or what is wrong.
std::string validate(const Config &config);

// The configuration with its plane-wave node counts chosen where they are 0:
// 2P + 2 polar nodes (at least 4) and twice as many azimuths.
Config with_nodes(Config config);

}  // namespace aceops::tool

#endif
