// The forward register move of incremental retiming: the register stage moves with the signal flow, into
// the kelo slots on the routed tree of its output, into bypassed registers its output feeds, or across the
// LUT or arithmetic cells it feeds together with the other registers feeding them. The stage travels down
// the tree until a kelo register's clock-to-output delay at a slot is below the delay passed so far. The
// plan is made on the routed trees; the netlist changes only once it is complete and consistent.

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_keys.h"
#include "fitter/fenro/h/fenro_irtm_legality.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace
{
// Works out where one register's stage can go and writes the result into m_move as slots to fill,
// registers to bypass or re-enable and cells crossed. The shape of the output's routed tree
// selects the route: straight down the slots, into a sink register, or across the fed cells and
// then down from each of their outputs. A failed attempt leaves its partial entries in m_move, so
// the plan may be used only after plan_forward returns true. retime_forward resets the move first,
// runs the planner, checks the finished plan and only then creates registers.
class FORWARD_PLANNER
{
public:
    // The register needs a driven clock input, which retime_forward checks beforehand. The
    // flattened source and the inversion are kept because a kelo register must be clocked the same
    // way as the one it replaces.
    FORWARD_PLANNER(IRTM_MANAGER& manager, IRTM_FF& ff, IRTM_MOVE& move)
        : m_mgr(manager), m_ff(ff), m_move(move), m_tco_guard_band(FENRO_KEYS::KELO_TCO_GB.read())
    {
        const CDB_ATOM_ITERM* clock_input = ff.get_atom()->get_input_term_by_type(DB_IPORT_CLK);
        m_clock = clock_input->get_source(CDB_TRAVERSE::FLATTEN);
        m_clock_inverted = clock_input->is_inverted();
    }

    bool plan_forward();

private:
    // The stage crosses the cells the register feeds and lands below their outputs.
    bool cross_and_place();
    bool cross_forward(std::vector<CDB_ATOM_OTERM*>& outputs, std::vector<CDB_ATOM_ITERM*>& side_fanouts);
    bool place_forward(const RE_NON_TERMINAL& node, int budget);
    bool absorb_into_sink(const RE_NODE& node);
    bool bypass_lab_kelo(const CDB_ATOM_ITERM* iterm);
    // Every child of a tree's source takes the stage: a leaf by a bypassed register absorbing it, a slot by a
    // kelo register within the budget.
    bool place_below_source(const RE_NON_TERMINAL& source, int budget);

    static int location_of(const IRTM_FF& ff) { return ff.get_atom()->get_location_index(); }
    // Returns false so that callers can record the reason and leave in one statement. A later call
    // overwrites the earlier reason, and queue_neighbour reads both fields to find the blocking
    // register.
    bool fail(int reason, CDB_ATOM_LOGICAL_PORT port = {})
    {
        m_move.fail_port = port;
        m_move.fail_reason = reason;
        return false;
    }
    int budget_after(int extra_delay) const
    {
        // The delay a kelo register has to beat. With a clock-to-output delay of 100, 40 of extra
        // delay and a guard band of 10 the budget is 130. A larger guard band lowers it and so
        // pushes the stage further down the tree.
        return irtm_util()->get_ff_tco(m_ff.get_atom()) + extra_delay - m_tco_guard_band;
    }

    IRTM_MANAGER& m_mgr;
    IRTM_FF& m_ff;
    IRTM_MOVE& m_move;
    const int m_tco_guard_band;
    const CDB_ATOM_OTERM* m_clock = nullptr;
    bool m_clock_inverted = false;
};

// Distinguishes the tree by the direct children of its source. Slots only: the stage goes down the
// tree. One leaf: it is absorbed if the load is a register, otherwise the cell is crossed. Slots
// mixed with leaves: each child takes the stage in its own way. Several leaves and no slot: the
// cells are crossed.
bool FORWARD_PLANNER::plan_forward()
{
    const RE_NON_TERMINAL& source = m_mgr.get_tree(m_ff.get_atom()->get_output_term_by_type(DB_OPORT_Q));
    const auto children = source.get_children();
    if (source.get_num_leaf_children() == 0)
    {
        // Only slots: without a reason when none takes the stage.
        if (!place_forward(source, budget_after(0)))
            return false;
    }
    else if (children.size() == 1)
    {
        // The leaf count is not 0 at this point, so an only child that is not a leaf means the
        // tree is inconsistent.
        const RE_NODE& child = *children.front();
        if (!child.is_leaf())
            FENRO_INTERNAL_ERROR("child->is_leaf()");
        CDB_ATOM_ITERM* load = static_cast<const RE_LEAF&>(child).get_iterm();
        if (!load->get_my_node()->is_ff())
            return cross_and_place();
        if (!absorb_into_sink(child))
            return fail(IRTM_FAIL_NO_SLOT, CDB_ATOM_LOGICAL_PORT(load));
    }
    else if (source.get_num_leaf_children() != source.get_num_children())
    {
        if (!place_below_source(source, budget_after(0)))
            return false;
    }
    else
        return cross_and_place();
    // The stage now sits elsewhere, so the register itself is bypassed. The routes through
    // cross_and_place return earlier because they add this bypass on their own.
    m_move.add_bypass(location_of(m_ff));
    return true;
}

bool FORWARD_PLANNER::cross_and_place()
{
    std::vector<CDB_ATOM_OTERM*> outputs;
    std::vector<CDB_ATOM_ITERM*> side_fanouts;
    if (!cross_forward(outputs, side_fanouts))
        return false;
    // A register merged in that also feeds something else would still be needed there.
    if (!side_fanouts.empty())
        return fail(IRTM_FAIL_BAD_FANOUT);
    // The signal has also passed a cell, so its delay joins the budget and slots close to the
    // cell's output become acceptable sooner. Arithmetic cells are charged the same value.
    const int budget = budget_after(irtm_util()->lut_delay());
    // Every output needs its own copy of the stage, because a path left without one would lose a
    // cycle of latency. One failing output therefore ends the plan.
    for (CDB_ATOM_OTERM* output : outputs)
    {
        const RE_NON_TERMINAL& source = m_mgr.get_tree(output);
        if (!source.is_src())
            FENRO_INTERNAL_ERROR("is_src()");
        if (!place_below_source(source, budget))
            return false;
    }
    m_move.add_bypass(location_of(m_ff));
    return true;
}

bool FORWARD_PLANNER::place_below_source(const RE_NON_TERMINAL& source, int budget)
{
    for (const RE_NODE* child : source.get_children())
    {
        if (child->is_leaf())
        {
            // The load's port is recorded so that queue_neighbour can find the register that would
            // not absorb the stage and try to move that one.
            if (!absorb_into_sink(*child))
                return fail(IRTM_FAIL_NO_SLOT, CDB_ATOM_LOGICAL_PORT(static_cast<const RE_LEAF*>(child)->get_iterm()));
        }
        else if (!child->is_slot())
            FENRO_INTERNAL_ERROR("child->is_slot()");
        else if (!place_forward(static_cast<const RE_NON_TERMINAL&>(*child), budget))
            return fail(IRTM_FAIL_INCOMPATIBLE_KELO);
    }
    return true;
}

// Succeeds only if every branch below the node gets the stage. It recurses with the delay
// collected so far and stops on each branch at the first slot that takes it.
bool FORWARD_PLANNER::place_forward(const RE_NON_TERMINAL& node, int budget)
{
    int hop = 0;
    if (node.is_slot())
    {
        // A slot feeding sinks directly must take the stage; one further up takes it once the delay passed
        // exceeds a kelo register's clock-to-output delay there.
        bool takes = node.get_num_leaf_children() > 0;
        if (!takes)
        {
            hop = IRTM_MANAGER::get_hop_delay(node);
            // With a budget of 90, a hop delay of 5 and a kelo delay of 100 at each slot, the
            // first slot compares 100 with 95 and the second 100 with 100, so both pass the stage
            // on. The third compares it with 105 and takes it.
            takes = irtm_util()->get_kelo_tco(node.get_re_gid()) < budget + hop;
        }
        // A slot that is fast enough but cannot legally hold the register does not end the search;
        // the stage moves on to the slots below, if there are any.
        if (takes && can_place_kelo_register(node.get_re_gid(), m_clock, m_clock_inverted))
        {
            m_move.slot_gids.push_back(static_cast<unsigned>(node.get_re_gid()));
            return true;
        }
    }
    // A sink hangs directly on this node, so going further down would leave that sink without the
    // stage.
    if (node.get_num_leaf_children() > 0)
        return false;
    // all_of is true for an empty range, so without this check a dead end would pass as a placed
    // stage.
    if (node.get_num_children() <= 0)
        FENRO_INTERNAL_ERROR("node->get_num_children() > 0");
    // Stops at the first branch that fails. Slots already noted for other branches stay in m_move,
    // which is why a false result makes the plan unusable.
    return std::ranges::all_of(node.get_children(), [&](const RE_NODE* child) {
        if (!child->is_slot())
            FENRO_INTERNAL_ERROR("child->is_slot()");
        return place_forward(static_cast<const RE_NON_TERMINAL&>(*child), budget + hop);
    });
}

// Moves the stage into the register at the leaf by re-enabling it. That works only if the register
// is bypassed now, compatible with the moving one and reached through its data input.
bool FORWARD_PLANNER::absorb_into_sink(const RE_NODE& node)
{
    // A moving register with a control source is refused here, whatever the sink looks like.
    if (!node.is_leaf() || m_ff.control_source() != nullptr)
        return false;
    const CDB_ATOM_ITERM* load = static_cast<const RE_LEAF&>(node).get_iterm();
    IRTM_FF* sink = m_mgr.get_or_create_ff(load->get_my_node());
    if (sink == nullptr || !are_compatible_ffs(m_ff, *sink, false, false) || load != sink->data_input(false) ||
        !sink->is_bypassed())
        return false;
    if (sink->control_source() != nullptr)
    {
        const auto driven = [&](int port) {
            const CDB_ATOM_ITERM* iterm = sink->get_atom()->get_input_term_by_type(port);
            return irtm_is_driven(iterm) ? iterm : nullptr;
        };
        // The sink's clear and enable may arrive through kelo registers of their own, which are
        // bypassed along with the change. An undriven control gives nullptr, which bypass_lab_kelo
        // accepts as nothing to do.
        if (!bypass_lab_kelo(driven(DB_IPORT_SCLR)) || !bypass_lab_kelo(driven(DB_IPORT_ENA)))
            return false;
    }
    m_move.add_reenable(location_of(*sink));
    return true;
}

bool FORWARD_PLANNER::bypass_lab_kelo(const CDB_ATOM_ITERM* iterm)
{
    if (iterm == nullptr)
        return true;
    // The bypass is planned only if the control comes from the Q output of a register in a LAB
    // kelo location with this input as its single load. With a second load, removing the stage
    // would shift that load's timing by a cycle.
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    if (source == nullptr || !irtm_util()->is_lab_kelo_gid(source->get_my_node()->get_location_index()) ||
        source->get_number_of_fanout() != 1)
        return false;
    const IRTM_FF* kelo = m_mgr.get_or_create_ff(source->get_my_node());
    if (kelo == nullptr || kelo->get_atom()->get_output_term_by_type(DB_OPORT_Q) != source)
        return false;
    m_move.add_bypass(location_of(*kelo));
    return true;
}

// Collects the cells fed by the register, then checks that each of their other inputs also comes
// from a register that can join the stage. outputs receives the cell outputs below which the stage
// must land, side_fanouts the loads of merged registers outside the crossed cells. The caller
// rejects the plan if side_fanouts is not empty.
bool FORWARD_PLANNER::cross_forward(std::vector<CDB_ATOM_OTERM*>& outputs, std::vector<CDB_ATOM_ITERM*>& side_fanouts)
{
    outputs.clear();
    const CDB_ATOM_OTERM* q = m_ff.get_atom()->get_output_term_by_type(DB_OPORT_Q);
    if (q == nullptr || !q->has_fanout())
        return fail(IRTM_FAIL_BAD_FANOUT);
    IRTM_KELO_UTIL& util = *irtm_util();
    std::vector<CDB_ATOM_NODE*> cells;
    std::unordered_set<const CDB_ATOM_NODE*> crossed;
    bool luts = false;
    bool ariths = false;
    for (const CDB_ATOM_ITERM* load : q->fanout(CDB_TRAVERSE::FLATTEN))
    {
        CDB_ATOM_NODE* cell = load->get_my_node();
        if (util.is_retimeable_lut(cell))
            luts = true;
        else if (util.is_retimeable_arith(cell))
            ariths = true;
        else
            return fail(cell->is_lcell_comb() ? IRTM_FAIL_DONT_TOUCH : IRTM_FAIL_BAD_FANOUT,
                        CDB_ATOM_LOGICAL_PORT(load));
        // A cell fed through two of its inputs is listed once.
        if (crossed.insert(cell).second)
            cells.push_back(cell);
    }
    // LUTs and arithmetic cells use different output terminals, and the loop below handles one
    // type per move.
    if (luts && ariths)
        return fail(IRTM_FAIL_BAD_FANOUT, CDB_ATOM_LOGICAL_PORT(q));
    if (ariths)
    {
        std::vector<CDB_ATOM_NODE*> chain;
        // Cells on a carry chain depend on each other, so the stage has to cross the whole chain
        // and the list is replaced by it.
        if (!m_mgr.collect_carry_chain(cells.front(), chain))
            return fail(IRTM_FAIL_BAD_FANOUT, CDB_ATOM_LOGICAL_PORT(q));
        cells = std::move(chain);
        // The added chain cells must count as crossed, or their inputs would be reported as side
        // fanouts below.
        crossed.insert(cells.begin(), cells.end());
    }

    bool found = false;
    std::unordered_set<const CDB_ATOM_OTERM*> sources_met;
    for (CDB_ATOM_NODE* cell : cells)
    {
        CDB_ATOM_OTERM* output = cell->get_output_term_by_type(ariths ? DB_SUM_OUT : DB_OPORT_COMB_OUT);
        // An output without fanout needs no stage and is left out.
        if (output != nullptr && output->has_fanout())
            outputs.push_back(output);
        m_move.add_new_atom(cell);
        for (const CDB_ATOM_ITERM* input : cell->iterms())
        {
            CDB_ATOM_OTERM* source = input->get_source(CDB_TRAVERSE::LOCAL);
            // Undriven inputs are skipped, as is the carry input, which stays inside the chain.
            // sources_met makes sure that a register feeding several cells is checked and bypassed
            // once.
            if (source == nullptr || (ariths && input->get_port_type() == DB_IPORT_CARRY_IN) ||
                !sources_met.insert(source).second)
                continue;
            // Every other register feeding the cells is merged into the stage.
            IRTM_FF* other = m_mgr.get_or_create_ff(source->get_my_node());
            // Both registers must have only register inputs, a data input, no bypass and the same
            // clock source. One stage replaces them all, so any difference would change behaviour.
            // The reason tells a source that is no register from a register that does not fit.
            if (other == nullptr || !m_ff.has_only_register_inputs() || !other->has_only_register_inputs() ||
                m_ff.is_bypassed() || other->is_bypassed() ||
                !m_ff.same_input_source(*other, DB_IPORT_CLK, CDB_TRAVERSE::FLATTEN) ||
                m_ff.data_input(false) == nullptr || other->data_input(false) == nullptr ||
                !is_retimeable_register(other->get_atom(), true))
                return fail(other != nullptr ? IRTM_FAIL_INCOMPATIBLE_REGISTER : IRTM_FAIL_NO_REGISTER,
                            CDB_ATOM_LOGICAL_PORT(source));
            // The moving register is not bypassed here, because cross_and_place adds that once the
            // landing has succeeded.
            if (source == q)
            {
                if (other != &m_ff)
                    FENRO_INTERNAL_ERROR("irtm_ff2 == crit_ff");
                found = true;
            }
            else
                m_move.add_bypass(location_of(*other));
            // crossed has to be complete before this test, which is why the cells are gathered in
            // a separate pass.
            for (CDB_ATOM_ITERM* load : source->fanout(CDB_TRAVERSE::LOCAL))
                if (!crossed.contains(load->get_my_node()))
                    side_fanouts.push_back(load);
        }
    }
    // The cells were taken from this register's own loads, so its output must turn up among their
    // sources.
    if (!found)
        FENRO_INTERNAL_ERROR("found");
    return true;
}
} // namespace

// Every slot is charged the same delay. The key is read on the first call and kept, so a later
// change of the key has no effect.
int IRTM_MANAGER::get_hop_delay(const RE_NON_TERMINAL& slot)
{
    if (!slot.is_slot())
        FENRO_INTERNAL_ERROR("is_slot()");
    static const int hop_delay = FENRO_KEYS::IRTM_HEURISTIC_HOP_DELAY.read();
    return hop_delay;
}

// Plans the move, checks it and creates the registers, returning false at the first step that
// fails. If the register does not qualify at all, move is left as it was passed in, because the
// reset comes after that test.
bool IRTM_MANAGER::retime_forward(IRTM_FF& ff, IRTM_MOVE& move)
{
    const CDB_ATOM_NODE* atom = ff.get_atom();
    const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q);
    if (q == nullptr || !q->has_fanout() || ff.data_input(false) == nullptr ||
        !irtm_is_driven(atom->get_input_term_by_type(DB_IPORT_CLK)) || ff.is_bypassed())
        return false;
    // Entries from an earlier attempt would mix with the new plan, and trees kept from before the
    // last change might no longer match the routing. Both are cleared before the planner starts.
    move.reset();
    clear_routed_trees();
    move.kind = IRTM_MOVE_KIND::FORWARD;
    FORWARD_PLANNER planner(*this, ff, move);
    // The later checks need the complete plan, so the order matters: planning first, then the
    // protected LABs, then the power-up values. Nothing has been created yet, so a refusal here
    // needs no undo.
    if (!planner.plan_forward() || touches_dont_touch_lab(move) || !m_power_up.compute_initial_condition(move, false))
        return false;
    m_hints.record_retiming_move(move.new_atoms, true);
    return create_kelo_registers(ff, move);
}
