#pragma once
// The grid points on the straight line between two locations that lie inside a location constraint (its
// box, and one of its region boxes when the region has several), each with its distance from the start and
// the routing usage there. Retiming walks it from a constrained register towards a driver to find where a
// new register may stand. One per use, on the stack.

#include <climits>
#include <unordered_set>
#include <vector>

struct FMAIN_XACTO_BOX;

struct FENRO_RTM_LINE_POINT
{
    int x = 0;
    int y = 0;
    int distance = 0;
    float usage = 0.0f; // occupancy over capacity of the routing at the point, 0 when unknown
};

class FENRO_RTM_LINE_POINTS
{
public:
    // Box sides of -1 are unbounded; `region_boxes` (may be null) must then contain a point too.
    FENRO_RTM_LINE_POINTS(int x_min, int y_min, int x_max, int y_max, const std::vector<FMAIN_XACTO_BOX>* region_boxes,
                          int distance_limit = INT_MAX);

    // Records the inner points of the line from (x0, y0) to (x1, y1), from the start on; the end points
    // never count.
    void Walk(int x0, int y0, int x1, int y1);
    // Appends the point unless it is as far as the limit or was recorded before.
    void AddPoint(int x, int y, int distance);

    const std::vector<FENRO_RTM_LINE_POINT>& points() const { return m_points; }

private:
    bool is_inside(int x, int y) const;

    std::vector<FENRO_RTM_LINE_POINT> m_points;
    int m_x_min;
    int m_y_min;
    int m_x_max;
    int m_y_max;
    int m_distance_limit;
    const std::vector<FMAIN_XACTO_BOX>* m_region_boxes;
    std::unordered_set<long long> m_recorded;
};
