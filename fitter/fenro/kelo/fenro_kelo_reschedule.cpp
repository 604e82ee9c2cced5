// Candidate tests and register edits of the kelo rescheduling moves.

#include "fitter/fenro/h/fenro_kelo_reschedule.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "host/core/h/ksym.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/place/h/place_db.h"
#include "host/vcm/h/vcm.h"

#include <cstdint>
#include <string>

namespace
{
// The host's retiming operation and the one rule-checker flag a relaxed query still counts.
constexpr int RESCHEDULE_AMM_OP = 41;
// The mask has every bit set except bit 37, so ignoring these flags leaves only bit 37 able to
// block a move. It is a namespace-scope constant because the query keeps a pointer to it.
constexpr std::uint64_t RELAXED_IGNORED_FLAGS = ~(std::uint64_t{1} << 37);
// The device whose LUT RAM data input must keep its register.
constexpr DEV_FAMILY_ENUM LUTRAM_REGISTER_FAMILY = 52;

const FENRO_DESIGN& reschedule_design()
{
    return *FENRO_DESIGN::Get();
}

bool is_modifiable_register(const CDB_ATOM_NODE* atom)
{
    return atom->is_ff() && atom->is_modifiable();
}

// Every driven input is of one of the allowed types, and clock and data are driven.
template <class ALLOWED>
bool only_driven_inputs_of(const CDB_ATOM_NODE* reg, ALLOWED allowed)
{
    bool clock = false;
    bool data = false;
    for (const CDB_ATOM_ITERM* iterm : reg->iterms())
    {
        // Undriven inputs are skipped before the type test, so a register whose enable exists but
        // is unconnected still counts as having only clock and data.
        if (iterm->get_source(CDB_TRAVERSE::FLATTEN) == nullptr)
            continue;
        const int type = iterm->get_port_type();
        if (!allowed(type))
            return false;
        clock = clock || type == FENRO_PORT_REG_CLK;
        data = data || type == FENRO_PORT_REG_DATA;
    }
    return clock && data;
}

// The return value tells whether the power-up is don't-care; the level itself comes back through
// `value`.
bool power_up_of(const CDB_ATOM_NODE* reg, bool& value)
{
    return FENRO_AMU::Get()->get_power_up(reg, value);
}

// The template's path with the move's suffix, numbered when the netlist has the name already.
std::string new_register_name(const CDB_ATOM_NODE* tmpl)
{
    const CDB_ATOM_NETLIST* netlist = tmpl->get_parent_netlist();
    const std::string base = tmpl->get_string_hpath() + "~fenro_ir";
    std::string name = base;
    // For a template r the names tried are r~fenro_ir, r~fenro_ir_1, r~fenro_ir_2 and so on, until
    // the netlist has no atom of that name.
    for (int n = 1; netlist->find_atom(name) != nullptr; ++n)
        name = base + "_" + std::to_string(n);
    return name;
}

// Both moves into ALM registers test this flag before they take their checkpoint and raise an
// internal error when it is set, so it matters between one move and the next.
void mark_pending()
{
    reschedule_design().get_tdb()->set_has_vcm_pending_changes(true);
}
inline constexpr FENRO_SWITCH_KEY RESCHEDULE_TO_ALM_FF{"fenro_enable_reschedule_to_alm_ff", false};
} // namespace

// On these families a defined power-up cannot simply be carried from an ALM register to a kelo
// site: schedule_backward then accepts only a don't-care register, and schedule_forward inverts
// the signal around the new stage.
bool fenro_has_fixed_kelo_power_up(DEV_FAMILY_ENUM family)
{
    return family == 28 || family == 29 || family == 44 || family == 67;
}

bool fenro_reschedule_to_alm_enabled()
{
    const DEV_FAMILY_ENUM family = reschedule_design().get_internal_family_enum();
    // The family supplies the fallback value. Family 44 is not in this list although it counts as
    // having a fixed kelo power-up.
    return RESCHEDULE_TO_ALM_FF.read_or(family == 28 || family == 29 || family == 67);
}

// Moves one load to another driver. The connection returned by the disconnect is reused with a new
// source, so the load has to be connected when this is called; for a load without a driver the
// callers build a fresh connection instead.
void fenro_redrive(CDB_ATOM_ITERM* load, CDB_ATOM_OTERM* driver)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    VCM_CONNECTION connection = amu.disconnect_iterm_vcm(load);
    connection.set_source(driver);
    connection.set_dest(load);
    amu.connect_iterm_vcm(connection);
}

// A relaxed query is meant for atoms that only get a new driver or are absorbed by the move; the
// register being moved is tested with relaxed off. An atom that cannot be modified is refused in
// either mode.
bool is_dont_touch_for_reschedule(const CDB_ATOM_NODE* atom, bool relaxed)
{
    if (!atom->is_modifiable())
        return true;
    FENRO_DONT_TOUCH_QUERY query{.op = RESCHEDULE_AMM_OP, .strict_timing = true};
    if (relaxed)
        query.ignored_amm_flags = &RELAXED_IGNORED_FLAGS;
    return reschedule_design().is_dont_touch(atom, query, nullptr, nullptr);
}

bool has_only_clock_and_data(const CDB_ATOM_NODE* reg)
{
    return only_driven_inputs_of(reg,
                                 [](int type) { return type == FENRO_PORT_REG_CLK || type == FENRO_PORT_REG_DATA; });
}

// Tells whether the register behind `sink` can give up its place so that its stage moves towards
// its data driver. It changes nothing, and the backward moves apply it to every register they
// merge, not only to the critical one.
bool can_reschedule_kelo_backward(const CDB_ATOM_ITERM* sink)
{
    // A sink without a routing element has no node in the routing tree, and schedule_backward
    // needs that node to find the site above it.
    if (reschedule_design().get_chip_db_entry()->get_routing()->get_sink_re(sink) == -1)
        return false;
    const CDB_ATOM_NODE* atom = sink->get_my_node();
    if (!is_modifiable_register(atom) || is_dont_touch_for_reschedule(atom, false))
        return false;
    if (sink->get_port_type() != FENRO_PORT_REG_DATA)
        return false;
    // A non-kelo register with this flag is refused as a source here, while the moves into ALM
    // registers require the flag on a register before they switch its bypass off.
    if (!reschedule_design().is_kelo_reg(atom) && ff_cga_flag5(atom))
        return false;
    if (!has_only_clock_and_data(atom))
        return false;
    const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(FENRO_PORT_REG_Q);
    if (q == nullptr || !q->has_fanout(true))
        return false;
    if (reschedule_design().get_internal_family_enum() == LUTRAM_REGISTER_FAMILY)
    {
        const auto& loads = q->fanout(CDB_TRAVERSE::FLATTEN);
        // Only a sole LUT RAM data load blocks the move; a register with two loads, one of them a
        // LUT RAM data input, gets through.
        if (loads.size() == 1 && loads.front()->get_my_node()->is_lutram() &&
            loads.front()->get_port_type() == FENRO_PORT_LUTRAM_DATA)
            return false;
    }
    return true;
}

// Forward counterpart of the test above. It starts from the Q output, and with `alm_ff_only` it
// refuses any kelo register.
bool can_reschedule_kelo_forward(const CDB_ATOM_OTERM* driver, bool alm_ff_only)
{
    const CDB_ATOM_NODE* atom = driver->get_my_node();
    if (!is_modifiable_register(atom) || is_dont_touch_for_reschedule(atom, false))
        return false;
    const bool kelo = reschedule_design().is_kelo_reg(atom);
    if (kelo && (alm_ff_only || reschedule_design().is_lab_kelo_location(atom->get_location_index())))
        return false;
    if (driver->get_port_type() != FENRO_PORT_REG_Q || (!kelo && ff_cga_flag5(atom)))
        return false;
    // ENA and SCLR may be driven here, unlike in the backward test, which accepts clock and data
    // alone.
    return only_driven_inputs_of(atom, [](int type) {
        return type == FENRO_PORT_REG_CLK || type == FENRO_PORT_REG_ENA || type == FENRO_PORT_REG_DATA ||
               type == FENRO_PORT_REG_SCLR;
    });
}

// A missing terminal counts as an undriven one, so two registers that both lack the input match.
// With a shared driver the global and inversion settings must agree too: the same clock net,
// inverted at one register only, gives false.
bool same_input_source(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b, int port_type)
{
    const CDB_ATOM_ITERM* in_a = a->get_input_term_by_type(port_type);
    const CDB_ATOM_ITERM* in_b = b->get_input_term_by_type(port_type);
    const CDB_ATOM_OTERM* src_a = in_a != nullptr ? in_a->get_source() : nullptr;
    const CDB_ATOM_OTERM* src_b = in_b != nullptr ? in_b->get_source() : nullptr;
    if (src_a != src_b)
        return false;
    // The sources are equal at this point, so both are null. Returning here also keeps the last
    // line from dereferencing a terminal that may not exist.
    if (src_a == nullptr)
        return true;
    return in_a->is_global() == in_b->is_global() && in_a->is_inverted() == in_b->is_inverted();
}

bool same_power_up(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b)
{
    bool value_a = false;
    bool value_b = false;
    const bool dont_care_a = power_up_of(a, value_a);
    const bool dont_care_b = power_up_of(b, value_b);
    // Don't-care matches only don't-care, whatever the stored levels: a don't-care register and
    // one defined low do not match.
    if (dont_care_a || dont_care_b)
        return dont_care_a == dont_care_b;
    return value_a == value_b;
}

// `reg` stands for the stage being moved and `data_in` for the data input of the register that
// would be folded into it. One new register replaces both, so clock and power-up have to agree.
bool can_merge_register(const CDB_ATOM_NODE* reg, const CDB_ATOM_ITERM* data_in)
{
    return can_reschedule_kelo_backward(data_in) &&
           same_input_source(reg, data_in->get_my_node(), FENRO_PORT_REG_CLK) &&
           same_power_up(reg, data_in->get_my_node());
}

void set_register_bypass(CDB_ATOM_NODE* reg, bool bypass)
{
    FENRO_AMU::Get()->set_register_bypass_vcm(reg, bypass);
}

// Makes an unplaced register with the template's clock and data driver and a low power-up. The
// caller must still move loads to the returned Q and choose a location, as both ALM moves do with
// find_alm_ff_location.
CDB_ATOM_OTERM* create_kelo_flop(CDB_ATOM_NODE* tmpl, bool power_up_dont_care)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    CDB_ATOM_NODE* reg = amu.create_ff(tmpl, tmpl->get_input_term_by_type(FENRO_PORT_REG_CLK), nullptr, nullptr,
                                       nullptr, new_register_name(tmpl));
    CDB_ATOM_OTERM* q = reg->get_output_term_by_type(FENRO_PORT_REG_Q);
    if (q->has_fanout())
        FENRO_INTERNAL_ERROR("!ff_q->has_fanout()");
    amu.set_power_up(reg, false, power_up_dont_care);
    VCM_CONNECTION connection(tmpl->get_input_term_by_type(FENRO_PORT_REG_DATA));
    connection.set_dest(reg->get_input_term_by_type(FENRO_PORT_REG_DATA));
    amu.connect_iterm_vcm(connection);
    mark_pending();
    return q;
}

// Duplicates the template onto a kelo site. The returned Q has no loads yet; callers connect the
// data input, set the power-up and re-drive the loads themselves.
CDB_ATOM_OTERM* create_kelo_register_at(CDB_ATOM_NODE* tmpl, int gid)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    CDB_ATOM_NODE* reg = amu.duplicate_atom(tmpl, new_register_name(tmpl), true);
    if (!reschedule_design().is_kelo_gid(gid))
        FENRO_INTERNAL_ERROR("FENRO_DESIGN::Get()->is_kelo_gid(re_gid)");
    amu.set_gid(reg, gid, true);
    CDB_ATOM_OTERM* q = reg->get_output_term_by_type(FENRO_PORT_REG_Q);
    if (q->has_fanout())
        FENRO_INTERNAL_ERROR("!ff_q->has_fanout()");
    const CDB_ATOM_ITERM* clock = tmpl->get_input_term_by_type(FENRO_PORT_REG_CLK);
    // The kelo site is set up with the template's clock and its polarity, since the moved stage
    // must capture on the same edge.
    amu.place_kelo_reg(gid, clock->get_source(), clock->is_inverted());
    return q;
}

// Picks a register site in the LUT's own group at the same x/y, or returns -1 when the LUT has no
// usable position or no site fits. `reg` must exist already, because the search asks for locations
// that suit this atom.
int find_alm_ff_location(const CDB_ATOM_NODE* lut, const CDB_ATOM_NODE* reg)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    LAB::LAB_SUBLOCATION_INFO lut_info;
    if (!amu.get_gid_sublocation_info(lut->get_location_index(), lut_info))
        return -1;
    // A fractured LUT fills one half only, so its register has to sit in that half; otherwise
    // either half of the group will do.
    bool fractured = false;
    if (lut->is_lcell_comb())
    {
        const KSYM mode = A2C_INTERFACE::get_instance()->get_atom_metadata(lut, KSYM::use("LUT_MODE"));
        fractured = mode == KSYM::use("FRAC") || mode == KSYM::use("FRACTURED");
    }
    int x = 0;
    int y = 0;
    if (!PLACE_DB::get()->get_xy_from_gid(lut->get_location_index(), x, y))
        return -1;
    int best = -1;
    int best_cost = 0;
    for (const VCM_FOUND_GID& found : amu.get_vcm()->find_all_locations_at_xy(reg, {x, y}))
    {
        LAB::LAB_SUBLOCATION_INFO info;
        if (!amu.get_gid_sublocation_info(found.gid, info) || info.group != lut_info.group ||
            (fractured && info.half != lut_info.half))
            continue;
        // The lowest preference wins and ties keep the earlier site: preferences 3, 1, 1 select
        // the second one found.
        if (best == -1 || found.preference < best_cost)
        {
            best = found.gid;
            best_cost = found.preference;
        }
    }
    return best;
}
