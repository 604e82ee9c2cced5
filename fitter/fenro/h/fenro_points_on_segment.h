#pragma once
// Candidate tiles along a segment: the two ends and the two points a third of the way in from each,
// rounded to the nearest tile.

#include <utility>
#include <vector>

// The points at i/3 of the way from (x0, y0) to (x1, y1) for i = 0 to 3, each coordinate computed in single
// precision, plus 0.5, truncated toward zero; without repeats, in ascending (x, y) order.
std::vector<std::pair<int, int>> points_on_segment(int x0, int y0, int x1, int y1);
