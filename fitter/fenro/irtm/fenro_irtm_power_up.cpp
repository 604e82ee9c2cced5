/*
 * Works out the power-up levels that let a retimed circuit start in the same state, and writes
 * them to the new registers. compute_initial_condition clears the net-to-level map m_values, seeds
 * it from the registers being bypassed, and carries levels through the move's new atoms: forward
 * by evaluating their masks, backward by searching for inputs that give the wanted output. A net
 * asked for two opposite levels fails the move. set_kelo_power_ups reads the same map, so it must
 * follow a successful computation for the same move. With the enabling key off, both leave the
 * registers alone and the move passes.
 */
#include "fitter/fenro/h/fenro_irtm_power_up.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_keys.h"
#include "fitter/fenro/h/fenro_irtm_move.h"
#include "fitter/fenro/h/fenro_msg_debug.h"

#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/place_db.h"

#include <utility>

namespace
{
// A missing terminal and an undriven one both give null, which require later accepts as nothing to
// constrain.
const CDB_ATOM_OTERM* pu_local_source(const CDB_ATOM_ITERM* iterm)
{
    return iterm != nullptr ? iterm->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
}

const CDB_ATOM_OTERM* pu_input_net(const CDB_ATOM_NODE* atom, int port_type)
{
    return pu_local_source(atom->get_input_term_by_type(port_type));
}

bool pu_has_loads(const CDB_ATOM_OTERM* output)
{
    return output != nullptr && output->has_fanout(true);
}

CDB_ATOM_NODE* pu_register_at(int gid)
{
    CDB_ATOM_NODE* ff = PLACE_DB::get()->get_atom(gid);
    if (ff == nullptr)
        FENRO_INTERNAL_ERROR("ff != nullptr");
    return ff;
}

// The level a register's control input must hold at power-up for the register to keep its power-up value:
// the synchronous clear inactive (low), the clock enable active (high); an inverted input the opposite.
int pu_control_value(const CDB_ATOM_NODE* reg, int port_type)
{
    int value = port_type == DB_IPORT_ENA ? 1 : 0;
    const CDB_ATOM_ITERM* iterm = reg->get_input_term_by_type(port_type);
    // An inverted enable is active while its net is low, so 1 becomes 0; an inverted clear
    // likewise goes from 0 to 1. Without a driving net the inversion is not looked at.
    if (pu_local_source(iterm) != nullptr && reg->can_set_inversion(port_type) && iterm->is_inverted())
        value = 1 - value;
    return value;
}

// The two 32-bit halves of an extended LUT's mask, each repeated to fill six inputs.
CDB_LUTMASK pu_high_half(std::uint64_t mask)
{
    // With both halves equal, input 5 has no effect, so the ordinary six-input test can be used on
    // a five-input table.
    const std::uint64_t high = mask >> 32;
    return CDB_LUTMASK(6, high | (high << 32));
}
CDB_LUTMASK pu_low_half(std::uint64_t mask)
{
    const std::uint64_t low = mask & 0xFFFFFFFFu;
    return CDB_LUTMASK(6, low | (low << 32));
}
} // namespace

IRTM_POWER_UP_INFO::IRTM_POWER_UP_INFO(IRTM_POWER_UP_CELL_TESTS tests)
    : m_tests(std::move(tests)), m_enabled(FENRO_KEYS::KELO_PRESERVE_INITIAL_STATE.read()),
      m_kelo_power_up(IRTM_POWER_UP_DONT_CARE)
{
    if (const FITCC_ENV* env = FITCC_ENV::get_env())
    {
        const int family = static_cast<int>(env->get_base_family_code());
        // For other families, or without an environment, no level is preferred and the backward
        // search takes its first solution.
        if (family == 29 || family == 44)
            m_kelo_power_up = IRTM_POWER_UP_HIGH;
    }
}

int IRTM_POWER_UP_INFO::get_power_up(const CDB_ATOM_NODE* atom)
{
    if (!atom->is_ff())
        FENRO_INTERNAL_ERROR("atom->is_ff()");
    // The don't-care parameter takes precedence over the level stored in the atom.
    long long dont_care = 0;
    if (atom->get_parameter(FENRO_BOOL_PARAM_POWER_UP_DONT_CARE, dont_care) && dont_care != 0)
        return IRTM_POWER_UP_DONT_CARE;
    return atom->powers_up_high() ? IRTM_POWER_UP_HIGH : IRTM_POWER_UP_LOW;
}

// Gives each new register the level recorded for the net at its data input. Locations that the
// kelo test rejects are left as they are.
void IRTM_POWER_UP_INFO::set_kelo_power_ups(const IRTM_MOVE& move) const
{
    if (!m_enabled)
        return;
    const auto apply = [this](int gid) {
        if (!m_tests.is_kelo_gid(gid))
            return;
        CDB_ATOM_NODE* reg = pu_register_at(gid);
        int value = IRTM_POWER_UP_DONT_CARE;
        // A data net without loads passes as don't-care. A loaded net with no recorded level means
        // the map was not computed for this move, which is an internal error.
        if (!get_value(pu_input_net(reg, DB_IPORT_DATA_IN), value))
            FENRO_INTERNAL_ERROR("0");
        FENRO_AMU::Get()->set_power_up(reg, value == IRTM_POWER_UP_HIGH, value == IRTM_POWER_UP_DONT_CARE);
    };
    for (const unsigned gid : move.slot_gids)
        apply(static_cast<int>(gid));
    for (const int gid : move.reenable_locs)
        apply(gid);
}

IRTM_POWER_UP_INFO::CELL IRTM_POWER_UP_INFO::cell_kind(const CDB_ATOM_NODE* atom) const
{
    // The order decides atoms that pass several tests: extended LUT first, then arithmetic, then
    // plain LUT.
    const bool lut = m_tests.is_retimeable_lut(atom);
    if (lut && atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT))
        return CELL::EXTENDED_LUT;
    if (m_tests.is_retimeable_arith(atom))
        return CELL::ARITH;
    return lut ? CELL::LUT : CELL::NONE;
}

// These counts also size the backward search: 256 combinations for an extended LUT, 64 for a LUT
// and 16 for an arithmetic cell. Zero for NONE makes the input loops skip the atom.
int IRTM_POWER_UP_INFO::num_inputs(CELL kind)
{
    switch (kind)
    {
    case CELL::EXTENDED_LUT: return 8;
    case CELL::ARITH: return 4;
    case CELL::LUT: return 6;
    case CELL::NONE: break;
    }
    return 0;
}

int IRTM_POWER_UP_INFO::get_max_inputs(const CDB_ATOM_NODE* atom) const
{
    return num_inputs(cell_kind(atom));
}

CDB_ATOM_OTERM* IRTM_POWER_UP_INFO::get_comb_output(const CDB_ATOM_NODE* atom) const
{
    switch (cell_kind(atom))
    {
    case CELL::LUT:
    case CELL::EXTENDED_LUT: return atom->get_output_term_by_type(DB_OPORT_COMB_OUT);
    case CELL::ARITH: return atom->get_output_term_by_type(DB_SUM_OUT);
    case CELL::NONE: break;
    }
    return nullptr;
}

// Tells whether input k cannot influence the output. Plain LUT and arithmetic masks are tested
// directly; an extended LUT is tested by halves, and its input 7 always counts as relevant. The
// clause flag matters only for inputs 0, 1 and 4 of an extended LUT.
bool IRTM_POWER_UP_INFO::is_input_dont_care(CELL kind, std::uint64_t mask, int k, bool clause)
{
    if (kind != CELL::EXTENDED_LUT)
        return CDB_LUTMASK(6, mask).is_independent_of(k);
    if (k == 7)
        return false;
    // Inputs 5 and 6 sit at positions 2 and 3 of the high half, hence k - 3: input 6 is tested as
    // position 3.
    if (k == 5 || k == 6)
        return pu_high_half(mask).is_independent_of(k - 3);
    // With clause set, a dependence in either half makes a shared input relevant; without it, only
    // the low half decides.
    if ((k == 0 || k == 1 || k == 4) && clause && !pu_high_half(mask).is_independent_of(k))
        return false;
    return pu_low_half(mask).is_independent_of(k);
}

// False means the net has loads but no level recorded yet. A null or unloaded net succeeds as
// don't-care without a look at the map.
bool IRTM_POWER_UP_INFO::get_value(const CDB_ATOM_OTERM* net, int& value) const
{
    if (!pu_has_loads(net))
    {
        value = IRTM_POWER_UP_DONT_CARE;
        return true;
    }
    const auto found = m_values.find(net);
    if (found == m_values.end())
        return false;
    value = found->second;
    return true;
}

// Merges a demand into the map. The merge is not symmetric: HIGH replaces a stored DONT_CARE, but
// DONT_CARE asked of a net that already holds HIGH is refused. Callers that may meet a fixed net
// must pass on its recorded level instead.
bool IRTM_POWER_UP_INFO::require(const CDB_ATOM_OTERM* net, int value)
{
    if (net == nullptr)
        return true;
    const auto [entry, inserted] = m_values.try_emplace(net, value);
    if (inserted || entry->second == IRTM_POWER_UP_DONT_CARE)
    {
        entry->second = value;
        return true;
    }
    return entry->second == value;
}

void IRTM_POWER_UP_INFO::force(const CDB_ATOM_OTERM* net, int value)
{
    if (net != nullptr)
        m_values[net] = value;
}

// Bit k of the combination is the level of data input k. An arithmetic cell also needs its
// carry-in: p = 1 with carry 1 gives sum 0 and carry 1, while p = 0, g = 1 with carry 0 gives sum
// 0 and carry 1.
IRTM_POWER_UP_INFO::OUTPUTS IRTM_POWER_UP_INFO::evaluate(const CDB_ATOM_NODE* atom, CELL kind,
                                                         unsigned combination) const
{
    const std::uint64_t mask = atom->get_lutmask();
    OUTPUTS out;
    if (kind == CELL::LUT)
        out.sum = CDB_LUTMASK::lut_output(mask, 6, combination) ? 1 : 0;
    else if (kind == CELL::EXTENDED_LUT)
        out.sum = CDB_LUTMASK::extended_lut_output(mask, combination) ? 1 : 0;
    if (kind != CELL::ARITH)
        return out;
    const int p = CDB_LUTMASK::arith_propagate(mask, combination) ? 1 : 0;
    const int g = CDB_LUTMASK::arith_generate(mask, combination) ? 1 : 0;
    const CDB_ATOM_ITERM* carry_in = atom->get_input_term_by_type(DB_IPORT_CARRY_IN);
    // An undriven carry-in acts as 0, so the sum is p and the carry is g only when p is 0.
    if (carry_in == nullptr || carry_in->get_source(CDB_TRAVERSE::FLATTEN) == nullptr)
    {
        out.sum = p;
        out.carry = p == 0 ? g : 0;
        return out;
    }
    int carry_value = IRTM_POWER_UP_DONT_CARE;
    // A loaded carry net needs its level recorded before the atom that reads it is evaluated, so
    // the order of atoms along a carry chain matters.
    if (!get_value(pu_local_source(carry_in), carry_value))
        FENRO_INTERNAL_ERROR("0");
    // The sum cannot be decided from an open carry; the backward search skips such a result.
    if (carry_value == IRTM_POWER_UP_DONT_CARE)
    {
        out.usable = false;
        return out;
    }
    out.sum = p ^ carry_value;
    out.carry = p == 1 ? carry_value : g;
    return out;
}

bool IRTM_POWER_UP_INFO::compute_initial_condition(const IRTM_MOVE& move, bool backward)
{
    if (!m_enabled)
        return true;
    if (propagate_power_ups(move, backward))
        return true;
    fenro_debug_printf("     Failed to compute inital condition");
    return false;
}

bool IRTM_POWER_UP_INFO::propagate_power_ups(const IRTM_MOVE& move, bool backward)
{
    // Levels left from an earlier move would show up as conflicts in this one.
    m_values.clear();
    if (!seed_removed_registers(move, backward))
        return false;
    // A register to be re-enabled demands a low level, on its Q net going backward and on its data
    // net going forward. If a removed register has already put HIGH on that net, the move fails
    // here.
    for (const int gid : move.reenable_locs)
    {
        const CDB_ATOM_NODE* reg = pu_register_at(gid);
        const CDB_ATOM_OTERM* net =
            backward ? reg->get_output_term_by_type(DB_OPORT_Q) : pu_input_net(reg, DB_IPORT_DATA_IN);
        if (!require(net, IRTM_POWER_UP_LOW))
            return false;
    }
    // Carries the level of this register's Q net over to its data net. The seeding above must come
    // first, because a loaded Q net without a recorded level is an internal error.
    if (backward && move.m_qfbk_gid != -1)
    {
        const CDB_ATOM_NODE* reg = pu_register_at(move.m_qfbk_gid);
        int value = IRTM_POWER_UP_DONT_CARE;
        if (!get_value(reg->get_output_term_by_type(DB_OPORT_Q), value))
            FENRO_INTERNAL_ERROR("0");
        if (!require(pu_input_net(reg, DB_IPORT_DATA_IN), value))
            return false;
    }
    // List order matters: going forward, an atom's relevant loaded inputs must already have
    // levels, and going backward, its loaded output must. A missing level is an internal error,
    // not a failed move.
    for (const CDB_ATOM_NODE* atom : move.new_atoms)
        if (!(backward ? propagate_backward(atom) : propagate_forward(atom)))
            return false;
    return true;
}

// Going backward, the removed register's level goes on its data net, as the logic driving that net
// must now produce it. Going forward it goes on the Q net, as the logic reading that net starts
// from it.
bool IRTM_POWER_UP_INFO::seed_removed_registers(const IRTM_MOVE& move, bool backward)
{
    for (const int gid : move.bypass_locs)
    {
        const CDB_ATOM_NODE* reg = pu_register_at(gid);
        const CDB_ATOM_OTERM* net =
            backward ? pu_input_net(reg, DB_IPORT_DATA_IN) : reg->get_output_term_by_type(DB_OPORT_Q);
        if (!require(net, get_power_up(reg)))
            return false;
        if (backward && !m_tests.is_kelo_gid(reg->get_location_index()) && !seed_control_inputs(reg, net))
            return false;
    }
    return true;
}

// The removed register's synchronous clear and enable keep it at its power-up value; the new registers
// on its data path have none, so the control nets must hold their quiet levels at power-up.
bool IRTM_POWER_UP_INFO::seed_control_inputs(const CDB_ATOM_NODE* reg, const CDB_ATOM_OTERM* data_net)
{
    const CDB_ATOM_OTERM* sclr = pu_input_net(reg, DB_IPORT_SCLR);
    const CDB_ATOM_OTERM* ena = pu_input_net(reg, DB_IPORT_ENA);
    if (sclr == nullptr && ena == nullptr)
        return true;
    // At least one control net exists from here on. The missing one needs no test of its own,
    // since require accepts a null net.
    const int sclr_value = pu_control_value(reg, DB_IPORT_SCLR);
    const int ena_value = pu_control_value(reg, DB_IPORT_ENA);
    switch (get_power_up(reg))
    {
    case IRTM_POWER_UP_DONT_CARE:
        return require(sclr, IRTM_POWER_UP_DONT_CARE) && require(ena, IRTM_POWER_UP_DONT_CARE);
    case IRTM_POWER_UP_LOW:
        if (sclr == nullptr)
            return require(ena, ena_value);
        // A register that powers up low and has a clear cannot move when high is preferred. With
        // no preference its data net is relaxed to don't-care, and this takes force because
        // require would refuse it on a net just seeded low.
        if (m_kelo_power_up == IRTM_POWER_UP_HIGH)
            return false;
        force(data_net, m_kelo_power_up == IRTM_POWER_UP_DONT_CARE ? IRTM_POWER_UP_DONT_CARE : IRTM_POWER_UP_LOW);
        return require(sclr, sclr_value) && require(ena, ena_value);
    default: return require(ena, ena_value) && require(sclr, sclr_value);
    }
}

// Derives the output level from the input levels. Don't-care inputs read as 0: inputs 0 and 2 high
// with input 1 open give combination 5. One relevant input with a known level is enough for the
// mask to be evaluated.
bool IRTM_POWER_UP_INFO::propagate_forward(const CDB_ATOM_NODE* atom)
{
    const CELL kind = cell_kind(atom);
    const int n = num_inputs(kind);
    const std::uint64_t mask = atom->get_lutmask();
    unsigned combination = 0;
    bool some_known = false;
    for (int k = 0; k < n; ++k)
    {
        // Input 7 is visited last, so its level is not settled yet; clause is therefore true, and
        // a dependence in either half keeps inputs 0, 1 and 4.
        if (is_input_dont_care(kind, mask, k, true))
            continue;
        if (!atom->is_lcell_comb())
            FENRO_INTERNAL_ERROR("atom->is_lcell_comb()");
        const CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(DB_IPORT_DATAA + k);
        if (iterm == nullptr)
            FENRO_INTERNAL_ERROR("iterm != nullptr");
        int value = IRTM_POWER_UP_DONT_CARE;
        if (const CDB_ATOM_OTERM* source = pu_local_source(iterm))
        {
            if (pu_has_loads(source) && !get_value(source, value))
                FENRO_INTERNAL_ERROR("0");
        }
        else if (iterm->is_vcc_or_gnd())
            // A tied input reads its constant level whatever the power-up state.
            value = iterm->is_logical_vcc() ? IRTM_POWER_UP_HIGH : IRTM_POWER_UP_LOW;
        if (value == IRTM_POWER_UP_HIGH)
            combination |= 1u << k;
        some_known = some_known || value != IRTM_POWER_UP_DONT_CARE;
    }
    if (some_known)
    {
        const OUTPUTS out = evaluate(atom, kind, combination);
        if (!require(get_comb_output(atom), out.sum))
            return false;
        const CDB_ATOM_OTERM* carry_out = atom->get_output_term_by_type(DB_OPORT_CARRY_OUT);
        return kind != CELL::ARITH || !pu_has_loads(carry_out) || require(carry_out, out.carry);
    }
    // With no known relevant input, the loaded outputs are left open. Atoms of kind NONE end here
    // too, as they have no inputs to visit.
    for (const CDB_ATOM_OTERM* output : atom->oterms())
        if (pu_has_loads(output) && !require(output, IRTM_POWER_UP_DONT_CARE))
            return false;
    return true;
}

// Counts the relevant inputs whose bit equals the preferred level. With high preferred and all six
// inputs relevant, combination 5 scores 2.
int IRTM_POWER_UP_INFO::score(CELL kind, std::uint64_t mask, unsigned combination) const
{
    int result = 0;
    for (int k = 0; k < num_inputs(kind); ++k)
        if (!is_input_dont_care(kind, mask, k, combination < 128) &&
            static_cast<int>((combination >> k) & 1u) == m_kelo_power_up)
            ++result;
    return result;
}

// Chooses input levels that make the output reach its recorded target and puts them on the input
// nets. False means no combination agrees with the levels already fixed.
bool IRTM_POWER_UP_INFO::propagate_backward(const CDB_ATOM_NODE* atom)
{
    const CELL kind = cell_kind(atom);
    const CDB_ATOM_OTERM* output = get_comb_output(atom);
    int target = IRTM_POWER_UP_DONT_CARE;
    if (pu_has_loads(output) && !get_value(output, target))
        FENRO_INTERNAL_ERROR("0");
    if (target == IRTM_POWER_UP_DONT_CARE)
    {
        // With no target the inputs may be open as well, but an input net that already holds a
        // definite level refuses this and fails the move.
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            if (!require(pu_local_source(iterm), IRTM_POWER_UP_DONT_CARE))
                return false;
        const CDB_ATOM_OTERM* carry_out = atom->get_output_term_by_type(DB_OPORT_CARRY_OUT);
        if (kind == CELL::ARITH && pu_has_loads(carry_out))
        {
            if (const auto stored = m_values.find(carry_out);
                stored != m_values.end() && stored->second != IRTM_POWER_UP_DONT_CARE)
                FENRO_INTERNAL_ERROR("0");
            force(carry_out, IRTM_POWER_UP_DONT_CARE);
        }
        return true;
    }

    // Every input combination producing the target is a solution. Without a preference the first one is
    // taken; with one, the candidates are only checked, and the one with the most relevant inputs at the
    // preferred value (the first of equals) is applied.
    const unsigned combinations = 1u << num_inputs(kind);
    const bool prefer = m_kelo_power_up != IRTM_POWER_UP_DONT_CARE;
    const std::uint64_t mask = atom->get_lutmask();
    // Starting below zero lets a candidate with score 0 still count as a solution.
    int best_score = -1;
    unsigned best = 0;
    int best_carry = IRTM_POWER_UP_DONT_CARE;
    for (unsigned c = 0; c < combinations; ++c)
    {
        const OUTPUTS out = evaluate(atom, kind, c);
        // While a preference exists the trials run with store off, so they write nothing and each
        // candidate is judged against the same recorded levels.
        if (!out.usable || out.sum != target || !apply_input_combination(atom, c, out.carry, !prefer))
            continue;
        if (!prefer)
            return true;
        if (const int s = score(kind, mask, c); s > best_score)
        {
            best_score = s;
            best = c;
            best_carry = out.carry;
        }
    }
    if (best_score < 0)
        return false;
    if (best_score > 0)
    {
        fenro_msg_debug(FENRO_DEBUG_LEVEL, "Best score : %d / %d", best_score, num_inputs(kind));
        if (evaluate(atom, kind, best).sum != target)
            FENRO_INTERNAL_ERROR("out_val == curr_val");
    }
    return apply_input_combination(atom, best, best_carry, true);
}

// Tests one combination against the recorded levels and, with store set, records it. Levels are
// gathered per net first, because one net may feed several inputs: if input 0 wants 1 and input 3
// on the same net wants 0, the combination is refused before anything is written.
bool IRTM_POWER_UP_INFO::apply_input_combination(const CDB_ATOM_NODE* atom, unsigned combination, int carry, bool store)
{
    const CELL kind = cell_kind(atom);
    const int n = num_inputs(kind);
    const std::uint64_t mask = atom->get_lutmask();
    const bool low_rows = combination < 128;
    std::vector<std::pair<const CDB_ATOM_OTERM*, int>> gathered;
    for (int k = 0; k < n; ++k)
    {
        const CDB_ATOM_OTERM* net = pu_input_net(atom, DB_IPORT_DATAA + k);
        if (net == nullptr)
            continue;
        bool dont_care = false;
        // In an extended LUT, inputs 5 and 6 can matter only below 128, and 2 and 3 only from 128
        // up. For combination 132 (bits 7 and 2), inputs 5 and 6 are open while input 2 is tested
        // against the mask.
        if (kind == CELL::EXTENDED_LUT && (k == 5 || k == 6))
            dont_care = !low_rows || is_input_dont_care(kind, mask, k, low_rows);
        else if (kind == CELL::EXTENDED_LUT && (k == 2 || k == 3))
            dont_care = low_rows || is_input_dont_care(kind, mask, k, low_rows);
        else
            dont_care = is_input_dont_care(kind, mask, k, low_rows);
        int value = dont_care ? IRTM_POWER_UP_DONT_CARE : static_cast<int>((combination >> k) & 1u);
        if (int known = IRTM_POWER_UP_DONT_CARE; get_value(net, known) && known != IRTM_POWER_UP_DONT_CARE)
        {
            if (value != IRTM_POWER_UP_DONT_CARE && value != known)
                return false;
            // Taking over the recorded level keeps the later require from asking for don't-care on
            // a fixed net, which it would refuse.
            value = known;
        }
        bool merged = false;
        for (auto& [seen, seen_value] : gathered)
        {
            if (seen != net)
                continue;
            merged = true;
            if (seen_value == IRTM_POWER_UP_DONT_CARE)
                seen_value = value;
            else if (value != IRTM_POWER_UP_DONT_CARE && value != seen_value)
                return false;
        }
        if (!merged)
            gathered.emplace_back(net, value);
    }
    const CDB_ATOM_OTERM* carry_out = atom->get_output_term_by_type(DB_OPORT_CARRY_OUT);
    const bool carries = kind == CELL::ARITH && pu_has_loads(carry_out);
    // A trial applies the carry rule of require without writing: an absent or don't-care entry
    // accepts either level.
    if (!store)
    {
        int known = IRTM_POWER_UP_DONT_CARE;
        return !carries || !get_value(carry_out, known) || known == IRTM_POWER_UP_DONT_CARE || known == carry;
    }
    // These levels were already matched against the map, so a refusal here is an internal error.
    for (const auto& [net, value] : gathered)
        if (!require(net, value))
            FENRO_INTERNAL_ERROR("0");
    return !carries || require(carry_out, carry);
}
