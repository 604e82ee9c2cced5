// Parameter edits of the atom-modification layer: boolean and enumerated atom parameters and the register
// power-up value. Records are pushed before the write and only for a real change; the connection manager
// takes the write as it stands.

#include "fitter/fenro/h/fenro_amu.h"

#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_ctree_records.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_clock_skew_setting.h"
#include "host/netlist/h/db_port_types.h"

#include <memory>

namespace
{
// The atom's boolean parameter; false when it lacks it.
bool bool_param(const CDB_ATOM_NODE* atom, int param, bool& value)
{
    // When the atom lacks the parameter, value keeps what the caller put in it; set_bool_data
    // relies on this to fall back on its default.
    long long raw = 0;
    if (!atom->get_parameter(param, raw))
        return false;
    value = raw != 0;
    return true;
}
} // namespace

// In connection manager mode the write goes straight to the manager, with no comparison and no
// record. Otherwise default_value stands in for a parameter the atom lacks: writing false with
// default false to such an atom changes nothing and returns early.
void FENRO_AMU::set_bool_data(CDB_ATOM_NODE* atom, int param, bool value, bool default_value)
{
    if (m_in_vcm_mode)
    {
        m_vcm->set_atom_parameter(atom, param, value ? 1 : 0);
        mark_vcm_pending();
        return;
    }
    bool old_value = default_value;
    bool_param(atom, param, old_value);
    if (value == old_value)
        return;
    if (is_tracking_enabled())
    {
        // The record needs no new value: a boolean that really changes becomes the opposite of the
        // old one.
        auto record = std::make_unique<FENRO_CTREE_SET_BOOL_DATA_RECORD>();
        record->m_atom = atom;
        record->m_old_value = old_value;
        record->m_param = param;
        ctree()->push_change(std::move(record));
    }
    set_bool_data_raw(atom, param, value);
}

// Writes without comparing or recording, which is left to set_bool_data. With tainting on, the
// atom is reported after the write, and its location too if it is placed.
void FENRO_AMU::set_bool_data_raw(CDB_ATOM_NODE* atom, int param, bool value)
{
    m_amm->set_bool_param(atom, param, value);
    if (!m_tdb_api->use_tdc_taint())
        return;
    m_tdb_api->note_atom_changed(atom);
    if (atom->get_location_index() != CDB_ATOM_UNPLACED)
        m_tdb_api->note_location_changed(static_cast<std::uint32_t>(atom->get_location_index()));
}

// Unlike set_bool_data, an unchanged value is still written outside manager mode; the comparison
// decides only whether a record is pushed.
void FENRO_AMU::set_enum_data(CDB_ATOM_NODE* atom, int param, int value)
{
    if (m_in_vcm_mode)
    {
        m_vcm->set_atom_parameter(atom, param, value);
        // A skew setting is also reported to the timing interface, and the register's id is
        // collected in a set, so repeated edits of one register leave a single entry.
        if (cdb_is_clock_skew_setting(*atom, param))
        {
            m_tdb_api->note_skew_changed(atom);
            m_vcm_skew_register_ids.insert(atom->get_id());
        }
        mark_vcm_pending();
        return;
    }
    long long old_value = 0;
    // A register without a skew setting is on step 0: undoing a new setting must write that back.
    const bool old_known = atom->get_parameter(param, old_value) || cdb_is_clock_skew_setting(*atom, param);
    // Without a known old value an undo would have nothing to restore, so no record is made.
    if (is_tracking_enabled() && old_known && old_value != value)
    {
        auto record = std::make_unique<FENRO_CTREE_SET_ENUM_DATA_RECORD>();
        record->m_atom = atom;
        record->m_param = param;
        record->m_old_value = static_cast<int>(old_value);
        record->m_new_value = value;
        ctree()->push_change(std::move(record));
    }
    set_enum_data_internal(atom, param, value);
}

// The don't-care flag and the power-up level are separate settings. The flag is written first;
// when it is true, power_up is ignored and the stored level stays as it was. Outside manager mode
// one call can push two records, one for each setting.
void FENRO_AMU::set_power_up(CDB_ATOM_NODE* atom, bool power_up, bool dont_care)
{
    if (!atom->is_ff())
        FENRO_INTERNAL_ERROR("flop->is_ff()");
    if (m_in_vcm_mode)
    {
        m_vcm->set_atom_parameter(atom, FENRO_BOOL_PARAM_POWER_UP_DONT_CARE, dont_care ? 1 : 0);
        if (!dont_care)
            m_vcm->set_powers_up(atom, power_up);
        mark_vcm_pending();
        return;
    }
    bool old_dont_care = false;
    bool_param(atom, FENRO_BOOL_PARAM_POWER_UP_DONT_CARE, old_dont_care);
    // The old flag doubles as the default, so clearing the flag on a register that lacks the
    // parameter writes nothing.
    set_bool_data(atom, FENRO_BOOL_PARAM_POWER_UP_DONT_CARE, dont_care, old_dont_care);
    const bool current = atom->powers_up_high();
    if (dont_care || power_up == current)
        return;
    if (is_tracking_enabled())
    {
        auto record = std::make_unique<FENRO_CTREE_SET_POWER_UP_RECORD>();
        record->m_atom = atom;
        record->m_old_value = current;
        record->m_new_value = power_up;
        ctree()->push_change(std::move(record));
    }
    set_power_up_internal(atom, power_up);
}

// The result is the don't-care flag, not success: true means power_up was left untouched, false
// means it now holds the register's level.
bool FENRO_AMU::get_power_up(const CDB_ATOM_NODE* atom, bool& power_up) const
{
    if (!atom->is_ff())
        FENRO_INTERNAL_ERROR("atom->is_ff()");
    bool dont_care = false;
    if (bool_param(atom, FENRO_BOOL_PARAM_POWER_UP_DONT_CARE, dont_care) && dont_care)
        return true;
    power_up = atom->powers_up_high();
    return false;
}

// False for an atom that is not a register and for a register without the bypass parameter.
bool ff_cga_flag5(const CDB_ATOM_NODE* atom)
{
    bool bypass = false;
    return atom->is_ff() && bool_param(atom, FENRO_BOOL_PARAM_REGISTER_BYPASS, bypass) && bypass;
}

// Inputs without a local source are ignored, so a register with an undriven enable can still pass,
// while a driven one fails.
bool ff_cga_flag5_data_clock_only(const CDB_ATOM_NODE* atom)
{
    if (!ff_cga_flag5(atom))
        return false;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        if (iterm->get_source(CDB_TRAVERSE::LOCAL) != nullptr && iterm->get_port_type() != DB_IPORT_DATA_IN &&
            iterm->get_port_type() != DB_IPORT_CLK)
            return false;
    return true;
}

// A missing enable terminal counts as undriven, the same as one without a local source.
bool ff_cga_flag5_input8_undriven(const CDB_ATOM_NODE* atom)
{
    if (!ff_cga_flag5(atom))
        return false;
    const CDB_ATOM_ITERM* enable = atom->get_input_term_by_type(DB_IPORT_ENA);
    return enable == nullptr || enable->get_source(CDB_TRAVERSE::LOCAL) == nullptr;
}
