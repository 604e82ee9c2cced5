/*
 * Chooses the LUTs that registers should be moved across next, by walking a queue of register
 * records and comparing the margin before each register with the margin after it. The queue
 * position survives between calls, so each call resumes after the last register looked at and
 * stops at the first one that yields a candidate. The side with more margin sets the direction:
 * forward looks at the critical LUTs behind Q, backward at the LUT driving the critical input.
 * Each output found is then checked against its neighbouring registers, earlier moves and earlier
 * failures before it enters the list, which is returned sorted.
 */
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_netlist.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

namespace
{

// The dont-touch query of a LUT retimed across: operation 5, every check, strict timing.
bool lut_is_dont_touch(const CDB_ATOM_NODE* atom)
{
    const FENRO_DONT_TOUCH_QUERY query{.op = 5,
                                       .check_placer_fixed = true,
                                       .check_a2c = true,
                                       .check_kelo = true,
                                       .check_flag5 = true,
                                       .strict_timing = true};
    return FENRO_DESIGN::Get()->is_dont_touch(atom, query, nullptr, nullptr);
}

// A LUT a move may cross: not an inverter while initial states count, and not dont-touch.
bool crossable_lut(const CDB_ATOM_NODE* atom)
{
    if (!atom->is_lcell_comb())
        return false;
    if (!fenro_settings().fenro_rtm_ignore_initial_state && fenro_rtm_is_inverter_lut(atom))
        return false;
    return !lut_is_dont_touch(atom);
}

// The pin may exist without being connected, so both conditions are tested.
bool asynch_clear_connected(const FENRO_RTM_FLOP* flop)
{
    return flop->m_pins[ASYNCH_CLEAR] != nullptr && flop->m_pins[ASYNCH_CLEAR]->is_connected();
}

} // namespace

// Orders candidates by urgency: not failed first, then the smaller margin, then the larger
// imbalance. At equal margins of -200, an imbalance of 80 goes before one of 50. The node id
// settles full ties, so the order does not depend on how the list was filled.
bool fenro_rtm_candidate_less(const FENRO_RTM_CANDIDATE& a, const FENRO_RTM_CANDIDATE& b)
{
    if (a.info.failed != b.info.failed)
        return !a.info.failed;
    if (a.info.margin != b.info.margin)
        return a.info.margin < b.info.margin;
    if (a.info.imbalance != b.info.imbalance)
        return a.info.imbalance > b.info.imbalance;
    return a.oterm->get_my_node()->get_id() < b.oterm->get_my_node()->get_id();
}

void FENRO_RETIME::GetNextCandidates(std::vector<FENRO_RTM_CANDIDATE>& list, std::vector<FENRO_RTM_FLOP*>& queue,
                                     bool map_changed, bool last_move_succeeded)
{
    // When the refresh asks for a restart, the position becomes -1 so that the increment below
    // begins at entry 0.
    if (m_flop_mgr->RefreshFlops(queue, reference_wns_map, m_queue_position, map_changed, last_move_succeeded,
                                 m_crit_range, false))
        m_queue_position = -1;
    list.clear();
    std::unordered_set<CDB_ATOM_OTERM*> visited_forward;
    std::unordered_set<CDB_ATOM_OTERM*> visited_backward;
    // An empty list on return means the queue ran out, not that a single register had nothing to
    // offer.
    while (list.empty())
    {
        ++m_queue_position;
        if (m_queue_position >= m_flop_mgr->queue_length() ||
            static_cast<std::size_t>(m_queue_position) >= queue.size())
            break;
        FENRO_RTM_FLOP* flop = queue[static_cast<std::size_t>(m_queue_position)];
        if (!flop || FENRO_RTM_FLOP::IsExpired(flop) || !flop->is_valid())
            continue;
        // A larger margin at the input means there is time to spare before the register, so it
        // moves forward: 400 at the input and -100 at Q is such a case. Equal margins take the
        // backward branch.
        const bool forward = flop->m_input_margin > flop->m_q_margin;
        std::vector<CDB_ATOM_OTERM*> terminals;
        if (forward)
            GetForwardCandidates(flop, terminals);
        else if (flop->m_crit_pin != ASYNCH_CLEAR && flop->m_crit_pin < MAX_INPUT_PINS &&
                 flop->m_pins[flop->m_crit_pin] != nullptr)
        {
            CDB_ATOM_OTERM* driver = flop->m_pins[flop->m_crit_pin]->get_source();
            if (driver && crossable_lut(driver->get_my_node()))
                terminals.push_back(driver);
        }
        std::unordered_set<CDB_ATOM_OTERM*>& visited = forward ? visited_forward : visited_backward;
        for (CDB_ATOM_OTERM* oterm : terminals)
            if (visited.insert(oterm).second)
                EvaluateCandidate(oterm, forward, visited, list);
    }
    if (list.size() >= 2)
        std::sort(list.begin(), list.end(), fenro_rtm_candidate_less);
    fenro_rtm_debug(m_debug_level, "Found %lu flops for retiming.", static_cast<unsigned long>(list.size()));
    if (GetRtmDebugChannel().level() > 2)
    {
        fenro_rtm_debug(3, "Retime Flop List {");
        for (const FENRO_RTM_CANDIDATE& candidate : list)
            fenro_rtm_debug(3, "  LUT: %d, Flop: %d, Cost: %s",
                            static_cast<int>(candidate.oterm->get_my_node()->get_id()),
                            static_cast<int>(candidate.flop->m_atom->get_id()), candidate.flop->GetCostText().c_str());
        fenro_rtm_debug(3, "}");
    }
}

// Collects the outputs of the LUTs that make Q as critical as it is. The same output may be added
// twice when a LUT is loaded on two inputs; the caller's visited set filters that.
void FENRO_RETIME::GetForwardCandidates(const FENRO_RTM_FLOP* flop, std::vector<CDB_ATOM_OTERM*>& out)
{
    const CDB_ATOM_OTERM* q = flop->m_q;
    if (!q || q->get_number_of_fanout() > m_flop_dup_max_fanout)
        return;
    std::vector<TDB_NODE*> nodes;
    const std::vector<CDB_ATOM_ITERM*>& loads = q->fanout();
    // Both branches must fill `nodes` in fanout order with one slot per load, nulls included,
    // because the loop below pairs `nodes[i]` with `loads[i]`.
    if (is_multithreaded() && q->get_number_of_fanout() > m_parallel_threshold_fanout)
        GetFanoutTdbNodesParallel(q, nodes);
    else
        for (const CDB_ATOM_ITERM* load : loads)
            nodes.push_back(GetLoadTdbNode(load));
    for (std::size_t i = 0; i < nodes.size(); ++i)
    {
        // A null node marks a load that may not be crossed. Of the others, only loads whose margin
        // equals the register's Q margin count.
        if (!nodes[i] || m_tdb->get_node_min_margin(nodes[i], reference_wns_map, false) != flop->m_q_margin)
            continue;
        const CDB_ATOM_ITERM* iterm = loads[i];
        if (iterm == nullptr)
            FENRO_INTERNAL_ERROR("iterm != nullptr");
        const CDB_ATOM_NODE* load_atom = iterm->get_my_node();
        CDB_ATOM_OTERM* output = load_atom->get_output_term_by_type(DB_OPORT_COMB_OUT);
        // The sum output is the fallback when the combinational output is missing or drives
        // nothing.
        if (!output || !output->has_fanout())
            output = load_atom->get_output_term_by_type(DB_SUM_OUT);
        if (output)
            out.push_back(output);
    }
}

void FENRO_RETIME::GetFanoutTdbNodesParallel(const CDB_ATOM_OTERM* oterm, std::vector<TDB_NODE*>& out)
{
    const std::vector<CDB_ATOM_ITERM*> loads(oterm->fanout().begin(), oterm->fanout().end());
    // The slots are allocated beforehand and each task writes its own index, so the tasks need no
    // lock and the order matches the serial path.
    out.assign(loads.size(), nullptr);
    FenroParallelTask([&](std::size_t i) { out[i] = GetLoadTdbNode(loads[i]); }, loads.size());
}

// Runs inside parallel tasks as well, so it must not write shared state.
TDB_NODE* FENRO_RETIME::GetLoadTdbNode(const CDB_ATOM_ITERM* load) const
{
    if (!crossable_lut(load->get_my_node()))
        return nullptr;
    return m_tdb->get_tdb_node_from_iterm(load);
}

void FENRO_RETIME::EvaluateCandidate(CDB_ATOM_OTERM* oterm, bool forward, std::unordered_set<CDB_ATOM_OTERM*>& visited,
                                     std::vector<FENRO_RTM_CANDIDATE>& list)
{
    std::vector<CDB_ATOM_OTERM*> terminals;
    if (oterm->is_used_as(DB_SUM_OUT))
    {
        // A carry chain is judged as one unit and represented by its first terminal. All its
        // terminals are marked visited, and meeting one that was already marked is an internal
        // error, since a chain must be evaluated once per direction.
        terminals = CollectCarryChain(oterm);
        for (CDB_ATOM_OTERM* terminal : terminals)
            if (terminal != oterm && !visited.insert(terminal).second)
                FENRO_INTERNAL_ERROR("iter.second");
        if (!terminals.empty())
            oterm = terminals.front();
    }
    else
        terminals.push_back(oterm);

    const CDB_ATOM_NODE* lut = oterm->get_my_node();
    bool retimed_forward = false;
    // A LUT already crossed in the other direction is refused, which keeps a register from being
    // moved back and forth across it.
    if (lut->is_lcell_comb() && m_retimed_lut_status->get(lut, retimed_forward) && retimed_forward != forward)
        return;
    RTM_LUT_INFO earlier;
    const bool has_earlier = failure_info(forward)->get(lut, earlier);
    if (has_earlier && earlier.failed_move())
        return;

    std::vector<FENRO_RTM_FLOP*> gathered;
    std::set<FENRO_RTM_FLOP*> critical;
    if (forward)
    {
        for (const CDB_ATOM_OTERM* terminal : terminals)
            for (const CDB_ATOM_ITERM* iterm : terminal->get_my_node()->iterms())
            {
                if (iterm->is_used_as(DB_IPORT_SHARE_IN) || iterm->is_used_as(DB_IPORT_CARRY_IN))
                    continue;
                const CDB_ATOM_OTERM* source = iterm->get_source();
                FENRO_RTM_FLOP* flop = source ? m_flop_mgr->GetFlop(source->get_my_node()) : nullptr;
                if (!flop || FENRO_RTM_FLOP::IsExpired(flop))
                    continue;
                // A register counts only if this input is where its Q margin comes from; one whose
                // critical load lies elsewhere gains nothing here.
                if (flop->m_q_margin == m_tdb->get_iterm_min_margin(iterm, reference_wns_map, false) &&
                    std::find(gathered.begin(), gathered.end(), flop) == gathered.end())
                    gathered.push_back(flop);
            }
    }
    else
    {
        for (const CDB_ATOM_OTERM* terminal : terminals)
            for (const CDB_ATOM_ITERM* load : terminal->fanout())
            {
                FENRO_RTM_FLOP* flop = m_flop_mgr->GetFlop(load->get_my_node());
                // A backward move needs every load to be a register, so one other load ends the
                // evaluation. A register that loads the output on two pins ends it as well.
                if (!flop || FENRO_RTM_FLOP::IsExpired(flop) ||
                    std::find(gathered.begin(), gathered.end(), flop) != gathered.end())
                    return;
                gathered.push_back(flop);
                if (flop->m_crit_pin < MAX_INPUT_PINS && flop->m_pins[flop->m_crit_pin] == load)
                    critical.insert(flop);
            }
    }
    if (gathered.empty())
        return;

    FENRO_RTM_FLOP* picked = nullptr;
    int min_input = INT_MAX;
    int min_q = INT_MAX;
    bool first_has_aclr = false;
    bool first = true;
    // The minimum margins cover all gathered registers, but a backward move picks its
    // representative only from those whose critical pin this LUT drives. The registers eligible to
    // be picked must agree on having a connected asynchronous clear, or the candidate is dropped.
    for (FENRO_RTM_FLOP* flop : gathered)
    {
        min_input = std::min(min_input, flop->m_input_margin);
        min_q = std::min(min_q, flop->m_q_margin);
        if (!forward && !critical.contains(flop))
            continue;
        if (first)
            first_has_aclr = asynch_clear_connected(flop);
        else if (asynch_clear_connected(flop) != first_has_aclr)
            return;
        first = false;
        if (!picked || FENRO_RTM_FLOP_PTR_LT()(flop, picked))
            picked = flop;
    }
    if (!picked)
        return;
    // The side where several registers meet uses their worst margin, the other side uses the
    // picked register's. Forward with a worst input margin of 500 and a Q margin of -200 gives a
    // margin of -200 and an imbalance of 700.
    const int input_side = forward ? min_input : picked->m_input_margin;
    const int output_side = forward ? picked->m_q_margin : min_q;
    if (input_side == output_side)
        return;
    const bool helps_forward = output_side < input_side;
    const int margin = std::min(input_side, output_side);
    // The subtraction is done in 64 bits because a margin near INT_MAX minus a negative one would
    // overflow an int. The result is capped at INT_MAX further down.
    const long long imbalance = std::llabs(static_cast<long long>(input_side) - output_side);
    if (helps_forward != forward)
        return;
    if (m_crit_range > 0 && margin > m_crit_range)
        return;
    // Crossing a LUT shifts at least its delay from one side to the other, so a smaller imbalance
    // would just be turned round.
    if (imbalance <= min_lut_delay())
        return;
    const int imbalance_value = static_cast<int>(std::min<long long>(imbalance, INT_MAX));
    if (has_earlier)
    {
        // After an earlier attempt, a retry needs a more urgent situation. If -200 with imbalance
        // 300 was recorded, then -150 or -200 with 250 is skipped, while -200 with 350 or any
        // margin below -200 is tried again.
        const bool same =
            earlier.margin == margin && earlier.imbalance == imbalance_value && earlier.forward == forward;
        const bool no_worse = earlier.margin == margin && earlier.imbalance > imbalance_value;
        if (same || no_worse || earlier.margin < margin)
            return;
    }
    list.push_back(FENRO_RTM_CANDIDATE{oterm, picked, RTM_LUT_INFO{margin, imbalance_value, forward, false}});
}
