#pragma once

#include <cstdint>
#include <string>

#include "fitter/tarvon/h/tarvon_tins.h"
#include "fitter/tarvon/h/tarvon_worker_join_rule.h"

namespace TARVON {

class CONFIG_MANAGER;
class ROUTER_SERVICES;
struct ROUTER_STATE;

// The engine's options that a routing run reads once, through the router's configuration service.
struct ROUTER_OPTIONS {
    bool early_exit_enabled = true;                      // tarvon_early_exit_enabled
    std::int64_t early_exit_heap_ops_limit = 500000000;  // tarvon_early_exit_heap_ops_limit, truncated
    bool exit_on_no_route = true;                        // tarvon_exit_on_no_route
    bool ripup_entire_net = false;                       // tarvon_ripup_entire_net
    bool enable_skimway = true;                          // tarvon_enable_skimway
    TINS_SET debug_tins;                                 // tarvon_debug_tins, else tarvon_debug_ins
    // When a search's workers join it: tarvon_worker_join_heap_ops (heap operations alone first, >= 0) and
    // tarvon_worker_join_far_percent (0 to 100). Unset, the policy's own limits stand: lower ones where a child
    // is priced dearly, the engine's defaults where children are cheap and workers cost short searches more
    // than they save. On a busy machine searches borrow fewer workers whatever the limits (WORKER_BACKOFF).
    WORKER_JOIN_RULE::LIMITS worker_join;

    // `join_defaults`: the routing policy's join limits, which the options override.
    static ROUTER_OPTIONS read(ROUTER_SERVICES& mm, const WORKER_JOIN_RULE::LIMITS& join_defaults = {});
    // Copies the options into the state before the first iteration.
    void apply_to(ROUTER_STATE& state) const;
};

// Iterations a routing run may take at most (tarvon_max_num_iterations, tarvon_gr_policy_max_num_iterations,
// from 1): every iteration reroutes each congested net, so the bound keeps one setting from holding a run on an
// unroutable design for days.
inline constexpr std::int32_t MAX_ROUTING_ITERATIONS = 1000;

// Options read again at each use.
bool read_debug_tins_kill(ROUTER_SERVICES& mm);    // tarvon_debug_tins_kill: end the flow after a target
bool read_reroute_for_debug(ROUTER_SERVICES& mm);  // tarvon_reroute_for_debug
bool read_error_on_no_route(ROUTER_SERVICES& mm);  // tarvon_error_on_no_route
// tarvon_route_nets_ahead (default off): with more than one thread, route the nets of an iteration several at
// a time where the policy allows it; the same results, faster only where the nets routed together rarely read
// what the nets before them change
bool read_route_nets_ahead(ROUTER_SERVICES& mm);
int read_shuffle_nets(ROUTER_SERVICES& mm);        // tarvon_shuffle_nets, read once per iteration
bool read_dump_stats_to_csv(ROUTER_SERVICES& mm);  // tarvon_dump_stats_to_csv, read when a router reports
                                                   // its statistics
// tarvon_attempt_stats: write every search's attempts to a statistics file; read when a router sets up.
bool read_attempt_stats(const CONFIG_MANAGER& config);

// Options several routers and graphs share, each with its one default; read where each reader is built.
bool read_enable_virtual_nodes(const CONFIG_MANAGER& config);      // tarvon_enable_virtual_nodes: the ALMs' virtual
                                                                   // nodes are part of the routing graph
std::int32_t read_redtax_mode(const CONFIG_MANAGER& config);       // tarvon_redtax_mode: above 0, price the redtax
                                                                   // crossings
bool read_min_delay_mode(const CONFIG_MANAGER& config);            // tarvon_min_delay_mode: overuse leaves a routing
                                                                   // legal
bool read_output_rotation(const CONFIG_MANAGER& config);           // tarvon_output_rotation: outputs may move between
                                                                   // an ALM's outputs
bool read_remove_source_cell_delay(const CONFIG_MANAGER& config);  // tarvon_remove_source_cell_delay_from_ic_delay:
                                                                   // report the source's cell delay apart

// The message manager's own options, read when it is configured, each right before it takes effect: the messages
// enabled first, so that TARVON_SHOW_USED_PARAMS among them logs the lookups after it.
std::string read_enabled_messages(const CONFIG_MANAGER& config);  // tarvon_messages: "NAME[ if CONDITION]", ...
bool read_messages_in_files(const CONFIG_MANAGER& config);        // tarvon_messages_in_files
bool read_enable_sql_recorder(const CONFIG_MANAGER& config);      // tarvon_enable_sql_recorder: trace attempts
// tarvon_num_threads (default 32): worker threads a search may use; negative forces that many. Read at every
// search.
std::int32_t read_requested_num_threads(const CONFIG_MANAGER& config);

// Host switches (ini variables read as they are, not as a router's options), read when the object that uses
// them is built.
bool read_print_outgoing_cookie();  // sta_print_outgoing_cookie: print the cookie of a routing handed back; it
                                    // turns the search heap's cookie on too
bool read_heap_cookie();            // tarvon_heap_cookie: the search heap keeps a cookie of its operations

// Host switches for the intermediate routing files; the library reads them once, when it loads.
struct INTERMEDIATE_ROUTING_FILE_SETTINGS {
    bool enabled = false;                     // tarvon_intermediate_routing_files: every iteration
    std::int32_t from_iteration = INT32_MAX;  // tarvon_intermediate_routing_files_from_iter
    std::int32_t to_iteration = INT32_MAX;    // tarvon_intermediate_routing_files_to_iter

    bool writes_iteration(std::int32_t iteration) const
    {
        return enabled || (from_iteration <= iteration && iteration <= to_iteration);
    }

    static INTERMEDIATE_ROUTING_FILE_SETTINGS read_from_host();
};

}  // namespace TARVON
