#pragma once

#include <cstddef>
// The strategy of one optimiser call and the options record the call passes along.

enum FENRO_STRATEGY_TYPE : int
{
    FENRO_STRATEGY_POST_APL_BLE = 1,
    FENRO_STRATEGY_POST_CLUSTER = 2,
    FENRO_STRATEGY_POST_LEGALIZER = 4,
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
    switch (strategy)
    {
    case FENRO_STRATEGY_POST_ROUTE_KELO:
    case FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL:
    case FENRO_STRATEGY_POST_ROUTE_EARLY:
    case FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY:
    case FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL: return true;
    default: return false;
    }
}

// Options of one call, passed by value across the library boundary (layout fixed: 24 bytes, natural
// alignment) and copied whole into the design, where the algorithms read them.
struct FENRO_OPTIONS
{
    bool do_post_apl_ble_opts = false;
    bool emulation_flow = false;
    int apl_flow = 0;
    int quench_flow = 0;
    int rdup = 0;
    bool early_retime = false;
    bool late_retime = false;
    bool early_hff_dup = false;
    bool regpack = false;
    bool reg_dup = false;
    // The placer has run (the skew-based RACAD strategy then times every corner at the default model).
    bool placer_done = false;
};
static_assert(sizeof(FENRO_OPTIONS) == 24);
static_assert(offsetof(FENRO_OPTIONS, apl_flow) == 4 && offsetof(FENRO_OPTIONS, rdup) == 12);
static_assert(offsetof(FENRO_OPTIONS, early_retime) == 16 && offsetof(FENRO_OPTIONS, placer_done) == 21);
