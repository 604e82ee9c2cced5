#pragma once
// The candidate LABs of a location search for an atom (and, for a paired move, its partner): every LAB of
// the placer's LAB model within the maximum distance of the atom's LAB, nearest first, or, with
// fenro_cluster_gen_use_convex_hull, the LABs met by a walk outward from the weighted centre of the atom's
// connections, in walk order. Either way only LABs that both atoms' location constraints allow, that hold no
// memory atom, keep every atom in the atom's region and stay legal for register pulse-width grouping. Lives
// for one evaluation.

#include "host/place/h/futil_convex_hull.h"

#include <cstddef>
#include <utility>
#include <vector>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

struct CLUSTER_GEN_POINT
{
    int lab_id = -1;
    float order_key = 0.0f; // distance from the atom's LAB, or the point's number in the hull walk
    float x = 0.0f;
    float y = 0.0f;
};

class FENRO_CLUSTER_GEN : public FUTIL_CONVEX_HULL
{
public:
    // Fills the points at once (init_legal_region). `partner` may be null.
    FENRO_CLUSTER_GEN(CDB_ATOM_NODE* atom, const CDB_ATOM_NODE* partner);

    const std::vector<CLUSTER_GEN_POINT>& points() const { return m_points; }
    // The next point in order; null at the end.
    const CLUSTER_GEN_POINT* next_point();

    void init_legal_region();
    // False when the LAB holds a memory atom or, for a region id >= 0, an atom constrained to another region.
    static bool is_lab_usable(int lab, int region_id);
    // Pulse-width grouping of the LAB's registers with the atom added (rapid-recompile place fix-up only).
    static bool is_pulse_width_compatible(const CDB_ATOM_NODE* atom, int lab);

private:
    // Whether a LAB found at (x, y) may take the atom (and the partner): inside the allowed box and both
    // atoms' region boxes, usable, and pulse-width compatible.
    bool accepts(int lab, int x, int y, const int box[4], int region) const;
    // The hull mode's points: the LABs met by the walk around the hull's centre.
    void collect_hull_points(int own_lab, float ref_x, float ref_y, const int box[4], int region);
    // Every LAB within the maximum distance of the reference point.
    void collect_near_labs(int own_lab, float ref_x, float ref_y, const int box[4], int region);

    CDB_ATOM_NODE* m_atom;
    const CDB_ATOM_NODE* m_partner;
    std::vector<CLUSTER_GEN_POINT> m_points;
    std::size_t m_read_index = 0;
    int m_max_distance; // fenro_cluster_gen_max_distance (load time)
    bool m_use_hull;    // fenro_cluster_gen_use_convex_hull (load time)
};

// The register's clock and clock-enable sources (the second may be null); false for a non-register or without
// a clock source.
bool get_ff_control_sources(const CDB_ATOM_NODE* reg, std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*>& out);
