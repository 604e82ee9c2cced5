/*
 * Samples a segment at its two ends and both third points, rounds them to the integer grid and
 * returns the distinct points in sorted order.
 */
#include "fitter/fenro/h/fenro_points_on_segment.h"

#include <algorithm>

std::vector<std::pair<int, int>> points_on_segment(int x0, int y0, int x1, int y1)
{
    std::vector<std::pair<int, int>> points;
    points.reserve(4);
    const float dx = static_cast<float>(x1 - x0) / 3.0f;
    const float dy = static_cast<float>(y1 - y0) / 3.0f;
    for (int i = 0; i <= 3; ++i)
    {
        // Adding 0.5 before truncation rounds non-negative coordinates: from 0 to 1, the values
        // 0.5, 0.83, 1.17 and 1.5 become 0, 0, 1 and 1.
        const float x = dx * static_cast<float>(i) + static_cast<float>(x0) + 0.5f;
        const float y = dy * static_cast<float>(i) + static_cast<float>(y0) + 0.5f;
        points.emplace_back(static_cast<int>(x), static_cast<int>(y));
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}
