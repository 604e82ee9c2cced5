#pragma once
// The strategy of one optimiser call and the options record the call passes along.

enum FENRO_STRATEGY_TYPE : int
{
    FENRO_STRATEGY_POST_APL_BLE = 1,
    FENRO_STRATEGY_POST_CLUSTER = 2,
    FENRO_STRATEGY_POST_QUENCH = 8,
    FENRO_STRATEGY_PRE_APL_BLE = 16,
    FENRO_STRATEGY_POST_ROUTE_KELO = 32,
    FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL = 64,
    FENRO_STRATEGY_POST_ROUTE_EARLY = 128,
    FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY = 256,
    FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL = 512,
    FENRO_STRATEGY_SKEW_RACAD = 1024,
};

// The strategies that run after routing: 32, 64, 128, 256 and 512.
constexpr bool fenro_is_post_route_strategy(FENRO_STRATEGY_TYPE strategy)
{
    switch (strategy) {
    case FENRO_STRATEGY_POST_ROUTE_KELO:
    case FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL:
    case FENRO_STRATEGY_POST_ROUTE_EARLY:
    case FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY:
    case FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL: return true;
    default: return false;
    }
}

// Options of one call, copied whole into the design; the flow adds the fields its algorithms read.
struct FENRO_OPTIONS
{
    // The placer has run (the skew-based RACAD strategy then times every corner at the default model).
    bool placer_done = false;
};
