/*
 * Keeps the timing netlist in step with edits to the atom netlist, in two ways. The note functions
 * only collect changed atoms, removed ids, changed outputs and skew changes in pending sets, which
 * update_timing_netlist later works off in one batch and then clears. The insert, rebuild and
 * connect functions act on the timing netlist at once and leave those sets alone. The timing
 * updates run the batch first and recompute delays and slacks afterwards, so a timing pass sees
 * the noted changes.
 */
#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/kelo_util.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/netlist/h/cdb_re_routing_incremental_db.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_vpr_facade.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "host/timing/h/pti_delay_annotator.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdc_accessories.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"
#include "host/timing/h/tdc_incr.h"

#include <utility>
#include <vector>

namespace
{
constexpr int PARAM_PULSE_WIDTH = FENRO_FF_PARAM_PULSE_WIDTH;
constexpr int PARAM_PULSE_WIDTH_EXTRA = 119;

// A place-fixup run resets the pulse-width settings of the registers it rebuilds.
void reset_pulse_width(const CDB_ATOM_NODE* atom)
{
    // The caller holds a const pointer, so the writable atom is fetched from its netlist by id.
    CDB_ATOM_NODE* reg = atom->get_parent_netlist()->get_atom_by_id(atom->get_id());
    reg->set_parameter(PARAM_PULSE_WIDTH, 0);
    reg->set_parameter(PARAM_PULSE_WIDTH_EXTRA, 0);
}

// In skew mode rebuild_pending passes on only the inputs accepted here.
bool is_clock_port_input(const CDB_ATOM_ITERM* iterm)
{
    return iterm->is_used_as(DB_IPORT_CLK) || iterm->is_used_as(35) || iterm->is_used_as(36);
}
} // namespace

// ---- notes ----

void FENRO_TDB_API::note_atom_changed(const CDB_ATOM_NODE* atom)
{
    if (atom == nullptr || atom->is_clkbuf())
        FENRO_INTERNAL_ERROR("node != nullptr && !node->is_clkbuf()");
    if (!m_new_atoms.insert(atom).second)
        m_removed_atom_ids.erase(atom->get_id());
}

// Must be called while the atom still exists, because its id and its output terminals are read
// here.
void FENRO_TDB_API::note_atom_removed(const CDB_ATOM_NODE* atom)
{
    if (atom == nullptr || atom->is_clkbuf())
        FENRO_INTERNAL_ERROR("node != nullptr && !node->is_clkbuf()");
    // An atom created since the last update has no timing cell and leaves no trace; one that had a cell
    // must have it removed, even when it was also changed since.
    const bool was_new = m_new_atoms.erase(atom) != 0;
    if (!was_new || m_tdb_netlist->get_cell_from_atom_id(atom->get_id()) != nullptr)
        m_removed_atom_ids.insert(atom->get_id());
    // The sets order by atom id through the pointers, so none may keep the atom once it is destroyed.
    m_skew_changed_atoms.erase(atom);
    if (!m_changed_oterms.empty())
        for (const CDB_ATOM_OTERM* oterm : atom->oterms())
            m_changed_oterms.erase(oterm);
}

void FENRO_TDB_API::forget_atom(const CDB_ATOM_NODE* atom)
{
    m_skew_changed_atoms.erase(atom);
    m_trace_seed_flops.erase(atom);
}

// An output of a hierarchical atom is first translated: its equivalent input terminal is looked
// up, and the flattened source of that input is recorded in its place.
void FENRO_TDB_API::note_oterm_changed(const CDB_ATOM_OTERM* oterm)
{
    if (oterm == nullptr)
        FENRO_INTERNAL_ERROR("oterm != nullptr");
    if (cdb_is_hierarchical(oterm->get_my_node()))
    {
        const CDB_ATOM_ITERM* iterm = cdb_hier_get_equivalent_iterm(oterm);
        if (iterm == nullptr)
            FENRO_INTERNAL_ERROR("iterm != nullptr");
        oterm = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        if (oterm == nullptr)
            FENRO_INTERNAL_ERROR("oterm != nullptr");
    }
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    // A pending or removed atom is handled as a whole, so its single outputs need no entry. The
    // opposite order, output first and atom later, is settled by the erase_if in
    // update_timing_netlist.
    if (m_new_atoms.contains(atom) || m_removed_atom_ids.contains(atom->get_id()))
        return;
    m_changed_oterms.insert(oterm);
}

// The atom enters the skew set and the set of changed atoms alike; rebuild_pending picks the list
// to use by mode. Its location is kept for the run_u2b2 call after routing.
void FENRO_TDB_API::note_skew_changed(const CDB_ATOM_NODE* atom)
{
    if (atom == nullptr)
        FENRO_INTERNAL_ERROR("node != nullptr");
    m_changed_locations.insert(static_cast<std::uint32_t>(atom->get_location_index()));
    m_skew_changed_atoms.insert(atom);
    note_atom_changed(atom);
}

// ---- immediate operations ----

void FENRO_TDB_API::insert_atom(const CDB_ATOM_OTERM* oterm)
{
    rebuild_now(oterm->get_my_node(), false);
}

void FENRO_TDB_API::rebuild_atom(const CDB_ATOM_OTERM* oterm)
{
    rebuild_now(oterm->get_my_node(), true);
}

// A new atom enters with its cell alone; a rebuilt one also hands over its driving outputs and driven inputs.
void FENRO_TDB_API::rebuild_now(const CDB_ATOM_NODE* atom, bool with_connections)
{
    if (m_use_tdc_taint)
        FENRO_INTERNAL_ERROR("!m_use_tdc_taint");
    // The settings are zeroed ahead of the rebuild, so the rebuilt cell cannot be based on the old
    // values.
    if (atom->is_ff() && RAPID_RECOMPILE_OP::is_recompile_place_fixup_fenro())
        reset_pulse_width(atom);
    if (m_pti_annotator != nullptr)
    {
        std::vector<const CDB_ATOM_OTERM*> driving;
        std::vector<const CDB_ATOM_ITERM*> driven;
        if (with_connections)
        {
            // Outputs without fan-out and inputs without a source have no connection to restore
            // and are left out.
            for (const CDB_ATOM_OTERM* output : atom->oterms())
                if (output->has_fanout(true))
                    driving.push_back(output);
            for (const CDB_ATOM_ITERM* input : atom->iterms())
                if (input->get_source(CDB_TRAVERSE::FLATTEN) != nullptr)
                    driven.push_back(input);
        }
        m_pti_annotator->rebuild_netlist_for_atoms({atom}, {}, {}, driving, driven, nullptr);
    }
    if (m_anno != nullptr)
        m_anno->clear_input_deltas(atom);
    if (m_seen_attr != nullptr)
        m_seen_attr->set(atom, 1);
}

namespace
{
// A null output passes this check and is handed on to the host as it is; the overload for inputs
// needs a valid terminal.
void require_leaf(const CDB_ATOM_OTERM* new_oterm)
{
    if (new_oterm != nullptr && cdb_is_hierarchical(new_oterm->get_my_node()))
        FENRO_INTERNAL_ERROR("!cdb_is_hierarchical(new_oterm->get_my_node())");
}

void require_leaf(const CDB_ATOM_ITERM* iterm)
{
    if (cdb_is_hierarchical(iterm->get_my_node()))
        FENRO_INTERNAL_ERROR("!cdb_is_hierarchical(iterm->get_my_node())");
}
} // namespace

void FENRO_TDB_API::connect_iterm(const CDB_ATOM_OTERM* new_oterm, const CDB_ATOM_ITERM* iterm)
{
    require_leaf(new_oterm);
    require_leaf(iterm);
    m_tdc_incr->connect(new_oterm, iterm);
}

void FENRO_TDB_API::reconnect_iterm(const CDB_ATOM_OTERM* new_oterm, const CDB_ATOM_ITERM* iterm)
{
    require_leaf(new_oterm);
    require_leaf(iterm);
    // The argument order is the reverse of the one connect() takes.
    m_tdc_incr->reconnect_to_oterm(iterm, new_oterm);
}

void FENRO_TDB_API::reconnect_iterm_to_node(TDB_NODE* source, const CDB_ATOM_ITERM* iterm)
{
    require_leaf(iterm);
    m_tdc_incr->reconnect_to_node(iterm, source);
}

// A non-null source node takes precedence over new_oterm. An input of a hierarchical atom is
// expanded to its leaf inputs, and each leaf is changed on its own, because the connect functions
// reject hierarchical terminals.
void FENRO_TDB_API::change_iterm_source(const CDB_ATOM_OTERM* new_oterm, TDB_NODE* source, const CDB_ATOM_ITERM* iterm)
{
    require_leaf(new_oterm);
    const auto change = [&](const CDB_ATOM_ITERM* leaf) {
        if (source != nullptr)
            reconnect_iterm_to_node(source, leaf);
        else
            reconnect_iterm(new_oterm, leaf);
        // Comes after the reconnection, since the edge to annotate is the one from the new source.
        if (m_anno != nullptr)
            m_anno->annotate_input_edges(leaf->get_my_node(), leaf);
    };
    if (!cdb_is_hierarchical(iterm->get_my_node()))
        return change(iterm);
    std::vector<CDB_ATOM_ITERM*> leaves;
    collect_leaf_iterms(iterm, leaves);
    for (const CDB_ATOM_ITERM* leaf : leaves)
        change(leaf);
}

void FENRO_TDB_API::disconnect_iterm(const CDB_ATOM_ITERM* iterm)
{
    require_leaf(iterm);
    m_tdc_incr->disconnect(iterm);
}

// ---- updates ----

bool FENRO_TDB_API::has_pending_changes() const
{
    return !m_new_atoms.empty() || !m_removed_atom_ids.empty() || !m_changed_oterms.empty() ||
           !m_skew_changed_atoms.empty();
}

// The order of the steps is fixed: save state, run the host's u2b2 step, rebuild the cells,
// restore state, annotate, and clear the pending sets last. Without pending changes it returns
// early and touches nothing. It fails while m_has_vcm_pending_changes is set.
void FENRO_TDB_API::update_timing_netlist()
{
    if (m_has_vcm_pending_changes)
        FENRO_INTERNAL_ERROR("!m_has_vcm_pending_changes");
    if (!has_pending_changes())
        return;

    // The placer's data for the pending atoms is saved before their cells are rebuilt and put back
    // afterwards; placer stays null when it is not to be kept.
    FMAIN_VPR_FACADE* placer = m_keep_placer_data ? FMAIN_ENV::get_vpr_facade() : nullptr;
    std::vector<std::pair<const CDB_ATOM_NODE*, FMAIN_ATOM_PLACER_DATA>> saved_placer_data;
    if (placer != nullptr)
        for (const CDB_ATOM_NODE* atom : m_new_atoms)
            saved_placer_data.emplace_back(atom, placer->save_placer_data(atom));
    if (RAPID_RECOMPILE_OP::is_recompile_place_fixup_fenro())
        for (const CDB_ATOM_NODE* atom : m_new_atoms)
            if (atom->is_ff())
                reset_pulse_width(atom);

    std::map<int, const CDB_ATOM_NODE*> saved_changed_flops;
    // In this mode incremental timing is off during the rebuild, and a full update near the end
    // takes its place. The list of changed flops is copied first and put back after that update,
    // so the update does not alter what was tracked.
    if (m_disable_incr_timing_for_taint)
    {
        tdc_get_accessories()->prepare_for_full_update();
        if (m_track_changed_flops)
            saved_changed_flops = sta_incr_get_changed_flops();
        m_tdc_incr->set_on(false);
    }

    TDC_ATOM_NETLIST_TAINT_MANAGER* taint = tdc_get_atom_netlist_taint_manager();
    if (m_is_post_route)
    {
        // The rerouting marks subtrees in the incremental routing database, so it has to come
        // before perform_diff.
        reroute_kelo_clocks();
        if (m_incr_routing_db != nullptr)
            m_incr_routing_db->perform_diff();
        if (m_skew_mode)
            m_env->run_u2b2_postfit();
        else
        {
            // run_u2b2 gets the ids of the pending atoms and may add more. If 3 go in and 5 come
            // back, all 5 are inserted below, and the set ignores the 3 it already holds. Atoms
            // added this way are rebuilt with the rest.
            std::set<std::uint32_t> ids;
            for (const CDB_ATOM_NODE* atom : m_new_atoms)
                ids.insert(atom->get_id());
            m_env->run_u2b2(m_enhanced_u2b2_incr_mode, m_changed_locations, m_removed_atom_ids, m_incr_routing_db.get(),
                            ids, nullptr, true);
            if (ids.size() > m_new_atoms.size())
                for (const std::uint32_t id : ids)
                {
                    const CDB_ATOM_NODE* atom = m_atom_netlist->get_atom_by_id(id);
                    if (atom == nullptr)
                        FENRO_INTERNAL_ERROR("node != nullptr");
                    m_new_atoms.insert(atom);
                }
        }
    }
    else
    {
        for (const CDB_ATOM_NODE* atom : m_new_atoms)
            taint->indicate_that_atom_netlist_is_modified(atom->get_id());
        for (const std::uint32_t id : m_removed_atom_ids)
            taint->indicate_that_atom_netlist_is_modified(id);
        m_env->run_u2b2(taint);
    }
    // Has to wait until m_new_atoms is final, as run_u2b2 may have enlarged it. Outputs of atoms
    // that are rebuilt anyway would otherwise be handled twice.
    std::erase_if(m_changed_oterms,
                  [&](const CDB_ATOM_OTERM* oterm) { return m_new_atoms.contains(oterm->get_my_node()); });

    rebuild_pending();
    // The taint marks may go only now that the rebuild has brought the timing netlist up to date.
    if (!m_is_post_route)
    {
        taint->clear_tainted_atom_ids();
        taint->indicate_tdc_reflects_atom_netlist_exactly();
    }
    for (const auto& [atom, data] : saved_placer_data)
        placer->restore_placer_data(atom, data);

    // A full update follows, so all edges are annotated and not just the pending ones. Incremental
    // timing is switched on again only after it.
    if (m_disable_incr_timing_for_taint)
    {
        if (m_anno != nullptr)
            m_anno->annotate_all_edges();
        sta_full_update_timing(m_is_post_route || m_is_skew_based_racad);
        m_tdc_incr->set_on(true);
        if (m_track_changed_flops)
            sta_incr_restore_changed_flops(saved_changed_flops);
    }
    else if (!m_is_post_route && m_anno != nullptr)
        annotate_pending();

    // The sets hold raw pointers and ids; entries left behind would be processed again by the next
    // update and could outlive their atoms.
    m_new_atoms.clear();
    m_skew_changed_atoms.clear();
    m_removed_atom_ids.clear();
    m_changed_oterms.clear();
    m_changed_locations.clear();
    if (m_incr_routing_db != nullptr)
        m_incr_routing_db->reset();
}

// Hands the pending atoms and terminals to the host's rebuild.
void FENRO_TDB_API::rebuild_pending()
{
    std::vector<const CDB_ATOM_NODE*> atoms;
    if (!m_skew_mode)
        atoms.assign(m_new_atoms.begin(), m_new_atoms.end());
    const std::vector<const CDB_ATOM_NODE*> skew_atoms(m_skew_changed_atoms.begin(), m_skew_changed_atoms.end());
    const std::vector<std::uint32_t> removed(m_removed_atom_ids.begin(), m_removed_atom_ids.end());
    std::vector<const CDB_ATOM_OTERM*> oterms(m_changed_oterms.begin(), m_changed_oterms.end());
    std::vector<const CDB_ATOM_ITERM*> iterms;
    if (m_is_post_route)
        for (const CDB_ATOM_NODE* atom : m_skew_mode ? skew_atoms : atoms)
        {
            oterms.insert(oterms.end(), atom->oterms().begin(), atom->oterms().end());
            for (const CDB_ATOM_ITERM* iterm : atom->iterms())
                if (!m_skew_mode || is_clock_port_input(iterm))
                    iterms.push_back(iterm);
        }
    if (m_pti_annotator != nullptr)
        m_pti_annotator->rebuild_netlist_for_atoms(atoms, skew_atoms, removed, oterms, iterms, nullptr);
}

// Estimates the connections of the changed atoms and the loads of the changed outputs.
void FENRO_TDB_API::annotate_pending() const
{
    for (const CDB_ATOM_NODE* atom : m_new_atoms)
    {
        m_anno->annotate_input_edges(atom, nullptr);
        m_anno->annotate_output_edges(atom, nullptr, nullptr);
    }
    for (const CDB_ATOM_OTERM* oterm : m_changed_oterms)
        m_anno->annotate_output_edges(oterm->get_my_node(), oterm, nullptr);
}

void FENRO_TDB_API::update_timing()
{
    update_timing_netlist();
    // Marks the taint manager as up to date even when update_timing_netlist had nothing to do and
    // returned early.
    if (FENRO_KEYS::SYNC_TAINT_AFTER_NETLIST_UPDATES.read())
        tdc_get_atom_netlist_taint_manager()->indicate_tdc_reflects_atom_netlist_exactly();
    sta_increm_update_timing();
}

// The pending changes go in first, so that the full pass covers them.
void FENRO_TDB_API::full_timing_update()
{
    update_timing_netlist();
    tdc_get_accessories()->prepare_for_full_update();
    sta_full_update_timing(m_is_post_route || m_is_skew_based_racad);
}

void FENRO_TDB_API::full_timing_refresh()
{
    if (m_anno == nullptr)
    {
        full_timing_update();
        return;
    }
    // Every edge is annotated afresh, so the incremental bookkeeping stays out of it.
    update_timing_netlist();
    tdc_get_accessories()->prepare_for_full_update();
    // Incremental timing must be off before the annotation starts and comes back only after the
    // full update, so the mass of new delays is not tracked edge by edge.
    m_tdc_incr->set_on(false);
    m_anno->annotate_all_edges();
    sta_full_update_timing(m_is_post_route || m_is_skew_based_racad);
    m_tdc_incr->set_on(true);
}

// Runs in three steps: unroute the clocks of the pending atoms placed at a kelo location, ask the
// manager what must be rerouted, then commit. The subtrees are marked in the routing database
// before the commit. Without a kelo utility or a design, no atom counts as moved, but the later
// steps still run with an empty list.
void FENRO_TDB_API::reroute_kelo_clocks()
{
    if (m_kelo_manager == nullptr)
        return;
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    const auto kelo_util = KELO::UTIL::obtain(DMGR_UTILITY::get_current_device());
    std::vector<const CDB_ATOM_NODE*> moved;
    for (const CDB_ATOM_NODE* atom : m_new_atoms)
        if (kelo_util != nullptr && design != nullptr &&
            kelo_util->is_kelo(atom->get_location_index(), design->get_route_info(), design->get_place_info()))
        {
            moved.push_back(atom);
            m_kelo_manager->incremental_unroute_kelo_clock(atom, false);
        }
    const auto [subtrees, clock_inputs] = m_kelo_manager->incremental_get_clocks_to_be_rerouted(moved);
    if (m_incr_routing_db != nullptr)
        for (const int subtree : subtrees)
            m_incr_routing_db->mark_subtree_with_changing_descendant_routing(subtree);
    m_kelo_manager->incremental_commit_clock_routing(moved, m_incr_routing_db.get());
}
