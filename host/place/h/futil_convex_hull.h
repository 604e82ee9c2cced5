#pragma once
// The fitter's geometry utility: a weighted hull of placement points. Points enter scaled (x times the
// first scale, y times the second) with a weight; the stand-in's scales are picoseconds per column and per
// row, so a scaled distance is a delay estimate. The centroid is the weighted centre of both point sets in
// placement coordinates, each weight shifted so that the lightest point counts 1 (weights are minus
// slack-plus-delay: the most critical connections pull hardest). The point walk visits the placement
// points in rings of growing Manhattan distance around the centroid.

#include <vector>

class FUTIL_CONVEX_HULL_SPINE_DATA
{
public:
    struct NODE
    {
        double x;
        double y;
        double weight;
    };

    void add_node(double x, double y, double weight) { m_nodes.push_back(NODE{x, y, weight}); }
    const std::vector<NODE>& nodes() const { return m_nodes; }

private:
    std::vector<NODE> m_nodes;
};

class FUTIL_CONVEX_HULL
{
public:
    static constexpr int NUM_SPINES = 2;

    FUTIL_CONVEX_HULL(double x_scale, double y_scale) : m_x_scale(x_scale), m_y_scale(y_scale) {}
    virtual ~FUTIL_CONVEX_HULL() = default;

    double x_scale() const { return m_x_scale; }
    double y_scale() const { return m_y_scale; }
    // Point set 0 or 1.
    FUTIL_CONVEX_HULL_SPINE_DATA& spine(int index) { return m_spines[index]; }
    const FUTIL_CONVEX_HULL_SPINE_DATA& spine(int index) const { return m_spines[index]; }

    // Delay estimate (ps, rounded) between two placement locations: the scaled Manhattan distance.
    int routing_delay(double x1, double y1, double x2, double y2) const;
    // The weighted centre, rounded to placement coordinates; (-1, -1) without points.
    void get_centroid(int& x, int& y) const;
    // The next point of the ring walk around the centroid (centroid first; then distance 1 with x ascending,
    // the lower y first; then distance 2 ...), points with a negative coordinate skipped. False without points.
    bool get_next_point(int& x, int& y);

private:
    double m_x_scale;
    double m_y_scale;
    FUTIL_CONVEX_HULL_SPINE_DATA m_spines[NUM_SPINES];
    // The ring walk: its centre, the ring and the position in it.
    bool m_walk_started = false;
    int m_centre_x = 0;
    int m_centre_y = 0;
    int m_ring = 0;
    int m_ring_index = 0;
};
