// Output duplication and A2C-metadata swaps of the atom-modification layer. A duplication copies the atom
// behind an output and moves chosen loads onto the copy; under a marker the copy is deleted again when the
// duplication is rolled back, and only a kept duplication vetoes the routing preservation of its fan-in.

#include "fitter/fenro/h/fenro_amu.h"

#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_ctree_records.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_object_constraints.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/fitcc/h/fitcc_atom_dup_utility.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/netlist/h/db_port_types.h"
#include "host/netlist/h/hdb_option_target.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"
#include "host/timing/h/tdc_incr.h"

#include <memory>

// Returns the copy's output, or null if the duplication is refused, in which case the netlist is
// unchanged. All loads are checked before any work starts, so one hierarchical load turns down the
// whole request.
CDB_ATOM_OTERM* FENRO_AMU::dup_oterm(CDB_ATOM_OTERM* output, const std::vector<CDB_ATOM_ITERM*>& loads)
{
    for (const CDB_ATOM_ITERM* load : loads)
        if (cdb_is_hierarchical(load->get_my_node()))
            return nullptr;
    CDB_ATOM_OTERM* copy = dup_oterm_internal(output, loads);
    if (copy == nullptr)
        return nullptr;
    if (!m_in_vcm_mode && is_tracking_enabled())
    {
        // The fan-in veto waits for the record's finalisation: a rolled-back copy vetoes nothing.
        auto record = std::make_unique<FENRO_CTREE_DUP_OTERM_RECORD>();
        record->m_source = output;
        record->m_duplicate = copy;
        record->m_iterms = loads;
        record->m_active = true;
        ctree()->push_change(std::move(record));
        return copy;
    }
    // Without a record there is no finalisation to wait for, so the veto is given at once.
    FENRO_DESIGN::Get()->veto_fanin_routing_preservation(copy->get_my_node());
    return copy;
}

// Makes the copy, moves the loads and updates timing, but pushes no record. The refusals come
// first and return null; once the atom has been copied, a failure is an internal error, because
// the netlist has already changed.
CDB_ATOM_OTERM* FENRO_AMU::dup_oterm_internal(CDB_ATOM_OTERM* output, const std::vector<CDB_ATOM_ITERM*>& loads)
{
    // The copy is made through the utility, which exists outside the connection-manager mode only.
    FENRO_ASSERT(!m_in_vcm_mode);
    const int port_type = output->get_port_type();
    if (port_type != DB_OPORT_COMB_OUT && port_type != DB_OPORT_Q)
        return nullptr;
    CDB_ATOM_NODE* atom = output->get_my_node();
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    // Without a fitter environment there is no duplication utility, and the null pointer makes the
    // check below refuse the request.
    const FITCC_ATOM_DUP_UTILITY* dup_util =
        design->get_fitcc_env() != nullptr ? design->get_fitcc_env()->get_atom_dup_util() : nullptr;
    if (atom == nullptr || dup_util == nullptr || !dup_util->is_duplicable(atom, port_type))
        return nullptr;

    CDB_ATOM_NODE* new_node = nullptr;
    const bool ok = m_amm->duplicate_atom(atom, new_node);
    if (!(ok && new_node != nullptr))
        FENRO_INTERNAL_ERROR("ok && new_node");
    design->get_fitcc_design()->copy_atom_location_constraints(atom, new_node, false, false);
    CDB_ATOM_OTERM* copy = new_node->get_output_term_by_type(port_type, 0);
    // The map is given the copy's name first and the source's second. Only register copies also
    // take over the source's options, in the step that follows.
    atom->get_parent_netlist()->add_new_atom_to_created_from_map(copy->get_instance_name(),
                                                                 output->get_instance_name());
    if (port_type == DB_OPORT_Q)
        HDB_OPTION_TARGET::duplicate_option(copy->get_instance_name(), output->get_instance_name());

    bool deleted_oterm = false;
    // Only the given loads move, and the source output must survive the move even if it loses its
    // last load, since the timing update below and the caller's record still use it.
    const bool moved = m_amm->move_iterms(loads, copy, deleted_oterm);
    if (!(moved && !deleted_oterm))
        FENRO_INTERNAL_ERROR("ok && !deleted_oterm");
    add_duplicate_to_timing(output, copy, loads);
    return copy;
}

// The duplication copied the source's location constraints onto the copy, so constraints are
// removed first, while the atom they refer to still exists.
void FENRO_AMU::delete_duplicate_now(CDB_ATOM_NODE* copy)
{
    remove_atom_constraints(copy);
    delete_atom_now(copy);
}

// Runs after the loads have moved, so it brings the timing data up to a netlist that is already
// final.
void FENRO_AMU::add_duplicate_to_timing(const CDB_ATOM_OTERM* source, const CDB_ATOM_OTERM* copy,
                                        const std::vector<CDB_ATOM_ITERM*>& loads)
{
    const CDB_ATOM_NODE* new_node = copy->get_my_node();
    if (m_tdb_api->use_tdc_taint())
    {
        // Two notes are needed: the atom is new, and the source output has lost the loads that
        // went to the copy.
        m_tdb_api->note_atom_changed(new_node);
        m_tdb_api->note_oterm_changed(source);
        return;
    }
    m_tdb_api->insert_atom(copy);
    // Each input of the copy is timed like the input it copies, clock included, with its annotation.
    const CDB_ATOM_NODE* original = source->get_my_node();
    FENRO_ANNO* anno = m_tdb_api->get_anno();
    for (const CDB_ATOM_ITERM* copy_in : new_node->iterms())
    {
        // Inputs are matched by port type and index, so several inputs of one type each find their
        // own original. An input without a match or without a source is skipped.
        const CDB_ATOM_ITERM* original_in =
            original->get_input_term_by_type(copy_in->get_port_type(), copy_in->get_port_index());
        if (original_in == nullptr || copy_in->get_source() == nullptr)
            continue;
        m_tdb_api->get_tdc_incr()->copy_input(copy_in, original_in);
    }
    if (anno != nullptr)
    {
        // The deltas are inherited before the input edges are annotated, so that the annotation
        // can use them. Both steps are left out if there is no annotation object.
        anno->inherit_deltas(original, new_node);
        anno->annotate_input_edges(new_node, nullptr);
    }
    for (const CDB_ATOM_ITERM* load : loads)
        m_tdb_api->reconnect_iterm(copy, load);
    // The edges from the copy to its loads only exist once the loop above has reconnected them, so
    // they are annotated last.
    if (anno != nullptr)
        anno->annotate_output_edges(new_node, copy, &loads);
}

// The swap is its own reverse: if a carries the metadata, one swap gives it to b and a second
// returns it. The record therefore needs only the two terminals and no note of the direction.
void FENRO_AMU::swap_a2c_iterms(CDB_ATOM_ITERM* a, CDB_ATOM_ITERM* b)
{
    if (!m_in_vcm_mode && is_tracking_enabled())
    {
        auto record = std::make_unique<FENRO_CTREE_ITERMS_A2C_SWAP>();
        record->m_iterm_a = a;
        record->m_iterm_b = b;
        ctree()->push_change(std::move(record));
    }
    swap_a2c_iterms_internal(a, b);
}

void FENRO_AMU::swap_a2c_iterms_internal(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b)
{
    FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    if (labs == nullptr)
        return;
    const bool a_carries = labs->has_a2c_metadata(a);
    const bool b_carries = labs->has_a2c_metadata(b);
    // If both or neither carry metadata there is nothing to hand over, and the call changes
    // nothing.
    if (a_carries == b_carries)
        return;
    // The carrier decides the direction, so (a, b) and (b, a) swap alike.
    labs->set_a2c_metadata_receiver(a_carries ? b : a);
    // The receiver is named before the transfer starts. With metadata on a only, b is set as
    // receiver and a is the source; with it on b only, the roles change over.
    labs->transfer_a2c_metadata(a_carries ? a : b);
}
