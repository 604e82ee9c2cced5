// The backward register move of incremental retiming: the register stage moves against the signal flow,
// into the kelo slots on the route of its data input, across the LUT or arithmetic cell that drives it (the
// stage then reappears on each of the cell's inputs) or into a bypassed or partner register driving it.
// Registers the stage would duplicate are merged into the move and bypassed. The plan is made on the routed
// trees; the netlist changes only once it is complete, legal and consistent in its power-up values.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_legality.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/place/h/place_db.h"

#include <algorithm>
#include <vector>

namespace
{
// The sink terminals below a slot or source: its leaf children and the leaves below its slot children.
std::vector<CDB_ATOM_ITERM*> leaves_below(const RE_NON_TERMINAL& node)
{
    std::vector<CDB_ATOM_ITERM*> terms;
    for (RE_NODE* child : node.get_children())
    {
        if (child->is_leaf())
            terms.push_back(child->cast_to_leaf()->get_iterm());
        else if (child->is_slot())
            collect_slot_leaves(*child, terms);
        else
            FENRO_INTERNAL_ERROR("is_slot()");
    }
    return terms;
}

// The plan of one backward move: the move record it fills and the leaves that must receive the stage.
class BACKWARD_PLANNER
{
public:
    BACKWARD_PLANNER(IRTM_MANAGER& manager, IRTM_FF& ff, IRTM_MOVE& move) : m_mgr(manager), m_ff(ff), m_move(move) {}

    // The case the driver of the data input selects.
    bool plan_case(CDB_ATOM_ITERM* data);
    // Needs a successful plan_case first, because that call collects the leaves this one works
    // through. Returns false as soon as one leaf has no legal place for the stage.
    bool assign_slots();

private:
    bool into_slot(CDB_ATOM_ITERM* data, RE_NON_TERMINAL& slot);
    bool through_lut(CDB_ATOM_NODE* lut, RE_NON_TERMINAL& source);
    bool through_arith(CDB_ATOM_NODE* arith);
    bool into_partner(CDB_ATOM_ITERM* data, CDB_ATOM_NODE* driver);

    bool merge_lut_fed_register(CDB_ATOM_NODE* lut);
    bool claim_control_group(IRTM_FF& ff, bool shared_allowed);
    bool mark_control_inputs(const IRTM_FF& ff);
    // Marks every locally driven input of the cell (other than `skip_port`) as receiving the stage.
    void mark_cell_inputs(const CDB_ATOM_NODE* cell, int skip_port);
    bool check_leaf_register(CDB_ATOM_ITERM* iterm, bool control_check);
    bool check_fanout_registers(const CDB_ATOM_OTERM* output, bool control_check);
    bool check_subtree_leaves(const RE_NODE& node);
    RE_NON_TERMINAL* find_slot_for_leaf(RE_LEAF& leaf, const CDB_ATOM_OTERM* clock, bool inverted);

    static int location_of(const IRTM_FF& ff) { return ff.get_atom()->get_location_index(); }
    // Records why the plan was given up and at which port, then returns false so that a caller can
    // return the result directly. Some exits return plain false and leave no reason in the move.
    bool fail(int reason, CDB_ATOM_LOGICAL_PORT port = {})
    {
        m_move.fail_port = port;
        m_move.fail_reason = reason;
        return false;
    }
    // Flags the leaf of this input as receiving the stage and lets the manager add it to m_leaves,
    // the work list of assign_slots. A leaf flagged here also counts as settled in
    // check_subtree_leaves.
    bool mark(const CDB_ATOM_ITERM* iterm) { return m_mgr.mark_feeds_retiming(iterm, m_leaves); }

    IRTM_MANAGER& m_mgr;
    IRTM_FF& m_ff;
    IRTM_MOVE& m_move;
    std::vector<RE_LEAF*> m_leaves;
};

// Chooses by what sits directly above the data input in its routed tree: a slot takes the stage at
// once; otherwise the driving cell decides between crossing a LUT, crossing an arithmetic chain,
// waking a bypassed register, or moving into the partner register. The cases only fill the move
// and mark leaves. All but the bypassed-register case leave the choice of places to assign_slots.
bool BACKWARD_PLANNER::plan_case(CDB_ATOM_ITERM* data)
{
    const RE_LEAF* leaf = m_mgr.find_leaf(data);
    RE_NON_TERMINAL* parent = leaf != nullptr ? leaf->get_parent() : nullptr;
    if (parent == nullptr)
        FENRO_INTERNAL_ERROR("0");
    if (parent->is_slot())
        return into_slot(data, *parent);
    if (!parent->is_src())
        FENRO_INTERNAL_ERROR("0");
    CDB_ATOM_NODE* driver = parent->get_src_oterm()->get_my_node();
    IRTM_KELO_UTIL& util = *irtm_util();
    if (util.is_retimeable_lut(driver))
        return through_lut(driver, *parent);
    if (util.is_retimeable_arith(driver))
        return through_arith(driver);
    if (!driver->is_ff())
        return false;
    // A bypassed register driving the data input takes the stage back.
    if (IRTM_FF* bypassed = m_mgr.get_or_create_ff(driver);
        bypassed != nullptr && bypassed->is_bypassed() && are_compatible_ffs(m_ff, *bypassed, false, false) &&
        check_fanout_registers(data->get_source(CDB_TRAVERSE::LOCAL), true))
    {
        m_move.add_bypass(location_of(m_ff));
        m_move.add_reenable(location_of(*bypassed));
        return true;
    }
    return into_partner(data, driver);
}

bool BACKWARD_PLANNER::into_slot(CDB_ATOM_ITERM* data, RE_NON_TERMINAL& slot)
{
    mark(data);
    // A LUT beside the register under the slot must feed a register that can be merged in.
    CDB_ATOM_NODE* lut = nullptr;
    // A register placed in this slot also delays everything else below it. One LUT there can be
    // balanced by removing the register it feeds, so a second, different LUT ends the plan. Loads
    // that are not LUTs are left to check_subtree_leaves once a slot is chosen.
    for (const CDB_ATOM_ITERM* iterm : leaves_below(slot))
    {
        CDB_ATOM_NODE* atom = iterm->get_my_node();
        if (iterm == data || !irtm_util()->is_retimeable_lut(atom))
            continue;
        if (lut != nullptr && lut != atom)
            return false;
        lut = atom;
    }
    if (lut != nullptr)
    {
        m_move.add_new_atom(lut);
        if (!merge_lut_fed_register(lut))
            return false;
    }
    // Registers sharing the control signals may move along only when no LUT is involved. With a
    // LUT to balance, this register must have its control group to itself.
    if (!claim_control_group(m_ff, lut == nullptr))
        return false;
    m_move.add_bypass(location_of(m_ff));
    return true;
}

bool BACKWARD_PLANNER::through_lut(CDB_ATOM_NODE* lut, RE_NON_TERMINAL& source)
{
    m_move.add_new_atom(lut);
    // The stage leaves the LUT's output, so every load there must lose a register. The load that
    // is the moving register passes without being recorded, and its own bypass is added at the end
    // of the method.
    if (!check_subtree_leaves(source))
        return false;
    mark_cell_inputs(lut, -1);
    CDB_ATOM_NODE* other = nullptr;
    for (CDB_ATOM_ITERM* input : lut->iterms())
    {
        const RE_LEAF* leaf = input->get_source(CDB_TRAVERSE::LOCAL) != nullptr ? m_mgr.find_leaf(input) : nullptr;
        if (leaf == nullptr)
            continue;
        const RE_NON_TERMINAL* above = leaf->get_parent();
        if (above == nullptr || (!above->is_slot() && !above->is_src()))
            FENRO_INTERNAL_ERROR("is_slot() || is_src()");
        // A stage placed above an input of the crossed LUT may also reach another LUT on the same
        // net. The search looks below the node directly above each input. At most one other LUT is
        // accepted across all inputs, and its register is then merged into the move.
        for (const CDB_ATOM_ITERM* iterm : leaves_below(*above))
        {
            // The crossed LUT's own inputs on the same net are not a second LUT.
            CDB_ATOM_NODE* atom = iterm->get_my_node();
            if (iterm == input || atom == lut || !irtm_util()->is_retimeable_lut(atom))
                continue;
            if (other != nullptr && other != atom)
                return false;
            other = atom;
        }
    }
    if (other != nullptr)
    {
        if (!merge_lut_fed_register(other))
            return false;
        m_move.add_new_atom(other);
    }
    if (!claim_control_group(m_ff, false))
        return false;
    m_move.add_bypass(location_of(m_ff));
    return true;
}

bool BACKWARD_PLANNER::through_arith(CDB_ATOM_NODE* arith)
{
    // A carry chain is crossed as a whole: for every cell with a used sum output, the registers on
    // that output are bypassed and the stage is put on the cell's inputs. One load that is not a
    // suitable register rejects the entire chain.
    std::vector<CDB_ATOM_NODE*> chain;
    if (!m_mgr.collect_carry_chain(arith, chain))
        return false;
    // The list must start empty because the loop further down treats every bypassed location as a
    // register merged by this move and checks its control signals.
    if (m_move.num_bypassed_ff() != 0)
        FENRO_INTERNAL_ERROR("rtm->num_bypassed_ff() == 0");
    for (CDB_ATOM_NODE* cell : chain)
    {
        const CDB_ATOM_OTERM* sum = cell->get_output_term_by_type(DB_SUM_OUT);
        // With a single load, a register that has control signals is let through here, and its
        // signals are checked below. With several loads, any register other than the moving one
        // must have no control signals.
        if (sum != nullptr && sum->has_fanout() && !check_fanout_registers(sum, sum->get_number_of_fanout() > 1))
            return false;
        m_move.add_new_atom(cell);
        // The carry input gets no stage, since the cells of the chain move together and a register
        // between them would add a delay inside the chain.
        mark_cell_inputs(cell, DB_IPORT_CARRY_IN);
    }
    m_move.add_bypass(location_of(m_ff));
    // Every register merged in must keep its control signals to itself.
    for (const int location : std::vector<int>(m_move.bypass_locs))
    {
        IRTM_FF* ff = m_mgr.find_ff(PLACE_DB::get()->get_atom(location));
        if (ff == nullptr || ff->control_source() == nullptr)
            continue;
        std::vector<IRTM_FF*> group;
        if (!m_mgr.collect_control_group(*ff, group) || !group.empty() || !mark_control_inputs(*ff))
            return false;
    }
    return true;
}

// Used when the driver is a register that is still active. This register is bypassed while the
// partner stays in use, and the partner's own stage moves back into a slot on its data route. The
// register must be the only load of its data net, as any other load would see the change in delay.
bool BACKWARD_PLANNER::into_partner(CDB_ATOM_ITERM* data, CDB_ATOM_NODE* driver)
{
    const CDB_ATOM_NODE* atom = m_ff.get_atom();
    if (CUT_ATOM_UTIL::is_kelo_marked_reg(atom) || data->get_source(CDB_TRAVERSE::LOCAL)->get_number_of_fanout() != 1)
        return false;
    IRTM_FF* partner = m_mgr.get_or_create_ff(driver);
    if (partner == nullptr || !are_compatible_ffs(m_ff, *partner, true, true))
        return false;

    // The partner is the other register of the register's ALM half.
    const FENRO_AMU& amu = *FENRO_AMU::Get();
    const int location = atom->get_location_index();
    LAB::LAB_SUBLOCATION_INFO info;
    if (!amu.get_gid_sublocation_info(location, info))
        FENRO_INTERNAL_ERROR("0");
    if (info.type != LAB::LAB_LOCATION_FF)
        FENRO_INTERNAL_ERROR("ff_subloc.type == ::LAB::LAB_LOCATION_TYPE::FF");
    const auto range = amu.get_sublocation_range(info.group, info.half, LAB::LAB_LOCATION_FF);
    if (range.size() != 2)
        FENRO_INTERNAL_ERROR("boost::size(range) == 2");
    int x = -1;
    int y = -1;
    PLACE_DB::get()->get_xy_from_gid(location, x, y);
    // Picks the site of the pair that does not hold this register. An empty site also matches,
    // because its null atom differs from this one; the test after the search then rejects it.
    const auto beside = std::ranges::find_if(range, [&](const LAB::LAB_SUBLOCATION_INFO& peer) {
        const int gid = amu.find_sublocation_gid(x, y, peer);
        return (gid == -1 ? nullptr : PLACE_DB::get()->get_atom(gid)) != atom;
    });
    if (beside == range.end())
        FENRO_INTERNAL_ERROR("0");
    const int beside_gid = amu.find_sublocation_gid(x, y, *beside);
    const CDB_ATOM_NODE* beside_atom = beside_gid == -1 ? nullptr : PLACE_DB::get()->get_atom(beside_gid);
    if (beside_atom == nullptr || m_mgr.find_ff(beside_atom) != partner)
        return false;

    CDB_ATOM_ITERM* partner_data = partner->data_input(false);
    const RE_LEAF* leaf = m_mgr.find_leaf(partner_data);
    // The partner's data must come through a slot, for this is where its former stage will go. If
    // a LUT or register drives it directly, the move is not possible.
    if (leaf == nullptr || leaf->get_parent() == nullptr || !leaf->get_parent()->is_slot() || !mark(partner_data))
        return false;
    // The partner's control group must be just this register: both then share the stage's control signals.
    std::vector<IRTM_FF*> group;
    // The group does not include the register it was collected for, so exactly one entry, this
    // register, means that no third register depends on the same control signals. The control
    // inputs of both are marked because those signals need the stage as well.
    if (!m_mgr.collect_control_group(*partner, group) || group.size() != 1 || group.front() != &m_ff ||
        !mark_control_inputs(*partner) || !mark_control_inputs(m_ff))
        return false;
    if (m_move.m_qfbk_gid != -1)
        FENRO_INTERNAL_ERROR("m_qfbk_gid == DEV_ILLEGAL_GLOBAL_ID");
    m_move.m_qfbk_gid = location_of(*partner);
    m_move.add_bypass(location_of(m_ff));
    return true;
}

// Merges the register behind a LUT that would otherwise receive an extra stage. The stage is put
// on all inputs of that LUT and taken away at its output, which leaves the latency through it
// unchanged. This holds only if the LUT's output feeds registers alone, and one leaf must hang
// directly on the output.
bool BACKWARD_PLANNER::merge_lut_fed_register(CDB_ATOM_NODE* lut)
{
    RE_NON_TERMINAL& source = m_mgr.get_tree(lut->get_output_term_by_type(DB_OPORT_COMB_OUT));
    if (source.get_num_leaf_children() != 1)
        return false;
    const auto children = source.get_children();
    const auto first_leaf = std::ranges::find_if(children, [](const RE_NODE* node) { return node->is_leaf(); });
    CDB_ATOM_ITERM* load = (*first_leaf)->cast_to_leaf()->get_iterm();
    IRTM_FF* merged = m_mgr.get_or_create_ff(load->get_my_node());
    // The load must be the data input of the register. A LUT that feeds a clock, enable or clear
    // pin cannot be balanced by bypassing that register.
    if (merged == nullptr || load != merged->data_input(false) || !are_compatible_ffs(m_ff, *merged, false, true))
        return fail(merged != nullptr ? IRTM_FAIL_INCOMPATIBLE_REGISTER : IRTM_FAIL_NO_REGISTER,
                    CDB_ATOM_LOGICAL_PORT(load));
    if (!check_subtree_leaves(source))
        return false;
    mark_cell_inputs(lut, -1);
    if (!claim_control_group(*merged, false))
        return false;
    m_move.add_bypass(location_of(*merged));
    return true;
}

// Makes sure that delaying a control signal changes no register outside the move. Without a
// control source there is nothing to do. If sharing is not allowed, any other member of the group
// rejects the move; if it is, every member is bypassed and its data and control inputs are marked.
// The register itself is not bypassed here, which is left to the caller.
bool BACKWARD_PLANNER::claim_control_group(IRTM_FF& ff, bool shared_allowed)
{
    if (ff.control_source() == nullptr)
        return true;
    std::vector<IRTM_FF*> group;
    if (!m_mgr.collect_control_group(ff, group))
        return fail(IRTM_FAIL_SECSIG_LEGALITY);
    if (!shared_allowed)
    {
        if (!group.empty())
            return fail(IRTM_FAIL_SECSIG_LEGALITY);
        mark_control_inputs(ff);
        return true;
    }
    // Registers sharing the control signals move along, each from its own slot.
    for (IRTM_FF* member : group)
    {
        CDB_ATOM_ITERM* data = member->data_input(false);
        const RE_LEAF* leaf = data != nullptr ? m_mgr.find_leaf(data) : nullptr;
        if (leaf == nullptr)
            return false;
        // A member moves only into a slot directly above its data input. Members fed straight from
        // a cell are refused, since this plan crosses a cell for the main register only.
        if (!leaf->get_parent()->is_slot())
            return fail(IRTM_FAIL_NO_SLOT);
        mark(data);
        mark_control_inputs(*member);
        m_move.add_bypass(location_of(*member));
    }
    mark_control_inputs(ff);
    return true;
}

// Synchronous clear and enable act together with the data, so they must be delayed by the same
// stage. Undriven inputs are skipped and count as success.
bool BACKWARD_PLANNER::mark_control_inputs(const IRTM_FF& ff)
{
    const CDB_ATOM_NODE* atom = ff.get_atom();
    if (const CDB_ATOM_ITERM* sclr = atom->get_input_term_by_type(DB_IPORT_SCLR); irtm_is_driven(sclr) && !mark(sclr))
        return false;
    const CDB_ATOM_ITERM* ena = atom->get_input_term_by_type(DB_IPORT_ENA);
    return !irtm_is_driven(ena) || mark(ena);
}

void BACKWARD_PLANNER::mark_cell_inputs(const CDB_ATOM_NODE* cell, int skip_port)
{
    for (const CDB_ATOM_ITERM* input : cell->iterms())
    {
        CDB_ATOM_OTERM* source = input->get_source(CDB_TRAVERSE::LOCAL);
        if (source == nullptr || input->get_port_type() == skip_port)
            continue;
        // The tree of the driving net is requested before the input is marked, because the mark
        // belongs to a leaf of that tree.
        m_mgr.get_tree(source);
        mark(input);
    }
}

bool BACKWARD_PLANNER::check_leaf_register(CDB_ATOM_ITERM* iterm, bool control_check)
{
    IRTM_FF* load = m_mgr.get_or_create_ff(iterm->get_my_node());
    // The reason moves forward with each test passed: no register, then incompatible or
    // unsupported control signals, then a register that must not be changed. The value reported is
    // thus the first obstacle met.
    int reason = IRTM_FAIL_NO_REGISTER;
    if (load != nullptr && iterm == load->data_input(false))
    {
        // The moving register is accepted without adding a bypass, because each case adds that one
        // itself.
        if (load == &m_ff)
            return true;
        if (are_compatible_ffs(m_ff, *load, false, true))
        {
            reason = IRTM_FAIL_SECSIG_UNSUPPORTED;
            // With control_check set, a register that has a control source is refused, as its
            // clear or enable would no longer line up with its data once it is bypassed.
            if (!control_check || load->control_source() == nullptr)
            {
                if (is_retimeable_register(load->get_atom(), true))
                {
                    m_move.add_bypass(location_of(*load));
                    return true;
                }
                reason = IRTM_FAIL_DONT_TOUCH;
            }
        }
        else
            reason = IRTM_FAIL_INCOMPATIBLE_REGISTER;
    }
    return fail(reason, CDB_ATOM_LOGICAL_PORT(iterm));
}

bool BACKWARD_PLANNER::check_fanout_registers(const CDB_ATOM_OTERM* output, bool control_check)
{
    return std::ranges::all_of(output->fanout(CDB_TRAVERSE::LOCAL),
                               [&](CDB_ATOM_ITERM* iterm) { return check_leaf_register(iterm, control_check); });
}

// Tells whether a stage can be placed at this node. Each leaf below must either be marked to
// receive the stage or be the data input of a register that can be bypassed in exchange. Passing
// leaves are added to the move on the way, so a failed check can leave entries behind; that does
// no harm because the whole plan is then dropped.
bool BACKWARD_PLANNER::check_subtree_leaves(const RE_NODE& node)
{
    if (!node.is_slot() && !node.is_src())
        FENRO_INTERNAL_ERROR("is_slot() || is_src()");
    return std::ranges::all_of(leaves_below(static_cast<const RE_NON_TERMINAL&>(node)), [&](CDB_ATOM_ITERM* iterm) {
        const RE_LEAF* leaf = m_mgr.routed_trees().find_leaf(iterm);
        return (leaf != nullptr && leaf->feeds_retiming_ff()) || check_leaf_register(iterm, true);
    });
}

RE_NON_TERMINAL* BACKWARD_PLANNER::find_slot_for_leaf(RE_LEAF& leaf, const CDB_ATOM_OTERM* clock, bool inverted)
{
    if (!leaf.is_leaf())
        FENRO_INTERNAL_ERROR("leaf_node->is_leaf()");
    RE_NON_TERMINAL* parent = leaf.get_parent();
    // Without a slot between source and leaf, the only place left is the driving register itself,
    // and only if it is currently bypassed. The source node is then returned, which assign_slots
    // turns into a register to re-enable.
    if (parent->is_src())
    {
        const CDB_ATOM_OTERM* output = parent->get_src_oterm();
        const IRTM_FF* driver = m_mgr.get_or_create_ff(output->get_my_node());
        if (driver == nullptr)
            return nullptr;
        if (!driver->is_bypassed())
            return fail(IRTM_FAIL_NO_SLOT, CDB_ATOM_LOGICAL_PORT(output)), nullptr;
        if (!are_compatible_ffs(m_ff, *driver, false, false))
            return fail(IRTM_FAIL_INCOMPATIBLE_REGISTER, CDB_ATOM_LOGICAL_PORT(output)), nullptr;
        return check_subtree_leaves(*parent) ? parent : nullptr;
    }
    // Climbs from the leaf towards the source and takes the first slot that can hold a register
    // with this clock and polarity. If the leaves below that slot do not pass, the search ends,
    // since a higher slot would have the same leaves below it and possibly more.
    for (RE_NON_TERMINAL* node = parent; node != nullptr && node->is_slot(); node = node->get_parent())
        if (can_place_kelo_register(node->get_re_gid(), clock, inverted))
            return check_subtree_leaves(*node) ? node : nullptr;
    return nullptr;
}

// Works in two passes, so that one register serves as many leaves as possible. The first finds a
// place for every leaf not yet covered; the second takes the largest places first and drops those
// made needless. Say leaf A finds a slot covering only A, and B then finds a higher slot covering
// A and B. Sizes 1 and 2 put B's slot first, it marks both leaves, and A's slot is skipped,
// leaving one register instead of two.
bool BACKWARD_PLANNER::assign_slots()
{
    struct CANDIDATE
    {
        RE_LEAF* leaf;
        RE_NON_TERMINAL* node;
        int order;
        int size;
    };
    const CDB_ATOM_ITERM* clock_input = m_ff.get_atom()->get_input_term_by_type(DB_IPORT_CLK);
    const CDB_ATOM_OTERM* clock = clock_input->get_source(CDB_TRAVERSE::FLATTEN);
    const bool inverted = clock_input->is_inverted();

    std::vector<CANDIDATE> candidates;
    std::vector<RE_LEAF*> covered;
    // Iterating by index: checking a subtree can mark further leaves.
    for (std::size_t i = 0; i < m_leaves.size(); ++i)
    {
        RE_LEAF* leaf = m_leaves[i];
        if (!leaf->is_leaf())
            FENRO_INTERNAL_ERROR("is_leaf()");
        if (!leaf->feeds_retiming_ff())
            FENRO_INTERNAL_ERROR("node->cast_to_leaf()->feeds_retiming_ff()");
        if (leaf->is_retimed())
            continue;
        RE_NON_TERMINAL* node = find_slot_for_leaf(*leaf, clock, inverted);
        if (node == nullptr)
        {
            for (RE_LEAF* marked : covered)
                marked->set_retimed(false);
            return false;
        }
        std::vector<CDB_ATOM_ITERM*> terms = leaves_below(*node);
        candidates.push_back({leaf, node, static_cast<int>(candidates.size()), static_cast<int>(terms.size())});
        for (const CDB_ATOM_ITERM* iterm : terms)
        {
            RE_LEAF* below = m_mgr.routed_trees().find_leaf(iterm);
            if (below != nullptr && !below->is_retimed())
            {
                below->set_retimed(true);
                covered.push_back(below);
            }
        }
    }
    // The flags of the first pass only kept covered leaves from being searched again. They must be
    // cleared here, or the second pass would skip every candidate.
    for (RE_LEAF* marked : covered)
        marked->set_retimed(false);

    // Larger subtrees go first and equal ones keep the order in which they were found, so the
    // result is the same on each run.
    std::ranges::stable_sort(candidates, [](const CANDIDATE& a, const CANDIDATE& b) {
        return a.size != b.size ? a.size > b.size : a.order < b.order;
    });
    for (const CANDIDATE& candidate : candidates)
    {
        if (candidate.leaf->is_retimed())
            continue;
        const std::vector<CDB_ATOM_ITERM*> terms = leaves_below(*candidate.node);
        if (terms.empty())
            FENRO_INTERNAL_ERROR("found");
        bool found = false;
        for (const CDB_ATOM_ITERM* iterm : terms)
        {
            RE_LEAF* below = m_mgr.routed_trees().find_leaf(iterm);
            // Two subtrees of one tree are either nested or disjoint. As larger ones are taken
            // first, a candidate whose own leaf is still free cannot contain a leaf that is
            // already taken.
            if (below->is_retimed())
                FENRO_INTERNAL_ERROR("!node2->cast_to_leaf()->is_retimed()");
            below->set_retimed(true);
            found = found || below == candidate.leaf;
        }
        if (!found)
            FENRO_INTERNAL_ERROR("found");
        if (candidate.node->is_slot())
            m_move.slot_gids.push_back(static_cast<unsigned>(candidate.node->get_re_gid()));
        else if (candidate.node->is_src())
            m_move.add_reenable(candidate.node->get_src_oterm()->get_my_node()->get_location_index());
        else
            FENRO_INTERNAL_ERROR("is_src()");
    }
    return true;
}
} // namespace

// Tries to move one active register backward and returns whether the move was carried out. It
// needs a driven clock and data input and at least one load.
bool IRTM_MANAGER::retime_backward(IRTM_FF& ff, IRTM_MOVE& move)
{
    CDB_ATOM_NODE* atom = ff.get_atom();
    const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q);
    CDB_ATOM_ITERM* data = ff.data_input(false);
    if (q == nullptr || !q->has_fanout() || data == nullptr ||
        !irtm_is_driven(atom->get_input_term_by_type(DB_IPORT_CLK)) || ff.is_bypassed())
        return false;
    // A rejected plan can leave bypasses and leaf marks behind. The move and the routed trees are
    // therefore both reset before planning, so that nothing from an earlier attempt counts in this
    // one.
    move.reset();
    clear_routed_trees();
    move.kind = IRTM_MOVE_KIND::BACKWARD;
    BACKWARD_PLANNER planner(*this, ff, move);
    // The order matters: plan_case marks the leaves, assign_slots turns them into locations, and
    // the last two checks judge the completed move. The first failure ends the attempt before
    // create_kelo_registers is reached.
    if (!planner.plan_case(data) || !planner.assign_slots() || touches_dont_touch_lab(move) ||
        !m_power_up.compute_initial_condition(move, true))
        return false;
    m_hints.record_retiming_move(move.new_atoms, false);
    return create_kelo_registers(ff, move);
}
