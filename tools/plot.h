// `aceops sweep --plot`: a sweep drawn by aceops-plot, the script installed
// beside the tool.
#ifndef ACEOPS_TOOLS_PLOT_H
#define ACEOPS_TOOLS_PLOT_H

#include <string>

namespace aceops::tool {

// Runs aceops-plot on `sweep_json` (what 'aceops sweep --json' prints) to
// write `png`. Returns why it drew nothing, in its own words, or an empty
// string once the PNG is written.
std::string draw_plot(const std::string &sweep_json, const std::string &png);

}  // namespace aceops::tool

#endif
