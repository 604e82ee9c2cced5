// Atom creation and deletion of the atom-modification layer: LUTs, registers and logic modules made from a
// template atom, and deletions that wait for their record while a marker is held. A creation pushes its
// record after the atom exists; the undo of a creation marks the atom deleted, and finalising the record
// removes it.

#include "fitter/fenro/h/fenro_amu.h"

#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_ctree_records.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/tdc_incr.h"

#include <memory>

namespace
{
// The register's inputs that creation copies from the given terminals: the clock, and each other given
// terminal that has a local driver.
FENRO_REGISTER_PORT_MAP clock_port_map(CDB_ATOM_ITERM* clk)
{
    // Every register built from this map needs a clock, so a null terminal stops here and never
    // reaches the creators, which read each entry's terminal without a null check.
    if (clk == nullptr)
        FENRO_INTERNAL_ERROR("clk != nullptr");
    // The first of the pair is the template's terminal and the second is the new register's. The
    // second stays null until a create_register worker has made and connected that input.
    return {{DB_IPORT_CLK, {clk, nullptr}}};
}

// The enable and clear inputs are optional. A null terminal, or one without a local driver, adds
// no entry, so the new register gets no input of that type instead of an unconnected one.
void add_if_driven(FENRO_REGISTER_PORT_MAP& port_map, int port_type, CDB_ATOM_ITERM* iterm)
{
    if (iterm != nullptr && iterm->get_source(CDB_TRAVERSE::LOCAL) != nullptr)
        port_map[port_type] = {iterm, nullptr};
}
} // namespace

// The creations and deletions made through the connection manager call this once the manager has
// done its part. It only raises the flag, so repeated calls within one edit do no harm.
void FENRO_AMU::mark_vcm_pending()
{
    m_tdb_api->set_has_vcm_pending_changes(true);
}

// Creators call this as their last step. State 0 stands for a present atom and DELETED is the
// state an undo goes to; delete_atom pushes the same record type with the two values swapped.
void FENRO_AMU::record_created_atom(CDB_ATOM_NODE* atom)
{
    // In connection-manager mode the manager's checkpoint takes a created atom back; the change tree,
    // which may still hold the apply engine's marker, refuses records then.
    if (m_in_vcm_mode || !is_tracking_enabled())
        return;
    auto record = std::make_unique<FENRO_CTREE_ATOM_RECORD>();
    record->m_atom = atom;
    record->m_state = 0;
    record->m_undo_state = FENRO_CTREE_ATOM_RECORD::DELETED;
    ctree()->push_change(std::move(record));
}

// With tainting in use it is enough to note the owning atom as changed. Otherwise the output is
// inserted into the timing data at once, so the atom must already have its function and its output
// terminal.
void FENRO_AMU::add_new_atom_to_timing(const CDB_ATOM_OTERM* output)
{
    if (m_tdb_api->use_tdc_taint())
        m_tdb_api->note_atom_changed(output->get_my_node());
    else
        m_tdb_api->insert_atom(output);
}

CDB_ATOM_NODE* FENRO_AMU::create_lut(const CDB_ATOM_NODE* template_atom, const std::string& name,
                                     const CDB_LUTMASK& mask, bool copy_location_constraint)
{
    if (m_in_vcm_mode)
    {
        // The manager's path takes no flag for the location constraint, so a caller that asks to
        // leave the constraint out cannot be served in this mode and is stopped before an atom
        // exists.
        if (!copy_location_constraint)
            FENRO_INTERNAL_ERROR("copy_location_constraint");
        return create_lut_vcm(template_atom, name, mask);
    }
    CDB_ATOM_NODE* lut = m_amm->create_atom(CDB_ATOM_LCELL_COMB, DB_OPORT_COMB_OUT, template_atom, name);
    if (lut == nullptr)
        FENRO_INTERNAL_ERROR("lut != nullptr");
    // The mask goes through the record-free worker because set_lutmask would push a record of its
    // own. Undoing the creation marks the whole atom deleted, so the mask needs no separate undo.
    // It is set before the timing data learns of the atom.
    set_lutmask_internal(lut, mask.get_value());
    const CDB_ATOM_OTERM* comb_out = lut->get_output_term_by_type(DB_OPORT_COMB_OUT);
    if (comb_out == nullptr)
        FENRO_INTERNAL_ERROR("comb_out != nullptr");
    add_new_atom_to_timing(comb_out);
    if (copy_location_constraint)
        FENRO_DESIGN::Get()->get_fitcc_design()->copy_atom_location_constraints(template_atom, lut, false, false);
    record_created_atom(lut);
    return lut;
}

// Makes an ALM register whatever implementation the template has. The clock is required; enable,
// clear and port30 are copied only if driven, and the data input is left for the caller to
// connect. For example, a driven enable with a null clear and a null port30 gives a map of two
// entries, clock and enable.
CDB_ATOM_NODE* FENRO_AMU::create_ff(const CDB_ATOM_NODE* template_atom, CDB_ATOM_ITERM* clk, CDB_ATOM_ITERM* enable,
                                    CDB_ATOM_ITERM* clear, CDB_ATOM_ITERM* port30, const std::string& name)
{
    FENRO_REGISTER_PORT_MAP port_map = clock_port_map(clk);
    add_if_driven(port_map, DB_IPORT_ENA, enable);
    add_if_driven(port_map, DB_IPORT_ACLR, clear);
    // The port30 terminal becomes the new register's DB_IPORT_SCLR input, whatever port type it
    // has on the atom it is taken from.
    add_if_driven(port_map, DB_IPORT_SCLR, port30);
    CDB_ATOM_NODE* reg = create_register_in_mode(template_atom, FENRO_PHYS_IMPL_ALM_REGISTER, port_map, name);
    // Both creation modes come through here, since record_created_atom itself returns without a
    // record in connection-manager mode.
    record_created_atom(reg);
    return reg;
}

// Copies only the clock of the template's inputs. Enable and clear inputs are not carried over, so
// a caller that needs them uses create_ff or duplicate_atom.
CDB_ATOM_NODE* FENRO_AMU::create_register(const CDB_ATOM_NODE* template_atom, CDB_ATOM_ITERM* clk,
                                          const std::string& name, bool as_kelo)
{
    FENRO_REGISTER_PORT_MAP port_map = clock_port_map(clk);
    CDB_ATOM_NODE* reg = create_register_in_mode(
        template_atom, as_kelo ? FENRO_PHYS_IMPL_KELO_REGISTER : FENRO_PHYS_IMPL_ALM_REGISTER, port_map, name);
    record_created_atom(reg);
    return reg;
}

// Copies a register with all its connected inputs except data. Unlike the other register creators
// it does not demand a clock: a template whose clock is unconnected gives a copy without one.
CDB_ATOM_NODE* FENRO_AMU::duplicate_atom(const CDB_ATOM_NODE* template_atom, const std::string& name, bool as_kelo)
{
    FENRO_REGISTER_PORT_MAP port_map;
    for (CDB_ATOM_ITERM* iterm : template_atom->iterms())
    {
        const int port_type = iterm->get_port_type();
        // A KELO copy keeps only the clock. With clock, enable and data connected on the template,
        // an ordinary copy maps clock and enable, while a KELO copy maps the clock alone.
        if (!iterm->is_connected() || port_type == DB_IPORT_DATA_IN || (as_kelo && port_type != DB_IPORT_CLK))
            continue;
        port_map[port_type] = {iterm, nullptr};
    }
    const int implementation = as_kelo ? FENRO_PHYS_IMPL_KELO_REGISTER : template_atom->get_physical_implementation();
    CDB_ATOM_NODE* reg = create_register_in_mode(template_atom, implementation, port_map, name);
    record_created_atom(reg);
    return reg;
}

// The map is passed by reference because the chosen worker fills in the new terminals as it
// connects them. Neither worker pushes a record; that is left to the public creator.
CDB_ATOM_NODE* FENRO_AMU::create_register_in_mode(const CDB_ATOM_NODE* template_atom, int physical_implementation,
                                                  FENRO_REGISTER_PORT_MAP& port_map, const std::string& name)
{
    if (m_in_vcm_mode)
        return create_register_vcm(template_atom, physical_implementation, port_map, name);
    return create_register_amm(template_atom, physical_implementation, port_map, name);
}

void FENRO_AMU::copy_inversions(const FENRO_REGISTER_PORT_MAP& port_map)
{
    // An input's inversion is a setting of the terminal here, for template and copy alike.
    for (const auto& [port_type, pair] : port_map)
    {
        const auto& [template_iterm, new_iterm] = pair;
        // Toggling only where the two settings differ makes a second run harmless. An inverted
        // template input with a plain copy is toggled once, and two inverted ones stay as they
        // are. Pairs whose second terminal is null had no driver to copy and are skipped.
        if (template_iterm != nullptr && new_iterm != nullptr &&
            template_iterm->is_inverted() != new_iterm->is_inverted())
            new_iterm->invert();
    }
}

// Builds the register through the utility in a fixed order: atom, data input, copied inputs,
// implementation, inversions, then timing. The later steps read the terminals that the connecting
// loop stores in the map, so they cannot move ahead of it.
CDB_ATOM_NODE* FENRO_AMU::create_register_amm(const CDB_ATOM_NODE* template_atom, int physical_implementation,
                                              FENRO_REGISTER_PORT_MAP& port_map, const std::string& name)
{
    CDB_ATOM_NODE* reg = m_amm->create_atom(CDB_ATOM_FF, DB_OPORT_Q, template_atom, name);
    if (reg == nullptr)
        FENRO_INTERNAL_ERROR("ff != nullptr");
    CDB_ATOM_OTERM* reg_out = reg->get_output_term_by_type(DB_OPORT_Q);
    if (reg_out == nullptr)
        FENRO_INTERNAL_ERROR("reg_out != nullptr");

    // The data input exists from the start, unconnected: the caller connects it.
    FENRO_AMU_CONNECTION data;
    // Making a connection is what creates the data terminal here, and the register's own output
    // serves as a source that is sure to exist. The loop from output to input lasts only until the
    // disconnect below, which leaves the terminal behind.
    data.oterm = reg_out;
    data.load_atom = reg;
    data.load_port_type = DB_IPORT_DATA_IN;
    CDB_ATOM_ITERM* data_in = nullptr;
    m_amm->connect(data, &data_in);
    if (data_in == nullptr)
        FENRO_INTERNAL_ERROR("data_in != nullptr");
    m_amm->disconnect(data_in, nullptr);

    for (auto& [port_type, pair] : port_map)
    {
        FENRO_AMU_CONNECTION connection;
        m_amm->get_connection(pair.first, connection);
        // The connection was read from the template's terminal, so the load has to be renamed.
        // Clearing the terminal and giving atom, port type and index 0 directs it to the new
        // register, while the source stays the template's.
        connection.iterm = nullptr;
        connection.load_atom = reg;
        connection.load_port_type = port_type;
        connection.load_port_index = 0;
        CDB_ATOM_ITERM* new_iterm = nullptr;
        m_amm->connect(connection, &new_iterm);
        if (new_iterm == nullptr)
            FENRO_INTERNAL_ERROR("new_iterm != nullptr");
        // Without a driving output the second terminal stays null, which keeps the input out of
        // both the inversion copy and the timing copy below.
        if (connection.oterm != nullptr)
            pair.second = new_iterm;
    }
    reg->set_physical_implementation(physical_implementation);
    copy_inversions(port_map);

    if (m_tdb_api->use_tdc_taint())
        m_tdb_api->note_atom_changed(reg);
    else
    {
        // The register has to be in the timing data before its inputs can be copied there. Each
        // copied input then takes its timing from the template's matching terminal, the second
        // argument of copy_input.
        m_tdb_api->insert_atom(reg_out);
        for (const auto& [port_type, pair] : port_map)
            if (pair.second != nullptr)
                m_tdb_api->get_tdc_incr()->copy_input(pair.second, pair.first);
    }
    m_tdb_api->set_clock_edge_delay(reg, m_tdb_api->get_clock_edge_delay(template_atom), true);
    FENRO_DESIGN::Get()->get_fitcc_design()->copy_atom_location_constraints(template_atom, reg, false, false);
    return reg;
}

CDB_ATOM_NODE* FENRO_AMU::create_lut_vcm(const CDB_ATOM_NODE* template_atom, const std::string& name,
                                         const CDB_LUTMASK& mask)
{
    CDB_ATOM_NODE* lut =
        m_vcm->create_atom(CDB_ATOM_LCELL_COMB, DB_OPORT_COMB_OUT, template_atom, name, FENRO_PHYS_IMPL_LUT_VCM);
    if (lut == nullptr)
        FENRO_INTERNAL_ERROR("lut != nullptr");
    int num_inputs = FENRO_DESIGN::Get()->max_lut_inputs();
    // The mask can only lower the limit, and a count of 0 means that it names none. With a device
    // limit of 6, a mask of 4 inputs gives 4, while masks of 0 or 8 inputs give 6.
    if (mask.get_num_inputs() != 0 && mask.get_num_inputs() < num_inputs)
        num_inputs = mask.get_num_inputs();
    // The manager routes only to inputs that exist: make those the function reads.
    CDB_ATOM_NETLIST* netlist = lut->get_parent_netlist();
    // An input that the mask does not depend on gets no terminal, and one that the manager already
    // made is kept. For a function of inputs 0 and 2 only, input 1 is passed over.
    for (int input = 0; input < num_inputs; ++input)
        if (lut->get_input_term_by_type(DB_IPORT_DATAA + input) == nullptr && !mask.is_independent_of(input))
            netlist->get_or_create_iterm(lut, DB_IPORT_DATAA + input, 0);
    m_vcm->set_lutmask(lut, mask.get_value());
    mark_vcm_pending();
    return lut;
}

// The manager's counterpart of create_register_amm, filling the map in the same way. It inserts
// nothing into the timing data itself and ends by raising the pending flag instead.
CDB_ATOM_NODE* FENRO_AMU::create_register_vcm(const CDB_ATOM_NODE* template_atom, int physical_implementation,
                                              FENRO_REGISTER_PORT_MAP& port_map, const std::string& name)
{
    CDB_ATOM_NODE* reg = m_vcm->create_atom(CDB_ATOM_FF, DB_OPORT_Q, template_atom, name, physical_implementation);
    if (reg == nullptr)
        FENRO_INTERNAL_ERROR("ff != nullptr");
    CDB_ATOM_NETLIST* netlist = reg->get_parent_netlist();
    bool has_data_in = false;
    for (auto& [port_type, pair] : port_map)
    {
        // The connection starts as the template terminal's own and only its destination is
        // changed, so the new input gets the same source. Port type and index also come from the
        // template's terminal.
        VCM_CONNECTION connection(pair.first);
        CDB_ATOM_ITERM* new_iterm =
            netlist->get_or_create_iterm(reg, pair.first->get_port_type(), pair.first->get_port_index());
        if (new_iterm == nullptr)
            FENRO_INTERNAL_ERROR("new_iterm != nullptr");
        connection.set_dest(new_iterm);
        m_vcm->connect(connection);
        if (connection.get_oterm() != nullptr)
            pair.second = new_iterm;
        // Remembers whether one of the copied inputs already serves as the data input, so that the
        // step after the loop adds one only when it is missing.
        has_data_in = has_data_in || new_iterm->is_used_as(DB_IPORT_DATA_IN);
    }
    // The data input exists, unconnected, for the caller to connect.
    if (!has_data_in)
        netlist->get_or_create_iterm(reg, DB_IPORT_DATA_IN, 0);
    copy_inversions(port_map);
    m_tdb_api->set_clock_edge_delay(reg, m_tdb_api->get_clock_edge_delay(template_atom), true);
    mark_vcm_pending();
    return reg;
}

// Works through the utility and pushes no change record itself. The output's port type is the
// caller's choice, and the atom must come back with an output of that type.
CDB_ATOM_NODE* FENRO_AMU::create_logic_module(const CDB_ATOM_NODE* template_atom, const std::string& name,
                                              int out_port_type, bool copy_constraints)
{
    CDB_ATOM_NODE* module = m_amm->create_atom(CDB_ATOM_LOGIC_MODULE, out_port_type, template_atom, name);
    // A failed creation and a missing output both end as a null lm_out, so the one check below
    // covers the two cases.
    const CDB_ATOM_OTERM* lm_out = module != nullptr ? module->get_output_term_by_type(out_port_type) : nullptr;
    if (lm_out == nullptr)
        FENRO_INTERNAL_ERROR("lm_out != nullptr");
    add_new_atom_to_timing(lm_out);
    if (copy_constraints)
        FENRO_DESIGN::Get()->get_fitcc_design()->copy_atom_location_constraints(template_atom, module, false, false);
    return module;
}

// The atom must have lost all its loads first. After that the mode decides: the manager deletes
// it, an untracked call removes it at once, and a tracked call only marks it and pushes a record,
// so that an undo can bring it back.
void FENRO_AMU::delete_atom(CDB_ATOM_NODE* atom)
{
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        if (oterm->has_fanout())
            FENRO_INTERNAL_ERROR("!oterm->has_fanout(CDB_TRAVERSE::LOCAL)");
    if (m_in_vcm_mode)
    {
        delete_atom_vcm(atom);
        return;
    }
    if (!is_tracking_enabled())
    {
        delete_atom_now(atom);
        return;
    }
    // Each disconnect pushes its own record, ahead of the deletion's. An undo that goes from
    // newest to oldest therefore revives the atom before it reconnects the inputs. A register's
    // clock stays connected.
    disconnect_all_inputs(atom, atom->is_ff(), true);
    set_deleted_node(atom, true);
    auto record = std::make_unique<FENRO_CTREE_ATOM_RECORD>();
    record->m_atom = atom;
    record->m_state = FENRO_CTREE_ATOM_RECORD::DELETED;
    record->m_undo_state = 0;
    ctree()->push_change(std::move(record));
}

// The global-type maps are keyed by terminal pointers, so their entries are erased while the
// terminals can still be listed. Done after the deletion, the loops would walk an atom that is
// gone. Erasing a key that was never stored does nothing.
void FENRO_AMU::delete_atom_vcm(CDB_ATOM_NODE* atom)
{
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        m_oterm_global_types.erase(oterm);
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        m_iterm_global_types.erase(iterm);
    m_vcm->delete_atom(atom);
    mark_vcm_pending();
}

void FENRO_AMU::delete_slm_data(CDB_ATOM_NODE* atom)
{
    FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    if (labs == nullptr || !labs->has_slm_data(atom))
        return;
    // Taking the data removes it from the manager. Under a marker it moves into the record, which
    // is then its only holder here; without one it is dropped on return.
    std::vector<std::uint32_t> data = labs->take_slm_data(atom);
    if (!is_tracking_enabled())
        return;
    auto record = std::make_unique<FENRO_CTREE_DELETE_SLM_DATA_RECORD>();
    record->m_atom = atom;
    record->m_slm_data = std::move(data);
    ctree()->push_change(std::move(record));
}
