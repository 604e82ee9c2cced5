// Post-quench hold patch: bypass LUTs lengthen the short paths from launching registers into hold-critical
// register inputs, each kept only while the design's WNS cost stays at its starting value or better.

#include "fitter/fenro/h/fenro_hold_patch.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_blegal.h"
#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_entry.h"
#include "fitter/fenro/h/fenro_hold_patch_keys.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/gen_profile.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_constants.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_netlist_cell.h"
#include "host/timing/h/tdb_node.h"
#include "host/timing/h/tdc_accessories.h"

#include <algorithm>
#include <climits>

namespace
{

constexpr int HOLD_PATCH_RACAD_MODE = 3;

bool is_hold_patch_family(int family)
{
    return family == 28 || family == 29 || family == 44 || family == 52 || family == 67;
}

// A bypassed register of the combinational kind, or no kind at all, launches nothing.
bool launches_paths(const CDB_ATOM_NODE* atom)
{
    // Relies on the enum's order: modes up to and including COMB_BYPASS launch nothing.
    return atom->is_ff() && FENRO_DESIGN::Get()->ComputeCellMode(atom) > COMB_BYPASS;
}

FENRO_HOLD_PATCH_LIMITS read_limits()
{
    return FENRO_HOLD_PATCH_LIMITS{.hold_patch_margin = FENRO_KEYS::HOLD_PATCH_MARGIN.read(),
                                   .min_root_margin = FENRO_KEYS::MIN_ROOT_MARGIN.read(),
                                   .long_short_gap = FENRO_KEYS::LONG_SHORT_GAP.read(),
                                   .hold_delta = FENRO_KEYS::HOLD_DELTA.read()};
}

} // namespace

// A sink with positive slack may fall as far as 0, but a failing one may not get worse: 50 may
// drop to 0, while -30 must stay at -30 or above.
bool fenro_hold_patch_keeps_setup(int sink_slack_before, int sink_slack_after)
{
    return sink_slack_after >= std::min(0, sink_slack_before);
}

FENRO_HOLD_PATCH::FENRO_HOLD_PATCH(FENRO_STGY* stgy)
    : FENRO_ALGORITHM_BASE(stgy, TDC_INCR_WNS_DOMAIN{}, "fenro_hold_patch"),
      m_max_stages(FENRO_KEYS::MAX_PATCH_STAGES.read()), m_run(FENRO_KEYS::RUN_HOLD_PATCH.read()),
      m_debug(FENRO_KEYS::HOLD_PATCH_DEBUG.read()), m_tdb(FENRO_DESIGN::Get()->get_tdb()), m_limits(read_limits())
{
    // Timing is updated first so that the map and the cost describe the design before any patch.
    // Later margins are measured against this map, and no kept insertion may leave the cost below
    // this initial figure.
    m_tdb->update_timing_netlist();
    m_reference_wns_map = sta_get_wns_map(m_tdb->get_timing_netlist());
    m_initial_wns_cost = FENRO_TDB_API::get_wns_cost(m_reference_wns_map);
}

// Returns true whether it patched, found nothing or was skipped, so the result says nothing about
// LUTs added.
bool FENRO_HOLD_PATCH::Run()
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    if (!m_run || design->get_strategy() != FENRO_STRATEGY_POST_QUENCH ||
        !is_hold_patch_family(static_cast<int>(design->get_internal_family_enum())))
        return true;
    const GEN_PROFILE_PROFILING_ON_OFF outer_guard(false);
    GEN_PROFILE_BINS::open_with_tag("FENRO", "Post Quench Hold Patch", 0x7fffffff, "FENRO BypassLUT");
    {
        const GEN_PROFILE_PROFILING_ON_OFF inner_guard(
            FENRO_KEYS::DISABLE_PROFILE_BINS.read_or(fenro_disable_profile_bins_default()));
        if (FENRO_RACAD_MGR::get() != nullptr)
            FENRO_RACAD_MGR::request_racad(true, HOLD_PATCH_RACAD_MODE);
        if (m_debug)
            m_tdb->show_fmax("After Hold Patch RACAD");
        m_bypass_luts_added = 0;
        // A stage that keeps no LUT ends the loop before the limit is reached.
        for (int stage = 0, more = 1; stage < m_max_stages && more; ++stage)
            more = patch_stage();
        // RACAD goes before the full update, so the timing left behind is computed without it.
        FENRO_RACAD_MGR::remove_racad();
        m_tdb->full_timing_update();
        fenro_msg_debug(2, "total_bypass_lut_added: %d", m_bypass_luts_added);
    }
    GEN_PROFILE_BINS::close("Post Quench Hold Patch");
    return true;
}

bool FENRO_HOLD_PATCH::patch_stage()
{
    // A full update with the post-route flag on, whatever the phase: the stage judges every input afresh.
    m_tdb->update_timing_netlist();
    tdc_get_accessories()->prepare_for_full_update();
    sta_full_update_timing(true);
    std::vector<FENRO_HOLD_CANDIDATE> candidates;
    for (const CDB_ATOM_NODE* atom : FENRO_DESIGN::Get()->get_atom_netlist()->nodes())
    {
        if (!launches_paths(atom))
            continue;
        const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q);
        // The register is examined as an endpoint here: its inputs are searched, although the
        // filter above looked at Q.
        if (q != nullptr && q->has_fanout())
            collect_hold_candidates(atom, candidates);
    }
    // Lowest margin first, with ties in netlist order. The order matters because
    // patch_candidates() gives each launching register to the first candidate that reaches it.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const FENRO_HOLD_CANDIDATE& a, const FENRO_HOLD_CANDIDATE& b) { return a.min_margin < b.min_margin; });
    return patch_candidates(candidates);
}

void FENRO_HOLD_PATCH::collect_hold_candidates(const CDB_ATOM_NODE* reg,
                                               std::vector<FENRO_HOLD_CANDIDATE>& candidates) const
{
    const TDB_NETLIST* timing = m_tdb->get_timing_netlist();
    const TDB_NETLIST_CELL* cell = timing->get_cell_from_atom_id(reg->get_id());
    if (cell == nullptr)
        FENRO_INTERNAL_ERROR("tdb_cell != nullptr");
    for (const int id : cell->input_range())
    {
        TDB_NODE* node = timing->get_node(id);
        // Keeps only nodes tied to a netlist terminal and outside the clock network, so clock
        // inputs never become candidates.
        if (node == nullptr || (node->get_flags() & TDB_NODE_LINKED_TO_TERMINAL) == 0 || node->get_iterm() == nullptr ||
            sta_is_node_in_clock_network(node))
            continue;
        const int hold_slack = sta_get_node_worst_hold_slack(node, false);
        if (!m_limits.is_hold_critical(hold_slack))
            continue;
        // Measured against the map taken in the constructor, so margins from different stages
        // share one yardstick.
        const int min_margin = m_tdb->get_node_min_margin(node, m_reference_wns_map, false);
        if (!m_limits.is_candidate_margin(min_margin))
            continue;
        candidates.push_back({node, min_margin, hold_slack});
    }
}

// Walks back from each hold-critical input to the registers that launch into it and tries a bypass
// LUT on suitable loads of their Q outputs. Returns true if at least one LUT was kept, which lets
// Run() start another stage.
bool FENRO_HOLD_PATCH::patch_candidates(const std::vector<FENRO_HOLD_CANDIDATE>& candidates)
{
    const int added_before = m_bypass_luts_added;
    const TDB_NETLIST* timing = m_tdb->get_timing_netlist();
    KTL_HASH_SET_LITE<const CDB_ATOM_NODE*> handled;
    for (const FENRO_HOLD_CANDIDATE& candidate : candidates)
    {
        std::vector<const CDB_ATOM_NODE*> launching;
        KTL_HASH_SET_LITE<int> visited;
        KTL_HASH_SET_LITE<const CDB_ATOM_NODE*> crossed;
        // The sets are fresh for each candidate, so crossed describes this fan-in walk alone.
        FENRO_DESIGN::Get()->CollectFaninRegisters(candidate.node, launching, visited, crossed);
        for (const CDB_ATOM_NODE* reg : launching)
        {
            // A register is marked as soon as it is met, before the tests below, so one that fails
            // them for this candidate is not tried for a later one in the same stage.
            if (!handled.insert(reg).second)
                continue;
            CDB_ATOM_OTERM* q = reg->get_output_term_by_type(DB_OPORT_Q);
            const TDB_NODE* q_node = q != nullptr ? timing->get_tdb_node_from_oterm(q) : nullptr;
            if (q_node == nullptr)
                FENRO_INTERNAL_ERROR("q_node != nullptr");
            if (!m_limits.is_hold_critical(sta_get_node_worst_hold_slack(q_node, false)))
                continue;
            const int source_margin = m_tdb->get_node_min_margin(q_node, m_reference_wns_map, false);
            if (!m_limits.has_long_short_gap(source_margin, candidate.min_margin))
                continue;
            // The loads are copied: an insertion moves a load off this output.
            const std::vector<CDB_ATOM_ITERM*> loads(q->fanout().begin(), q->fanout().end());
            for (CDB_ATOM_ITERM* load : loads)
            {
                const CDB_ATOM_NODE* load_atom = load->get_my_node();
                // Q may also feed logic that does not lead to this candidate; only combinational
                // cells crossed by the walk are patched, which leaves direct register loads and
                // other branches alone.
                if (!load_atom->is_lcell_comb() || !crossed.contains(load_atom))
                    continue;
                const TDB_NODE* load_node = timing->get_tdb_node_from_iterm(load);
                const int fanout_margin =
                    load_node != nullptr ? m_tdb->get_node_min_margin(load_node, m_reference_wns_map, false) : INT_MAX;
                // The margin test comes first, so the netlist is edited only for loads that pass
                // it. A rejected insertion has already been rolled back and is not counted.
                if (m_limits.within_hold_delta(source_margin, fanout_margin) && insert_bypass_lut(q, load) != nullptr)
                    ++m_bypass_luts_added;
            }
        }
    }
    return m_bypass_luts_added > added_before;
}

// Splices a pass-through LUT between driver and sink, places it in the sink's LAB and keeps it
// only if timing allows. Returns the LUT's data input, or null once the change has been rolled
// back.
CDB_ATOM_ITERM* FENRO_HOLD_PATCH::insert_bypass_lut(CDB_ATOM_OTERM* driver, CDB_ATOM_ITERM* sink)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    FENRO_CTREE& ctree = *amu.ctree();
    // The insertion is judged against figures taken under the same timing conditions (RACAD on or off) just
    // before it: the design's WNS cost, and the setup slack of the sink, through which every path the new LUT
    // lengthens runs.
    const int cost_before = FENRO_TDB_API::get_wns_cost(m_tdb->get_wns_map());
    const int sink_slack_before = m_tdb->get_iterm_wns(sink);
    // Taken before the LUT exists, so that going back to it undoes the whole insertion.
    FENRO_CTREE_MARKER* marker = ctree.get_marker();
    CDB_LUTMASK mask;
    // The LUT passes input D straight through, which is why its connection below must go to DATAD.
    mask.set_equation("D", true);

    FENRO_AMU_CONNECTION connection;
    // The sink's present connection is the template for the LUT's input, so it and the source of
    // its timing edge have to be read before the sink is moved.
    amu.get_amm()->get_connection(sink, connection);
    if (const TDB_NODE* sink_node = m_tdb->get_tdb_node_from_iterm(sink))
        if (const TDB_EDGE* edge = m_tdb->get_ic_fanin_edge(sink_node))
            connection.tdb_source = edge->get_src_node();
    // The sink keeps its own inversion: the bypass LUT's input must not repeat it.
    connection.inverted = 0;

    CDB_ATOM_NODE* bypass =
        amu.create_lut(driver->get_my_node(), fenro_rtm_new_atom_name(driver->get_my_node(), "BYPASSLUT"), mask, true);
    if (bypass == nullptr)
        FENRO_INTERNAL_ERROR("bypass_lut != nullptr");
    // The copied record still names the sink; clearing iterm and filling in the atom and port
    // redirects it to the LUT.
    connection.iterm = nullptr;
    connection.load_atom = bypass;
    connection.load_port_type = DB_IPORT_DATAD;
    connection.load_port_index = 0;
    amu.connect_iterm(connection, true);
    CDB_ATOM_OTERM* bypass_out = bypass->get_output_term_by_type(DB_OPORT_COMB_OUT);
    amu.change_iterms_driver({sink}, bypass_out);

    CDB_ATOM_NODE* sink_atom = sink->get_my_node();
    float x = 0.0f;
    float y = 0.0f;
    // The LUT borrows the sink's location and LAB. A sink without either is an internal error, not
    // a rejected patch.
    if (!sink_atom->get_eplace_location(x, y))
        FENRO_INTERNAL_ERROR("found");
    const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    const int lab_id = labs != nullptr ? labs->get_lab_of_atom(sink_atom, nullptr, nullptr) : -1;
    if (lab_id == -1)
        FENRO_INTERNAL_ERROR("lab_id != -1");
    amu.set_location(bypass, -1, x, y, false);
    amu.add_atom_to_lab(bypass, lab_id, -1, -1);

    FENRO_BLEGAL legaliser(nullptr);
    // If no place is found in the LAB, timing is not judged and the insertion is undone.
    bool kept = legaliser.try_place_atom_in_lab(lab_id, bypass, true);
    if (kept)
    {
        // The LUT was made and connected before it had a place: its edges are estimated again where it
        // now stands, and timing is brought up to date, before the patch is judged.
        amu.annotate_edges(bypass, true, true, nullptr);
        m_tdb->update_timing();
        const int cost_after = FENRO_TDB_API::get_wns_cost(m_tdb->get_wns_map());
        // All three must hold, and a larger cost is better. With an initial cost of -100 and -80
        // just before, a result of -90 clears the first test but fails the second, so gains from
        // earlier patches are not given back. The last test catches a loss at the sink that the
        // design-wide cost may not show.
        kept = cost_after >= m_initial_wns_cost && cost_after >= cost_before &&
               fenro_hold_patch_keeps_setup(sink_slack_before, m_tdb->get_iterm_wns(sink));
    }
    if (kept)
    {
        ctree.free_marker(marker);
        return bypass->get_input_term_by_type(DB_IPORT_DATAD);
    }
    // The marker is freed on both paths, here only after the rollback has used it.
    ctree.goto_marker(marker);
    ctree.free_marker(marker);
    return nullptr;
}
