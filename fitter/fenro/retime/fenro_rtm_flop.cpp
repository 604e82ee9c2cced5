/*
 * Models a register as a retiming candidate: which input pins matter, whether it may be moved, how
 * critical its two sides are, and whether it can merge with another register. Refresh reads the
 * pins and decides validity, and the compatibility checks and the ordering demand a valid flop.
 * UpdateCost fills in the margins of the input and Q sides, from which key() and the comparator
 * rank candidates. Skew optimization uses the same class with looser validity rules and a key
 * taken from one chosen side.
 */
#include "fitter/fenro/h/fenro_rtm_flop.h"
#include "fitter/fenro/h/fenro_post_route_edit.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_netlist_cell.h"
#include "host/timing/h/tdb_node.h"
#include "host/timing/h/tdc_accessories.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace
{

FENRO_TDB_API* facade()
{
    return FENRO_DESIGN::Get()->get_tdb();
}

TDB_NODE* oterm_node(const CDB_ATOM_OTERM* oterm)
{
    const TDB_NETLIST* netlist = facade()->get_timing_netlist();
    return (netlist && oterm) ? netlist->get_tdb_node_from_oterm(oterm) : nullptr;
}

// Every timing query needs the timing netlist up to date.
void require_no_pending_atoms()
{
    // Atoms still waiting to enter the timing netlist would make the margins read from it out of
    // date.
    if (!facade()->new_atoms().empty())
        FENRO_INTERNAL_ERROR("m_new_atoms.empty()");
}

// Two terminals that carry the same thing into their registers.
bool same_connection(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b)
{
    // Two absent pins count as equal here, which lets registers without a given control match.
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return a->is_inverted() == b->is_inverted() && a->is_connected() == b->is_connected() &&
           a->get_source() == b->get_source();
}

// Whether one register can stand for the other from power-up: both don't-care, or both the same value. Comparing
// only the don't-care flags would merge a register powering up low with one powering up high and change what the
// design shows before its first clock.
bool same_power_up(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b)
{
    return a->get_power_up() == b->get_power_up();
}

} // namespace

bool fenro_rtm_power_up_dont_care(const CDB_ATOM_NODE* reg)
{
    return reg->get_power_up() == CDB_POWER_UP::DONT_CARE;
}

unsigned flop_pin_of_port_type(int port_type)
{
    // Port types outside this list give NO_INPUT_PIN, which SetPin accepts only on an unconnected
    // terminal or during skew optimization.
    switch (port_type)
    {
    case DB_IPORT_DATA_IN: return DATA;
    case DB_IPORT_CLK: return CLOCK;
    case DB_IPORT_SDATA: return SYNCH_DATA;
    case DB_IPORT_SCLR: return SYNCH_CLEAR;
    case DB_IPORT_SLOAD: return SYNCH_LOAD;
    case DB_IPORT_ENA: return ENABLE;
    case DB_IPORT_ACLR: return ASYNCH_CLEAR;
    default: return NO_INPUT_PIN;
    }
}

unsigned flop_pin_of_port_type(const CDB_ATOM_ITERM* iterm)
{
    return flop_pin_of_port_type(iterm->get_port_type());
}

bool is_retime_dont_touch_flop(const CDB_ATOM_NODE* reg, bool report)
{
    const FENRO_DONT_TOUCH_QUERY query{.op = 5,
                                       .check_placer_fixed = false,
                                       .check_a2c = true,
                                       .check_kelo = true,
                                       .check_flag5 = true,
                                       .strict_timing = true};
    const bool dont_touch = FENRO_DESIGN::Get()->is_dont_touch(reg, query, nullptr, nullptr);
    // The report flag affects the message alone, not the answer.
    if (dont_touch && report)
        fenro_rtm_debug(3, "Ignoring dont_touch flop: %d", static_cast<int>(reg->get_id()));
    return dont_touch;
}

int FENRO_RTM_FLOP::key() const
{
    if (is_skew_opt())
        return test(Q_KEYED) ? m_q_margin : m_input_margin;
    // The worse side decides: an input margin of 120 and a Q margin of -35 give a key of -35.
    return std::min(m_input_margin, m_q_margin);
}

int FENRO_RTM_FLOP::imbalance() const
{
    // The difference is taken in long long because a side without timing has the margin INT_MAX,
    // and subtracting a negative margin from that would overflow an int.
    return static_cast<int>(std::llabs(static_cast<long long>(m_input_margin) - m_q_margin));
}

void FENRO_RTM_FLOP::SetPin(CDB_ATOM_ITERM* (&pins)[MAX_INPUT_PINS], CDB_ATOM_ITERM* iterm) const
{
    const unsigned slot = flop_pin_of_port_type(iterm);
    // A clear or load tied to GND and an enable tied to VCC have no effect, so their slots stay
    // null. Such a register then compares equal to one that lacks the pin.
    if ((slot == SYNCH_CLEAR || slot == SYNCH_LOAD || slot == ASYNCH_CLEAR) && iterm->is_logical_gnd())
        return;
    if (slot == ENABLE && iterm->is_logical_vcc())
        return;
    if (slot == NO_INPUT_PIN)
    {
        if (iterm->is_connected() && !is_skew_opt())
            FENRO_INTERNAL_ERROR("!iterm->is_connected() || m_is_skew_opt");
        return;
    }
    // A slot is written only for a connected or constant terminal and is not cleared otherwise, so
    // callers must pass an array already set to null.
    if (iterm->is_connected() || iterm->is_vcc_or_gnd())
        pins[slot] = iterm;
}

void FENRO_RTM_FLOP::Refresh()
{
    // A valid, unmodified flop keeps its cached pins, while an invalid one is examined again on
    // each call. VALID is dropped right after this test, so every early return below leaves the
    // flop invalid.
    if (is_valid() && !is_modified())
        return;
    set(VALID, false);
    set(LOCATION_NEIGHBOUR, false);
    if (!m_atom->is_ff())
        return;
    m_q = m_atom->get_output_term_by_type(DB_OPORT_Q);
    const bool report = GetRtmDebugChannel().level() > 2;
    if (!is_skew_opt() && is_retime_dont_touch_flop(m_atom, report))
        return;
    // Pins removed since the last refresh would otherwise stay in their slots, because SetPin does
    // not write null.
    std::fill(std::begin(m_pins), std::end(m_pins), nullptr);
    for (CDB_ATOM_ITERM* iterm : m_atom->iterms())
        SetPin(m_pins, iterm);

    // A control input the host leaves unconnected on purpose (a placeholder) does not need a driver.
    const auto driven_or_free = [this](int port_type) {
        const CDB_ATOM_ITERM* iterm = m_atom->get_input_term_by_type(port_type);
        return !iterm || iterm->is_connected() || iterm->is_vcc_or_gnd() ||
               (iterm->get_flags() & CDB_ATOM_ITERM::PLACEHOLDER_FLAG) != 0;
    };
    const CDB_ATOM_ITERM* sload = m_atom->get_input_term_by_type(DB_IPORT_SLOAD);
    const bool sload_vcc = sload && sload->is_logical_vcc();
    // Data may be absent only if synchronous load is tied to VCC, and a used load needs its own
    // data pin. An asynchronous clear rules the flop out while the skew core or post-route editing
    // is active, unless the flop itself belongs to skew optimization. The clock network test comes
    // last because it expects a Q terminal, which the earlier terms have established.
    const bool valid = m_pins[CLOCK] && m_pins[CLOCK]->is_connected() &&
                       ((m_pins[DATA] && m_pins[DATA]->is_connected()) || sload_vcc) && m_q && m_q->has_fanout() &&
                       driven_or_free(DB_IPORT_SCLR) && driven_or_free(DB_IPORT_ENA) && driven_or_free(DB_IPORT_ACLR) &&
                       (!m_pins[SYNCH_LOAD] || m_pins[SYNCH_DATA]) &&
                       !((skew_core_active || fenro_post_route_edit()) && !is_skew_opt() && m_pins[ASYNCH_CLEAR]) &&
                       !IsInClockNetwork();
    // MODIFIED and the refresh flags are cleared on success only, so a flop that fails the test
    // keeps its pending requests.
    if (valid)
    {
        set(VALID, true);
        set(MODIFIED | REFRESH_Q | REFRESH_INPUTS, false);
        const FENRO_DESIGN* design = FENRO_DESIGN::Get();
        m_lab = (design->get_vpr_facade() && design->get_lab_mgr())
                    ? design->get_lab_mgr()->get_lab_of_atom(m_atom, nullptr, nullptr)
                    : -1;
    }
    else if (GetRtmDebugChannel().level() > 2)
        fenro_rtm_debug(3, "Ignoring invalid connection flop: %d", static_cast<int>(m_atom->get_id()));
}

bool FENRO_RTM_FLOP::IsInClockNetwork() const
{
    const TDB_NETLIST* netlist = facade()->get_timing_netlist();
    // A register with no timing cell cannot be traced and counts as outside the clock network.
    if (!netlist || !netlist->get_cell_from_atom_id(m_atom->get_id()))
        return false;
    for (const CDB_ATOM_ITERM* iterm : m_atom->iterms())
    {
        // The clock pin is skipped because its fanin is normally clock network, which would rule
        // out ordinary registers.
        if (iterm->get_port_type() == DB_IPORT_CLK)
            continue;
        const TDB_NODE* node = netlist->get_tdb_node_from_iterm(iterm);
        if (node && has_clock_network_fanin(node))
            return true;
    }
    const TDB_NODE* q_node = oterm_node(m_q);
    if (!q_node)
        FENRO_INTERNAL_ERROR("tdb_node != nullptr");
    return sta_is_node_in_clock_network(q_node);
}

void FENRO_RTM_FLOP::UpdateCost(const FENRO_WNS_MAP& map, bool refresh_inputs, bool refresh_q, bool update)
{
    // Registers of this kind keep whatever cost values they had.
    if (ff_cga_flag5(m_atom) && ff_cga_flag5_input8_undriven(m_atom))
        return;
    require_no_pending_atoms();
    FENRO_TDB_API* tdb = facade();
    if (refresh_q)
    {
        // The Q side is handled first because the choice of critical input pin below compares
        // against m_q_margin.
        const bool q_was_critical = m_q_margin < m_input_margin;
        const TDB_NODE* q_node = oterm_node(m_q);
        if (is_skew_opt() && test(Q_KEYED))
            m_hold_slack = q_node ? sta_get_node_worst_hold_slack(q_node, update) : 0x3fffffff;
        m_q_margin = q_node ? tdb->get_node_min_margin(q_node, map, update) : INT_MAX;
        set(Q_FAILING, q_node && tdb->get_node_slack_sum(q_node, update) < 0);
        // If only Q was to be refreshed and the same side is still the worse one, the input
        // results stand. When the order flips, the inputs are evaluated again, since the
        // preference for the data pin depends on it.
        if (!refresh_inputs && (m_q_margin < m_input_margin) == q_was_critical)
            return;
    }
    if (!refresh_inputs && !refresh_q)
        return;
    set(INPUT_FAILING, false);
    m_crit_pin = MAX_INPUT_PINS;
    m_input_margin = INT_MAX;
    const TDB_NETLIST* netlist = tdb->get_timing_netlist();
    if (!netlist || !netlist->get_cell_from_atom_id(m_atom->get_id()))
        FENRO_INTERNAL_ERROR("tdb_cell != nullptr");
    // This start value remains as the hold slack if no input other than the clock has a timing
    // node.
    int min_hold = 0x3fffffff;
    const TDB_NODE* data_node = nullptr;
    for (const CDB_ATOM_ITERM* iterm : m_atom->iterms())
    {
        const TDB_NODE* node = netlist->get_tdb_node_from_iterm(iterm);
        if (!node)
            continue;
        const unsigned slot = flop_pin_of_port_type(iterm);
        if (slot >= MAX_INPUT_PINS)
            FENRO_INTERNAL_ERROR("pin_type < MAX_INPUT_PINS");
        if (slot == CLOCK)
            continue;
        // The hold slack comes from the side opposite to none other than the key: here the inputs,
        // and for a Q-keyed flop the Q node above.
        if (is_skew_opt() && !test(Q_KEYED))
            min_hold = std::min(min_hold, sta_get_node_worst_hold_slack(node, update));
        if (slot == DATA)
            data_node = node;
        const int margin = tdb->get_node_min_margin(node, map, update);
        if (margin < m_input_margin)
        {
            m_input_margin = margin;
            m_crit_pin = static_cast<std::uint16_t>(slot);
            set(INPUT_FAILING, tdb->get_node_slack_sum(node, update) < 0);
        }
        // The data input stays the critical one while the output side is the worse side anyway.
        if (m_crit_pin != DATA && data_node && m_q_margin < m_input_margin)
        {
            // With Q at -50, enable at -20 and data at 30, the enable is first the worst input,
            // but Q is worse still, so the input margin becomes 30 and the data pin is recorded as
            // critical. Had the enable been at -60, it would have stayed critical.
            m_input_margin = tdb->get_node_min_margin(data_node, map, update);
            m_crit_pin = DATA;
            set(INPUT_FAILING, tdb->get_node_slack_sum(data_node, update) < 0);
        }
    }
    if (is_skew_opt() && !test(Q_KEYED))
        m_hold_slack = min_hold;
}

bool FENRO_RTM_FLOP::IsCompatible(const FENRO_RTM_FLOP& other, bool ignore_data, bool skip_power_up, bool& demuxable,
                                  unsigned& mismatch, bool check_location) const
{
    // The comparison uses cached pins, so both flops must have been refreshed since their last
    // change.
    if (!(is_valid() && other.is_valid()))
        FENRO_INTERNAL_ERROR("m_is_valid && other.m_is_valid");
    if (!(!is_modified() && !other.is_modified()))
        FENRO_INTERNAL_ERROR("!m_is_modified && !other.m_is_modified");
    // The outputs are reset first, so a rejection by the timing accessories or by location leaves
    // demuxable false and mismatch 0.
    demuxable = false;
    mismatch = 0;
    if (!tdc_get_accessories()->accepts_register_pair(m_q, other.m_q))
        return false;
    if (check_location &&
        !FENRO_DESIGN::Get()->have_compatible_location_constraints(m_atom, other.m_atom, false, false))
        return false;
    // Each differing slot sets its own bit, so the caller can see which pins stand in the way and
    // not just that some do.
    for (unsigned slot = 0; slot < MAX_INPUT_PINS; ++slot)
        if (!same_connection(m_pins[slot], other.m_pins[slot]))
            mismatch |= 1U << slot;
    if (ignore_data)
        mismatch &= ~(1U << DATA);
    const bool compatible = mismatch == 0 && (skip_power_up || same_power_up(m_atom, other.m_atom));
    // Clock and asynchronous clear must agree for demuxable; differences in the other pins are
    // tolerated. It also becomes true when all pins match and only the power-up values differ.
    if (!compatible && (mismatch & ((1U << CLOCK) | (1U << ASYNCH_CLEAR))) == 0)
        demuxable = true;
    return compatible;
}

bool FENRO_RTM_FLOP::IsCompatibleWithFF(const CDB_ATOM_NODE* reg, bool ignore_data, bool skip_power_up,
                                        bool check_location) const
{
    if (!(is_valid() && reg->is_ff()))
        FENRO_INTERNAL_ERROR("m_is_valid && ff->is_ff()");
    const FENRO_DONT_TOUCH_QUERY query{.op = 5};
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    if (design->is_dont_touch(reg, query, nullptr, nullptr))
        return false;
    if (check_location && !design->have_compatible_location_constraints(m_atom, reg, false, false))
        return false;
    // The other register has no cached flop here, so its pins go through SetPin into a local
    // table. Ineffective tied controls are thereby dropped on both sides in the same way.
    CDB_ATOM_ITERM* pins[MAX_INPUT_PINS] = {};
    for (CDB_ATOM_ITERM* iterm : reg->iterms())
        SetPin(pins, iterm);
    // Starting at 1 to ignore the data pin relies on DATA being slot 0.
    for (unsigned slot = ignore_data ? 1 : 0; slot < MAX_INPUT_PINS; ++slot)
        if (!same_connection(m_pins[slot], pins[slot]))
            return false;
    return skip_power_up || same_power_up(m_atom, reg);
}

unsigned FENRO_RTM_FLOP::SyncControlMask() const
{
    unsigned bits = 0;
    for (const unsigned pin : {SYNCH_DATA, SYNCH_CLEAR, SYNCH_LOAD, ENABLE})
        if (m_pins[pin])
            bits |= 1U << pin;
    // The data pin counts as part of the synchronous control only when a load pin is in use, as
    // the load then chooses between it and the synchronous data.
    if (m_pins[DATA] && m_pins[SYNCH_LOAD])
        bits |= 1U << DATA;
    return bits;
}

bool FENRO_RTM_FLOP::GetDrivenControlPin(const CDB_ATOM_OTERM* driver, unsigned* slot) const
{
    unsigned found = 0;
    // The scan runs from the highest slot down and stops at the first match. It leaves out slot 0,
    // so 0 can mean that the driver feeds no control pin.
    for (unsigned pin = ASYNCH_CLEAR; pin >= 1 && found == 0; --pin)
        if (m_pins[pin] && m_pins[pin]->get_source() == driver)
            found = pin;
    if (slot)
        *slot = found;
    // A connected synchronous load makes the result true even if the driver feeds no control pin,
    // so a true result can come with *slot equal to 0.
    return (m_pins[SYNCH_LOAD] && m_pins[SYNCH_LOAD]->is_connected()) || found != 0;
}

std::string FENRO_RTM_FLOP::GetCostText() const
{
    if (!test(COST_KNOWN))
        return "[NA]";
    // An input margin of 120 that is not failing and a failing Q margin of -35 print as
    // [120::0][-35::1].
    return "[" + std::to_string(m_input_margin) + "::" + (test(INPUT_FAILING) ? "1" : "0") + "][" +
           std::to_string(m_q_margin) + "::" + (test(Q_FAILING) ? "1" : "0") + "]";
}

bool FENRO_RTM_FLOP_PTR_LT::operator()(const FENRO_RTM_FLOP* a, const FENRO_RTM_FLOP* b) const
{
    if (!(a->is_valid() && b->is_valid()))
        FENRO_INTERNAL_ERROR("m_is_valid && other.m_is_valid");
    // The smallest key, meaning the most critical flop, sorts first. A flop in a container ordered
    // by this comparator must be taken out before its margins or failing flags change, or lookups
    // will go wrong.
    if (a->key() != b->key())
        return a->key() < b->key();
    const auto one_side_failing = [](const FENRO_RTM_FLOP* f) {
        return f->test(FENRO_RTM_FLOP::INPUT_FAILING) != f->test(FENRO_RTM_FLOP::Q_FAILING);
    };
    // On equal keys, a flop failing on exactly one side goes ahead of one failing on both or
    // neither, since the other side may have slack to give.
    if (one_side_failing(a) != one_side_failing(b))
        return one_side_failing(a);
    if (a->imbalance() != b->imbalance())
        return a->imbalance() > b->imbalance();
    // The atom id settles remaining ties, so distinct registers do not compare as equivalent and
    // the order is repeatable.
    return a->m_atom->get_id() < b->m_atom->get_id();
}
