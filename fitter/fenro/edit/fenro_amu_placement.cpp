// Placement edits of the atom-modification layer: LAB membership in the placer's LAB model, estimated
// coordinates and the device placement location (gid), kelo registers included. Each edit pushes its
// record before the change; the records' undo and redo call the same workers.

#include "fitter/fenro/h/fenro_amu.h"

#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_ctree_records.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/netlist/h/cdb_re_routing_incremental_db.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "host/place/h/place_db.h"

#include <memory>

namespace
{
bool is_post_quench()
{
    return FENRO_DESIGN::Get()->get_strategy() == FENRO_STRATEGY_POST_QUENCH;
}
} // namespace

// Moves the atom in the LAB model and returns the block it left as {lab, ale}. Callers keep that
// pair for reannotate_ale_blocks, since the old place can no longer be looked up after the
// assignment. A lab of -1 takes the atom out of its LAB.
std::pair<int, int> FENRO_AMU::assign_to_lab(CDB_ATOM_NODE* atom, int lab, int ale, int frag)
{
    FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    int old_ale = -1;
    int old_lab = labs->get_lab_of_atom(atom, &old_ale, nullptr);
    // An excluded LAB is reported as no LAB, but the ALE number is kept: an atom in ALE 3 of an
    // excluded LAB yields {-1, 3}.
    if (old_lab >= 0 && labs->is_lab_excluded(old_lab))
        old_lab = -1;
    if (is_post_quench())
    {
        // Both blocks are updated while the atom still belongs to the old one, so these calls must
        // stay ahead of assign_atom.
        labs->update_ale(old_lab, old_ale);
        labs->update_ale(lab, ale);
    }
    labs->assign_atom(atom, lab, ale, frag);
    return {old_lab, old_ale};
}

// The second half of a LAB change, called after assign_to_lab so that both blocks are annotated
// with their new contents. It does nothing outside the post-quench strategy.
void FENRO_AMU::reannotate_ale_blocks(std::pair<int, int> new_block, std::pair<int, int> old_block)
{
    if (!is_post_quench())
        return;
    m_tdb_api->reannotate_ale_inputs(new_block.first, new_block.second);
    m_tdb_api->reannotate_ale_inputs(old_block.first, old_block.second);
}

// A lab of -1 is ignored here, so this method cannot remove an atom by accident; removal goes
// through remove_from_lab.
void FENRO_AMU::add_atom_to_lab(CDB_ATOM_NODE* atom, int lab, int ale, int frag)
{
    if (lab == -1)
        return;
    if (is_tracking_enabled())
        ctree()->push_change(std::make_unique<FENRO_CTREE_ADD_TO_LAB_RECORD>(atom, lab, ale, frag));
    add_atom_to_lab_internal(atom, lab, ale, frag);
}

// Removal is an assignment to -1 for LAB, ALE and fragment. It calls the worker directly because
// add_atom_to_lab would return on that LAB value.
void FENRO_AMU::remove_from_lab(CDB_ATOM_NODE* atom)
{
    if (is_tracking_enabled())
        ctree()->push_change(std::make_unique<FENRO_CTREE_ADD_TO_LAB_RECORD>(atom, -1, -1, -1));
    add_atom_to_lab_internal(atom, -1, -1, -1);
}

// Worker without a record, shared by adding and removing.
void FENRO_AMU::add_atom_to_lab_internal(CDB_ATOM_NODE* atom, int lab, int ale, int frag)
{
    const std::pair<int, int> old_block = assign_to_lab(atom, lab, ale, frag);
    reannotate_ale_blocks({lab, ale}, old_block);
}

// Moves the atom into the LAB and puts its estimated location at the grid point nearest the LAB
// centre. With tracking on, the atom must already have an estimated location and a LAB, because
// the record stores both as the state to go back to.
void FENRO_AMU::move_to_lab(CDB_ATOM_NODE* atom, int lab, int ale, int frag)
{
    FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    float centre_x = 0.0f;
    float centre_y = 0.0f;
    if (!labs->get_lab_location(lab, centre_x, centre_y))
        FENRO_INTERNAL_ERROR("ok");
    // Adding 0.5 before the truncating cast rounds to the nearest integer for coordinates that are
    // not negative: 12.4 becomes 12 and 12.5 becomes 13.
    const int x = static_cast<int>(centre_x + 0.5f);
    const int y = static_cast<int>(centre_y + 0.5f);
    if (is_tracking_enabled())
    {
        auto record = std::make_unique<FENRO_CTREE_MOVE_TO_LAB_RECORD>();
        // The old coordinates, LAB, ALE and fragment have to be read before the worker overwrites
        // them.
        const bool ok = atom->get_eplace_location(record->m_old_x, record->m_old_y);
        record->m_old_lab = labs->get_lab_of_atom(atom, &record->m_old_ale, &record->m_old_frag);
        if (!(ok && record->m_old_lab != -1))
            FENRO_INTERNAL_ERROR("ok && (m_old_lab != -1)");
        record->m_atom = atom;
        record->m_x = x;
        record->m_y = y;
        record->m_lab = lab;
        record->m_ale = ale;
        record->m_frag = frag;
        ctree()->push_change(std::move(record));
    }
    move_to_lab_internal(atom, x, y, lab, ale, frag);
}

// The LAB and coordinates are set before annotate_edges, so the edges are annotated for the new
// place. Under the PRE_APL_BLE strategy the estimated coordinates are left alone and only the LAB
// assignment changes.
void FENRO_AMU::move_to_lab_internal(CDB_ATOM_NODE* atom, int x, int y, int lab, int ale, int frag)
{
    const std::pair<int, int> old_block = assign_to_lab(atom, lab, ale, frag);
    if (FENRO_DESIGN::Get()->get_strategy() != FENRO_STRATEGY_PRE_APL_BLE)
        atom->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
    annotate_edges(atom, true, true, nullptr);
    reannotate_ale_blocks({lab, ale}, old_block);
}

// Sets the estimated location and, unless lab is -1, the LAB. ALE and fragment are passed as -1,
// so the atom gets a LAB but no position inside it.
void FENRO_AMU::set_location(CDB_ATOM_NODE* atom, int lab, float x, float y, bool annotate)
{
    if (is_tracking_enabled())
    {
        auto record = std::make_unique<FENRO_CTREE_SETLOC_RECORD>();
        record->m_atom = atom;
        record->m_lab = lab;
        record->m_x = x;
        record->m_y = y;
        record->m_old_lab =
            FENRO_DESIGN::Get()->get_lab_mgr()->get_lab_of_atom(atom, &record->m_old_ale, &record->m_old_frag);
        // Remembers whether there was a location at all, since going back may mean clearing it
        // rather than writing old coordinates.
        record->m_old_has_location = atom->get_eplace_location(record->m_old_x, record->m_old_y);
        record->m_anno = annotate;
        ctree()->push_change(std::move(record));
    }
    set_location_internal(atom, lab, -1, -1, true, x, y, annotate);
}

// Here a lab of -1 leaves LAB membership untouched, unlike in add_atom_to_lab_internal, where it
// removes the atom. With has_location false, x and y are ignored and the estimate is cleared.
void FENRO_AMU::set_location_internal(CDB_ATOM_NODE* atom, int lab, int ale, int frag, bool has_location, float x,
                                      float y, bool annotate)
{
    if (lab != -1)
    {
        const std::pair<int, int> old_block = assign_to_lab(atom, lab, ale, frag);
        reannotate_ale_blocks({lab, ale}, old_block);
    }
    if (has_location)
        atom->set_eplace_location(x, y);
    else
        atom->clear_eplace_location();
    if (annotate)
        annotate_edges(atom, true, true, nullptr);
}

void FENRO_AMU::set_ble_location(CDB_ATOM_NODE* atom, int x, int y)
{
    if (x == -1 || y == -1)
        FENRO_INTERNAL_ERROR("x != -1 && y != -1");
    int old_x = -1;
    int old_y = -1;
    // A record is pushed only when a valid old position exists and differs from the new one. The
    // position is written below in either case.
    if (is_tracking_enabled() && atom->get_eplace_location(old_x, old_y) && old_x != -1 && old_y != -1 &&
        (x != old_x || y != old_y))
        ctree()->push_change(std::make_unique<FENRO_CTREE_BLE_LOCATION_RECORD>(atom, x, y, old_x, old_y));
    FENRO_DESIGN::Get()->set_atom_xy(atom, x, y, false);
}

// In manager mode the manager must accept the location, and an unchanged gid leaves no pending
// change. Otherwise the move is recorded and handed to the worker, which returns early if the gid
// is the same.
void FENRO_AMU::set_gid(CDB_ATOM_NODE* atom, int gid, bool is_kelo)
{
    if (m_in_vcm_mode)
    {
        if (gid == atom->get_location_index())
            return;
        if (!m_vcm->set_location(atom, gid))
            FENRO_INTERNAL_ERROR("ok");
        mark_vcm_pending();
        return;
    }
    if (is_tracking_enabled())
    {
        auto record = std::make_unique<FENRO_CTREE_GID_RECORD>();
        record->m_atom = atom;
        record->m_is_kelo = is_kelo;
        record->m_old_gid = static_cast<std::uint32_t>(atom->get_location_index());
        record->m_new_gid = static_cast<std::uint32_t>(gid);
        ctree()->push_change(std::move(record));
    }
    set_gid_internal(atom, gid, is_kelo);
}

// Moves the atom in a fixed order: a kelo register first leaves its old site, then the placement
// database takes the new gid, then the kelo manager claims the new site. Passing CDB_ATOM_UNPLACED
// as gid unplaces the atom and skips the claim.
void FENRO_AMU::set_gid_internal(CDB_ATOM_NODE* atom, int gid, bool is_kelo)
{
    const int old_gid = atom->get_location_index();
    if (gid == old_gid)
        return;
    LCHIP_KELO_MANAGER* kelo = m_tdb_api->get_kelo_manager();
    const CDB_ATOM_ITERM* clk = atom->get_input_term_by_type(DB_IPORT_CLK);
    // Null when there is no clock terminal. The same source serves the routing update for the old
    // site and the claim of the new one.
    const CDB_ATOM_OTERM* clock_source = clk != nullptr ? clk->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    if (is_kelo && old_gid != CDB_ATOM_UNPLACED)
    {
        FENRO_ASSERT(kelo != nullptr);
        kelo->unplace(old_gid);
        // Routing is marked only when an incremental routing database exists; the kelo clock is
        // unrouted either way.
        if (CDB_RE_ROUTING_INCREMENTAL_DB* routing_db = m_tdb_api->get_incr_routing_db())
        {
            routing_db->mark_oterm_with_changing_routing(clock_source);
            routing_db->mark_kelo_register_to_be_unplaced(atom);
        }
        kelo->incremental_unroute_kelo_clock(atom, false);
    }
    if (!PLACE_DB::get()->place_atom(atom, gid, -1, true))
        FENRO_INTERNAL_ERROR("placed");
    if (is_kelo && gid != CDB_ATOM_UNPLACED)
    {
        FENRO_ASSERT(kelo != nullptr);
        if (!kelo->place(gid, clock_source, clk != nullptr && clk->is_inverted(), true))
            FENRO_INTERNAL_ERROR("legal");
    }
    // Moving from 100 to 200 reports the atom, 200 and 100. Unplacing from 100 reports the atom as
    // removed and 100 as changed, and a first placement has no old location to report.
    if (gid == CDB_ATOM_UNPLACED)
        m_tdb_api->note_atom_removed(atom);
    else
    {
        m_tdb_api->note_atom_changed(atom);
        m_tdb_api->note_location_changed(static_cast<std::uint32_t>(gid));
    }
    if (old_gid != CDB_ATOM_UNPLACED)
        m_tdb_api->note_location_changed(static_cast<std::uint32_t>(old_gid));
}

// Works through the connection manager alone, so the manager must exist. It places a register site
// by clock and polarity, without an atom.
void FENRO_AMU::place_kelo_reg(int gid, const CDB_ATOM_OTERM* clock, bool inverted)
{
    const CDB_ATOM_OTERM* clk_oterm = clock;
    // A clock on a hierarchy port is replaced by the flattened source behind it, because the
    // driver passed on must not be a hierarchical node.
    if (const CDB_ATOM_ITERM* port = cdb_hier_get_equivalent_iterm(clock))
        clk_oterm = port->get_source(CDB_TRAVERSE::FLATTEN);
    FENRO_ASSERT(clk_oterm != nullptr);
    if (cdb_is_hierarchical(clk_oterm->get_my_node()))
        FENRO_INTERNAL_ERROR("!::cdb_is_hierarchical(clk_oterm->get_my_node())");
    // The manager's legality check follows at implement.
    m_vcm->place_kelo_register(gid, clk_oterm, inverted);
    mark_vcm_pending();
}

// Relies on the LUT data port types being consecutive from DB_IPORT_DATAA: index 0 is that port
// and index 2 is two types further on.
CDB_ATOM_ITERM* FENRO_AMU::get_lut_iterm_by_index(const CDB_ATOM_NODE* lut, int index)
{
    if (!lut->is_lcell_comb())
        FENRO_INTERNAL_ERROR("atom->is_lcell_comb()");
    return lut->get_input_term_by_type(DB_IPORT_DATAA + index);
}

// Inverse of get_lut_iterm_by_index; the result is a LUT input index only if the terminal is a
// data input.
int FENRO_AMU::get_lut_index_of_iterm(const CDB_ATOM_ITERM* iterm)
{
    if (!iterm->get_my_node()->is_lcell_comb())
        FENRO_INTERNAL_ERROR("iterm->get_my_node()->is_lcell_comb()");
    return iterm->get_port_type() - DB_IPORT_DATAA;
}
