/*
 * Thins a sampled trajectory while it is being recorded. Each offer is compared with the last two
 * or three stored points and is absorbed, replaces the end point, folds a middle point away or is
 * appended. The result tells the caller whether its sample is stored, and that answer must come
 * back in the next offer's LastSample.
 */
#include "simulate/data_set.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/evaluation_errors.h"

bool DataSet::addPoint(double x, double y, double window, const LastSample& last, const std::string& name,
                       const ZOLT::position_t& position) {
    // Negated so that NaN, which fails every comparison, is refused along with the infinities.
    if (!(std::fabs(y) <= std::numeric_limits<double>::max()))
        throw CannotEvaluateExpression("Overflow on observed variable: " + name, position, name, -1);
    const size_t n = points.size();
    if (n != 0) {
        const DataPoint L = points.back();
        if (std::fabs(x - L.x) < 1e-9 && std::fabs(y - L.y) < 1e-9) return false;
        if (n >= 2) {
            const DataPoint M = points[n - 2];
            const double a1 = L.x - M.x;
            const double b1 = L.y - M.y;
            const double a2 = x - M.x;
            const double b2 = y - M.y;
            // Zero when M, L and the new point are collinear: after (0,0), (1,1), offering (2,2)
            // gives 1*2 - 1*2 = 0 and moves the end, while (2,3) gives 1 and is appended.
            const double cross = a1 * b2 - b1 * a2;
            const bool inWindow = a1 >= -window && a1 <= window && a2 >= -window && a2 <= window;
            if ((cross >= -1e-9 && cross <= 1e-9) || inWindow) {
                if (a1 * a2 + b1 * b2 >= 0) {
                    // On the segment from M through L: only a point farther out stretches it.
                    if (a2 * a2 + b2 * b2 <= a1 * a1 + b1 * b1) return false;
                    points.back() = {x, y};
                    return true;
                }
                // Turning back: within the window the middle point folds away.
                if (n >= 3) {
                    const double T = points[n - 3].x;
                    if (std::max({std::fabs(L.x - T), std::fabs(x - T), std::fabs(M.x - T)}) <= window) {
                        points[n - 2] = L;
                        points.back() = {x, y};
                        return true;
                    }
                }
            }
        }
    }
    // A sample absorbed earlier comes back before the point that leaves its line.
    if (!last.stored && (points.empty() || points.back().x != last.x || points.back().y != last.y))
        points.push_back({last.x, last.y});
    if (points.empty() || points.back().x != x || points.back().y != y) points.push_back({x, y});
    return true;
}
