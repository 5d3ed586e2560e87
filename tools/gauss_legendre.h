// Polar nodes of a plane-wave sampling: arccos of the Gauss-Legendre nodes.
#ifndef ACEOPS_TOOLS_GAUSS_LEGENDRE_H
#define ACEOPS_TOOLS_GAUSS_LEGENDRE_H

#include <cmath>
#include <vector>

namespace aceops::tool {

// The n polar angles, ascending from near 0 to near pi.
inline std::vector<double> gauss_legendre_polar_angles(int n) {
    std::vector<double> theta;
    for (int i = 1; i <= n; ++i) {
        double x = std::cos(M_PI * (i - 0.25) / (n + 0.5));  // near the i-th largest root
        for (int iteration = 0; iteration < 100; ++iteration) {
            double p0 = 1, p1 = x;
            for (int j = 2; j <= n; ++j) {
                const double p2 = ((2.0 * j - 1) * x * p1 - (j - 1.0) * p0) / j;
                p0 = p1;
                p1 = p2;
            }
            const double derivative = n * (x * p1 - p0) / (x * x - 1);
            const double step = p1 / derivative;
            x -= step;
            if (std::abs(step) < 1e-16) break;
        }
        theta.push_back(std::acos(x));
    }
    return theta;
}

}  // namespace aceops::tool

#endif
