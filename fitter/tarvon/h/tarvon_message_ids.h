#pragma once

#include <string>
#include <string_view>
#include <vector>

// Debug messages and statistics are addressed by small dense integer ids in code and by name in the
// option `tarvon_messages` and in statistics reports.

namespace TARVON {

using MESSAGE_ID = int;
using STAT_ID = int;

enum MESSAGE_IDS : MESSAGE_ID {
    // General messages, registered by every message manager.
    TARVON_TEST_MESSAGE = 0,
    TARVON_MAIN_EXPANSION = 1,
    TARVON_PRINT_ROUTE = 2,
    TARVON_DUMP_HOPS = 3,
    TARVON_COOKIES_PER_CONNECTION = 4,
    TARVON_COOKIES_PER_HOPS = 5,
    TARVON_ROUTE_DIFF_COMMIT = 6,
    TARVON_CONGESTION = 7,
    TARVON_FANOUT = 8,
    TARVON_MULTIPLE_TLP = 9,
    TARVON_DELAY = 10,
    TARVON_STARTING_POINTS = 11,
    TARVON_FANIN_CONE = 12,
    TARVON_ATTEMPTS = 13,
    TARVON_PATH_FIXUP = 14,
    TARVON_VIRTUAL_GRAPH = 15,
    TARVON_SHOW_USED_PARAMS = 16,
    TARVON_AUTONOMOUS_TEARUP = 17,
    TARVON_WARNING = 18,
    TARVON_ERROR = 19,
    TARVON_ITERATION = 20,
    // Router messages.
    TEARUP_RR_IDS = 21,
    KELO_SCHEDULING = 22,
    KELO_TIMING_ADJUST = 23,
    DELAY_BUDGETS = 24,
    PRINT_WIRE_MAP = 25,
    WIRE_MAP_DEBUG = 26,
    PRINT_GR_GRAPH = 27,
    DEBUG_GR_ROUTER = 28,
    PRUNING = 29,
    CONGESTION_REBATE_MANAGER = 30,
    CONGESTION_REBATE_MANAGER_DOTFILES = 31,
    // Incremental-router messages.
    IR_NETLIST_DUMP = 32,
    IR_PREV_ROUTING_TRAVERSAL = 33,
    IR_BEFORE_CONN = 34,
    IR_RCV = 35,
    IR_STA_CORRELATE = 36,
    IR_NOROUTE_DIAGNOSTIC = 37,
    IR_PER_CONN_STATS = 38,
    IR_SUMMARY_STATS = 39,
    IR_HALO = 40,
};

enum STAT_IDS : STAT_ID {
    // Core statistics, registered by every message manager.
    CORE_HEAP_OPS = 0,
    CORE_HEAP_SIZE = 1,
    CORE_ILLEGAL_ROUTE = 2,
    CORE_ACCEPTABLE_ROUTE = 3,
    CORE_NO_ROUTE = 4,
    CORE_NUM_ITERATIONS = 5,
    CORE_CONNECTIONS_PER_ITER = 6,
    CORE_ATTEMPTS_PER_ITER = 7,
    CORE_WORKER_THREAD_STARVED = 8,
    CORE_WORKER_THREAD_FULL_BUFFER = 9,
    CORE_MAIN_THREAD_WAITING_FOR_EXPANSION = 10,
    CORE_MAIN_THREAD_SKIMWAY = 11,
    CORE_START_POINTS = 12,
    CORE_NUM_HOPS = 13,
    CORE_PORTMAP_CHANGES = 14,
    CORE_PORTMAP_CHANGES_FASTER = 15,
    CORE_ARRIVAL_COST = 16,
    CORE_ARRIVAL_HEAPOPS = 17,
    // Strategy and timing statistics.
    STRATEGY_ROUTABILITY_DEFAULT = 18,
    STRATEGY_ROUTABILITY_AGGRESSIVE = 19,
    STRATEGY_FAST_PRUNING = 20,
    STRATEGY_TIMING_DEFAULT = 21,
    STRATEGY_TIMING_HIGHER_ASTAR = 22,
    STRATEGY_TIMING_LOWER_ASTAR = 23,
    STRATEGY_LOWER_CONG_COST = 24,
    STRATEGY_AUTO_RIPUP_MAXDB_VIOLATION = 25,
    STRATEGY_AUTO_RIPUP_NO_ROUTE = 26,
    STRATEGY_HIGHER_CRIT = 27,
    STRATEGY_FR_DEFAULT = 28,
    STRATEGY_FR_LA_PRUNING = 29,
    HOLD_FAILING_ROUTE = 30,
    SETUP_FAILING_ROUTE = 31,
    WORST_HOLD_SLACK = 32,
    WORST_SETUP_SLACK = 33,
    GLOBAL_TNS = 34,
    MIN_DB = 35,
    MAX_DB = 36,
    MIN_DELAY = 37,
    MAX_DELAY = 38,
    ROUTE_CHANGED = 39,
    AUTO_RIPPED_UP_CONNS = 40,
    // Incremental-router statistics.
    IR_STATS_DX = 41,
    IR_STATS_DY = 42,
    // Search statistics, registered by every message manager.
    CORE_HEAP_PUSHES = 43,
    // Searches whose worker threads joined them.
    CORE_WORKERS_JOINED = 44,
};

// One group of names: the id of a name is the group's first id plus its position.
struct ID_NAME_GROUP {
    int first_id;
    const std::vector<std::string>& names;
};

ID_NAME_GROUP general_message_names();             // ids 0 to 20
ID_NAME_GROUP router_message_names();              // ids 21 to 31
ID_NAME_GROUP incremental_router_message_names();  // ids 32 to 40
ID_NAME_GROUP core_stat_names();                   // ids 0 to 17
ID_NAME_GROUP strategy_stat_names();               // ids 18 to 40
ID_NAME_GROUP incremental_router_stat_names();     // ids 41 and 42
ID_NAME_GROUP search_stat_names();                 // ids 43 and 44

// Splits a comma-separated literal into its words: commas count as spaces, empty words are dropped.
std::vector<std::string> split_name_list(std::string_view literal);

}  // namespace TARVON
