// The public connection edits of the atom-modification layer: which output drives which input, and the
// inversion of inputs and LUT outputs. Each checks the mode and pushes its change record while a marker is
// held; the netlist work is done by the record-free workers (fenro_amu_workers.cpp).

#include "fitter/fenro/h/fenro_amu.h"

#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_ctree_records.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/cdb_atom_iterators.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"

#include <memory>

namespace
{
// The connection a record keeps: the load named by its terminal alone.
FENRO_AMU_CONNECTION load_by_terminal(FENRO_AMU_CONNECTION connection, CDB_ATOM_ITERM* iterm)
{
    // A default-made connection supplies the unset values, so the load fields go back to whatever
    // the type itself uses for "not given". With those cleared, the terminal is the only thing
    // that names the load.
    const FENRO_AMU_CONNECTION initial;
    connection.load_atom = initial.load_atom;
    connection.load_port_type = initial.load_port_type;
    connection.load_second_port_type = initial.load_second_port_type;
    connection.load_port_index = initial.load_port_index;
    connection.iterm = iterm;
    return connection;
}

// The LUT's mask with input `port_type` inverted. On a split LUT, inputs C and D own the lower half of
// the mask and F and G (variables 2 and 3 of their half) the upper half; H cannot be inverted.
std::uint64_t lutmask_with_inverted_input(const CDB_ATOM_NODE* lut, int port_type)
{
    constexpr std::uint64_t LOWER_HALF = 0xFFFFFFFFull;
    const std::uint64_t old_value = lut->get_lutmask();
    CDB_LUTMASK mask(CDB_LUTMASK::max_num_inputs(), old_value);
    if (!lut->test_bit(FENRO_ATOM_BIT_SPLIT_LUT))
    {
        // On an unsplit LUT the distance from input A is the variable's number, so C gives 2.
        mask.invert_input(port_type - DB_IPORT_DATAA);
        return mask.get_value();
    }
    switch (port_type)
    {
    case DB_IPORT_DATAH: FENRO_INTERNAL_ERROR("0");
    case DB_IPORT_DATAC:
    case DB_IPORT_DATAD:
        mask.invert_input(port_type - DB_IPORT_DATAA);
        // The inversion acts on the whole mask, so the half that does not belong to C or D is put
        // back from the old value. For example, inverting C in 0x000000F0000000F0 swaps groups of
        // four bits to give 0x0000000F0000000F, and the result kept is 0x000000F00000000F.
        return (mask.get_value() & LOWER_HALF) | (old_value & ~LOWER_HALF);
    case DB_IPORT_DATAF:
    case DB_IPORT_DATAG:
        // Counting from D instead of A turns F into variable 2 and G into variable 3, their places
        // within the upper half. The lower half then comes from the old value.
        mask.invert_input(port_type - DB_IPORT_DATAD);
        return (mask.get_value() & ~LOWER_HALF) | (old_value & LOWER_HALF);
    // The remaining inputs are not tied to one half, so both halves of the changed mask are kept.
    default: mask.invert_input(port_type - DB_IPORT_DATAA); return mask.get_value();
    }
}
} // namespace

// Connects first and records afterwards, since the terminal may only come into being through the
// connection. The record's last argument is true for a connect and false for a disconnect.
void FENRO_AMU::connect_iterm(FENRO_AMU_CONNECTION& connection, bool annotate)
{
    if (m_in_vcm_mode)
        FENRO_INTERNAL_ERROR("Use connect_iterm_vcm() instead.");
    CDB_ATOM_ITERM* iterm = connect_iterm_internal(connection, annotate, nullptr);
    FENRO_ASSERT(iterm != nullptr);
    if (!is_tracking_enabled())
        return;
    FENRO_AMU_CONNECTION made;
    // The record holds the connection as read back from the finished terminal, not the caller's
    // request. The timing source is added separately.
    m_amm->get_connection(iterm, made);
    made.tdb_source = get_timing_source(iterm);
    ctree()->push_change(std::make_unique<FENRO_CTREE_CONNECT_RECORD>(load_by_terminal(made, iterm), annotate, true));
}

void FENRO_AMU::disconnect_iterm(CDB_ATOM_ITERM* iterm, FENRO_AMU_CONNECTION* connection, bool delete_terminal)
{
    if (m_in_vcm_mode)
        FENRO_INTERNAL_ERROR("Use diconnect_iterm_vcm() instead.");
    // An unconnected terminal is left alone: no record is pushed, and delete_terminal has no
    // effect.
    if (!iterm->is_connected())
        return;
    FENRO_AMU_CONNECTION local;
    const bool tracking = is_tracking_enabled();
    // The record needs the old connection even if the caller does not ask for it, so a local one
    // receives it. Without a marker a null pointer is passed on as it is.
    if (connection == nullptr && tracking)
        connection = &local;
    // The global type is remembered before the disconnect, while the terminal still has its
    // driver.
    remember_iterm_global_type(iterm, nullptr);
    disconnect_iterm_internal(iterm, connection, true);
    if (tracking)
        ctree()->push_change(
            std::make_unique<FENRO_CTREE_CONNECT_RECORD>(load_by_terminal(*connection, iterm), true, false));
    // This comes last because delete_iterm refuses a connected terminal. Its record also lies
    // above the disconnect's, so an undo from newest to oldest handles the terminal before its
    // connection.
    if (delete_terminal)
        delete_iterm(iterm);
}

void FENRO_AMU::delete_iterm(CDB_ATOM_ITERM* iterm)
{
    if (m_in_vcm_mode)
        FENRO_INTERNAL_ERROR("m_vcm == nullptr");
    if (iterm->is_connected() || iterm->is_used_as(DB_IPORT_CLK))
        FENRO_INTERNAL_ERROR("!iterm->is_connected() && !iterm->is_used_as(DB_CLOCK)");
    // Under a marker only the record is pushed and the terminal stays in the netlist for now.
    // Without one it is removed at once, and the caller's pointer must not be used again.
    if (is_tracking_enabled())
        ctree()->push_change(std::make_unique<FENRO_CTREE_DELETE_ITERM_RECORD>(iterm));
    else
        delete_iterm_now(iterm);
}

void FENRO_AMU::disconnect_all_inputs(CDB_ATOM_NODE* atom, bool keep_clock, bool record)
{
    // The list is copied because disconnecting can change the atom's terminals while the loop
    // runs.
    const std::vector<CDB_ATOM_ITERM*> inputs = atom->iterms();
    for (CDB_ATOM_ITERM* iterm : inputs)
    {
        if (iterm->get_source(CDB_TRAVERSE::LOCAL) == nullptr)
            continue;
        // In this mode neither keep_clock nor record matters: every driven input is disconnected,
        // the clock included.
        if (m_in_vcm_mode)
        {
            remember_iterm_global_type(iterm, nullptr);
            m_vcm->disconnect(iterm, m_vcm_disconnect_option);
            iterm->set_global(0);
            mark_vcm_pending();
            continue;
        }
        if (record)
        {
            // The clock is spared only on this recorded path. An unrecorded call disconnects it
            // along with the rest, whatever keep_clock says.
            if (!(keep_clock && iterm->is_used_as(DB_IPORT_CLK)))
                disconnect_iterm(iterm, nullptr, false);
            continue;
        }
        // The driver is fetched before the disconnect, because afterwards the terminal no longer
        // leads to it and the taint note would have no output to name.
        const CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        m_amm->disconnect(iterm, nullptr);
        if (m_tdb_api->use_tdc_taint())
            m_tdb_api->note_oterm_changed(driver);
        else
            m_tdb_api->disconnect_iterm(iterm);
        iterm->set_global(0);
    }
    // The unrecorded path refreshes the annotation once for the whole atom after the loop, not
    // once for each input.
    if (!record && !m_in_vcm_mode)
        reannotate_ale(atom, nullptr);
}

void FENRO_AMU::change_iterms_driver(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* driver)
{
    if (iterms.empty())
        return;
    if (m_in_vcm_mode)
    {
        change_iterms_src_vcm(iterms, driver);
        return;
    }
    // The record is made while the terminals still have their old driver; after the change that
    // driver could no longer be read from them. An empty list has returned earlier and leaves no
    // record.
    if (is_tracking_enabled())
        ctree()->push_change(std::make_unique<FENRO_CTREE_CHANGE_ITERMS_SRC_RECORD>(iterms, driver));
    change_iterms_src(iterms, driver, nullptr);
}

// The two outputs are all that the record keeps; the loads themselves are not listed in it. The
// move is done first and recorded afterwards.
void FENRO_AMU::move_all_loads(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to)
{
    move_all_loads_internal(from, to);
    if (!is_tracking_enabled())
        return;
    auto record = std::make_unique<FENRO_CTREE_MOVE_ALL_LOADS_RECORD>();
    record->m_from = from;
    record->m_to = to;
    ctree()->push_change(std::move(record));
}

bool FENRO_AMU::can_invert_iterm(const CDB_ATOM_ITERM* iterm) const
{
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    if (!atom->is_modifiable())
        return false;
    if (!atom->is_lcell_comb())
        return atom->can_set_inversion(iterm->get_port_type());
    // A LUT input is inverted through the mask, which works for every input except H on a split
    // LUT. Other atoms must offer an inversion setting for the port type.
    return !(atom->test_bit(FENRO_ATOM_BIT_SPLIT_LUT) && iterm->is_used_as(DB_IPORT_DATAH));
}

bool FENRO_AMU::can_invert_oterm(const CDB_ATOM_OTERM* oterm) const
{
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    return atom->is_lcell_comb() && atom->is_modifiable() && oterm->is_used_as(DB_OPORT_COMB_OUT);
}

// Returns false, with nothing changed, if the inversion is not possible. On a LUT the function
// absorbs the inversion and the connection stays; on other atoms the input is disconnected and
// connected again with the inversion flipped.
bool FENRO_AMU::invert_iterm(CDB_ATOM_ITERM* iterm)
{
    if (!can_invert_iterm(iterm))
        return false;
    CDB_ATOM_NODE* atom = iterm->get_my_node();
    if (atom->is_lcell_comb())
    {
        set_lutmask(atom, lutmask_with_inverted_input(atom, iterm->get_port_type()));
        return true;
    }
    if (m_in_vcm_mode)
    {
        mark_vcm_pending();
        VCM_CONNECTION connection = m_vcm->disconnect(iterm, m_vcm_disconnect_option);
        connection.set_inverted(!connection.is_inverted());
        m_vcm->connect(connection);
        mark_vcm_pending();
        return true;
    }
    // The connection and its timing source are read before the disconnect, which would otherwise
    // lose them. The two public calls push their own records, so this method needs none.
    FENRO_AMU_CONNECTION connection;
    m_amm->get_connection(iterm, connection);
    connection.tdb_source = get_timing_source(iterm);
    connection.inverted = connection.inverted != 0 ? 0 : 1;
    disconnect_iterm(iterm, nullptr, false);
    connect_iterm(connection, true);
    return true;
}

// Flips the terminal's own setting without touching its connection. The record keeps the value
// that invert() returned, so it can only be filled in after the flip.
void FENRO_AMU::toggle_iterm_inversion(CDB_ATOM_ITERM* iterm)
{
    const bool inverted = iterm->invert();
    if (m_in_vcm_mode || !is_tracking_enabled())
        return;
    auto record = std::make_unique<FENRO_CTREE_INVERT_ITERM_RECORD>();
    record->m_inverted = inverted;
    record->m_iterm = iterm;
    ctree()->push_change(std::move(record));
}

bool FENRO_AMU::invert_lut_output(CDB_ATOM_OTERM* oterm)
{
    if (!can_invert_oterm(oterm))
        return false;
    CDB_ATOM_NODE* atom = oterm->get_my_node();
    CDB_LUTMASK mask(CDB_LUTMASK::max_num_inputs(), atom->get_lutmask());
    // Complementing every bit inverts the function for all input values: a mask of
    // 0x8000000000000000 becomes 0x7FFFFFFFFFFFFFFF. The loads are not adjusted, so they see the
    // opposite value.
    mask.invert();
    set_lutmask(atom, mask.get_value());
    return true;
}

void FENRO_AMU::set_lutmask(CDB_ATOM_NODE* atom, std::uint64_t mask)
{
    if (m_in_vcm_mode)
    {
        m_vcm->set_lutmask(atom, mask);
        mark_vcm_pending();
        return;
    }
    if (is_tracking_enabled())
    {
        auto record = std::make_unique<FENRO_CTREE_LUTMASK_RECORD>();
        record->m_atom = atom;
        // The old mask has to be read before the worker below writes the new one, or the record
        // would hold the new value twice and an undo would restore nothing.
        record->m_old_mask = atom->get_lutmask();
        record->m_new_mask = mask;
        record->m_current_mask = mask;
        ctree()->push_change(std::move(record));
    }
    set_lutmask_internal(atom, mask);
}

// Appends to the list without clearing it, so one vector can gather the loads of several outputs.
// Copying them out also lets a caller move loads without disturbing the iterator.
void collect_fanout_iterms(const CDB_ATOM_OTERM* oterm, std::vector<CDB_ATOM_ITERM*>& out)
{
    for (CDB_ATOM_FANOUT_ITERATOR it(oterm, CDB_TRAVERSE::LOCAL); !it.at_end(); ++it)
        out.push_back(*it);
}
