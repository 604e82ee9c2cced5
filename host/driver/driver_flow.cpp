/*
 * Keeps one constant table of phases and answers every question about flows from it. The text of a
 * list is turned into phases by matching words against the table, and the check then walks those
 * phases while tracking whether the design has routing at that point. The order of the table is
 * also the order in which the known words are listed in messages. Nothing here runs a phase or
 * touches a design.
 */
#include "host/driver/driver_flow.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace
{

// In the fitter's order: placement-time phases, the routing, then the phases on the routed design.
constexpr DRIVER_PHASE_INFO PHASES[] = {
    {DRIVER_PHASE::PRE_APL_BLE, "pre", "Pre APL-BLE", false, true, FENRO_STRATEGY_PRE_APL_BLE, false},
    {DRIVER_PHASE::POST_APL_BLE, "apl", "Post APL-BLE", false, true, FENRO_STRATEGY_POST_APL_BLE, false},
    {DRIVER_PHASE::POST_QUENCH, "quench", "Post Quench", false, true, FENRO_STRATEGY_POST_QUENCH, false},
    {DRIVER_PHASE::PLACE_FIXUP, "fixup", "place fix-up", false, true, FENRO_STRATEGY_POST_QUENCH, true},
    {DRIVER_PHASE::SKEW_BASED_RACAD, "racadskew", "skew-based RACAD", false, true, FENRO_STRATEGY_SKEW_RACAD, false},
    {DRIVER_PHASE::FIT_ROUTE, "route", "fit route", false, false, FENRO_STRATEGY_TYPE{}, false},
    {DRIVER_PHASE::REROUTE, "reroute", "reroute", true, false, FENRO_STRATEGY_TYPE{}, false},
    {DRIVER_PHASE::POST_ROUTE_EARLY, "early", "Post Route Early", true, true, FENRO_STRATEGY_POST_ROUTE_EARLY, false},
    {DRIVER_PHASE::POST_ROUTE, "post", "Post Route", true, true, FENRO_STRATEGY_POST_ROUTE_KELO, false},
    {DRIVER_PHASE::POST_ROUTE_GREEDY_SKEW, "greedyskew", "Post Route greedy skew-opt", true, true,
     FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, false},
    {DRIVER_PHASE::POST_ROUTE_GLOBAL_SKEW, "globalskew", "Post Route global skew-opt", true, true,
     FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL, false},
};

} // namespace

// Each enumerator needs a row in PHASES: the search result is dereferenced without a test for the
// end, so a new phase must be added to the table as well.
const DRIVER_PHASE_INFO& driver_phase_info(DRIVER_PHASE phase)
{
    return *std::find_if(std::begin(PHASES), std::end(PHASES),
                         [phase](const DRIVER_PHASE_INFO& info) { return info.phase == phase; });
}

std::string driver_flow_words()
{
    std::string words;
    // The comma goes in front of every word but the first, so the list has none at its end.
    for (const DRIVER_PHASE_INFO& info : PHASES)
        words += (words.empty() ? "" : ",") + std::string(info.word);
    return words;
}

std::optional<std::vector<DRIVER_PHASE>> parse_driver_flow(const std::string& text, std::string& error)
{
    std::vector<DRIVER_PHASE> flow;
    std::string_view rest = text;
    while (true)
    {
        const std::size_t comma = rest.find(',');
        // Without a further comma the length is npos and the word is all that remains. "apl,route"
        // gives "apl" with comma 3, drops 4 characters, then gives "route" and returns.
        const std::string_view word = rest.substr(0, comma);
        const auto* info = std::find_if(std::begin(PHASES), std::end(PHASES),
                                        [word](const DRIVER_PHASE_INFO& known) { return word == known.word; });
        // An empty item matches no row, so an empty text, "apl,,post" and "apl," all end here with
        // the word "".
        if (info == std::end(PHASES))
        {
            error = "unknown phase \"" + std::string(word) + "\" (phases: " + driver_flow_words() + ")";
            return std::nullopt;
        }
        if (std::find(flow.begin(), flow.end(), info->phase) != flow.end())
        {
            error = "phase \"" + std::string(word) + "\" is listed twice";
            return std::nullopt;
        }
        flow.push_back(info->phase);
        if (comma == std::string_view::npos)
            return flow;
        rest.remove_prefix(comma + 1);
    }
}

std::vector<DRIVER_PHASE> default_driver_flow()
{
    return {DRIVER_PHASE::FIT_ROUTE, DRIVER_PHASE::REROUTE, DRIVER_PHASE::POST_ROUTE};
}

// `routed` is a copy that serves as the running state. With an unrouted design, route, reroute,
// post passes: route finds false and sets true, which the other two need. With a routed design the
// same list is refused at route.
std::string check_driver_flow(const std::vector<DRIVER_PHASE>& flow, bool routed, const std::string& design_path)
{
    for (const DRIVER_PHASE phase : flow)
    {
        const DRIVER_PHASE_INFO& info = driver_phase_info(phase);
        if (info.needs_routing && !routed)
            return std::string(info.title) + " needs a routed design, and " + design_path +
                   " has no routing at that point of the flow (list \"route\" before \"" + info.word + "\")";
        if (!info.needs_routing && routed)
            return std::string(info.title) + " needs a placed, unrouted design, and " + design_path +
                   " is routed at that point of the flow (phases on the unrouted design come before \"route\"; "
                   "--fit-route drops the design's own routing)";
        // Only this phase changes the state and none takes it back, so a phase for the unrouted
        // design is refused anywhere after it.
        if (phase == DRIVER_PHASE::FIT_ROUTE)
            routed = true;
    }
    return {};
}
