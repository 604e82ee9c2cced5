#pragma once
// The phases a driver run takes a design through, in the order the user lists them: optimiser phases on the
// placed, unrouted design (timed with estimated delays), the fit route, the reroute, and optimiser phases on
// the routed design. Each phase needs the design in one state; the whole flow is checked against the loaded
// design before any phase runs, so a flow that cannot run leaves the design as it was loaded.

#include <optional>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_strategy.h"

enum class DRIVER_PHASE
{
    PRE_APL_BLE,
    POST_APL_BLE,
    POST_QUENCH,
    PLACE_FIXUP,
    SKEW_BASED_RACAD,
    FIT_ROUTE,
    REROUTE,
    POST_ROUTE_EARLY,
    POST_ROUTE,
    POST_ROUTE_GREEDY_SKEW,
    POST_ROUTE_GLOBAL_SKEW,
};

struct DRIVER_PHASE_INFO
{
    DRIVER_PHASE phase;
    const char* word;  // its name in a flow list ("apl")
    const char* title; // what the output calls it ("Post APL-BLE")
    bool needs_routing;
    // Optimiser phases: the strategy of the call, and whether the call runs as a rapid-recompile place fix-up.
    bool optimiser;
    FENRO_STRATEGY_TYPE strategy;
    bool place_fixup;
};

const DRIVER_PHASE_INFO& driver_phase_info(DRIVER_PHASE phase);

// "apl,route,post": the phases in list order. Empty items, unknown words and a phase listed twice are errors
// naming the word; the error text lists the known words.
std::optional<std::vector<DRIVER_PHASE>> parse_driver_flow(const std::string& text, std::string& error);

// The words of every phase, comma-separated, in the fitter's order.
std::string driver_flow_words();

// The flow without a list: the fit route (which then passes over a design that comes routed), the reroute and
// Post Route.
std::vector<DRIVER_PHASE> default_driver_flow();

// Empty when every phase finds the design in the state it needs (`routed`: the loaded design has routing);
// otherwise why the first one cannot run, naming the design file and the phase.
std::string check_driver_flow(const std::vector<DRIVER_PHASE>& flow, bool routed, const std::string& design_path);
