/*
 * Turns modifiable MAC and memory atoms into skew groups and keeps their margins, hold slacks and
 * clock choice up to date. Collection records which input ports belong to the register stages of a
 * DSP, or to the clock sides of a RAM. RefreshDspGroupOutputs has to run before the input-side
 * functions, because they start their hold search from the output values and compare margins with
 * them. RefreshDspGroupInputs followed by SelectDspClock serves DSP groups, while
 * UpdateCoreCriticalTerminal does the corresponding work for groups sorted by clock side. A group
 * drops out by losing its candidate flag and may regain it when its margin worsens.
 */
#include "fitter/fenro/h/fenro_dsp_ram_groups.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_row_clock_regions.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_mac_unified_util.h"
#include "host/place/h/cut_ram_util.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"

#include <algorithm>

namespace
{
constexpr int LUTRAM_FIRST_CLOCK_PORT = 41;
constexpr int LUTRAM_SECOND_CLOCK_PORT = 110;
constexpr int NUM_DSP_CLOCK_BITS = 5;
// Marks a port without stage information; since all bits are set, a bit search on it stops at bit
// 0.
constexpr std::uint32_t NO_STAGE_MASK = 0xFFFFFFFFU;
constexpr std::uint32_t RAM_KIND_LOW = 64;  // low flag byte of a RAM group ...
constexpr std::uint32_t RAM_KIND_HIGH = 95; // ... whatever its lower flags

bool is_ram_port(int port_type)
{
    return std::find(std::begin(FENRO_RAM_PORT_TYPES), std::end(FENRO_RAM_PORT_TYPES), port_type) !=
           std::end(FENRO_RAM_PORT_TYPES);
}

// The timing node of a connected, non-ground input; null otherwise.
const TDB_NODE* timed_input_node(const CDB_ATOM_ITERM* iterm, const FENRO_DSP_RAM_SCOPE& scope)
{
    if (iterm == nullptr || iterm->is_gnd())
        return nullptr;
    return scope.timing.get_tdb_node_from_iterm(iterm);
}

int hold_of(const TDB_NODE* node, const FENRO_DSP_RAM_SCOPE& scope)
{
    return GetNodeWorstHoldSlack(node, false, scope.skew_mode, scope.strategy);
}

// The least hold slack (and its node) over every bit of these input ports, from `hold` and `node`.
void take_worst_port_hold(const CDB_ATOM_NODE* atom, const std::vector<int>& ports, int& hold, const TDB_NODE*& node,
                          const FENRO_DSP_RAM_SCOPE& scope)
{
    for (const int port : ports)
        for (int bit = 0; bit < CUT_MAC_UNIFIED_UTIL::get_input_port_width(atom, port); ++bit)
        {
            const CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(port, bit);
            if (iterm == nullptr || !iterm->is_connected())
                continue;
            // A null node means nothing has been measured yet, so the first hold found is taken
            // whatever value the caller passed in.
            if (const TDB_NODE* input_node = timed_input_node(iterm, scope))
                if (const int h = hold_of(input_node, scope); node == nullptr || h < hold)
                {
                    hold = h;
                    node = input_node;
                }
        }
}
} // namespace

void CollectDspRamGroups(const std::vector<CDB_ATOM_NODE*>& atoms, std::vector<SKEW_CORE_GROUP>& groups,
                         const FENRO_DSP_RAM_SCOPE& scope)
{
    // Cleared before the switch is tested, so a disabled option leaves an empty list and not an
    // old one.
    groups.clear();
    if (!scope.ram_dsp_row_clock_opt)
        return;
    for (CDB_ATOM_NODE* atom : atoms)
        BuildDspRamGroup(atom, groups, scope);
}

void BuildDspRamGroup(CDB_ATOM_NODE* atom, std::vector<SKEW_CORE_GROUP>& groups, const FENRO_DSP_RAM_SCOPE& scope)
{
    if (atom->is_ff() || !(atom->is_mac() || atom->is_memory()) ||
        !scope.design.is_atom_modifiable(atom, false, false, false))
        return;
    SKEW_CORE_GROUP group;
    // Tested ahead of is_mac, so an atom that answers to both becomes an FP MAC group. Its ports
    // are not listed here, as RefreshDspGroupInputs walks the inputs itself.
    if (atom->is_fp_mac())
    {
        group.set_kind(SKEW_CORE_GROUP_FP_MAC);
        group.atom = atom;
    }
    else if (atom->is_mac())
    {
        group.set_kind(SKEW_CORE_GROUP_DSP);
        // One bit that exists and is not tied to ground is enough to list a port, and the break
        // lists it once.
        for (const int port : FENRO_DSP_PORT_TYPES)
            for (int bit = 0; bit < CUT_MAC_UNIFIED_UTIL::get_input_port_width(atom, port); ++bit)
                if (const CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(port, bit);
                    iterm != nullptr && !iterm->is_gnd())
                {
                    group.input_ports.push_back(port);
                    break;
                }
        if (group.input_ports.empty())
            group.set_candidate(false);
        else
            for (int stage = 0; stage <= 3; ++stage)
                CollectDspStagePorts(atom, group, stage);
        if (group.port_stages.empty())
            group.set_candidate(false);
        if (group.is_candidate())
            group.atom = atom;
    }
    else
    {
        if (!atom->is_ram_block() && !atom->is_lutram())
            FENRO_INTERNAL_ERROR("node->is_lutram()");
        group.set_kind(atom->is_ram_block() ? SKEW_CORE_GROUP_RAM : SKEW_CORE_GROUP_LUTRAM);
        CollectRamGroupPorts(atom, group);
    }
    if (group.is_candidate())
        groups.push_back(std::move(group));
}

// Sorts connected RAM port inputs by the clock side that serves them. The group survives if either
// side has a port, but the returned count covers side 0 alone.
std::size_t CollectRamGroupPorts(CDB_ATOM_NODE* atom, SKEW_CORE_GROUP& group)
{
    const bool is_ram = group.kind() == SKEW_CORE_GROUP_RAM;
    bool second_clock = false;
    for (CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        if (!iterm->is_connected())
            continue;
        const int port = iterm->get_port_type();
        if (port == DB_IPORT_BLOCK_CLK1)
        {
            second_clock = second_clock || is_ram;
            continue;
        }
        if (port == DB_IPORT_CLK || port == DB_IPORT_BLOCK_CLK0 || !is_ram_port(port))
            continue;
        int side = 0;
        if (is_ram)
            side = CUT_RAM_UTIL::get_physical_port_clock(atom, port) == DB_IPORT_BLOCK_CLK1 ? 1 : 0;
        else if (port == LUTRAM_FIRST_CLOCK_PORT || port == LUTRAM_SECOND_CLOCK_PORT)
        {
            if (!second_clock)
                continue;
            side = port == LUTRAM_SECOND_CLOCK_PORT ? 1 : 0;
        }
        group.port_sides[side].push_back(iterm);
    }
    if (group.port_sides[0].empty() && group.port_sides[1].empty())
        group.set_candidate(false);
    else
        group.atom = atom;
    return group.port_sides[0].size();
}

// Builds per-port masks in which bits 0 to 2 stand for input stages and bits 3 and 4 for the two
// output ports. A port registered at stage 0, on a DSP whose first output port is registered, is
// marked with bits 0 and 3.
void CollectDspStagePorts(const CDB_ATOM_NODE* atom, SKEW_CORE_GROUP& group, int stage)
{
    const auto mark_all = [&](int bit) {
        for (const int port : group.input_ports)
            group.MarkPortStage(port, bit);
    };
    if (stage == 0)
    {
        for (const int port : group.input_ports)
            if (CUT_MAC_UNIFIED_UTIL::is_input_port_registered(atom, port, 0))
                group.MarkPortStage(port, 0);
        return;
    }
    if (stage < 3)
    {
        // Stages 1 and 2 are judged by the first DSP port type, and the answer is applied to every
        // listed input port.
        if (CUT_MAC_UNIFIED_UTIL::is_input_port_registered(atom, FENRO_DSP_PORT_TYPES[0], stage))
            mark_all(stage);
        return;
    }
    for (int k = 0; k < 2; ++k)
    {
        const int port = FENRO_DSP_CLOCK_PORT_TYPES[k];
        for (int bit = 0; bit < CUT_MAC_UNIFIED_UTIL::get_output_port_width(atom, port); ++bit)
        {
            const CDB_ATOM_OTERM* oterm = atom->get_output_term_by_type(port, bit);
            if (oterm == nullptr || !oterm->has_fanout())
                continue;
            // The first output bit with fan-out settles the port; the break keeps it from being
            // marked and listed again for the remaining bits.
            if (CUT_MAC_UNIFIED_UTIL::is_output_port_registered(atom, port))
            {
                mark_all(3 + k);
                group.registered_outputs.push_back(port);
            }
            break;
        }
    }
}

void RefreshDspGroupOutputs(SKEW_CORE_GROUP& group, const FENRO_DSP_RAM_SCOPE& scope)
{
    // INT_MAX and a null node are what remain if no visited output has both fan-out and a timing
    // node, so readers must allow for them.
    group.output_margin = INT_MAX;
    group.output_worst_hold = INT_MAX;
    group.output_hold_node = nullptr;
    const auto visit = [&](const CDB_ATOM_OTERM* oterm) {
        if (oterm == nullptr || !oterm->has_fanout())
            return;
        const TDB_NODE* node = scope.timing.get_tdb_node_from_oterm(oterm);
        if (node == nullptr)
            return;
        group.output_margin = std::min(group.output_margin, sta_get_min_margin(scope.wns_map, node, false));
        if (const int hold = hold_of(node, scope); group.output_hold_node == nullptr || hold < group.output_worst_hold)
        {
            group.output_worst_hold = hold;
            group.output_hold_node = node;
        }
    };
    const CDB_ATOM_NODE* atom = group.atom;
    // For a MAC only the ports that CollectDspStagePorts put in registered_outputs are visited;
    // with none listed, the output margin stays INT_MAX.
    if (atom->is_mac())
    {
        for (const int port : group.registered_outputs)
            for (int bit = 0; bit < CUT_MAC_UNIFIED_UTIL::get_output_port_width(atom, port); ++bit)
                visit(atom->get_output_term_by_type(port, bit));
        return;
    }
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        visit(oterm);
}

int RefreshDspGroupInputs(SKEW_CORE_GROUP& group, const FENRO_DSP_RAM_SCOPE& scope)
{
    const CDB_ATOM_NODE* atom = group.atom;
    int margin = INT_MAX;
    int critical_port = group.critical_input_port;
    if (group.kind() == SKEW_CORE_GROUP_FP_MAC)
    {
        // The search starts from the output hold, so the stored input_worst_hold is the least over
        // both sides and its node may be an output node.
        int hold = group.output_worst_hold;
        const TDB_NODE* hold_node = group.output_hold_node;
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        {
            const TDB_NODE* node = timed_input_node(iterm, scope);
            if (node == nullptr || node->is_in_clock_network())
                continue;
            margin = std::min(margin, sta_get_min_margin(scope.wns_map, node, false));
            if (const int h = hold_of(node, scope); hold_node == nullptr || h < hold)
            {
                hold = h;
                hold_node = node;
            }
        }
        // With no timed pin on either side the group drops out, and the old input margin is kept
        // and returned.
        if (hold_node == nullptr)
        {
            group.set_candidate(false);
            return group.input_margin;
        }
        group.input_hold_node = hold_node;
        group.input_worst_hold = hold;
        group.clock_input = atom->get_input_term_by_type(DB_IPORT_CLK);
    }
    else
        for (const auto& [port, mask] : group.port_stages)
        {
            if (mask == NO_STAGE_MASK)
                continue;
            for (int bit = 0; bit < CUT_MAC_UNIFIED_UTIL::get_input_port_width(atom, port); ++bit)
                if (const TDB_NODE* node = timed_input_node(atom->get_input_term_by_type(port, bit), scope))
                    if (const int m = sta_get_min_margin(scope.wns_map, node, false); m < margin)
                    {
                        margin = m;
                        critical_port = port;
                    }
        }
    // A dropped group comes back only if its margin got worse than the earlier one: with -40
    // stored, -60 revives it and -40 does not. The test has to precede the store into
    // input_margin, which overwrites the value compared with.
    if (!group.is_candidate())
    {
        const int previous =
            scope.use_min_margin ? std::min(group.input_margin, group.output_margin) : group.input_margin;
        if (margin < previous)
            group.set_candidate(true);
    }
    // Set after the revival test, so the forced 0 cannot bring a dropped group back.
    if (scope.single_incr_node)
        margin = 0;
    group.input_margin = margin;
    group.critical_input_port = critical_port;
    // With use_min_margin, an input margin of 300 and an output margin of 80 pass a
    // setup_skew_delta of 100, since 80 decides; without it, 300 decides and the group is dropped.
    const int decisive = scope.use_min_margin ? std::min(margin, group.output_margin) : margin;
    if (decisive > scope.setup_skew_delta)
        group.set_candidate(false);
    return decisive;
}

// Finds the worst input over both clock sides, then requires an agreeing direction, a hold above
// min_skew_value and a global clock pin before the group may stay a candidate.
void UpdateCoreCriticalTerminal(SKEW_CORE_GROUP& group, const FENRO_DSP_RAM_SCOPE& scope)
{
    int margin = INT_MAX;
    const CDB_ATOM_ITERM* critical = nullptr;
    for (const std::vector<CDB_ATOM_ITERM*>& side : group.port_sides)
        for (const CDB_ATOM_ITERM* iterm : side)
            if (const TDB_NODE* node = timed_input_node(iterm, scope))
                if (const int m = sta_get_min_margin(scope.wns_map, node, false); critical == nullptr || m < margin)
                {
                    margin = m;
                    critical = iterm;
                }

    if (!group.is_candidate())
    {
        const int limit = scope.use_min_margin ? std::min(group.input_margin, group.output_margin) : group.input_margin;
        if (margin < limit)
            group.set_candidate(true);
    }
    // Stored even if the group is dropped below, so the next call measures a worsening against
    // this value.
    group.input_margin = margin;
    const int decisive = scope.use_min_margin ? std::min(margin, group.output_margin) : margin;
    if (!group.is_candidate() || critical == nullptr || scope.setup_skew_delta < decisive)
    {
        group.set_candidate(false);
        return;
    }

    group.critical_input_port = critical->get_port_type();
    const std::uint32_t direction = group.flags & (SKEW_CORE_GROUP::DIRECTION_LOW | SKEW_CORE_GROUP::DIRECTION_HIGH);
    // More margin at the outputs asks for the high direction, else the low one; a direction chosen before
    // must agree.
    const bool inputs_worse = group.output_margin > margin;
    const std::uint32_t refused = inputs_worse ? SKEW_CORE_GROUP::DIRECTION_LOW : SKEW_CORE_GROUP::DIRECTION_HIGH;
    if ((group.flags & refused) != 0)
    {
        group.set_candidate(false);
        return;
    }
    if (direction == 0)
        group.flags = (group.flags & ~refused) |
                      (inputs_worse ? SKEW_CORE_GROUP::DIRECTION_HIGH : SKEW_CORE_GROUP::DIRECTION_LOW);

    // Values 64 to 95 share the top three bits 010, so the five lower flag bits may hold anything;
    // 70 counts as RAM and 96 does not.
    const std::uint32_t low_byte = group.flags & 0xFFU;
    const int clock_port = low_byte >= RAM_KIND_LOW && low_byte <= RAM_KIND_HIGH
                               ? CUT_RAM_UTIL::get_physical_port_clock(group.atom, group.critical_input_port)
                               : DB_IPORT_BLOCK_CLK0;
    CDB_ATOM_ITERM* clock_input = group.atom->get_input_term_by_type(clock_port);

    int hold = group.output_worst_hold;
    const TDB_NODE* hold_node = group.output_hold_node;
    // Input holds on the chosen clock's side count only when the inputs are at least as tight as
    // the outputs; otherwise the output hold stands alone.
    if (group.output_margin >= margin)
        for (const CDB_ATOM_ITERM* iterm : group.port_sides[clock_port == DB_IPORT_BLOCK_CLK1 ? 1 : 0])
            if (const TDB_NODE* node = timed_input_node(iterm, scope))
                if (const int h = GetNodeWorstHoldSlack(node, false, scope.skew_mode, scope.strategy);
                    hold_node == nullptr || h < hold)
                {
                    hold = h;
                    hold_node = node;
                }
    // The hold node, clock input and hold value are stored together, and only on success; a
    // refused group keeps the earlier ones.
    if (hold > scope.min_skew_value && hold_node != nullptr && clock_input != nullptr && clock_input->is_global())
    {
        group.flags |= SKEW_CORE_GROUP::CLOCK_FOUND | SKEW_CORE_GROUP::SIDE_CHOSEN | SKEW_CORE_GROUP::CANDIDATE;
        group.input_hold_node = hold_node;
        group.clock_input = clock_input;
        group.input_worst_hold = hold;
        return;
    }
    group.set_candidate(false);
}

void SelectDspClock(SKEW_CORE_GROUP& group, const FENRO_DSP_RAM_SCOPE& scope)
{
    if (group.kind() != SKEW_CORE_GROUP_DSP || group.critical_input_port == SKEW_CORE_NO_PORT)
        return;
    const CDB_ATOM_NODE* atom = group.atom;
    const auto mask_of = [&](int port) {
        const auto it = group.port_stages.find(port);
        return it == group.port_stages.end() ? NO_STAGE_MASK : it->second;
    };
    const std::uint32_t mask = mask_of(group.critical_input_port);
    // Takes the lowest set stage bit of the critical port's mask as the clock to move: mask 10,
    // binary 1010, gives 1. If none of the five bits is set, the group is left as it is.
    int clock = 0;
    while (clock < NUM_DSP_CLOCK_BITS && ((mask >> clock) & 1U) == 0)
        ++clock;
    if (clock == NUM_DSP_CLOCK_BITS)
        return;

    const int clock_type = CUT_MAC_UNIFIED_UTIL::get_mac_clk_param_type(atom);
    std::vector<int> ports;
    // A nonzero clock type takes in every port and later uses clock index 0; type 0 restricts the
    // list to ports that have the chosen stage bit.
    for (const auto& [port, port_mask] : group.port_stages)
        if (clock_type != 0 || ((port_mask >> clock) & 1U) != 0)
            ports.push_back(port);

    int hold = group.output_worst_hold;
    const TDB_NODE* hold_node = group.output_hold_node;
    if (group.output_margin >= group.input_margin)
        take_worst_port_hold(atom, ports, hold, hold_node, scope);
    if (hold_node == nullptr)
    {
        group.set_candidate(false);
        return;
    }
    group.input_hold_node = hold_node;
    group.input_worst_hold = hold;

    int clock_index = 0;
    if (clock_type == 0)
    {
        // Bits 0 to 2 ask for the critical input port's clock, and bits 3 and 4 for that of the
        // first or second output port. The answer must lie in 1 to 3 and becomes an index of 0 to
        // 2.
        const bool input_clock = clock < 3;
        const int answer =
            input_clock ? CUT_MAC_UNIFIED_UTIL::get_input_port_clock(atom, group.critical_input_port)
                        : CUT_MAC_UNIFIED_UTIL::get_output_port_clock(atom, FENRO_DSP_CLOCK_PORT_TYPES[clock - 3]);
        if (answer < 1 || answer > 3)
            FENRO_INTERNAL_ERROR(input_clock ? "Unexpected input clock index" : "Unexpected output clock index");
        clock_index = answer - 1;
    }
    CDB_ATOM_ITERM* clock_input = atom->get_input_term_by_type(DB_IPORT_CLK, clock_index);
    if (clock_input == nullptr)
        FENRO_INTERNAL_ERROR("clk_iterm != nullptr");
    group.clock_input = clock_input;
    if (!clock_input->is_global())
        group.set_candidate(false);

    // True when every listed port has a stage bit above the chosen one. The larger margin, or the
    // output margin on a tie, then becomes INT_MAX: output 120 and input -50 turn into INT_MAX and
    // -50, so the tighter side stays the same but the gap widens.
    const bool later_clocks =
        std::all_of(ports.begin(), ports.end(), [&](int port) { return (mask_of(port) >> (clock + 1)) != 0; });
    if (later_clocks)
        (group.output_margin >= group.input_margin ? group.output_margin : group.input_margin) = INT_MAX;

    // A direction already set is not reversed here: a group that now wants the other one loses its
    // candidate flag.
    const std::uint32_t direction = group.flags & (SKEW_CORE_GROUP::DIRECTION_LOW | SKEW_CORE_GROUP::DIRECTION_HIGH);
    const std::uint32_t wanted =
        group.output_margin < group.input_margin ? SKEW_CORE_GROUP::DIRECTION_HIGH : SKEW_CORE_GROUP::DIRECTION_LOW;
    if (direction == 0)
        group.flags |= wanted;
    else if ((direction & wanted) == 0)
        group.set_candidate(false);
}
