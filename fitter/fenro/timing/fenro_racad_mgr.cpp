/*
 * Applies a clock-skew solution to the timing netlist through one shared manager and takes it back
 * again. Requests are counted: the first saves the clock edge delays and applies its mode, later
 * ones only raise the count, and the last removal restores the delays. One mode runs the host's
 * RTM utility and keeps delays by edge id; the others run a strategy plan and keep them by edge in
 * m_org_4delay_map. While a mode is applied the manager observes the netlist, so that the records
 * kept by id follow deleted and duplicate edges.
 */
#include "fitter/fenro/h/fenro_racad_mgr.h"

#include <array>
#include <set>
#include <utility>

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_iterators.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"
#include "host/timing/h/tdb_valid_slot_range.h"
#include "host/timing/h/tdc_accessories.h"
#include "host/timing/h/tdc_incr.h"

std::unique_ptr<FENRO_RACAD_MGR> FENRO_RACAD_MGR::s_racad_mgr;
// Number of requests not yet removed; only the steps from 0 to 1 and from 1 to 0 touch the
// netlist.
int FENRO_RACAD_MGR::s_racad_requests = 0;
// Holds the mode while apply_clock_skews is at work and 0 otherwise.
int FENRO_RACAD_MGR::s_applying_racad_mode = 0;

namespace
{
// The event kinds the manager observes: edge deletions and duplicate marks.
constexpr std::array<int, 2> OBSERVED_KINDS{TDB_OBSERVE_EDGE_DELETE, TDB_OBSERVE_NETLIST};

// The host's array and the record share one order: max rise, min rise, max fall, min fall.
FENRO_4_DELAYS to_record(const std::array<int, 4>& delays)
{
    return {delays[0], delays[1], delays[2], delays[3]};
}

// Inputs of blocks whose clock-type inputs on a global network take a clock source's signal.
bool is_clocked_block(const CDB_ATOM_NODE& atom)
{
    return atom.is_mac() || atom.is_lutram() || atom.is_ram_block();
}

// All conditions must hold: a real connection, one of the three clock port types, and a global
// signal. A clock input fed by ordinary routing does not count.
bool is_global_clock_input(const CDB_ATOM_ITERM& iterm)
{
    return iterm.is_connected() && !iterm.is_placeholder() &&
           (iterm.is_used_as(DB_IPORT_CLK) || iterm.is_used_as(DB_IPORT_BLOCK_CLK0) ||
            iterm.is_used_as(DB_IPORT_BLOCK_CLK1)) &&
           iterm.is_global();
}
} // namespace

// One table for the whole process, built on first use. It outlives the manager, so
// release_last_request has to empty it.
FENRO_EDGE_SKEW_MAP& FENRO_RACAD_MGR::edge_skew_map()
{
    static FENRO_EDGE_SKEW_MAP table;
    return table;
}

// The manager becomes enabled only at the very end. If the host cannot supply an RTM utility the
// constructor returns early, and apply_racad and the final release then do nothing.
FENRO_RACAD_MGR::FENRO_RACAD_MGR(FENRO_STRATEGY_TYPE /*strategy*/)
    : m_tdb_api(FENRO_DESIGN::Get() != nullptr ? FENRO_DESIGN::Get()->get_tdb() : nullptr),
      m_debug(FENRO_KEYS::RACAD_DEBUG.read())
{
    TDC_ACCESSORIES* tdc = tdc_get_accessories();
    if (tdc->get_rtm_utility() != nullptr)
    {
        m_rtm_utility_existed = true;
    }
    else
    {
        // Created as a trial, to find out whether the host can provide the utility at all.
        tdc->create_rtm_utility();
        m_rtm_utility_existed = false;
        if (tdc->get_rtm_utility() == nullptr)
            return;
    }
    m_tdb_netlist = tdc->get_tdb_netlist();
    if (m_tdb_netlist == nullptr)
        FENRO_INTERNAL_ERROR("m_tdb_netlist");
    // Released in either case, because apply_rtm_utility insists that no utility exists when it
    // creates its own. m_rtm_utility_existed remembers what the destructor has to put back.
    tdc->release_rtm_utility();
    m_enabled = true;
}

// Detaches from the netlist first, then leaves the host with an RTM utility only if there was one
// at construction.
FENRO_RACAD_MGR::~FENRO_RACAD_MGR()
{
    if (m_observing)
        observe(false);
    if (!m_enabled)
        return;
    TDC_ACCESSORIES* tdc = tdc_get_accessories();
    if (m_rtm_utility_existed)
        tdc->create_rtm_utility();
    else
        tdc->release_rtm_utility();
}

// A second call keeps the existing manager and ignores the strategy passed.
void FENRO_RACAD_MGR::create(FENRO_STRATEGY_TYPE strategy)
{
    if (s_racad_mgr == nullptr)
        s_racad_mgr = std::make_unique<FENRO_RACAD_MGR>(strategy);
}

void FENRO_RACAD_MGR::destroy()
{
    s_racad_mgr.reset();
    s_racad_requests = 0;
    s_applying_racad_mode = 0;
}

// The mode of the first request holds until the last one is removed; a nested request's mode is
// ignored. Example: after requests with modes A and B, mode A is in force and the count is 2.
void FENRO_RACAD_MGR::request_racad(bool fenro_mode, int mode)
{
    FENRO_RACAD_MGR* manager = s_racad_mgr.get();
    if (manager == nullptr)
        return;
    if (s_racad_requests == 0)
    {
        manager->m_racad_mode = mode;
        manager->apply_racad(fenro_mode);
    }
    ++s_racad_requests;
}

void FENRO_RACAD_MGR::remove_racad()
{
    FENRO_RACAD_MGR* manager = s_racad_mgr.get();
    if (s_racad_requests == 0 || manager == nullptr)
        return;
    // The count is lowered only after the release has run. With three open requests the first two
    // removals change nothing but the count.
    if (s_racad_requests == 1 && manager->m_enabled)
        manager->release_last_request();
    --s_racad_requests;
}

void FENRO_RACAD_MGR::observe(bool attach)
{
    for (const int kind : OBSERVED_KINDS)
        m_tdb_netlist->attach_or_detach_observer(kind, this, attach);
    m_observing = attach;
}

// Saving and restoring choose their table by the mode, so neither may run before request_racad has
// set it or after the last release has reset it.
void FENRO_RACAD_MGR::require_mode() const
{
    if (!(m_racad_mode != INVALID_MODE))
        FENRO_INTERNAL_ERROR("m_racad_mode != INVALID_MODE");
}

// Tracking of changed flops is switched off whichever way the flag goes; only the incremental
// calculator follows it, if there is one.
void FENRO_RACAD_MGR::set_incremental_timing(bool on)
{
    m_tdb_api->set_track_changed_flops(false);
    if (TDC_INCR* incr = m_tdb_api->get_tdc_incr(); incr != nullptr)
        incr->set_on(on);
}

void FENRO_RACAD_MGR::apply_racad(bool fenro_mode)
{
    if (!m_enabled)
        return;
    // Observing starts before the delays are saved, so no edge deletion after the save can go
    // unnoticed. The save in turn must come before any skew is applied, or the skewed delays would
    // be taken for the originals.
    observe(true);
    save_clock_delays(m_saved_clock_delays);
    m_tdb_api->full_timing_update();
    require_mode();
    if (m_racad_mode == RTM_UTILITY_MODE)
        apply_rtm_utility(fenro_mode);
    else
        apply_clock_skews();
    if (m_debug)
        m_tdb_api->show_fmax("After apply RACAD");
}

void FENRO_RACAD_MGR::apply_rtm_utility(bool fenro_mode)
{
    TDC_ACCESSORIES* tdc = tdc_get_accessories();
    if (!(!tdc->get_rtm_utility()))
        FENRO_INTERNAL_ERROR("!tdc->get_rtm_utility()");
    // Incremental timing stays off while the utility runs and the clock delays are rewritten, and
    // comes back on as the last step.
    set_incremental_timing(false);
    TDC_RTM_UTILITY* utility = tdc->create_rtm_utility();
    TDC_RTM_PARAMETERS parameters = utility->get_parameters();
    if (fenro_mode)
    {
        // These overrides apply only to the request made in fenro mode; otherwise the utility's
        // own parameters are passed back unchanged.
        parameters.clk_soln_scaling = 1.0f;
        parameters.flag_at_5 = true;
        parameters.flag_at_28 = false;
    }
    // The first value is printed inverted: flag_at_5 set to true shows as F.
    fenro_msg_debug(FENRO_DEBUG_LEVEL, "set RACAD in fenro mode: dont_model_sp=%s clk_soln_scaling=%g",
                    parameters.flag_at_5 ? "F" : "T", static_cast<double>(parameters.clk_soln_scaling));
    utility->set_parameters(parameters);
    // A local snapshot taken just before the run, separate from m_saved_clock_delays, which stays
    // reserved for the final release.
    std::map<int, FENRO_4_DELAYS> before_run;
    save_clock_delays(before_run);
    utility->run(true, 0);
    tdc->release_rtm_utility();
    restore_clock_delays(before_run);
    set_incremental_timing(true);
}

void FENRO_RACAD_MGR::apply_clock_skews()
{
    s_applying_racad_mode = m_racad_mode;
    FENRO_STRATEGY_TYPE plan_strategy = FENRO_STRATEGY_SKEW_RACAD;
    if (m_racad_mode == GLOBAL_SKEW_MODE)
        plan_strategy = FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL;
    else if (m_racad_mode != SKEW_BASED_MODE)
        FENRO_INTERNAL_ERROR("0");
    {
        // The inner block destroys the plan before its skews are read and incremental timing is
        // switched.
        FENRO_STGY plan(plan_strategy, false);
        plan.Run(0);
    }
    set_incremental_timing(false);
    for (const auto& entry : edge_skew_map())
    {
        TDB_EDGE* clk_edge = entry.first;
        if (!(clk_edge != nullptr))
            FENRO_INTERNAL_ERROR("clk_edge != nullptr");
        // Every skewed edge must have its original delays on record, since otherwise the release
        // could not undo the skew.
        if (!(m_org_4delay_map.find(clk_edge) != m_org_4delay_map.end()))
            FENRO_INTERNAL_ERROR("iter != m_org_4delay_map.end()");
        const int skew = entry.second;
        // One skew shifts rise and fall, max and min alike: a skew of 120 is recorded as 120 four
        // times.
        m_applied_skews[clk_edge->get_id()] = {skew, skew, skew, skew};
    }
    set_incremental_timing(true);
    s_applying_racad_mode = 0;
}

// The order matters: restoring needs both the mode and the saved delays, so the tables are emptied
// afterwards, and the mode is reset only after it has decided whether the shared skew table is
// cleared.
void FENRO_RACAD_MGR::release_last_request()
{
    set_incremental_timing(false);
    restore_clock_delays(m_saved_clock_delays);
    set_incremental_timing(true);
    observe(false);
    m_saved_clock_delays.clear();
    m_applied_skews.clear();
    m_org_4delay_map.clear();
    if (m_racad_mode != RTM_UTILITY_MODE)
        edge_skew_map().clear();
    m_racad_mode = INVALID_MODE;
    if (m_debug)
        m_tdb_api->show_fmax("After remove RACAD");
}

// Fills the given map only in RTM utility mode, with the clock edges of every keeper node. In the
// skew modes the map is left alone and the delays go to m_org_4delay_map.
void FENRO_RACAD_MGR::save_clock_delays(std::map<int, FENRO_4_DELAYS>& map)
{
    require_mode();
    if (m_racad_mode == RTM_UTILITY_MODE)
    {
        const TDB_PAGED_STORE<TDB_NODE>& nodes = m_tdb_netlist->get_node_store();
        for (const TDB_NODE& node : make_valid_slot_range(nodes, 0, nodes.bound()))
        {
            if (!node.is_keeper())
                continue;
            for (const TDB_EDGE* edge : node.get_clock_edges())
                map[edge->get_id()] = to_record(edge->get_4_delays());
        }
        return;
    }
    std::vector<TDB_EDGE*> edges;
    collect_clock_sink_edges(edges);
    for (TDB_EDGE* edge : edges)
    {
        // An edge already on record keeps its first entry, so a repeated save cannot replace
        // original delays with changed ones. Null entries stand for loads without a clock edge.
        if (edge == nullptr || m_org_4delay_map.find(edge) != m_org_4delay_map.end())
            continue;
        std::vector<FENRO_4_DELAYS> delays;
        m_tdb_api->get_tdb_edge_delays(edge, delays, edge->get_unateness() == TDB_NEG_UNATE);
        m_org_4delay_map.insert(edge, delays);
    }
}

// Writes back what save_clock_delays recorded, choosing the table by the same mode, and finishes
// with a full timing update because many clock delays may have changed at once.
void FENRO_RACAD_MGR::restore_clock_delays(const std::map<int, FENRO_4_DELAYS>& map)
{
    require_mode();
    int count = 0;
    if (m_racad_mode == RTM_UTILITY_MODE)
    {
        const int corners = m_tdb_netlist->get_corner_manager().get_num_corners();
        for (const auto& [edge_id, saved] : map)
        {
            TDB_EDGE* edge = m_tdb_netlist->get_edge(edge_id);
            // Every recorded id must still name an edge; edge_delete drops the ids of deleted
            // edges from m_saved_clock_delays to keep this true.
            if (!edge)
                FENRO_INTERNAL_ERROR("edge");
            // An edge whose four delays already equal the record is neither written nor counted.
            if (to_record(edge->get_4_delays()) == saved)
                continue;
            for (int corner = 0; corner < corners; ++corner)
                edge->set_4_delays(saved.max_rise, saved.min_rise, saved.max_fall, saved.min_fall, corner);
            ++count;
        }
    }
    else
    {
        std::vector<TDB_EDGE*> edges;
        collect_clock_sink_edges(edges);
        for (TDB_EDGE* edge : edges)
        {
            if (edge == nullptr)
                continue;
            const auto saved = m_org_4delay_map.find(edge);
            // An edge that appeared after the save has no record and keeps its delays.
            if (saved == m_org_4delay_map.end())
                continue;
            m_tdb_api->set_edge_4_delays(edge, saved->second, false, false);
            ++count;
        }
    }
    fenro_msg_debug(FENRO_DEBUG_LEVEL, "Set %d clock skews", count);
    m_tdb_api->full_timing_update();
}

// Works in two steps: gather the distinct drivers of register clocks and of global block clocks,
// then visit every load of each driver. A load with a timing node adds exactly one entry, which is
// null if the node has no clock edge, so callers must test for null.
void FENRO_RACAD_MGR::collect_clock_sink_edges(std::vector<TDB_EDGE*>& out) const
{
    const CDB_ATOM_NETLIST* netlist = m_tdb_netlist->get_atom_netlist();
    std::vector<const CDB_ATOM_OTERM*> sources;
    std::set<const CDB_ATOM_OTERM*> seen;
    // The set removes duplicates while the vector keeps the order of first sight, so the result
    // does not depend on pointer values. A missing terminal or source adds nothing.
    const auto add_source = [&](const CDB_ATOM_ITERM* iterm) {
        const CDB_ATOM_OTERM* source = iterm != nullptr ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        if (source != nullptr && seen.insert(source).second)
            sources.push_back(source);
    };
    for (CDB_ATOM_ITERATOR atom(netlist, CDB_TRAVERSE::FLATTEN); atom != std::default_sentinel; ++atom)
    {
        if ((*atom)->is_ff())
        {
            add_source((*atom)->get_input_term_by_type(DB_IPORT_CLK));
        }
        else if (is_clocked_block(**atom))
        {
            for (const CDB_ATOM_ITERM* iterm : (*atom)->iterms())
                if (is_global_clock_input(*iterm))
                    add_source(iterm);
        }
    }
    for (const CDB_ATOM_OTERM* source : sources)
    {
        for (CDB_ATOM_FANOUT_ITERATOR load(source, CDB_TRAVERSE::FLATTEN); load != std::default_sentinel; ++load)
        {
            const TDB_NODE* node = m_tdb_netlist->get_tdb_node_from_iterm(*load);
            if (node == nullptr)
                continue;
            const std::vector<TDB_EDGE*> clock_edges = node->get_fanout_edges();
            // The search stops at the first clock edge leaving the load; further clock edges of
            // the same node are not collected.
            TDB_EDGE* first_clock_edge = nullptr;
            for (TDB_EDGE* edge : clock_edges)
                if (edge->is_clock_edge())
                {
                    first_clock_edge = edge;
                    break;
                }
            out.push_back(first_clock_edge);
        }
    }
}

// Without this, the final restore would look up an edge id that no longer exists and stop with an
// internal error.
void FENRO_RACAD_MGR::edge_delete(TDB_NETLIST&, TDB_EDGE& edge)
{
    m_saved_clock_delays.erase(edge.get_id());
}

// When an edge is replaced by a target edge, its saved delays are handed to the target's id,
// replacing any record there, so that the restore reaches the surviving edge. Only clock edges
// into a keeper matter, since only those are saved by id.
void FENRO_RACAD_MGR::edge_was_marked_as_duplicate(TDB_NETLIST&, TDB_EDGE& edge, TDB_EDGE& target)
{
    const TDB_NODE* dst = edge.get_dst_node();
    const TDB_NODE* src = edge.get_src_node();
    if (dst == nullptr || !dst->is_keeper() || src == nullptr || !edge.is_clock_edge())
        return;
    if (!(target.get_dst_node()->is_keeper()))
        FENRO_INTERNAL_ERROR("target_edge->get_dst_node()->is_keeper()");
    if (!(target.is_clock_edge()))
        FENRO_INTERNAL_ERROR(
            "target_edge->get_src_node()->deprecated_get_edge_fanin_type() == TDB_EDGE_FANIN_TYPE_CLOCK");
    // Inserting into a std::map leaves iterators valid, so reading the old record while adding the
    // new one is sound. The old entry stays until edge_delete removes it.
    if (const auto saved = m_saved_clock_delays.find(edge.get_id()); saved != m_saved_clock_delays.end())
        m_saved_clock_delays[target.get_id()] = saved->second;
}
