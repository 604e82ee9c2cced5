// Inverting what the loads of an output see, so that registers among them can take the opposite power-up:
// the driver is inverted when that is cheaper than inverting the register loads; loads that can invert
// their input do so, the others get an inverting wire-LUT. The plan comes first, so that the retimer can
// tell whether the other loads keep their values before anything changes.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "fitter/fenro/h/fenro_irtm_power_up.h"
#include "fitter/fenro/h/fenro_irtm_wirelut.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"

namespace
{
// The hold-fix kind a wire-LUT inserted for an inversion counts as.
constexpr std::uint32_t IRTM_INVERSION_WIRELUT_FIX = 1u << 3;

bool invert_net_is_lut_output(const CDB_ATOM_OTERM* oterm)
{
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    return atom->is_lcell_comb() && atom->is_modifiable() && oterm->get_port_type() == DB_OPORT_COMB_OUT;
}

CDB_ATOM_OTERM* invert_net_driven_source(const CDB_ATOM_NODE* atom, int port_type)
{
    const CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(port_type);
    return iterm != nullptr ? iterm->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
}

void invert_net_invert_lut(CDB_ATOM_OTERM& output)
{
    CDB_ATOM_NODE* lut = output.get_my_node();
    CDB_LUTMASK mask(6, lut->get_lutmask());
    mask.invert();
    FENRO_AMU::Get()->set_lutmask(lut, mask.get_value());
}
} // namespace

CDB_ATOM_OTERM* IRTM_FF::control_source() const
{
    for (const int port : {DB_IPORT_ENA, DB_IPORT_SCLR})
        if (CDB_ATOM_OTERM* source = invert_net_driven_source(m_atom, port))
            return source;
    return nullptr;
}

IRTM_NET_INVERSION IRTM_MANAGER::plan_net_inversion(CDB_ATOM_OTERM* oterm, const PORT_SET& register_ports) const
{
    const FENRO_AMU& amu = *FENRO_AMU::Get();
    IRTM_NET_INVERSION plan;
    for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
    {
        if (register_ports.contains(CDB_ATOM_LOGICAL_PORT(load)))
            plan.registers.push_back(load);
        else if (amu.can_invert_iterm(load))
            plan.invertible.push_back(load);
        else
            plan.wireluts.push_back(load);
    }
    // Where no more loads need a wire-LUT than there are registers, the driver side is inverted and the other
    // loads are inverted back; otherwise, or where the driver side cannot take it, every load is inverted.
    const auto invert_every_load = [&plan] {
        plan.wireluts.insert(plan.wireluts.begin(), plan.registers.begin(), plan.registers.end());
    };
    if (plan.wireluts.size() >= plan.registers.size())
    {
        invert_every_load();
        return plan;
    }
    if (invert_net_is_lut_output(oterm))
    {
        plan.inverted_lut = oterm;
        plan.only_registers_inverted = true;
        return plan;
    }
    // A bypassed register without control inputs passes its data through: its driver can be inverted.
    const IRTM_FF* ff = find_ff(oterm->get_my_node());
    if (ff == nullptr || !ff->is_bypassed() || ff->control_source() != nullptr)
    {
        invert_every_load();
        return plan;
    }
    plan.only_registers_inverted = true;
    CDB_ATOM_ITERM* data = ff->get_atom()->get_input_term_by_type(DB_IPORT_DATA_IN);
    CDB_ATOM_OTERM* source = data != nullptr ? data->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
    // An undriven pass-through has no driver side to invert: inverting the other loads alone would change them.
    if (source == nullptr)
        plan.impossible = true;
    else if (source->get_number_of_fanout() != 1 || !amu.can_invert_oterm(source))
        plan.wireluts.push_back(data);
    else if (invert_net_is_lut_output(source))
        plan.inverted_lut = source;
    else
        plan.impossible = true;
    return plan;
}

bool IRTM_MANAGER::invert_net(CDB_ATOM_OTERM* oterm, const PORT_SET& register_ports, IRTM_MOVE& move)
{
    return apply_net_inversion(plan_net_inversion(oterm, register_ports), move);
}

bool IRTM_MANAGER::apply_net_inversion(const IRTM_NET_INVERSION& plan, IRTM_MOVE& move)
{
    if (plan.impossible)
        return false;
    FENRO_AMU& amu = *FENRO_AMU::Get();
    if (plan.inverted_lut != nullptr)
        invert_net_invert_lut(*plan.inverted_lut);
    for (CDB_ATOM_ITERM* load : plan.invertible)
        if (!amu.invert_iterm(load))
            return false;
    for (CDB_ATOM_ITERM* load : plan.wireluts)
    {
        const CDB_ATOM_LOGICAL_PORT port(load);
        IRTM_PIN& pin = *get_or_create_pin(port);
        pin.set_requested_kind(IRTM_MOVE_KIND::WIRELUT);
        pin.set_hold_flag(true);
        pin.set_hold_fix_kinds(pin.hold_fix_kinds() | IRTM_INVERSION_WIRELUT_FIX);
        CDB_ATOM_NODE* lut = insert_wirelut(m_design, load, true);
        if (lut == nullptr)
            return false;
        move.add_new_atom(lut);
        move.ports.push_back(port);
        m_hints.record_atom_creation(lut);
    }
    for (const CDB_ATOM_ITERM* load : plan.registers)
    {
        CDB_ATOM_NODE* reg = load->get_my_node();
        if (!reg->is_ff())
            FENRO_INTERNAL_ERROR("atom->is_ff()");
        const int power_up = IRTM_POWER_UP_INFO::get_power_up(reg);
        if (power_up == IRTM_POWER_UP_DONT_CARE)
            FENRO_INTERNAL_ERROR("0");
        amu.set_power_up(reg, power_up == IRTM_POWER_UP_LOW, false);
    }
    return true;
}
