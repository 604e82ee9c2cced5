#pragma once
// The candidate LABs of a location search for an atom (and, for a paired move, its partner): every LAB of
// the placer's LAB model within the maximum distance of the atom's LAB that both atoms' location
// constraints allow, that holds no memory atom, keeps every atom in the atom's region and stays legal for
// register pulse-width grouping, nearest first. Lives for one evaluation.

#include "fitter/fenro/h/fenro_wns.h"

#include <cstddef>
#include <utility>
#include <vector>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

struct CLUSTER_GEN_POINT
{
    int lab_id = -1;
    float order_key = 0.0f; // distance from the atom's LAB
    float x = 0.0f;
    float y = 0.0f;
};

class FENRO_CLUSTER_GEN
{
public:
    // Fills the points at once (init_legal_region). `partner` may be null.
    FENRO_CLUSTER_GEN(const CDB_ATOM_NODE* atom, const CDB_ATOM_NODE* partner);

    const std::vector<CLUSTER_GEN_POINT>& points() const { return m_points; }
    // The next point in order; null at the end.
    const CLUSTER_GEN_POINT* next_point();

    void init_legal_region();
    // False when the LAB holds a memory atom or, for a region id >= 0, an atom constrained to another region.
    static bool is_lab_usable(int lab, int region_id);
    // Pulse-width grouping of the LAB's registers with the atom added (rapid-recompile place fix-up only).
    static bool is_pulse_width_compatible(const CDB_ATOM_NODE* atom, int lab);

private:
    const CDB_ATOM_NODE* m_atom;
    const CDB_ATOM_NODE* m_partner;
    std::vector<CLUSTER_GEN_POINT> m_points;
    std::size_t m_read_index = 0;
    int m_max_distance; // fenro_cluster_gen_max_distance (load time)
};

// The register's clock and clock-enable sources (the second may be null); false for a non-register or without
// a clock source.
bool get_ff_control_sources(const CDB_ATOM_NODE* reg, std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*>& out);
