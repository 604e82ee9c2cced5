// The M-DUP generator: driver visits, the endpoint-tie test, and its move and copy proposals.

#include "fitter/fenro/h/fenro_mdup.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unordered_set>

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dont_touch_query.h"
#include "fitter/fenro/h/fenro_dup_services.h"
#include "fitter/fenro/h/fenro_dup_soln.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_loc_eval.h"
#include "fitter/fenro/h/fenro_move_soln.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_packed_ff.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_node.h"

namespace
{

// Turns one driver and one of its timing-critical pins into at most one move proposal and one copy
// proposal. visit_driver filters the pair and returns an evaluator that already knows whether
// copying is allowed. generate works on a copy of that evaluator: it picks the loads near the pin,
// runs the location search, and saves the best copy before a paired LUT and register search may
// replace the candidates. The order matters because the paired search clears the list and switches
// its evaluator to move-only.
constexpr int DONT_TOUCH_OP_MOVE_OR_DUP = 7;
// The fanin margin given to a source register without timed inputs.
constexpr int UNTIMED_REGISTER_INPUT_MARGIN = 100000;

bool is_local_fanout(const CDB_ATOM_ITERM* iterm)
{
    const int global = iterm->get_global();
    return global == CDB_ATOM_ITERM_GLOBAL_TYPE_OFF || global == CDB_ATOM_ITERM_GLOBAL_TYPE_DONT_CARE;
}

// Either an estimated placement or a valid location index is enough.
bool has_location(const CDB_ATOM_NODE* atom)
{
    int x = -1;
    int y = -1;
    return atom->get_eplace_location(x, y) || atom->get_location_index() >= 0;
}

} // namespace

FENRO_MDUP::FENRO_MDUP(FENRO_MDUP_MODE mode, bool check_estimates)
    : m_mode(mode), m_half_ale_check_partner(false), m_disable_reg_dup(false), m_move_half_ale(false),
      m_dup_move_endpoint(false), m_allow_slm(false), m_disable_flop_dup(false), m_check_estimates(check_estimates)
{
    m_move_half_ale = FENRO_KEYS::MOVE_HALF_ALE.read();
    m_half_ale_check_partner = FENRO_KEYS::HALF_ALE_CHECK_PARTNER.read();
    m_dup_move_endpoint = FENRO_KEYS::DUP_MOVE_ENDPOINT.read();
    m_endpoint_offset = FENRO_KEYS::ENDPOINT_OFFSET.read();
    m_dist_threshold = FENRO_KEYS::DUP_DIST_THRESHOLD.read();
    m_endpoint_max_tie = FENRO_KEYS::ENDPOINT_MAX_TIE.read();
    // Without an explicit key, register copying is disabled exactly when the design's reg_dup
    // option is off.
    m_disable_reg_dup = FENRO_KEYS::DISABLE_REG_DUP.read_or(!FENRO_DESIGN::Get()->get_options().reg_dup);
    m_allow_slm = FENRO_KEYS::MDUP_ALLOW_SLM.read();
    m_disable_flop_dup = FENRO_KEYS::DISABLE_FLOP_DUP.read();
}

// Tells whether moving an endpoint is worthwhile when other endpoints share its source. Siblings
// about as critical as the target would still hold the timing back, so too many of them refuse the
// move. A limit of -1 turns the test off; a target without a timing node or source fails it.
bool FENRO_MDUP::is_endpoint_tie_ok(const FENRO_APPLY& apply, const CDB_ATOM_ITERM* target) const
{
    if (m_endpoint_max_tie == -1)
        return true;
    const FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    const TDB_NODE* node = tdb->get_tdb_node_from_iterm(target);
    if (node == nullptr)
        return false;
    const TDB_NODE* source = nullptr;
    // The first fanin edge that has a source node decides which siblings are compared.
    for (const TDB_EDGE* edge : node->get_fanin_edges())
        if ((source = edge->get_src_node()) != nullptr)
            break;
    if (source == nullptr)
        return false;
    const int limit = sta_get_min_margin(apply.m_wns_map, node, true) + m_endpoint_offset;
    // The target itself counts as one. With a maximum of 2, margin -100 and offset 10, the limit
    // is -90: a sibling at -95 makes two and passes, another at -92 makes three and fails.
    int count = 1;
    for (const TDB_EDGE* edge : source->get_fanout_edges())
    {
        const TDB_NODE* sibling = edge->get_dst_node();
        if (sibling == nullptr || sibling == node || sibling->get_iterm() == nullptr)
            continue;
        const CDB_ATOM_NODE* atom = sibling->get_iterm()->get_my_node();
        if (atom == nullptr)
            continue;
        if (sta_get_min_margin(apply.m_wns_map, sibling, true) <= limit && ++count > m_endpoint_max_tie)
            return false;
        // A marked sibling refuses the target whatever its margin.
        if (apply.is_marked(atom))
            return false;
    }
    return true;
}

// Looks at the timing edges leaving each input pin, not at the fanout of the net that feeds it.
// Pins without a timing node are ignored.
bool FENRO_MDUP::inputs_single_fanout(const CDB_ATOM_NODE* atom)
{
    const FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        const TDB_NODE* node = iterm != nullptr ? tdb.get_tdb_node_from_iterm(iterm) : nullptr;
        if (node != nullptr && node->get_fanout_edges().size() > 1)
            return false;
    }
    return true;
}

// Accepts combinational and register outputs of placed atoms that may be changed. The same test is
// applied to the second atom of a pair, so a rule added here also restricts paired moves.
bool FENRO_MDUP::is_candidate_driver(const CDB_ATOM_OTERM* oterm) const
{
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    if (atom == nullptr || (oterm->get_port_type() != DB_OPORT_COMB_OUT && oterm->get_port_type() != DB_OPORT_Q))
        return false;
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    if (design.is_kelo_reg(atom) || (atom->is_ff() && ff_cga_flag5(atom)) || touches_kelo_register(atom) ||
        touches_cga_flag5_register(atom))
        return false;
    if (!atom->is_lcell_comb() && !atom->is_ff())
        return false;
    if (!has_location(atom) || is_lcell_part_of_a_chain(atom) || drives_io_output_enable(oterm))
        return false;
    if (atom->is_lcell_comb() && !inputs_single_fanout(atom))
        return false;
    if (design.get_tdb()->is_clock_network_atom(atom))
        return false;
    // Packed LUT and register atoms pass only when half-ALE moves are enabled, since generate then
    // tries to move both together.
    if (!m_move_half_ale && design.is_packed_lut_ff(atom))
        return false;
    if (!m_allow_slm && design.get_lab_mgr() != nullptr && design.get_lab_mgr()->is_slm_atom(atom))
        return false;
    return design.is_atom_lab_modifiable(atom) && design.is_atom_modifiable(atom, true, true, true);
}

bool FENRO_MDUP::is_candidate_load(const CDB_ATOM_ITERM* iterm) const
{
    const CDB_ATOM_NODE* atom = iterm != nullptr ? iterm->get_my_node() : nullptr;
    if (atom == nullptr || !is_local_fanout(iterm) || !has_location(atom))
        return false;
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    if (!m_move_half_ale && design.is_packed_register_input(iterm, false))
        return false;
    const TDB_NODE* node = design.get_tdb()->get_tdb_node_from_iterm(iterm);
    return node != nullptr && !sta_is_node_in_clock_network(node);
}

// Refuses a link when the partner register's input of the same port type has the same source. It
// passes when the check is off, or when there is no partner or no such input.
bool FENRO_MDUP::check_partner(const CDB_ATOM_ITERM* iterm) const
{
    if (!m_half_ale_check_partner)
        return true;
    const CDB_ATOM_NODE* partner = FENRO_DESIGN::Get()->get_partner_register(iterm->get_my_node());
    const CDB_ATOM_ITERM* same = partner != nullptr ? partner->get_input_term_by_type(iterm->get_port_type()) : nullptr;
    if (same == nullptr)
        return true;
    return same->get_source(CDB_TRAVERSE::FLATTEN) != iterm->get_source(CDB_TRAVERSE::FLATTEN);
}

// Picks the loads a copy would take over: timed ones within the distance threshold of the
// reference pin. loads receives the leaf pins for the estimate, boundary the terminals to
// reconnect. Both stay empty when the reference has no location, which makes the later search
// move-only.
void FENRO_MDUP::collect_near_loads(const FENRO_LOC_EVAL& driver, const CDB_ATOM_ITERM* reference,
                                    std::vector<CDB_ATOM_ITERM*>& loads, std::vector<CDB_ATOM_ITERM*>& boundary,
                                    const FENRO_WNS_MAP& wns_map) const
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    int ref_x = -1;
    int ref_y = -1;
    if (!design.get_term_xy(reference, ref_x, ref_y))
        return;
    std::size_t counted = 0;
    for (CDB_ATOM_ITERM* load : driver.m_driver->fanout(CDB_TRAVERSE::FLATTEN))
    {
        // The first non-local load ends the whole scan instead of being skipped.
        if (!is_local_fanout(load))
            break;
        const CDB_ATOM_NODE* atom = load->get_my_node();
        int x = -1;
        int y = -1;
        if (atom == nullptr || !design.get_term_xy(load, x, y))
            continue;
        const TDB_NODE* node = design.get_tdb()->get_tdb_node_from_iterm(load);
        if (node == nullptr || sta_get_min_margin(wns_map, node, true) == INT_MAX)
            continue;
        // Counted before the distance and type filters, so that loads left with the original show
        // up as a difference below.
        ++counted;
        // Manhattan distance: from (5, 5) to (9, 12) is 4 + 7 = 11, which is too far for a
        // threshold of 10.
        if (std::abs(x - ref_x) + std::abs(y - ref_y) > m_dist_threshold)
            continue;
        if (!m_rdup_names && !atom->is_lcell_comb() && !atom->is_ff())
            continue;
        if (design.is_packed_register_input(load, false))
            continue;
        loads.push_back(load);
    }
    // If each counted load was picked, the original would keep none of them, so the copy is
    // dropped by emptying the list.
    if (loads.size() == counted)
        loads.clear();
    promote_hierarchy_boundaries(driver.m_driver, loads, boundary);
}

// A load behind a hierarchy port cannot be reconnected on its own; the port moves with everything
// behind it. If a port leads to A, B and C and only A was picked, the port joins boundary and B
// and C join loads, so the estimate covers what really moves. The added loads can make the subset
// as large as the whole fanout, and evaluate_locations then falls back to moves.
void FENRO_MDUP::promote_hierarchy_boundaries(const CDB_ATOM_OTERM* oterm, std::vector<CDB_ATOM_ITERM*>& loads,
                                              std::vector<CDB_ATOM_ITERM*>& boundary)
{
    std::unordered_set<const CDB_ATOM_ITERM*> behind_ports;
    for (CDB_ATOM_ITERM* load : loads)
        if (load->get_source(CDB_TRAVERSE::LOCAL) == oterm)
            boundary.push_back(load);
        else
            behind_ports.insert(load);
    if (behind_ports.empty())
        return;
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    for (CDB_ATOM_ITERM* port : oterm->fanout(CDB_TRAVERSE::LOCAL))
    {
        if (port->get_my_node() == nullptr || !cdb_is_hierarchical(port->get_my_node()))
            continue;
        std::vector<CDB_ATOM_ITERM*> leaves;
        collect_leaf_iterms(port, leaves);
        // A port with no picked leaf behind it stays on the original driver.
        if (std::none_of(leaves.begin(), leaves.end(),
                         [&](const CDB_ATOM_ITERM* leaf) { return behind_ports.contains(leaf); }))
            continue;
        fenro_debug_printf("KHD Boundary has %d rightside loads (is_dup)", static_cast<int>(leaves.size()));
        boundary.push_back(port);
        for (CDB_ATOM_ITERM* leaf : leaves)
            if (!behind_ports.contains(leaf))
            {
                loads.push_back(leaf);
                fenro_debug_printf("KHD Promote %s", design.get_iterm_name(leaf));
            }
    }
}

// Returns null when the driver should be skipped. Otherwise the evaluator is built with the
// engine's margin map, and its move-only flag is fixed here for generate to obey.
std::unique_ptr<FENRO_APPLY_DRIVER> FENRO_MDUP::visit_driver(FENRO_APPLY& engine, CDB_ATOM_OTERM* oterm,
                                                             const CDB_ATOM_ITERM* iterm)
{
    if (iterm == nullptr)
        return nullptr;
    CDB_ATOM_NODE* atom = oterm->get_my_node();
    // The pin can sit on the driver's own atom. The atom is then the path's endpoint, which is
    // handled only if enabled and can only be moved.
    const bool endpoint = atom == iterm->get_my_node();
    if ((endpoint && !m_dup_move_endpoint) || !is_candidate_driver(oterm) || !is_candidate_load(iterm))
        return nullptr;
    const FENRO_DONT_TOUCH_QUERY query{.op = DONT_TOUCH_OP_MOVE_OR_DUP,
                                       .check_placer_fixed = true,
                                       .check_a2c = true,
                                       .check_kelo = true,
                                       .check_flag5 = true,
                                       .strict_timing = true};
    // Each of these conditions rules out a copy but still permits a move. The don't-touch query is
    // skipped when an earlier condition already decides or when it is to be ignored.
    const bool move_only =
        m_mode == FENRO_MDUP_MODE::MOVE_ONLY || endpoint ||
        (!m_ignore_dont_touch && FENRO_DESIGN::Get()->is_dont_touch(atom, query, nullptr, nullptr)) ||
        !atom->is_modifiable() || (m_disable_reg_dup && atom->is_ff());
    return std::make_unique<FENRO_LOC_EVAL>(oterm, engine.m_wns_map, move_only, m_check_estimates);
}

// Finds the other half of a packed LUT and register pair from either side. partner becomes the
// other atom's output, while link is the register's data input in both cases. They are written
// only on success, so a failed search leaves the caller's null values and a single move remains
// possible.
bool FENRO_MDUP::find_half_ale_partner(const FENRO_LOC_EVAL& eval, CDB_ATOM_OTERM*& partner,
                                       const CDB_ATOM_ITERM*& link) const
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const CDB_ATOM_NODE* atom = eval.m_atom;
    const FMAIN_LAB_MANAGER* labs = design.get_lab_mgr();
    if (atom->is_ff())
    {
        CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_IPORT_DATA_IN);
        if (data == nullptr || !design.is_packed_register_input(data, false))
            return false;
        CDB_ATOM_OTERM* lut_oterm = data->get_source(CDB_TRAVERSE::LOCAL);
        if (lut_oterm == nullptr)
            FENRO_INTERNAL_ERROR("*lut_oterm");
        // A LUT inside such a LAB refuses the pairing unless it is allowed.
        if (!m_allow_slm && labs != nullptr && labs->is_slm_atom(lut_oterm->get_my_node()))
            return false;
        if (!is_candidate_driver(lut_oterm) || !is_candidate_load(data) || !check_partner(data))
            return false;
        partner = lut_oterm;
        link = data;
        return true;
    }
    CDB_ATOM_ITERM* ff_iterm = nullptr;
    CDB_ATOM_OTERM* ff_oterm = nullptr;
    if (!find_packed_ff(atom, &ff_iterm, &ff_oterm))
        return false;
    if (!is_candidate_driver(ff_oterm) || !is_candidate_load(ff_iterm) || !check_partner(ff_iterm))
        return false;
    partner = ff_oterm;
    link = ff_iterm;
    return true;
}

void FENRO_MDUP::generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                          std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out)
{
    // The engine must hand back the evaluator type that visit_driver created.
    const auto* visited = dynamic_cast<const FENRO_LOC_EVAL*>(&driver);
    if (visited == nullptr)
        FENRO_INTERNAL_ERROR("dynamic_cast<const FENRO_LOC_EVAL*>(&driver)");
    // The engine's record stays as visited; the search works on its own copy.
    FENRO_LOC_EVAL eval(*visited);
    CDB_ATOM_NODE* atom = eval.m_atom;
    if (m_disable_flop_dup && atom->is_ff())
        return;
    // The tie test applies only when the driver's atom is itself the endpoint.
    if (driver.m_iterm != nullptr && driver.m_iterm->get_my_node() == atom &&
        !is_endpoint_tie_ok(engine, driver.m_iterm))
        return;
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    if (m_check_estimates)
    {
        int x = -1;
        int y = -1;
        atom->get_eplace_location(x, y);
        const int lab =
            design.get_lab_mgr() != nullptr ? design.get_lab_mgr()->get_lab_of_atom(atom, nullptr, nullptr) : -1;
        fenro_debug_printf("DUP: src_id: %d  loc: [%d,%d] cl: %d  %s", static_cast<int>(atom->get_id()), x, y, lab,
                           get_atom_hpath(atom));
    }
    // Gives each input the margin available at its source register's own inputs, if that is
    // larger. For a worst fanin margin of 50, raising an input from 50 to 300 lets its delay grow
    // by 250 before the LUT estimate rejects a place.
    if (m_tighten_fanin_margins)
    {
        for (PIN_ESTIMATE& fanin : eval.m_fanins)
        {
            const CDB_ATOM_OTERM* source = fanin.iterm->get_source(CDB_TRAVERSE::FLATTEN);
            int margin = design.get_tdb()->get_ff_input_min_margin(source->get_my_node(), engine.m_wns_map);
            // INT_MAX means the source has no timed input; a finite value keeps the sums in the
            // estimators from overflowing.
            if (margin == INT_MAX)
                margin = UNTIMED_REGISTER_INPUT_MARGIN;
            fanin.margin = std::max(fanin.margin, margin);
        }
        // The smallest margins come first, so a place that fails is likely to be rejected early.
        std::stable_sort(eval.m_fanins.begin(), eval.m_fanins.end(),
                         [](const PIN_ESTIMATE& a, const PIN_ESTIMATE& b) { return a.margin < b.margin; });
        // Makes the LUT estimate test each input alone and take its margin from the outputs.
        eval.m_fanins_tightened = true;
    }
    if (m_keep_full_fanout_eval)
        eval.m_high_fanout = false;

    std::vector<CDB_ATOM_ITERM*> subset;
    std::vector<CDB_ATOM_ITERM*> dup_loads;
    // An evaluator limited to moves has no use for a subset, so both lists stay empty.
    if (!eval.m_move_only && driver.m_iterm != nullptr)
        collect_near_loads(eval, driver.m_iterm, subset, dup_loads, engine.m_wns_map);
    // The mode is converted by number, so the two enums must keep matching values.
    eval.evaluate_locations(driver.m_iterm, &subset, static_cast<LOC_EVAL_MODE>(m_mode), nullptr);

    std::unique_ptr<FENRO_APPLY_SOLN> dup;
    // Built before the paired search, because best points into the candidate list that search
    // clears. The flag is read again since evaluate_locations may have fallen back to moves.
    if (!eval.m_move_only)
        if (const LOC_CANDIDATE* best = eval.best_candidate(LOC_KIND::DUPLICATE))
            dup = std::make_unique<FENRO_DUP_SOLN>(
                eval.m_driver, dup_loads, best->margin, m_rdup_names, best->lab_id, best->x, best->y,
                m_check_estimates ? std::make_unique<FENRO_LOC_EVAL>(eval) : nullptr);

    CDB_ATOM_OTERM* partner = nullptr;
    const CDB_ATOM_ITERM* link = nullptr;
    // Once a partner is found, only places that suit both atoms can be proposed as a move. If none
    // does, the single-atom move is not brought back.
    if (m_move_half_ale && m_mode != FENRO_MDUP_MODE::DUP_ONLY && find_half_ale_partner(eval, partner, link))
    {
        if (atom->is_ff())
            eval.evaluate_paired_move(partner, link, nullptr);
        else
            eval.evaluate_paired_move_from_lut(partner, link, nullptr);
    }
    // The solution gets the partner's output, or null for a single move. The evaluator snapshot is
    // attached to single moves only.
    if (!eval.m_dup_only)
        if (const LOC_CANDIDATE* best = eval.best_candidate(LOC_KIND::MOVE))
            out.push_back(std::make_unique<FENRO_MOVE_SOLN>(
                eval.m_driver, partner, best->margin, best->lab_id, best->x, best->y,
                m_check_estimates && partner == nullptr ? std::make_unique<FENRO_LOC_EVAL>(eval) : nullptr));
    // The move, if any, precedes the copy in the output list.
    if (dup != nullptr)
        out.push_back(std::move(dup));
}
