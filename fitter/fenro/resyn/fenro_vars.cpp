/*
 * Builds the Boolean function of a LUT cone as a BDD and keeps one record for each source terminal
 * its inputs read. get_node_bdd turns each data input into a BDD, a shared variable when driven or
 * a constant when tied, and lut_function then combines them by the LUT mask. The records are
 * shared by all LUTs built from the same table, so two LUTs reading one terminal meet in one
 * variable, whose timing is the worst seen so far. The mask polarity is settled at the first
 * driven input and then reused. The free functions at the end work on masks: one writes a BDD back
 * as a mask, the other spreads a six-input mask over a wider truth table.
 */
#include "fitter/fenro/h/fenro_vars.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_node.h"

#include <algorithm>
#include <climits>
#include <string>

namespace
{

// Input delay of the csyn-compatible timing model (ps).
constexpr int CSYN_INPUT_DELAY = 86;
// A margin the timing graph reports as unbounded.
constexpr int UNBOUNDED_MARGIN = 0x3FFFFFFF;

// Families whose LUT masks must be read active-low.
bool requires_active_low(DEV_FAMILY_ENUM family)
{
    return family == 8 || family == 15 || family == 54 || family == 66;
}

} // namespace

// domain_map may be null, as in the equivalence check; margins and delays then stay 0. The manager
// must outlive this table, whose records hold BDDs made by it.
FENRO_VARS::FENRO_VARS(const FENRO_WNS_MAP* domain_map, BDD_QBDD_MGR* mgr, int verbosity, int csyn_compat)
    : m_tdb(FENRO_DESIGN::Get()->get_tdb()), m_domain_map(domain_map), m_mgr(mgr),
      m_lut_inputs(FENRO_DESIGN::Get()->max_lut_inputs()), m_csyn_compat(csyn_compat), m_verbosity(verbosity)
{
}

FENRO_VARS::~FENRO_VARS() = default;

// The key's second part is -1 here and in get_var; the two must agree or each lookup would miss
// and create a second variable. Divisor records are not in the map, so they cannot be found this
// way.
FENRO_RESYN_VAR* FENRO_VARS::find_var(const CDB_ATOM_OTERM* oterm) const
{
    const auto found = m_var_map.find(VAR_KEY(oterm, -1));
    return found == m_var_map.end() ? nullptr : found->second;
}

BDD_QBDD FENRO_VARS::get_node_bdd(const CDB_ATOM_NODE* node, int extra_delay, int ic_rise_in, int ic_fall_in,
                                  bool no_expand)
{
    // Inputs start as constant false and unconnected. A grounded input therefore needs its
    // connected flag alone, while a missing one keeps flag 0 and is skipped by lut_function.
    std::vector<BDD_QBDD> inputs(static_cast<std::size_t>(m_lut_inputs), m_mgr->false_bdd());
    std::vector<int> connected(static_cast<std::size_t>(m_lut_inputs), 0);
    for (int i = 0; i < m_lut_inputs; ++i)
    {
        // Input i must match bit i of the mask's row number, so this relies on the data port types
        // being consecutive from DB_IPORT_DATAA.
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_IPORT_DATAA + i);
        if (iterm == nullptr)
            continue;
        const std::size_t k = static_cast<std::size_t>(i);
        if (CDB_ATOM_OTERM* source = iterm->get_source())
        {
            int margin = 0;
            int delay = 0;
            int ic_rise = 0;
            int ic_fall = 0;
            if (m_domain_map != nullptr)
            {
                if (const TDB_NODE* tnode = m_tdb->get_tdb_node_from_iterm(iterm))
                {
                    margin = m_tdb->get_node_min_margin(tnode, *m_domain_map, true);
                    // INT_MAX would overflow on the first addition, whereas two of these values
                    // still sum to less than INT_MAX.
                    if (margin == INT_MAX)
                        margin = UNBOUNDED_MARGIN;
                }
                int rise = 0;
                int fall = 0;
                // get_input_delay also fills rise and fall, so it has to run before the two sums
                // below. The *_in values and extra_delay carry what the caller has gathered
                // downstream of this LUT.
                delay = get_input_delay(iterm, rise, fall) + extra_delay;
                ic_rise = rise + ic_rise_in;
                ic_fall = fall + ic_fall_in;
            }
            // A negative value means the polarity is undecided. It is settled once and kept,
            // because every mask in the table must be read the same way for the BDDs to be
            // comparable.
            if (m_active_high < 0)
            {
                // The host's masks read their rows active-low on every LUT data port (CDB_LUTMASK).
                const bool active_high = CDB_LUTMASK::rows_active_high();
                if (active_high && requires_active_low(FENRO_DESIGN::Get()->get_internal_family_enum()))
                    FENRO_INTERNAL_ERROR("m_active_high == 0");
                m_active_high = active_high ? 1 : 0;
            }
            inputs[k] = get_var(source, iterm, margin, delay, ic_rise, ic_fall, no_expand)->bdd;
            connected[k] = 1;
        }
        else if (iterm->is_vcc())
        {
            inputs[k] = m_mgr->true_bdd();
            connected[k] = 1;
        }
        else if (iterm->is_gnd())
            connected[k] = 1;
    }
    return lut_function(node, inputs, connected);
}

// Returns the terminal's record, creating it on first sight. A repeated terminal keeps its first
// iterm and no_expand and merges the timing pessimistically: margin 40 and delay 120 met again
// with -15 and 90 become -15 and 120, with refs 2.
FENRO_RESYN_VAR* FENRO_VARS::get_var(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm, int margin, int delay, int ic_rise,
                                     int ic_fall, bool no_expand)
{
    // The variable stands for the terminal's true value, so an inversion at the input would be
    // lost from the function.
    if (iterm != nullptr && iterm->is_inverted())
        FENRO_INTERNAL_ERROR("!flag_iterm->is_inverted()");
    if (FENRO_RESYN_VAR* var = find_var(oterm))
    {
        var->margin = std::min(var->margin, margin);
        var->delay = std::max(var->delay, delay);
        var->ic_rise = std::max(var->ic_rise, ic_rise);
        var->ic_fall = std::max(var->ic_fall, ic_fall);
        ++var->refs;
        return var;
    }
    auto record = std::make_unique<FENRO_RESYN_VAR>();
    record->iterm = iterm;
    record->oterm = oterm;
    // The id is taken before the record is appended and doubles as the BDD variable index, which
    // is how compose and print_support get from a variable back to its record.
    record->id = num_vars();
    record->bdd = m_mgr->ithvar(record->id);
    record->margin = margin;
    record->delay = delay;
    record->ic_rise = ic_rise;
    record->ic_fall = ic_fall;
    record->no_expand = no_expand;
    record->refs = 1;
    record->fanouts = oterm != nullptr ? oterm->get_number_of_fanout() : 0;
    // The record lives on the heap, so this pointer stays valid in m_var_map when m_vars grows and
    // moves its owners.
    FENRO_RESYN_VAR* var = record.get();
    m_vars.push_back(std::move(record));
    m_var_map.emplace(VAR_KEY(oterm, -1), var);
    // Without an interconnect edge into the input the cone's timing cannot be trusted.
    const TDB_NODE* tnode = (m_tdb != nullptr && iterm != nullptr) ? m_tdb->get_tdb_node_from_iterm(iterm) : nullptr;
    if (tnode == nullptr || m_tdb->get_ic_fanin_edge(tnode) == nullptr)
        m_valid = false;
    return var;
}

// Appends a record whose BDD is a given function rather than a fresh variable. It still uses up an
// id, so the next get_var takes the following BDD index.
int FENRO_VARS::add_divisor_var(const BDD_QBDD& function, int margin)
{
    auto record = std::make_unique<FENRO_RESYN_VAR>();
    record->id = num_vars();
    record->bdd = function;
    record->margin = margin;
    m_vars.push_back(std::move(record));
    return m_vars.back()->id;
}

// Sums the mask's set rows, each a product over the connected inputs. An unconnected input adds no
// factor, so the result is the OR of its two halves; with nothing connected, a set row makes the
// function constant true.
BDD_QBDD FENRO_VARS::lut_function(const CDB_ATOM_NODE* node, const std::vector<BDD_QBDD>& inputs,
                                  const std::vector<int>& connected) const
{
    const std::uint64_t mask = node->get_lutmask();
    // A LUT whose connected inputs are all tied to constants, met before any driven input, has not fixed
    // the polarity yet: the host's own mask polarity then decides.
    const int active_high = m_active_high >= 0 ? m_active_high : (CDB_LUTMASK::rows_active_high() ? 1 : 0);
    BDD_QBDD result = m_mgr->false_bdd();
    const int rows = 1 << m_lut_inputs;
    // The mask has 64 bits, and a shift by 64 or more would be undefined.
    for (int m = 0; m < rows && m < 64; ++m)
    {
        if (((mask >> m) & 1U) == 0)
            continue;
        BDD_QBDD product = m_mgr->true_bdd();
        for (std::size_t j = 0; j < connected.size(); ++j)
        {
            if (connected[j] == 0)
                continue;
            const int bit = (m >> j) & 1;
            // With two inputs and mask 0x8, only row 3 is set: active-high gives a AND b,
            // active-low gives NOT a AND NOT b.
            product = product & (bit == active_high ? inputs[j] : !inputs[j]);
        }
        result = result | product;
    }
    return result;
}

// Returns the LUT delay plus the worst interconnect delay, for example 60 + 140 = 200. The rise
// and fall parts cover the interconnect alone and stay 0 in csyn mode or without a fanin edge.
int FENRO_VARS::get_input_delay(const CDB_ATOM_ITERM* iterm, int& ic_rise, int& ic_fall) const
{
    ic_rise = 0;
    ic_fall = 0;
    if (m_csyn_compat != 0)
        return CSYN_INPUT_DELAY;
    const TDB_NODE* tnode = m_tdb != nullptr ? m_tdb->get_tdb_node_from_iterm(iterm) : nullptr;
    if (tnode == nullptr)
        return 0;
    const std::vector<TDB_EDGE*> out = tnode->get_fanout_edges();
    const int lut_delay = out.empty() ? 0 : out.front()->get_max_delay();
    const TDB_EDGE* fanin = m_tdb->get_ic_fanin_edge(tnode);
    if (fanin == nullptr)
        return lut_delay;
    const std::array<int, 4> delays = fanin->get_4_delays();
    ic_rise = delays[0];
    ic_fall = delays[2];
    return lut_delay + fanin->get_max_delay();
}

void FENRO_VARS::print_node(const CDB_ATOM_NODE* node, const char* title) const
{
    if (!fenro_msg_debug_enabled(FENRO_DEBUG_LEVEL))
        return;
    if (title != nullptr)
        fenro_debug_printf("%s %s", title, node->get_string_hpath());
    fenro_debug_printf("  LUTMASK: %s",
                       CDB_LUTMASK::get_string_value(node->get_lutmask(), CDB_LUTMASK::max_num_inputs()));
    for (const CDB_ATOM_ITERM* iterm : node->iterms())
    {
        fenro_debug_printf("  Iterm: %s", FENRO_DESIGN::Get()->get_iterm_name(iterm));
        if (const CDB_ATOM_OTERM* source = iterm->get_source())
            fenro_debug_printf("  Src oterm: %s", FENRO_DESIGN::Get()->get_oterm_name(source));
        else
            fenro_debug_printf("  Src oterm: NIL");
    }
}

void FENRO_VARS::print_support(const BDD_QBDD& bdd) const
{
    if (!fenro_msg_debug_enabled(FENRO_DEBUG_LEVEL))
        return;
    std::vector<int> support;
    m_mgr->build_support(bdd, support);
    std::string line;
    for (const int id : support)
    {
        // Ids at or past num_vars() have no record, so they are printed as numbers, like records
        // without a terminal.
        const FENRO_RESYN_VAR* v = id < num_vars() ? var(id) : nullptr;
        line += ' ';
        line +=
            (v != nullptr && v->oterm != nullptr) ? FENRO_DESIGN::Get()->get_oterm_name(v->oterm) : std::to_string(id);
    }
    fenro_debug_printf("%s", line);
}

// Walks all input combinations, with bit depth of index holding the choice made at that depth.
// Bits are only ORed in, so mask must start at 0. For a AND b with order {a, b}, active-high sets
// bit 3 (0x8) and active-low sets bit 0 (0x1).
void fenro_bdd_to_truth_table(const FENRO_VARS& table, const BDD_QBDD& bdd, const std::vector<int>& order, int depth,
                              std::uint64_t& mask, int index)
{
    if (depth >= table.lut_inputs())
    {
        if (bdd.is_true())
            mask |= std::uint64_t{1} << index;
        return;
    }
    BDD_QBDD first = bdd;
    BDD_QBDD second = bdd;
    // If the top variable is not the one due at this depth, the function does not depend on it
    // here and both halves get the same BDD. This holds only when order follows the manager's
    // variable order; a variable passed over would never be expanded and its leaves would set no
    // bit.
    if (!bdd.is_false() && !bdd.is_true() && depth < static_cast<int>(order.size()) &&
        bdd.variable() == order[static_cast<std::size_t>(depth)])
    {
        first = table.is_active_low() ? bdd.high_child() : bdd.low_child();
        second = table.is_active_low() ? bdd.low_child() : bdd.high_child();
    }
    fenro_bdd_to_truth_table(table, first, order, depth + 1, mask, index);
    fenro_bdd_to_truth_table(table, second, order, depth + 1, mask, index + (1 << depth));
}

// placement[i] gives the new position of input i, or -1 for tied to 1 and -2 for tied to 0.
// Filling every word with the mask makes the table independent of the variables above the sixth.
FENRO_TRUTH_TABLE fenro_expand_lutmask(std::uint64_t mask, const std::array<int, 6>& placement)
{
    FENRO_TRUTH_TABLE table;
    table.fill(mask);
    FENRO_TRUTH_TABLE scratch;
    // Constants are folded in first, while input i is still variable i; after the swaps below it
    // could sit elsewhere.
    for (int i = 0; i < 6; ++i)
    {
        const int p = placement[static_cast<std::size_t>(i)];
        if (p == -1)
            table = truth_table_cofactor1(table, scratch, i);
        else if (p == -2)
            table = truth_table_cofactor0(table, scratch, i);
    }
    // position maps a variable to its place and variable_at is the inverse. Both must be updated
    // on each swap, as a swap also moves a variable that may not have been placed yet.
    std::array<int, TRUTH_TABLE_VARIABLES> position{};
    std::array<int, TRUTH_TABLE_VARIABLES> variable_at{};
    for (int v = 0; v < TRUTH_TABLE_VARIABLES; ++v)
        position[static_cast<std::size_t>(v)] = variable_at[static_cast<std::size_t>(v)] = v;
    for (int j = 0; j < 6; ++j)
    {
        const int p = placement[static_cast<std::size_t>(j)];
        if (p < 0)
            continue;
        // For placement {2, 0, ...}, input 0 swaps with place 2, so variable 2 lands at 0. Input 1
        // then swaps with place 0, which pushes variable 2 on to place 1. Distinct targets keep
        // variables already placed from being moved again.
        const int current = position[static_cast<std::size_t>(j)];
        table = truth_table_swap_vars(table, scratch, p, current);
        const int displaced = variable_at[static_cast<std::size_t>(p)];
        std::swap(variable_at[static_cast<std::size_t>(p)], variable_at[static_cast<std::size_t>(current)]);
        position[static_cast<std::size_t>(displaced)] = current;
        position[static_cast<std::size_t>(j)] = p;
    }
    return table;
}
