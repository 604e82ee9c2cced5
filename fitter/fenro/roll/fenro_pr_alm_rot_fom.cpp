// How a full-ALM swap is judged: before committing, the smallest margin its rerouted connections would
// have at the minimum delay reachable from their new pins (the figure of merit); after committing, the
// smallest margin they have (the local margin).

#include "fitter/fenro/h/fenro_pr_alm_rot.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>

namespace
{
// The largest value, so a connection without a timing node can never lower a minimum taken over
// the rerouted connections.
constexpr std::int32_t NO_TIMING_NODE_MARGIN = std::numeric_limits<std::int32_t>::max();

// The terminal's minimum margin against the map; the largest value without a timing node.
std::int32_t iterm_margin(const CDB_ATOM_ITERM* iterm, const FENRO_WNS_MAP& map)
{
    const FENRO_TDB_API& facade = *FENRO_DESIGN::Get()->get_tdb();
    const TDB_NODE* node = facade.get_tdb_node_from_iterm(iterm);
    return node != nullptr ? facade.get_node_min_margin(node, map, true) : NO_TIMING_NODE_MARGIN;
}
} // namespace

// Reads timing as it stands at the call, so the moment of the call decides what the table means:
// m_orig_info is filled before the ALMs are unplaced, m_new_info after the commit. The table needs
// an entry for each rerouted connection, because at() does not create one. One copy of the WNS map
// serves the whole loop, which keeps the margins comparable.
void FENRO_PR_ALM_ROT_SOLN::find_margins(REROUTE_TABLE& table)
{
    const FENRO_WNS_MAP map = tdb().get_wns_map();
    for (const CDB_ATOM_ITERM* iterm : m_rerouted_conns)
        table.at(iterm).margin = iterm_margin(iterm, map);
}

// Keeps only the maximum of the delay pair. A connection without a usable delay gets -1, which
// compute_simple_fom() takes as a sign to leave it out.
void FENRO_PR_ALM_ROT_SOLN::find_routed_delays(REROUTE_TABLE& table)
{
    for (const CDB_ATOM_ITERM* iterm : m_rerouted_conns)
    {
        REROUTE_INFO& info = table.at(iterm);
        info.max_delay = get_delay(info.iterm).second;
    }
}

// Returns the minimum and maximum delay of the current routing, or -1 for both when the connection
// manager does not report exactly one connection, reports a different one, or gives it no delays.
// Callers have to test for -1 before using the value in a sum.
std::pair<std::int32_t, std::int32_t> FENRO_PR_ALM_ROT_SOLN::get_delay(CDB_ATOM_ITERM* iterm) const
{
    // The stand-in's connection manager reports the routed hops with the cells' pin delays in them, so
    // the cell-delay term is 0.
    VCM_DELAY_TABLE delays;
    FENRO_AMU::Get()->get_vcm()->get_current_delays_for_connection(iterm, delays, nullptr);
    if (delays.size() != 1)
    {
        if (fenro_msg_debug_enabled(m_msg_level))
            debug(delays.empty() ? "In get_delay() iterm %s delays.size() %d"
                                 : "In get_delay() Ooops iterm %s delays.size() %d",
                  get_iterm_display_name(iterm), static_cast<int>(delays.size()));
        return {-1, -1};
    }
    const auto entry = delays.find(iterm);
    if (entry == delays.end() || entry->second.empty())
        return {-1, -1};
    // Only the first budget of the connection is read; further ones in the list are ignored.
    const TARVON::DELAY_BUDGET& first = entry->second.front();
    const std::int32_t cell_delay = 0;
    if (fenro_msg_debug_enabled(m_msg_level))
        debug("In get_delay() iterm %s delays[iterm][0].max %d cell_delays[iterm].max %d ",
              get_iterm_display_name(iterm), first.maxDB, cell_delay);
    return {first.minDB, first.maxDB + cell_delay};
}

// Fills min_delay with the delay a minimum-delay route between the connection's source and sink
// pins would have. Needs m_orig_info margins from find_margins() and the pin ids already in the
// table.
void FENRO_PR_ALM_ROT_SOLN::find_min_delays(REROUTE_TABLE& table, int margin_threshold)
{
    TARVON::MINDELAY_ROUTER* router = FENRO_AMU::Get()->get_mindelay_router();
    for (const CDB_ATOM_ITERM* iterm : m_rerouted_conns)
    {
        const std::int32_t original_margin = m_orig_info.at(iterm).margin;
        REROUTE_INFO& info = table.at(iterm);
        // Connections with margin to spare are skipped to save routing effort, and their min_delay
        // is left as it was. With a threshold of 500, an original margin of 500 is still routed
        // and 501 is skipped. The call after a commit passes -1, which limits the work to
        // connections whose original margin was negative.
        if (margin_threshold < original_margin)
        {
            if (fenro_msg_debug_enabled(m_msg_level))
                debug("In find_min_delays() skipped iterm %s margin_threshold %d original_margin %d ",
                      get_iterm_display_name(iterm), margin_threshold, original_margin);
            continue;
        }
        // Checked after the skip, so a connection with ample margin may lack pin ids without
        // raising an error.
        if (info.source_gid == NO_GID)
            FENRO_INTERNAL_ERROR("info.source_gid != KGL::INVALID_ID");
        if (info.sink_gid == NO_GID)
            FENRO_INTERNAL_ERROR("info.sink_gid != KGL::INVALID_ID");
        if (fenro_msg_debug_enabled(m_msg_level))
        {
            // The coordinates are needed only as output arguments; the message prints just the two
            // pin indices.
            int x = 0;
            int y = 0;
            const int source_index = lab_pin_index(info.source_gid, &x, &y);
            const int sink_index = lab_pin_index(info.sink_gid, &x, &y);
            debug("In find_min_delays() iterm %s source_index %d sink_index %d", get_iterm_display_name(iterm),
                  source_index, sink_index);
        }
        // Without a min-delay router (outside the high-effort settings) no connection gets a minimum delay.
        info.min_delay =
            router != nullptr
                ? FENRO_TDB_API::get_min_delay(*router, info.source, info.iterm, info.source_gid, info.sink_gid).second
                : -1;
        if (fenro_msg_debug_enabled(m_msg_level))
            debug("In find_min_delays() iterm %s min_delay %d", get_iterm_display_name(iterm), info.min_delay);
    }
}

// Predicts the smallest margin after the swap without committing it. Each connection gives back
// its original delay and pays the new minimum delay: a margin of -50 with a routed delay of 400
// and a new minimum of 320 predicts -50 + 400 - 320 = 30. The lowest prediction is stored in swap
// and returned; if no connection contributes, it stays at MARGIN_CAP.
std::int32_t FENRO_PR_ALM_ROT_SOLN::compute_simple_fom(const char* id, SWAP_INFO& swap)
{
    std::int32_t best = MARGIN_CAP;
    std::int32_t min_original_margin = MARGIN_CAP;
    const CDB_ATOM_ITERM* best_iterm = nullptr;
    const bool debugging = fenro_msg_debug_enabled(m_msg_level);
    for (const CDB_ATOM_ITERM* iterm : m_rerouted_conns)
    {
        const REROUTE_INFO& orig = m_orig_info.at(iterm);
        const REROUTE_INFO& now = m_new_info.at(iterm);
        // Without a routed delay there is no base for a prediction. The connection is dropped
        // before it can touch min_original_margin.
        if (orig.max_delay == -1)
        {
            if (debugging)
                debug("In compute_simple_fom() id %s Skipping iterm %s original_max_delay %d ", id,
                      get_iterm_display_name(iterm), orig.max_delay);
            continue;
        }
        // Taken ahead of the next two skips, so this minimum also covers connections that have no
        // new minimum delay and do not enter the prediction.
        min_original_margin = std::min(min_original_margin, orig.margin);
        // Also catches the INT32_MAX of a connection without a timing node, which would overflow
        // the 32-bit sum below if a positive delay were added to it.
        if (orig.margin > MARGIN_CAP)
        {
            if (debugging)
                debug("In compute_simple_fom() id %s Skipping iterm %s original_margin %d ", id,
                      get_iterm_display_name(iterm), orig.margin);
            continue;
        }
        // Reached when no min-delay router was available; using -1 as a delay would make the
        // prediction look better than it is.
        if (now.min_delay == -1)
        {
            if (debugging)
                debug("In compute_simple_fom() id %s Skipping iterm %s new_min_delay %d original_margin %d ", id,
                      get_iterm_display_name(iterm), now.min_delay, orig.margin);
            continue;
        }
        // Without the routed delay the prediction starts from the original minimum delay, which no step
        // fills: such connections then predict from -1.
        const std::int32_t original_delay = m_use_fom_proxy_with_routed_delay ? orig.max_delay : orig.min_delay;
        const std::int32_t predicted = orig.margin + original_delay - now.min_delay;
        if (debugging)
            debug("In compute_simple_fom() id %s iterm %s original_margin %d original_max_delay %d "
                  "original_min_delay %d new_min_delay %d new_max_delay %d md_margin %d ",
                  id, get_iterm_display_name(iterm), orig.margin, orig.max_delay, orig.min_delay, now.min_delay,
                  now.max_delay, predicted);
        // The strict comparison keeps the first of several equally bad connections as the one
        // reported.
        if (predicted < best)
        {
            best = predicted;
            best_iterm = iterm;
        }
    }
    if (m_debug_implement && debugging)
    {
        if (best_iterm != nullptr)
            debug("In compute_simple_fom() id %s min_md_margin_iterm %s min_md_margin %d", id,
                  get_iterm_display_name(best_iterm), best);
        else
            debug("In compute_simple_fom() id %s min_md_margin_iterm nullptr ", id);
    }
    swap.fom_proxy = best;
    swap.min_original_margin = min_original_margin;
    return best;
}

// Measures where compute_simple_fom() predicts: it reads the current margins of the rerouted
// connections and looks for the smallest. It is meaningful only after the commit has rerouted
// them, and commit_chosen_swap() uses it to decide between equal WNS costs.
std::int32_t FENRO_PR_ALM_ROT_SOLN::compute_fom()
{
    const FENRO_WNS_MAP map = tdb().get_wns_map();
    std::int32_t best = MARGIN_CAP;
    const CDB_ATOM_ITERM* best_iterm = nullptr;
    for (const CDB_ATOM_ITERM* iterm : m_rerouted_conns)
    {
        const std::int32_t margin = iterm_margin(iterm, map);
        if (margin < best)
        {
            best = margin;
            best_iterm = iterm;
        }
    }
    if (m_debug_implement)
    {
        if (best_iterm != nullptr)
        {
            if (fenro_msg_debug_enabled(m_msg_level))
                debug("In compute_fom() min_margin_iterm %s min_margin %d", get_iterm_display_name(best_iterm), best);
        }
        else
        {
            debug("In compute_fom() min_margin_iterm nullptr min_margin %d", best);
            best = -1;
        }
    }
    return best;
}

// A diagnostic that changes no state and reports true whatever it finds. It sets the margin
// expected from the change in routed delay beside the margin actually measured: an original delay
// of 400, margin of -50 and new delay of 430 give 400 - 50 - 430 = -80. Both tables need their
// routed delays and margins filled first.
bool FENRO_PR_ALM_ROT_SOLN::compare_local_margins(const SWAP_INFO& swap)
{
    std::int32_t predicted = MARGIN_CAP;
    std::int32_t new_minimum = MARGIN_CAP;
    const CDB_ATOM_ITERM* worst = nullptr;
    for (const CDB_ATOM_ITERM* iterm : m_rerouted_conns)
    {
        const REROUTE_INFO& orig = m_orig_info.at(iterm);
        const REROUTE_INFO& now = m_new_info.at(iterm);
        // A connection without a timing node has margin INT32_MAX: the sum is taken wide and capped.
        const auto margin = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{orig.max_delay} + orig.margin - now.max_delay, INT32_MIN, INT32_MAX));
        if (margin < predicted)
        {
            predicted = margin;
            worst = iterm;
        }
        new_minimum = std::min(new_minimum, now.margin);
    }
    // No connection fell below MARGIN_CAP when worst is null, and then there is nothing to report.
    if (worst != nullptr && fenro_msg_debug_enabled(m_msg_level))
    {
        const REROUTE_INFO& orig = m_orig_info.at(worst);
        const REROUTE_INFO& now = m_new_info.at(worst);
        debug("In compare_local_margins swap.min_original_margin %d swap.fom_proxy %d min_ir_predicted_margin %d "
              "min_new_margin %d",
              swap.min_original_margin, swap.fom_proxy, predicted, new_minimum);
        debug("In compare_local_margins min_ir_iterm %s min_ir_predicted_margin %d min_ir_original_margin %d "
              "min_ir_original_max_delay %d min_ir_new_max_delay %d min_ir_original_min_delay %d "
              "min_ir_new_min_delay %d",
              get_iterm_display_name(worst), predicted, orig.margin, orig.max_delay, now.max_delay, orig.min_delay,
              now.min_delay);
    }
    return true;
}
