/*
 * Runs the skew loop for RAM and DSP block groups: collect the groups, measure and sort them, then
 * try a clock move on one group at a time until a stop condition holds. Each round first compares
 * the current slack map with loop.reference_wns_map; a difference or an accepted move leads back
 * to a fresh sort and the first group, while a failed try moves on to the next. The counters keep
 * running from the caller's values, so the limits apply to totals and not to this call alone.
 */
#include "fitter/fenro/h/fenro_dsp_ram_refresh.h"

#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_multithreading.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/timing/h/sta.h"

#include <algorithm>

namespace
{
// A candidate the loop passed over without trying: the next round moves on instead of re-sorting.
constexpr int NOT_TRIED = -1;

void reevaluate_groups(std::vector<SKEW_CORE_GROUP>& groups, FENRO_DSP_RAM_LOOP_SCOPE& loop)
{
    const FENRO_DSP_RAM_SCOPE& scope = loop.groups;
    // Each task writes only groups[i] and reads the shared scope, so the groups can be measured in
    // parallel. The sort must come after all tasks, since it moves the elements they write to.
    loop.threads.FenroParallelTask(
        [&](std::size_t i) {
            SKEW_CORE_GROUP& group = groups[i];
            RefreshDspGroupOutputs(group, scope);
            const std::uint32_t kind = group.kind();
            if (kind == SKEW_CORE_GROUP_DSP || kind == SKEW_CORE_GROUP_FP_MAC)
            {
                RefreshDspGroupInputs(group, scope);
                if (group.is_candidate())
                    SelectDspClock(group, scope);
            }
            else
                UpdateCoreCriticalTerminal(group, scope);
        },
        groups.size());
    std::sort(groups.begin(), groups.end(), SKEW_CORE_GROUP_LESS{scope.use_min_margin});
}
} // namespace

int RefreshDspRam(FENRO_DSP_RAM_LOOP_SCOPE& loop, FENRO_CORE_SKEW_SCOPE& core, const FENRO_CORE_SKEW_HOOKS& hooks,
                  FENRO_CORE_SKEW_COUNTERS& counters)
{
    const FENRO_DSP_RAM_SCOPE& scope = loop.groups;
    if (!scope.ram_dsp_row_clock_opt || (loop.ensure_reference_skew && !loop.ensure_reference_skew()))
        return 0;
    if (loop.post_opt_skew_opt && scope.strategy != FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY &&
        scope.strategy != FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL)
        return 0;
    FENRO_TDB_API& tdb = core.tdb;
    const bool incremental = scope.skew_mode == FENRO_SKEW_MODE_INCREMENTAL;
    loop.reference_wns_map.clear();
    if (!incremental)
        tdb.update_timing();
    loop.reference_wns_map = tdb.get_wns_map();
    std::vector<SKEW_CORE_GROUP> groups;
    CollectDspRamGroups(loop.atoms, groups, scope);
    if (groups.empty())
        return 0;

    const int accepted_before = counters.accepted;
    std::size_t index = 0;
    int last_status = CORE_SKEW_SUCCESS;
    bool end_reached = false;
    for (;;)
    {
        const FENRO_WNS_MAP wns = tdb.get_wns_map();
        const bool changed = !compare_wns_maps(wns, loop.reference_wns_map, nullptr);
        if (changed)
            loop.reference_wns_map = wns;
        // After a failed try with unchanged slacks the measurements still hold, so only the index
        // moves. The ideal flow re-times even then. last_status starts as success, which makes the
        // first round measure and sort the groups.
        if (!changed && last_status != CORE_SKEW_SUCCESS && !core.ideal_flow)
            ++index;
        else
        {
            tdb.update_timing_netlist();
            sta_increm_update_timing();
            if (changed || last_status == CORE_SKEW_SUCCESS)
            {
                reevaluate_groups(groups, loop);
                index = 0;
            }
            else
                ++index;
        }

        // With three groups that all fail, the index runs 0, 1, 2 and reaches 3 in the next round,
        // which sets end_reached and stops the loop.
        if (index >= groups.size())
            end_reached = true;
        else
        {
            SKEW_CORE_GROUP& group = groups[index];
            // Ends the loop instead of skipping the group, so the sort order decides which
            // candidates are still reached.
            if (!group.is_candidate())
                break;
            if (group.input_margin <= group.output_margin || (!core.positive_only && core.ideal_flow))
            {
                last_status = TryDspRamCoreSkew(group, core, hooks, counters);
                if (last_status == CORE_SKEW_SUCCESS)
                    end_reached = false;
            }
            else
                last_status = NOT_TRIED;
        }

        if (end_reached && index + 1 >= groups.size())
        {
            fenro_rtm_debug(1, "Stopping since no further improvement can be done.");
            break;
        }
        if (counters.consecutive_non_crit_accepts >= loop.max_non_crit_accepts)
        {
            fenro_rtm_debug(1, "Stopping on reaching threshold for continuous non-critical acceptances.");
            break;
        }
        // A limit of 0 means no limit. An incremental run on a single node ends after one round,
        // whatever its result.
        if ((loop.limited_moves != 0 && static_cast<unsigned>(counters.tried) >= loop.limited_moves) ||
            (incremental && scope.single_incr_node))
        {
            fenro_rtm_debug(1, "Stopping on reaching user set skew_num limit (%u skew_num)",
                            static_cast<unsigned>(counters.tried));
            break;
        }
    }
    // Non-incremental runs had this update before the loop; incremental ones get it here, and only
    // if a move was accepted.
    if (incremental && counters.accepted > accepted_before)
        tdb.update_timing();
    return counters.accepted - accepted_before;
}
