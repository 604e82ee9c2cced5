// The record-free netlist workers of the atom-modification layer: what an edit does to the netlist,
// placement and LAB model, without building a change record. The change records' undo and redo call them.

#include "fitter/fenro/h/fenro_amu.h"

#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_clock_skew_setting.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/pti_dem_misc.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_node.h"
#include "host/timing/h/tdc_incr.h"

namespace
{
// The output the atom names as its main one: the combinational output of a LUT, the register output of
// a register, else the atom's only output.
const CDB_ATOM_OTERM* main_output(const CDB_ATOM_NODE* atom)
{
    if (atom->is_lcell_comb())
        return atom->get_output_term_by_type(DB_OPORT_COMB_OUT);
    if (atom->is_ff())
        return atom->get_output_term_by_type(DB_OPORT_Q);
    return atom->get_single_oterm();
}
} // namespace

// Makes the connection in the netlist first, then brings timing in line in one of two ways: under
// taint the driver is just noted as changed, otherwise the timing edge is made at once and, on
// request, annotated. m_amm gets the connection by non-const reference, so a caller that needs it
// unchanged later passes a copy.
CDB_ATOM_ITERM* FENRO_AMU::connect_iterm_internal(FENRO_AMU_CONNECTION& connection, bool annotate,
                                                  CDB_ATOM_ITERM** made)
{
    CDB_ATOM_OTERM* driver = connection.oterm;
    if (driver != nullptr)
        remember_driver_global_type(driver);
    CDB_ATOM_ITERM* iterm = nullptr;
    m_amm->connect(connection, &iterm);
    // Without a driver, as for a constant, or without a resulting terminal there is no timing edge
    // to make and no global type to set.
    if (driver != nullptr && iterm != nullptr)
    {
        if (m_tdb_api->use_tdc_taint())
            m_tdb_api->note_oterm_changed(driver);
        else
        {
            // When disconnect_iterm_internal has filled in tdb_source, it names the timing node
            // that fed the terminal before, so undoing a disconnect gets the same source back.
            if (connection.tdb_source != nullptr)
                m_tdb_api->reconnect_iterm_to_node(connection.tdb_source, iterm);
            else
                m_tdb_api->connect_iterm(driver, iterm);
            if (annotate)
                reannotate_ale(iterm->get_my_node(), iterm);
        }
        bool found = false;
        const int type = get_remembered_iterm_global_type(iterm, found);
        iterm->set_global(found ? type : get_remembered_driver_global_type(driver));
    }
    if (made != nullptr)
        *made = iterm;
    return iterm;
}

void FENRO_AMU::disconnect_iterm_internal(CDB_ATOM_ITERM* iterm, FENRO_AMU_CONNECTION* connection, bool annotate)
{
    // Driver and timing source have to be read before m_amm->disconnect, since afterwards the
    // terminal no longer leads to them.
    const CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    if (connection != nullptr)
        connection->tdb_source = get_timing_source(iterm);
    m_amm->disconnect(iterm, connection);
    if (m_tdb_api->use_tdc_taint())
    {
        if (driver != nullptr)
            m_tdb_api->note_oterm_changed(driver);
    }
    else
    {
        m_tdb_api->disconnect_iterm(iterm);
        if (annotate)
            reannotate_ale(iterm->get_my_node(), nullptr);
    }
    iterm->set_global(0);
}

// Moves a group of terminals that share one driver. The list must not be empty, since its first
// terminal stands for the group when the old driver is looked up. The undo passes sources, which
// runs parallel to iterms and gives each terminal its former timing node.
void FENRO_AMU::change_iterms_src(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* driver,
                                  const std::vector<TDB_NODE*>* sources)
{
    // Every terminal, not only the first: a load whose type differs from its neighbours' gets it back
    // when the move is undone.
    CDB_ATOM_ITERM* first = iterms.front();
    for (CDB_ATOM_ITERM* iterm : iterms)
        remember_iterm_global_type(iterm, nullptr);
    if (driver != nullptr)
        remember_driver_global_type(driver);
    const bool taint = m_tdb_api->use_tdc_taint();
    if (taint)
    {
        if (driver != nullptr)
            m_tdb_api->note_oterm_changed(driver);
        // Looked up before change_driver below, after which the terminal no longer leads to the
        // old driver.
        if (const CDB_ATOM_OTERM* old_driver = first->get_source(CDB_TRAVERSE::FLATTEN))
            m_tdb_api->note_oterm_changed(old_driver);
    }
    m_amm->change_driver(iterms, first->get_source(CDB_TRAVERSE::LOCAL), driver, false);
    // For a driver on a hierarchical node, timing and global type follow the flattened source,
    // which can be found from the terminal only now that it is attached to the new driver.
    const CDB_ATOM_OTERM* effective = driver != nullptr && cdb_is_hierarchical(driver->get_my_node())
                                          ? first->get_source(CDB_TRAVERSE::FLATTEN)
                                          : driver;
    if (effective == nullptr)
        return;
    FENRO_ASSERT(sources == nullptr || sources->size() == iterms.size());
    const int driver_type = get_remembered_driver_global_type(effective);
    for (std::size_t i = 0; i < iterms.size(); ++i)
    {
        CDB_ATOM_ITERM* iterm = iterms[i];
        if (!taint)
        {
            m_tdb_api->disconnect_iterm(iterm);
            m_tdb_api->change_iterm_source(effective, sources != nullptr ? (*sources)[i] : nullptr, iterm);
        }
        bool found = false;
        int type = get_remembered_iterm_global_type(iterm, found);
        if (!found)
        {
            // Reached just for a terminal without a remembered type of its own. With driver type 2
            // its atom may also take over the driver's location constraints.
            if (driver_type == 2)
                copy_constraints_to_global_load(effective->get_my_node(), iterm->get_my_node());
            type = driver_type;
        }
        iterm->set_global(type);
    }
}

// Connection-manager form of change_iterms_src: the manager carries out the move, no timing edge
// is touched here, and the change stays pending until implement_vcm_changes. The driver must not
// be null, the list must not be empty, and the terminals must share one local source.
void FENRO_AMU::change_iterms_src_vcm(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* driver)
{
    // As in the netlist form, every terminal keeps its own type for a later move back.
    CDB_ATOM_ITERM* first = iterms.front();
    for (CDB_ATOM_ITERM* iterm : iterms)
        remember_iterm_global_type(iterm, nullptr);
    remember_driver_global_type(driver);
    CDB_ATOM_OTERM* old_src = first->get_source(CDB_TRAVERSE::LOCAL);
    if (old_src == nullptr)
        FENRO_INTERNAL_ERROR("old_src != nullptr");
    for (const CDB_ATOM_ITERM* iterm : iterms)
        if (old_src != iterm->get_source(CDB_TRAVERSE::LOCAL))
            FENRO_INTERNAL_ERROR("old_src == iterm->get_source(CDB_TRAVERSE::LOCAL)");
    if (driver->get_my_node()->get_parent_netlist() != first->get_my_node()->get_parent_netlist())
        FENRO_INTERNAL_ERROR("new_oterm->get_my_node()->get_parent_netlist() == "
                             "iterms[0]->get_my_node()->get_parent_netlist()");
    // Moving every load of a placed, routed driver to another placed driver keeps the routing: the new
    // driver takes it over instead of the manager rerouting each load.
    if (!m_vcm_disconnect_option && old_src->get_my_node()->get_location_index() >= 0 &&
        driver->get_my_node()->get_location_index() >= 0 && m_routing != nullptr &&
        m_routing->get_source_re(old_src) != -1)
    {
        // The takeover moves the routing of old_src as a whole, so it requires that no load stays
        // behind: moving 3 of 5 loads ends here in an internal error.
        if (old_src->get_number_of_fanout() != static_cast<int>(iterms.size()))
            FENRO_INTERNAL_ERROR("old_src->get_number_of_local_fanouts() == (int)iterms.size()");
        m_vcm->move_port_map_and_routing(old_src, driver);
    }
    for (CDB_ATOM_ITERM* iterm : iterms)
    {
        VCM_CONNECTION connection = m_vcm->disconnect(iterm, m_vcm_disconnect_option);
        connection.set_source(driver);
        m_vcm->connect(connection);
    }
    // As in change_iterms_src, the flattened source is known only after the loads are connected;
    // without one the fallback type is 0.
    const CDB_ATOM_OTERM* effective =
        cdb_is_hierarchical(driver->get_my_node()) ? first->get_source(CDB_TRAVERSE::FLATTEN) : driver;
    const int driver_type = effective != nullptr ? get_remembered_driver_global_type(effective) : 0;
    for (CDB_ATOM_ITERM* iterm : iterms)
    {
        bool found = false;
        const int type = get_remembered_iterm_global_type(iterm, found);
        iterm->set_global(found ? type : driver_type);
    }
    mark_vcm_pending();
}

// Works on whatever loads the first output has at the time of the call, so the list is collected
// before the move empties it. The undo calls it with the two outputs exchanged.
void FENRO_AMU::move_all_loads_internal(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to)
{
    std::vector<CDB_ATOM_ITERM*> loads;
    collect_fanout_iterms(from, loads);
    bool deleted_oterm = false;
    const bool ok = m_amm->move_iterms(loads, to, deleted_oterm);
    // The emptied output must survive, because the record keeps pointers to both outputs and moves
    // the loads back on undo.
    FENRO_ASSERT(ok && !deleted_oterm);
    if (m_tdb_api->use_tdc_taint())
    {
        m_tdb_api->note_oterm_changed(from);
        m_tdb_api->note_oterm_changed(to);
        return;
    }
    for (const CDB_ATOM_ITERM* load : loads)
        m_tdb_api->reconnect_iterm(to, load);
}

void FENRO_AMU::move_iterms_to_oterm(CDB_ATOM_OTERM* driver, const std::vector<CDB_ATOM_ITERM*>& iterms, bool annotate)
{
    for (CDB_ATOM_ITERM* iterm : iterms)
    {
        CDB_ATOM_OTERM* old_oterm = iterm->get_source(CDB_TRAVERSE::LOCAL);
        FENRO_ASSERT(old_oterm);
        // A terminal already on the target is skipped, so repeating the call changes nothing for
        // it.
        if (old_oterm == driver)
            continue;
        const CDB_ATOM_OTERM* new_oterm = driver;
        FENRO_ASSERT(!cdb_is_hierarchical(old_oterm->get_my_node()));
        FENRO_ASSERT(!cdb_is_hierarchical(new_oterm->get_my_node()));
        FENRO_ASSERT(old_oterm == iterm->get_source(CDB_TRAVERSE::LOCAL));
        bool deleted_oterm = false;
        const bool ok = m_amm->move_iterm(iterm, driver, deleted_oterm);
        FENRO_ASSERT(ok && !deleted_oterm);
        if (m_tdb_api->use_tdc_taint())
        {
            m_tdb_api->note_oterm_changed(old_oterm);
            m_tdb_api->note_oterm_changed(driver);
        }
        else
            m_tdb_api->reconnect_iterm(driver, iterm);
    }
    if (annotate)
        if (FENRO_ANNO* anno = m_tdb_api->get_anno())
            anno->annotate_output_edges(driver->get_my_node(), driver, &iterms);
}

// Frees the atom for good; nothing here can be undone. A deletion record calls it from its
// destructor. The order matters: terminal maps, LAB model and timing let go of the atom while it
// still exists, and m_amm->delete_atom comes last.
void FENRO_AMU::delete_atom_now(CDB_ATOM_NODE* atom)
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FMAIN_LAB_MANAGER* labs = design->get_lab_mgr();
    if (labs != nullptr && design->get_strategy() == FENRO_STRATEGY_POST_QUENCH)
    {
        int ale = -1;
        const int lab = labs->get_lab_of_atom(atom, &ale, nullptr);
        labs->update_ale(lab, ale);
    }
    // The maps use terminal addresses as keys; an entry left behind could be picked up by a new
    // terminal allocated at the same address.
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        m_oterm_global_types.erase(oterm);
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        m_iterm_global_types.erase(iterm);
    const int location = atom->get_location_index();
    const bool place_fixup = design->is_place_fixup();
    if (place_fixup && location != CDB_ATOM_UNPLACED &&
        RAPID_RECOMPILE_OP::is_candidate_for_routing_preservation(location))
        RAPID_RECOMPILE_OP::set_veto_routing_preservation(location);
    disconnect_all_inputs(atom, false, false);
    if (m_tdb_api->use_tdc_taint())
        m_tdb_api->note_atom_removed(atom);
    else
    {
        if (place_fixup)
            atom->set_location(CDB_ATOM_UNPLACED);
        m_tdb_api->get_tdc_incr()->delete_atom(atom);
    }
    if (m_pti_dem != nullptr && !m_atom_delete_use_flag)
        PTI_DEM_MISC::delete_node_pin_rotation(atom);
    m_deleted_nodes.erase(atom);
    // The LAB model keeps atoms by address: it lets go before the atom is freed.
    if (labs != nullptr)
        labs->assign_atom(atom, -1, -1, -1);
    m_tdb_api->forget_atom(atom);
    m_amm->delete_atom(atom, m_atom_delete_use_flag, false);
}

// Called when a delete record is destroyed with the terminal still disconnected. Timing hears of
// it before remove_iterm, while the pointer is still usable.
void FENRO_AMU::delete_iterm_now(CDB_ATOM_ITERM* iterm)
{
    m_iterm_global_types.erase(iterm);
    CDB_ATOM_NODE* atom = iterm->get_my_node();
    if (m_tdb_api->use_tdc_taint())
        m_tdb_api->note_atom_changed(atom);
    else
        m_tdb_api->disconnect_iterm(iterm);
    m_amm->get_netlist()->remove_iterm(iterm);
}

void FENRO_AMU::set_lutmask_internal(CDB_ATOM_NODE* atom, std::uint64_t mask)
{
    // Setting a mask may change the atom's inputs. For a cell in a chain the count has to stay the
    // same, so it is taken here and compared after the call.
    const int iterm_count = atom->get_input_count();
    m_amm->set_lutmask(atom, mask, 0, !(atom->is_lcell_comb() && atom->test_bit(FENRO_ATOM_BIT_SPLIT_LUT)));
    if (is_lcell_part_of_a_chain(atom) && iterm_count != atom->get_input_count())
        FENRO_INTERNAL_ERROR("iterm_count == node->get_input_count()");
    if (m_tdb_api->use_tdc_taint())
        m_tdb_api->note_atom_changed(atom);
    reannotate_ale(atom, nullptr);
}

void FENRO_AMU::set_enum_data_internal(CDB_ATOM_NODE* atom, int param, int value)
{
    m_amm->set_enum_param(atom, param, value);
    // A clock-skew parameter needs its own note, because this method reports nothing else to
    // timing. Undo and redo pass through here too and so send the same note.
    if (cdb_is_clock_skew_setting(*atom, param))
        m_tdb_api->note_skew_changed(atom);
}

void FENRO_AMU::set_power_up_internal(CDB_ATOM_NODE* atom, bool high)
{
    atom->set_power_up(high ? CDB_POWER_UP::HIGH : CDB_POWER_UP::LOW);
}

void FENRO_AMU::set_anno_delta_internal(const TDB_NODE* node, int d1, int d2)
{
    FENRO_ANNO* anno = m_tdb_api->get_anno();
    if (anno == nullptr || !anno->use_curr_anno())
        return;
    anno->set_node_delta(node, FENRO_4_DELAYS{d1, d1, d1, d1});
    if (anno->use_curr_anno())
        anno->set_node_delta(node, FENRO_4_DELAYS{d2, d2, d2, d2});
}

bool FENRO_AMU::is_lonely_oterm(const CDB_ATOM_OTERM* driver, int n)
{
    // With n set to the number of loads about to leave, true means the move would strip a
    // secondary output bare: fanout 3 with n = 3 is lonely, fanout 4 is not. The main output gives
    // false at whatever fanout.
    return driver != main_output(driver->get_my_node()) && driver->get_number_of_fanout() <= n;
}

void FENRO_AMU::reannotate_ale(CDB_ATOM_NODE* atom, CDB_ATOM_ITERM* new_iterm)
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FMAIN_LAB_MANAGER* labs = design->get_lab_mgr();
    int lab = -1;
    int ale = -1;
    if (labs != nullptr)
    {
        lab = labs->get_lab_of_atom(atom, &ale, nullptr);
        // An excluded LAB is handled like no LAB at all, so the calls below get -1 for it.
        if (lab >= 0 && labs->is_lab_excluded(lab))
            lab = -1;
    }
    const bool quench = design->get_strategy() == FENRO_STRATEGY_POST_QUENCH;
    if (quench && labs != nullptr)
        labs->update_ale(lab, ale);
    FENRO_ANNO* anno = m_tdb_api->get_anno();
    if (anno == nullptr)
        return;
    if (new_iterm != nullptr)
        anno->annotate_input_edges(atom, new_iterm);
    if (quench)
        m_tdb_api->reannotate_ale_inputs(lab, ale);
}

TDB_NODE* FENRO_AMU::get_timing_source(const CDB_ATOM_ITERM* iterm) const
{
    const TDB_NODE* node = m_tdb_api != nullptr ? m_tdb_api->get_tdb_node_from_iterm(iterm) : nullptr;
    if (node == nullptr)
        return nullptr;
    // The first is_ic() edge with a source decides and other fanin edges are passed over. The
    // caller gets null when there is no timing node or no such edge.
    for (const TDB_EDGE* edge : node->get_fanin_edges())
        if (edge->is_ic() && edge->get_src_node() != nullptr)
            return edge->get_src_node();
    return nullptr;
}

void FENRO_AMU::copy_constraints_to_global_load(const CDB_ATOM_NODE* driver, CDB_ATOM_NODE* load)
{
    // The insert comes before the checks, so a load is considered once as long as it stays in the
    // set, even if nothing was copied that time.
    if (!m_constraint_copied_atoms.insert(load).second)
        return;
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    int x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    // Copies only from a constrained driver to a load without a box of its own, so an existing
    // constraint is not overwritten. The coordinates serve just as output arguments.
    if (design->get_location_constraint_box(driver, x_min, y_min, x_max, y_max) &&
        !design->get_location_constraint_box(load, x_min, y_min, x_max, y_max))
        design->get_fitcc_design()->copy_atom_location_constraints(driver, load, false, false);
}
