// Where a register may go after routing, and the edits of a copy: the box of a register's critical
// connections, the candidate locations of a move, the free register sites for a copy near its load, the
// delay budgets of a register's connections, and the copy of a driver for one load.

#include "fitter/fenro/h/fenro_pr_mdup.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/place_db.h"
#include "host/timing/h/tdb_node.h"
#include "host/vcm/h/vcm_util.h"

#include <algorithm>
#include <climits>

namespace
{
// As a plain number this marker lies below nearly every margin and would pass the comparison in
// critical(), so it has to be excluded there by name first.
constexpr int UNDEFINED_MARGIN = INT_MIN + 1;
constexpr int GLOBAL_SIGNAL_NONE = 0;
constexpr int GLOBAL_SIGNAL_LOCAL = 3;

bool critical(int margin)
{
    return margin != UNDEFINED_MARGIN && margin <= FENRO_PR_CRITICAL_MARGIN;
}

// x, y of a placed atom; false for an unplaced one.
bool atom_xy(const CDB_ATOM_NODE* atom, int& x, int& y)
{
    // The unplaced index is tested first, so the placement database is not asked about it. The
    // callers set x and y to zero beforehand and must look at the result before trusting them.
    return atom->get_location_index() != CDB_ATOM_UNPLACED &&
           PLACE_DB::get()->get_xy_from_gid(atom->get_location_index(), x, y);
}

// Only ever widens the box, so the box has to start from a real point. One started at zero would
// stretch to the origin of the chip.
void include(KTL::BBOX& box, int x, int y)
{
    box.low_x = std::min(box.low_x, x);
    box.low_y = std::min(box.low_y, y);
    box.high_x = std::max(box.high_x, x);
    box.high_y = std::max(box.high_y, y);
}

FENRO_TDB_API& facade()
{
    return *FENRO_DESIGN::Get()->get_tdb();
}
} // namespace

// The box starts as the atom's own tile and grows to take in the far end of each critical
// connection, on the input and the output side. It therefore contains the atom's present place,
// and an unplaced atom is an internal error.
KTL::BBOX FENRO_PR_MDUP_SOLN::get_critical_box(const CDB_ATOM_NODE* atom, const FENRO_WNS_MAP& wns_map) const
{
    int x = 0;
    int y = 0;
    if (!atom_xy(atom, x, y))
        FENRO_INTERNAL_ERROR("gid != DEV_ILLEGAL_GLOBAL_ID");
    KTL::BBOX box{x, y, x, y};
    for (const CDB_ATOM_ITERM* input : atom->iterms())
    {
        const CDB_ATOM_OTERM* source = input->get_source(CDB_TRAVERSE::FLATTEN);
        int sx = 0;
        int sy = 0;
        // The null test on the source has to come before atom_xy, which needs its node.
        if (input->is_global() || source == nullptr || !atom_xy(source->get_my_node(), sx, sy))
            continue;
        if (critical(facade().get_iterm_min_margin(input, wns_map, false)))
            include(box, sx, sy);
    }
    for (const CDB_ATOM_OTERM* output : atom->oterms())
        for (const CDB_ATOM_ITERM* load : output->fanout(CDB_TRAVERSE::FLATTEN))
        {
            int lx = 0;
            int ly = 0;
            // On the output side the margin comes from the load's timing node, so a load without
            // one is left out.
            const TDB_NODE* node = facade().get_tdb_node_from_iterm(load);
            if (load->is_global() || node == nullptr || !atom_xy(load->get_my_node(), lx, ly))
                continue;
            if (critical(facade().get_node_min_margin(node, wns_map, false)))
                include(box, lx, ly);
        }
    // With no critical neighbour on another tile, the box would admit just the place the atom
    // already has. It grows by one on each side: a box of just (10, 5) becomes 9 to 11 by 4 to 6.
    if (box.low_x == box.high_x && box.low_y == box.high_y)
        box = {box.low_x - 1, box.low_y - 1, box.high_x + 1, box.high_y + 1};
    return box;
}

// Returns the places near the atom with those inside the box first, which is the order in which
// the move tries them. An empty list means there is nothing to try.
std::vector<std::pair<int, int>> FENRO_PR_MDUP_SOLN::get_candidate_locations(const CDB_ATOM_NODE* atom,
                                                                             const KTL::BBOX& box) const
{
    float fx = 0;
    float fy = 0;
    // The estimated location serves just as a test here: a negative coordinate means the atom has
    // none. The search itself starts from the placed tile.
    if (atom->get_eplace_location(fx, fy) && (fx < 0 || fy < 0))
    {
        if (fenro_msg_debug_enabled(m_msg_level))
            fenro_msg_debug(m_msg_level, "Atom %d does not have a location\n", atom->get_id());
        return {};
    }
    int x = 0;
    int y = 0;
    if (!atom_xy(atom, x, y))
        FENRO_INTERNAL_ERROR("gid != DEV_ILLEGAL_GLOBAL_ID");
    std::vector<std::pair<int, int>> candidates =
        FENRO_AMU::Get()->get_nearby_locations(x, y, m_max_manhattan_distance, atom);
    // The partition is stable, so the order of the nearby search survives within each group. For a
    // box of 9 to 11 by 4 to 6, the list (12, 5), (10, 4), (11, 6) becomes (10, 4), (11, 6), (12,
    // 5). With the filter on, (12, 5) is then dropped.
    const auto inside_end = std::stable_partition(candidates.begin(), candidates.end(),
                                                  [&box](const auto& at) { return box.contains(at.first, at.second); });
    if (m_filter_by_box)
        candidates.erase(inside_end, candidates.end());
    return candidates;
}

// Gathers the budgets of the atom's inputs and of all its loads into one request. It has to run
// before the atom is moved, so that the budgets describe the present placement.
VCM_IMPLEMENT_ARGS FENRO_PR_MDUP_SOLN::collect_delay_budgets(const CDB_ATOM_NODE* atom) const
{
    VCM_IMPLEMENT_ARGS request;
    const FENRO_TDB_API::FENRO_CHANGE_DB_UPDATE update(&facade(), m_wns_map);
    // A negative limit is raised to zero before the cast; otherwise -1 would become the largest
    // unsigned value.
    const unsigned limit = static_cast<unsigned>(std::max(m_fanout_limit, 0));
    for (CDB_ATOM_ITERM* input : atom->iterms())
        facade().set_delay_budgets(input, limit, request.budgets, update, false, true);
    for (const CDB_ATOM_OTERM* output : atom->oterms())
        for (CDB_ATOM_ITERM* load : output->fanout(CDB_TRAVERSE::FLATTEN))
            facade().set_delay_budgets(load, limit, request.budgets, update, false, true);
    return request;
}

// Looks for free sites around the middle of the box that spans the load and the driver's fanins.
// It returns at most m_max_locations_try site ids, one for each tile, in the order of the nearby
// search.
std::vector<int> FENRO_PR_REG_DUP_SOLN::find_alm_reg_locations(const CDB_ATOM_NODE* driver,
                                                               const CDB_ATOM_NODE* to_place,
                                                               const CDB_ATOM_ITERM* load) const
{
    const bool verbose = fenro_msg_debug_enabled(m_msg_level);
    int base_x = 0;
    int base_y = 0;
    // The result is not checked because the base location is just printed; an unplaced driver does
    // not stop the search.
    atom_xy(driver, base_x, base_y);
    if (verbose)
        fenro_msg_debug(m_msg_level, "base location in %d %d", base_x, base_y);
    int load_x = 0;
    int load_y = 0;
    if (!atom_xy(load->get_my_node(), load_x, load_y))
        return {};
    std::vector<std::pair<int, int>> fanin_locations;
    for (const CDB_ATOM_ITERM* input : driver->iterms())
    {
        const CDB_ATOM_OTERM* source = input->get_source(CDB_TRAVERSE::FLATTEN);
        int sx = 0;
        int sy = 0;
        if (source != nullptr &&
            (input->get_global() == GLOBAL_SIGNAL_NONE || input->get_global() == GLOBAL_SIGNAL_LOCAL) &&
            atom_xy(source->get_my_node(), sx, sy))
            fanin_locations.emplace_back(sx, sy);
    }
    if (verbose)
        fenro_msg_debug(m_msg_level, "num of fanin locations %zu", fanin_locations.size());
    // The box starts at the load, so a driver with no usable fanin still gives a valid centre, the
    // load's own tile.
    KTL::BBOX span{load_x, load_y, load_x, load_y};
    for (const auto& [x, y] : fanin_locations)
        include(span, x, y);
    // This is the middle of the box, not the average of the points, and the division truncates. A
    // load at (20, 8) with fanins at (10, 4) and (13, 9) spans 10 to 20 by 4 to 9, which gives
    // (15, 6).
    const int centre_x = (span.low_x + span.high_x) / 2;
    const int centre_y = (span.low_y + span.high_y) / 2;

    const FENRO_AMU& amu = *FENRO_AMU::Get();
    std::vector<int> gids;
    for (const auto& [x, y] : amu.get_nearby_locations(centre_x, centre_y, m_dist_try, nullptr))
    {
        // Tested before the lookup, so a maximum of zero gives an empty list. Tiles without a free
        // site do not count towards the maximum.
        if (static_cast<int>(gids.size()) >= m_max_locations_try)
            break;
        const std::vector<VCM_FOUND_GID> sites = amu.find_all_locations_at_xy(to_place, x, y);
        if (sites.empty())
            continue;
        // The lowest preference value wins, and the first site wins a tie. Taking one site from
        // each tile spreads the limited tries over different tiles.
        gids.push_back(std::min_element(sites.begin(), sites.end(), [](const VCM_FOUND_GID& a, const VCM_FOUND_GID& b) {
                           return a.preference < b.preference;
                       })->gid);
    }
    if (verbose)
        fenro_msg_debug(m_msg_level, "location tried in alm dup %zu", gids.size());
    return gids;
}

// Copies the atom and hangs the load on the copy, together with the terminals listed as sharing
// with it. The caller must have saved the timing state, and must not rely on the original
// afterwards, since it is deleted once nothing is left on it.
CDB_ATOM_NODE* duplicate_for_load(CDB_ATOM_NODE* atom, CDB_ATOM_ITERM* load, bool to_kelo)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    VCM& vcm = *amu.get_vcm();
    const CDB_CHIP_DB_ENTRY* entry = FENRO_DESIGN::Get()->get_chip_db_entry();
    const CDB_RE_ROUTING* routing = entry != nullptr ? entry->get_routing() : nullptr;
    // Collected before the load is disconnected, while its present routing can still be examined.
    // Without a routing database the list is empty and the load moves alone.
    const std::vector<CDB_ATOM_ITERM*> sharing =
        routing != nullptr ? VCM_UTIL::get_shared_tlp_iterms(load, *routing, FENRO_DESIGN::Get()->get_route_info())
                           : std::vector<CDB_ATOM_ITERM*>{};
    FENRO_TDB_API& tdb = facade();
    // The flag goes up before the first edit and is set again after each later step, so it is up
    // when the caller's timing check begins.
    tdb.set_has_vcm_pending_changes(true);
    CDB_ATOM_NODE* copy = vcm.duplicate_atom(atom, nullptr, to_kelo ? DEV_PHYS_IMPL_KELO_REGISTER : DEV_PHYS_IMPL_COPY);
    tdb.set_has_vcm_pending_changes(true);
    VCM_CONNECTION connection = vcm.disconnect(load, amu.vcm_disconnect_option());
    tdb.set_has_vcm_pending_changes(true);
    if (copy == nullptr)
        FENRO_INTERNAL_ERROR("new_atom != nullptr");
    CDB_ATOM_OTERM* output = copy->get_output_term_by_type(DB_OPORT_Q);
    // The connection that came back from the disconnect is used again with a new source, so its
    // other settings carry over to the copy.
    connection.set_source(output);
    vcm.connect(connection);
    tdb.set_has_vcm_pending_changes(true);
    // The sharing terminals follow the load, so none of them stays on the old source while the
    // load has the new one.
    for (CDB_ATOM_ITERM* other : sharing)
    {
        VCM_CONNECTION moved = vcm.disconnect(other, amu.vcm_disconnect_option());
        moved.set_source(output);
        vcm.connect(moved);
        tdb.set_has_vcm_pending_changes(true);
    }
    // All outputs are examined, not just the one that was copied. If a register had two loads and
    // the second shared with the first, both are now on the copy, the original is deleted, and the
    // copy amounts to a move.
    const bool drives_nothing = std::none_of(atom->oterms().begin(), atom->oterms().end(),
                                             [](const CDB_ATOM_OTERM* oterm) { return oterm->has_fanout(); });
    if (drives_nothing)
        amu.delete_atom(atom);
    return copy;
}
