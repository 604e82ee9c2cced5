/*
 * Estimates routing delay as a scaled Manhattan distance and walks grid points outwards from the
 * weighted centroid of the spine nodes. get_next_point takes the centroid once, then keeps the
 * ring and the index in it between calls, so each call goes on where the last one stopped.
 */
#include "host/place/h/futil_convex_hull.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

int FUTIL_CONVEX_HULL::routing_delay(double x1, double y1, double x2, double y2) const
{
    return static_cast<int>(std::lround(std::abs(x1 - x2) * m_x_scale + std::abs(y1 - y2) * m_y_scale));
}

// Leaves -1, -1 when no node has a weight below infinity, which get_next_point takes as having no
// centre.
void FUTIL_CONVEX_HULL::get_centroid(int& x, int& y) const
{
    x = -1;
    y = -1;
    double lightest = std::numeric_limits<double>::infinity();
    for (const FUTIL_CONVEX_HULL_SPINE_DATA& spine : m_spines)
        for (const FUTIL_CONVEX_HULL_SPINE_DATA::NODE& node : spine.nodes())
            lightest = std::min(lightest, node.weight);
    if (lightest == std::numeric_limits<double>::infinity())
        return;
    double sum_x = 0.0;
    double sum_y = 0.0;
    double sum_weight = 0.0;
    for (const FUTIL_CONVEX_HULL_SPINE_DATA& spine : m_spines)
        for (const FUTIL_CONVEX_HULL_SPINE_DATA::NODE& node : spine.nodes())
        {
            // Shifting makes the lightest node count 1, so weights 5 and 7 become 1 and 3. The sum
            // stays positive even for zero or negative weights.
            const double weight = node.weight - lightest + 1.0;
            // Dividing by the scale that routing_delay multiplies by turns node coordinates into
            // grid units.
            sum_x += weight * node.x / m_x_scale;
            sum_y += weight * node.y / m_y_scale;
            sum_weight += weight;
        }
    x = static_cast<int>(std::lround(sum_x / sum_weight));
    y = static_cast<int>(std::lround(sum_y / sum_weight));
}

bool FUTIL_CONVEX_HULL::get_next_point(int& x, int& y)
{
    if (!m_walk_started)
    {
        get_centroid(m_centre_x, m_centre_y);
        // The walk is not marked as started, so a later call computes the centroid again.
        if (m_centre_x < 0 || m_centre_y < 0)
            return false;
        m_walk_started = true;
    }
    for (;;)
    {
        // Ring r holds the points (dx, dy) with |dx| + |dy| = r: dx from -r to r, the lower dy first.
        const int ring_size = m_ring == 0 ? 1 : 4 * m_ring;
        if (m_ring_index == ring_size)
        {
            ++m_ring;
            m_ring_index = 0;
            continue;
        }
        const int index = m_ring_index++;
        int dx = 0;
        int dy = 0;
        if (m_ring != 0)
        {
            // Position 0 is dx = -r; then two points per dx until dx = r (one point at each end).
            dx = index == 0 ? -m_ring : -m_ring + (index + 1) / 2;
            const int rest = m_ring - std::abs(dx);
            // Ring 1 gives (-1, 0), (0, -1), (0, 1), (1, 0).
            dy = (index == 0 || index == ring_size - 1 || (index % 2) == 1) ? -rest : rest;
        }
        x = m_centre_x + dx;
        y = m_centre_y + dy;
        // Points with a negative coordinate are passed over; there is no upper bound, so the
        // caller decides when to stop.
        if (x >= 0 && y >= 0)
            return true;
    }
}
