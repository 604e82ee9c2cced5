// Whether a LUT and a register share an ALE in the positions that let the LUT feed the register directly.

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_packed_ff.h"

#include "host/netlist/h/cdb_atom_iterators.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"

bool FENRO_DESIGN::is_packed_register_input(const CDB_ATOM_ITERM* iterm, bool strict) const
{
    if (iterm == nullptr)
        return false;
    const CDB_ATOM_NODE* reg = iterm->get_my_node();
    if (!reg->is_ff() || is_kelo_reg(reg) || iterm->get_port_type() != DB_IPORT_DATA_IN)
        return false;
    const CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::LOCAL);
    if (driver == nullptr || !driver->get_my_node()->is_lcell_comb())
        return false;
    const CDB_ATOM_NODE* lut = driver->get_my_node();
    // Setting strict widens the test here: a chain LUT is then accepted if it drives from its sum
    // output, whereas without strict every chain LUT is refused.
    if (is_lcell_part_of_a_chain(lut) && !(strict && driver->get_port_type() == DB_SUM_OUT))
        return false;
    if (m_lab_mgr == nullptr)
        return false;
    int reg_ale = -1;
    int reg_position = -1;
    int lut_ale = -1;
    int lut_position = -1;
    const int reg_lab = m_lab_mgr->get_lab_of_atom(reg, &reg_ale, &reg_position);
    const int lut_lab = m_lab_mgr->get_lab_of_atom(lut, &lut_ale, &lut_position);
    if (reg_lab < 0 || reg_lab != lut_lab || reg_ale != lut_ale)
        return false;
    // The two ALE numbers are equal at this point, so -1 means neither atom has one. There are no
    // positions to compare, and sharing the LAB is enough.
    if (reg_ale == -1)
        return true;
    int first = -1;
    int second = -1;
    // The register may sit at either of two positions, which depend on the LUT's output and its
    // own position.
    get_lut_ff_positions(driver, lut_position, &first, &second);
    return reg_position == first || reg_position == second;
}

// A register is judged by its own data input, a LUT by searching the loads of its output.
bool FENRO_DESIGN::is_packed_lut_ff(const CDB_ATOM_NODE* atom) const
{
    if (atom->is_ff())
        return is_packed_register_input(atom->get_input_term_by_type(DB_IPORT_DATA_IN, 0), false);
    if (atom->is_lcell_comb())
        return find_packed_ff(atom, nullptr, nullptr);
    return false;
}

// Reports the first load of the LUT that is a packed register input. Either out parameter may be
// null, and both stay untouched when the result is false.
bool find_packed_ff(const CDB_ATOM_NODE* lut, CDB_ATOM_ITERM** ff_iterm, CDB_ATOM_OTERM** ff_oterm)
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    if (!lut->is_lcell_comb())
        return false;
    const CDB_ATOM_OTERM* output = design->single_oterm(lut);
    if (output == nullptr)
        return false;
    for (CDB_ATOM_ITERM* load : cdb_fanout_walk(output, CDB_TRAVERSE::LOCAL))
    {
        if (!design->is_packed_register_input(load, false))
            continue;
        // A packed register for which single_oterm() gives nothing ends the search with false;
        // later loads are not tried.
        CDB_ATOM_OTERM* reg_output = design->single_oterm(load->get_my_node());
        if (reg_output == nullptr)
            return false;
        if (ff_iterm != nullptr)
            *ff_iterm = load;
        if (ff_oterm != nullptr)
            *ff_oterm = reg_output;
        return true;
    }
    return false;
}
