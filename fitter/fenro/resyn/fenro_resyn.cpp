// The resynthesis engine's settings, LUT delays, root and expansion tests, cone collection and margin model.

#include "fitter/fenro/h/fenro_resyn.h"
#include "fitter/fenro/h/fenro_resyn_totals.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dont_touch_query.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"

#include <algorithm>
#include <array>
#include <climits>

namespace
{

// Input delays of a six-input LUT when neither the device model nor a characterisation answers (ps).
constexpr std::array<int, 6> DEFAULT_LUT_DELAYS = {245, 245, 151, 145, 86, 48};
// Operations named to the dont-touch test.
constexpr int DONT_TOUCH_OP_RESYN_LUT = 10;

// The timing node of an atom output; null without one.
const TDB_NODE* resyn_oterm_node(const FENRO_TDB_API& tdb, const CDB_ATOM_OTERM* oterm)
{
    const TDB_NETLIST* netlist = tdb.get_timing_netlist();
    return netlist != nullptr ? netlist->get_tdb_node_from_oterm(oterm) : nullptr;
}

} // namespace

// Reads each switch once, so a setting changed later does not reach this engine. The PRE_APL_BLE
// strategy has a compatibility key of its own. No BDD manager is made here: setup creates one per
// root and cleanup frees it.
FENRO_RESYN::FENRO_RESYN(int lut_limit, bool area_mode)
    : m_csyn_compat(FENRO_DESIGN::Get()->get_strategy() == FENRO_STRATEGY_PRE_APL_BLE
                        ? FENRO_KEYS::PRE_APL_CSYN_COMPAT.read()
                        : FENRO_KEYS::RESYN_CSYN_COMPAT.read()),
      m_tdb(FENRO_DESIGN::Get()->get_tdb()), m_num_data_ports(FENRO_DESIGN::Get()->max_lut_inputs()),
      m_lut_limit(lut_limit), m_area_mode(area_mode), m_use_fdi_delays(FENRO_KEYS::RESYN_CHARZ_USE_FDI.read()),
      m_lab_aware_query(FENRO_KEYS::RESYN_FIX_FDI_QUERY.read()), m_place_fixup(FENRO_DESIGN::Get()->is_place_fixup()),
      m_allow_slm(FENRO_KEYS::RESYN_ALLOW_SLM.read())
{
}

// Checks that cleanup followed the last setup. A root left half done would show as a recorded
// divisor, an expanded node, or a live manager, table or divider.
FENRO_RESYN::~FENRO_RESYN()
{
    if (!m_used_divisors.empty())
        FENRO_INTERNAL_ERROR("m_used_divisors.empty()");
    if (!m_expand_nodes.empty())
        FENRO_INTERNAL_ERROR("m_expand_nodes.empty()");
    if (m_bdd_mgr != nullptr)
        FENRO_INTERNAL_ERROR("m_bdd_mgr == 0");
    if (m_vars != nullptr)
        FENRO_INTERNAL_ERROR("m_vars == 0");
    if (m_div != nullptr)
        FENRO_INTERNAL_ERROR("m_div == 0");
}

// Fills m_lut_delays with one delay per data input, once in the engine's life. A flat value is
// used in compatibility mode, otherwise the device model is asked before the defaults. The index
// order matters: new_lut_margin pairs the last entry with the tightest input.
void FENRO_RESYN::init_lut_delays()
{
    if (m_delays_ready)
        return;
    m_delays_ready = true;
    if (m_csyn_compat)
    {
        // With equal delays it does not matter to the margin which port a signal takes.
        // Connections are free in this mode too, as estimate_connection_delay also returns 0.
        m_lut_delays.assign(static_cast<std::size_t>(m_num_data_ports), CSYN_LUT_DELAY);
        m_new_connection_delay = 0;
        return;
    }
    const FENRO_ANNO* anno = m_tdb != nullptr ? m_tdb->get_anno() : nullptr;
    m_new_connection_delay = anno != nullptr ? anno->get_intra_lab_delay() : 0;
    // The device timing model's delay of each data input; a model that answers nothing for an input leaves
    // the characterisation failed.
    if (m_use_fdi_delays && m_tdb != nullptr)
    {
        for (int i = 0; i < m_num_data_ports; ++i)
        {
            std::array<int, 8> delays{};
            m_tdb->get_comb_cell_delay(i, 1, delays, false);
            // Of the eight figures returned for an input, the largest of the last four is kept:
            // 90, 110, 105, 98 in places 4 to 7 give 110.
            m_lut_delays.push_back(*std::max_element(delays.begin() + 4, delays.end()));
            fenro_debug_printf("FDI LUT_DELAY %d: %d", i, m_lut_delays.back());
        }
        if (std::any_of(m_lut_delays.begin(), m_lut_delays.end(), [](int d) { return d > 0; }))
            return;
    }
    // Without a usable model the six-input defaults stand; any other LUT size gets no delays, so that no
    // root is tried (is_resyn_lut).
    m_lut_delays.clear();
    if (m_num_data_ports == static_cast<int>(DEFAULT_LUT_DELAYS.size()))
        m_lut_delays.assign(DEFAULT_LUT_DELAYS.begin(), DEFAULT_LUT_DELAYS.end());
}

// Shared by the root test and the choice of LUTs to expand, so both follow the same limits.
// Setting m_allow_slm switches the placer-fixed check off; the other checks stay on.
bool FENRO_RESYN::is_lut_ok(const CDB_ATOM_NODE* node) const
{
    if (!node->is_lcell_comb() || node->test_bit(FENRO_ATOM_BIT_SPLIT_LUT) || is_lcell_part_of_a_chain(node))
        return false;
    FENRO_DONT_TOUCH_QUERY query;
    query.op = DONT_TOUCH_OP_RESYN_LUT;
    query.check_placer_fixed = !m_allow_slm;
    query.check_a2c = query.check_kelo = query.check_flag5 = query.strict_timing = true;
    return !FENRO_DESIGN::Get()->is_dont_touch(node, query, nullptr, nullptr);
}

// False does not prove that a clock is there: it is also the answer when the LUT has no single
// combinational output or no timing node. Callers treat both cases alike and leave the LUT out.
// Inputs without a timing node are passed over.
bool FENRO_RESYN::has_no_clock_input(const CDB_ATOM_NODE* node) const
{
    const CDB_ATOM_OTERM* out = FENRO_DESIGN::single_comb_out(node);
    if (m_tdb == nullptr || out == nullptr || resyn_oterm_node(*m_tdb, out) == nullptr)
        return false;
    for (const CDB_ATOM_ITERM* iterm : node->iterms())
        if (const TDB_NODE* input = m_tdb->get_tdb_node_from_iterm(iterm))
            if (has_clock_network_fanin(input))
                return false;
    return true;
}

bool FENRO_RESYN::is_resyn_lut(const CDB_ATOM_NODE* node) const
{
    // A LUT size the delay model does not cover cannot be timed.
    if (static_cast<int>(m_lut_delays.size()) != m_num_data_ports)
        return false;
    // Relies on init_lut_delays having run, since the delay count is compared first and an empty
    // list refuses every root.
    if (!is_lut_ok(node) || has_global_input(node, true))
        return false;
    // A LUT with no connected input has no variables to decompose, so it is refused without a
    // message.
    if (has_no_clock_input(node))
        return FENRO_DESIGN::Get()->num_connected_lut_inputs(node) > 0;
    if (m_verbosity != 0)
        fenro_debug_printf("SKIP LUT driven by clock: %s", node->get_string_hpath());
    return false;
}

// Starts the state of one root; cleanup must follow before the engine is destroyed. The hit and
// lookup totals are not reset, as they run on over all roots.
void FENRO_RESYN::setup(const CDB_ATOM_NODE* root, const FENRO_WNS_MAP* domain_map)
{
    m_kept_expansions = m_expansions = m_divisions = m_root_margin = 0;
    m_domain_map = domain_map;
    // The manager comes first because the divider and the variable table are both built on a
    // pointer to it.
    m_bdd_mgr = std::make_unique<BDD_QBDD_MGR>(MANAGER_VARIABLES, 50000, 1000, false, false);
    m_bdd_mgr->disable_reorder();
    m_div = std::make_unique<FENRO_DIV>(m_bdd_mgr.get());
    m_vars = std::make_unique<FENRO_VARS>(domain_map, m_bdd_mgr.get(), m_verbosity, m_csyn_compat ? 1 : 0);
    const CDB_ATOM_OTERM* out = FENRO_DESIGN::single_comb_out(root);
    // Without a timing map or a timing node the root margin stays at the 0 set above, and the
    // caller then compares the new margin with 0.
    if (out != nullptr && domain_map != nullptr && m_tdb != nullptr && resyn_oterm_node(*m_tdb, out) != nullptr)
        m_root_margin = m_tdb->get_oterm_min_margin(out, *domain_map, true);
}

// Area mode's test of whether the cone would still fit one LUT after expanding this driver. A
// driver with a second fanout would have to remain beside the new logic and save nothing, so it is
// refused at once.
bool FENRO_RESYN::expand_keeps_inputs(const CDB_ATOM_OTERM* oterm) const
{
    if (oterm->get_number_of_fanout() != 1)
        return false;
    // Expanded variables stay in the table, so they are taken off, and one more goes for the
    // variable about to be expanded. With 6 variables and 1 expansion, 4 remain; a driver that
    // brings 2 new sources gives 6, which just fits a six-input LUT.
    int count = m_vars->num_vars() - m_expansions - 1;
    const CDB_ATOM_NODE* driver = oterm->get_my_node();
    for (const CDB_ATOM_ITERM* iterm : driver->iterms())
    {
        const int port = iterm->get_port_type();
        if (port < DB_IPORT_DATAA || port >= DB_IPORT_DATAA + m_num_data_ports)
            continue;
        // A source that is already a variable is shared with the cone and costs no further input.
        if (const CDB_ATOM_OTERM* source = iterm->get_source();
            source != nullptr && m_vars->find_var(source) == nullptr)
            ++count;
    }
    const bool good = count <= m_num_data_ports;
    if (m_verbosity != 0)
        fenro_debug_printf("If expand %s expect var_cnt = %d (%s)", FENRO_DESIGN::Get()->get_oterm_name(oterm), count,
                           good ? "good" : "bad");
    return good;
}

// Picks the most critical variable of the support whose driver may be absorbed, or null when none
// is left, which ends the expansion. Variables already expanded, barred from it, or without an
// atom output are passed over.
FENRO_RESYN_VAR* FENRO_RESYN::choose_expand_var(const std::vector<int>& support) const
{
    FENRO_RESYN_VAR* best = nullptr;
    long long best_cost = 0;
    for (const int id : support)
    {
        FENRO_RESYN_VAR* var = m_vars->var(id);
        if (var->expanded || var->no_expand || var->oterm == nullptr)
            continue;
        const CDB_ATOM_NODE* driver = var->oterm->get_my_node();
        if (has_global_input(driver, true) || !var->oterm->is_used_as(DB_OPORT_COMB_OUT) || !is_lut_ok(driver))
            continue;
        if (!has_no_clock_input(driver))
        {
            fenro_debug_printf("SKIP LUT driven by clock: %s", driver->get_string_hpath());
            continue;
        }
        if (m_area_mode && !expand_keeps_inputs(var->oterm))
            continue;
        if (!var->oterm->has_fanout())
            FENRO_INTERNAL_ERROR("oterm->has_fanout(CDB_TRAVERSE::LOCAL)");
        if (var->oterm != driver->get_output_term_by_type(DB_OPORT_COMB_OUT))
            FENRO_INTERNAL_ERROR("oterm == node->get_output_term_by_type(::DB_COMB_OUT)");
        // Margin plus the delay already counted for the variable. Margin -50 with delay 300 costs
        // 250, margin 0 with delay 100 costs 100, so the second is taken. The sum is made in 64
        // bits so that large values cannot overflow, and on a tie the earlier variable stays.
        const long long cost = static_cast<long long>(var->delay) + var->margin;
        if (best == nullptr || cost < best_cost)
        {
            best = var;
            best_cost = cost;
        }
    }
    return best;
}

// Falls back to m_new_connection_delay when there is no annotator or when a location is needed and
// either end has none.
int FENRO_RESYN::estimate_connection_delay(const CDB_ATOM_NODE* source, const CDB_ATOM_NODE* sink,
                                           const CDB_ATOM_ITERM* sink_input) const
{
    if (m_csyn_compat)
        return 0;
    const FENRO_ANNO* anno = m_tdb != nullptr ? m_tdb->get_anno() : nullptr;
    if (anno == nullptr)
        return m_new_connection_delay;
    FENRO_DELAY_HINT hint;
    hint.iterm = sink_input;
    // Under PRE_APL_BLE the hint goes out without coordinates, so missing locations are no reason
    // to fall back there.
    if (FENRO_DESIGN::Get()->get_strategy() != FENRO_STRATEGY_PRE_APL_BLE)
    {
        if (!source->get_eplace_location(hint.x1, hint.y1) || !sink->get_eplace_location(hint.x2, hint.y2))
            return m_new_connection_delay;
    }
    const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    if (m_lab_aware_query && labs != nullptr)
    {
        hint.src_lab = labs->get_lab_of_atom(source, &hint.src_ale, nullptr);
        hint.dst_lab = labs->get_lab_of_atom(sink, &hint.dst_ale, nullptr);
    }
    FENRO_4_DELAYS delays;
    anno->estimate_ic_delay(hint, delays);
    // One figure stands for both edges, the mean of the two worst cases rounded down: 120 and 131
    // give 125.
    return (delays.max_rise + delays.max_fall) / 2;
}

// Collects the cone: starts from the root's own function and repeatedly substitutes the driver of
// the most critical input for its variable. The result goes to the divider, and the variables'
// margins are restated for the rewritten root. False means that decompose must not be called.
bool FENRO_RESYN::build_function(CDB_ATOM_NODE* root)
{
    if (m_verbosity != 0)
        m_vars->print_node(root, "ROOT NODE");
    // The root has to be the first entry, because FENRO_SOLN takes the front of this list as the
    // node to replace.
    m_expand_nodes.push_back(root);
    BDD_QBDD function = m_vars->get_node_bdd(root, 0, 0, 0, false);
    std::vector<int> support;
    m_bdd_mgr->build_support(function, support);
    while (m_expansions < MAX_EXPANSIONS)
    {
        // Every expansion may add a full LUT of new variables: stop before the manager runs out of them.
        if (m_vars->num_vars() + m_num_data_ports > MANAGER_VARIABLES)
            break;
        FENRO_RESYN_VAR* var = choose_expand_var(support);
        if (var == nullptr)
            break;
        // With 3 fanouts and 2 references, one reader lies outside the references counted so far,
        // so the old LUT must survive and its logic is duplicated.
        const bool kept = var->refs < var->fanouts;
        CDB_ATOM_NODE* driver = var->oterm->get_my_node();
        const BDD_QBDD driver_function = m_vars->get_node_bdd(driver, var->delay, var->ic_rise, var->ic_fall, kept);
        // Puts the driver's function in place of its variable, so the variable drops out and the
        // driver's inputs take over. The result is held apart until it has passed both limits.
        BDD_QBDD widened = m_bdd_mgr->compose(function, driver_function, var->id);
        std::vector<int> widened_support;
        m_bdd_mgr->build_support(widened, widened_support);
        // A trial that is too wide, or has too many literals below, ends the loop with function,
        // support and the expanded mark as they were. Other variables of the support are not tried
        // in its place.
        if (static_cast<int>(widened_support.size()) > SUPPORT_LIMIT)
            break;
        int cubes = 0;
        int literals = 0;
        // Called only for the literal count; the cover itself is not used.
        m_div->compute_cover(widened, widened, cubes, literals);
        if (literals > LITERAL_LIMIT)
            break;
        function = std::move(widened);
        support = std::move(widened_support);
        // The mark and the node list must change together: expand_keeps_inputs subtracts
        // m_expansions from the table size and the margin loop below skips marked variables.
        var->expanded = true;
        m_expand_nodes.push_back(driver);
        if (m_verbosity != 0)
            m_vars->print_node(driver, "EXPAND NODE");
        if (kept)
            ++m_kept_expansions;
        ++m_expansions;
    }
    // Each input's margin as if its driver fed the rewritten root directly: the path loses the delay up to
    // the root and gains the new connection.
    for (int id = 0; id < m_vars->num_vars(); ++id)
    {
        FENRO_RESYN_VAR* var = m_vars->var(id);
        if (var->expanded || var->oterm == nullptr)
            continue;
        const int connection = m_place_fixup ? std::max(var->ic_rise, var->ic_fall)
                                             : estimate_connection_delay(var->oterm->get_my_node(), root, var->iterm);
        // With margin 10, delay 300 and a new connection of 120 the variable ends at 190. This is
        // done once, after the last expansion, because choose_expand_var still needs the old
        // margins.
        var->margin = var->margin + var->delay - connection;
    }
    // The kept test in the expansion loop reads these counts, so they can be cleared only after
    // the last expansion.
    for (int id = 0; id < m_vars->num_vars(); ++id)
        m_vars->var(id)->refs = 0;
    m_div->set_function(function);
    // With nothing absorbed there is one old LUT and at least one new one, so the area cannot
    // shrink.
    if (m_area_mode && m_expansions == 0)
        return false;
    return m_vars->is_valid();
}

// A variable without an atom output is a divisor, whose margin is that at its own LUT's output and
// still lacks the connection to the next LUT. For a cone input build_function has already taken
// the connection off, and doing it here would count it twice.
int FENRO_RESYN::input_margin(const FENRO_RESYN_VAR& var) const
{
    return var.oterm == nullptr ? var.margin - m_new_connection_delay : var.margin;
}

// Margin at the output of a LUT that computes the function, assuming the best assignment of inputs
// to ports. A constant function has no inputs and gives INT_MAX. Used for each divisor and, at the
// end, for the root.
int FENRO_RESYN::new_lut_margin(const BDD_QBDD& function) const
{
    if (m_verbosity != 0)
        fenro_debug_printf("MAKE NEW LUT:");
    std::vector<int> support;
    m_bdd_mgr->build_support(function, support);
    // Callers must have reduced the function to one LUT's inputs; otherwise the index into the
    // delays below would run past the front.
    if (support.size() > m_lut_delays.size())
        FENRO_INTERNAL_ERROR("support.size() <= m_lut_delays.size()");
    std::vector<int> margins;
    for (const int id : support)
    {
        const FENRO_RESYN_VAR& var = *m_vars->var(id);
        if (var.id != id)
            FENRO_INTERNAL_ERROR("v == resyn_var->id");
        margins.push_back(input_margin(var));
        if (m_verbosity != 0)
            fenro_debug_printf("  Var: %d  margin: %d (sr: %d ic: %d)  %s", id, margins.back(), var.margin,
                               var.oterm == nullptr ? m_new_connection_delay : 0,
                               var.oterm != nullptr ? FENRO_DESIGN::Get()->get_oterm_name(var.oterm) : "");
    }
    // Sorted upwards, so the tightest input meets the last delay, the next one the delay before
    // it. With the default delays, margins 100, 200 and 400 give 100-48=52, 200-86=114 and
    // 400-145=255, so the result is 52. implement_new_lut orders the real pins in the same way.
    std::sort(margins.begin(), margins.end());
    int result = INT_MAX;
    const std::size_t last = m_lut_delays.size() - 1;
    for (std::size_t k = 0; k < margins.size(); ++k)
        result = std::min(result, margins[k] - m_lut_delays[last - k]);
    if (m_verbosity != 0)
        fenro_debug_printf("NEW LUT OUTPUT MARGIN: %d", result);
    return result;
}

void FENRO_RESYN::print_var_margins(const BDD_QBDD& function) const
{
    if (!fenro_msg_debug_enabled(FENRO_DEBUG_LEVEL))
        return;
    std::vector<int> support;
    m_bdd_mgr->build_support(function, support);
    for (const int id : support)
    {
        const FENRO_RESYN_VAR& var = *m_vars->var(id);
        fenro_debug_printf("Var: %d  Adj: %d  (dtb: %d)  %s", id, var.margin, var.delay,
                           var.oterm != nullptr ? FENRO_DESIGN::Get()->get_oterm_name(var.oterm) : "");
    }
}

// Ends the work on one root and makes the engine ready for the next setup. It may be called with
// nothing set up, and then records no root.
void FENRO_RESYN::cleanup()
{
    if (m_div != nullptr)
    {
        // The counters belong to the divider, so they must be read before it is reset.
        m_total_hits += m_div->hits();
        m_total_lookups += m_div->lookups();
        fenro_record_resyn_root(m_div->hits(), m_div->lookups());
    }
    // Recorded divisors are BDDs of the manager, and the table and the divider hold pointers to
    // it, so all of them go before the manager does.
    m_used_divisors.clear();
    m_expand_nodes.clear();
    m_vars.reset();
    m_div.reset();
    m_bdd_mgr.reset();
    m_domain_map = nullptr;
}
