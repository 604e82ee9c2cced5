/*
 * Supplies the names of the message and statistic groups, each paired with the id of its first
 * member. The names are written as one comma-separated literal and split once, on the first call.
 * A name's id is the first id plus its position, so the order of a literal must follow the order
 * of the ids. Registration relies on this when it counts up from first_id.
 */
#include "fitter/tarvon/h/tarvon_message_ids.h"

#include <algorithm>
#include <sstream>

namespace TARVON {

// Commas become spaces and the text is then read word by word, so any mix of commas and whitespace
// separates names and no empty name can arise: "A,B, C" gives A, B and C.
std::vector<std::string> split_name_list(std::string_view literal)
{
    std::string text(literal);
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream words(text);
    std::vector<std::string> names;
    for (std::string word; words >> word;) names.push_back(word);
    return names;
}

ID_NAME_GROUP general_message_names()
{
    // Adding a name in the middle shifts the id of every name after it, so the ids must be changed
    // in the same place.
    static const std::vector<std::string> names = split_name_list(
        "TARVON_TEST_MESSAGE,TARVON_MAIN_EXPANSION, TARVON_PRINT_ROUTE, TARVON_DUMP_HOPS, "
        "TARVON_COOKIES_PER_CONNECTION, TARVON_COOKIES_PER_HOPS, TARVON_ROUTE_DIFF_COMMIT, TARVON_CONGESTION, "
        "TARVON_FANOUT, TARVON_MULTIPLE_TLP, TARVON_DELAY, TARVON_STARTING_POINTS, TARVON_FANIN_CONE, "
        "TARVON_ATTEMPTS, TARVON_PATH_FIXUP, TARVON_VIRTUAL_GRAPH, TARVON_SHOW_USED_PARAMS, "
        "TARVON_AUTONOMOUS_TEARUP, TARVON_WARNING, TARVON_ERROR, TARVON_ITERATION");
    return {TARVON_TEST_MESSAGE, names};
}

ID_NAME_GROUP router_message_names()
{
    // Positions count from TEARUP_RR_IDS: KELO_SCHEDULING, at index 1, belongs to the id one above
    // it.
    static const std::vector<std::string> names = split_name_list(
        "TEARUP_RR_IDS,KELO_SCHEDULING, KELO_TIMING_ADJUST, DELAY_BUDGETS, PRINT_WIRE_MAP, WIRE_MAP_DEBUG, "
        "PRINT_GR_GRAPH, DEBUG_GR_ROUTER, PRUNING, CONGESTION_REBATE_MANAGER, CONGESTION_REBATE_MANAGER_DOTFILES");
    return {TEARUP_RR_IDS, names};
}

ID_NAME_GROUP incremental_router_message_names()
{
    static const std::vector<std::string> names =
        split_name_list("IR_NETLIST_DUMP,IR_PREV_ROUTING_TRAVERSAL, IR_BEFORE_CONN, IR_RCV, IR_STA_CORRELATE, "
                        "IR_NOROUTE_DIAGNOSTIC, IR_PER_CONN_STATS, IR_SUMMARY_STATS, IR_HALO");
    return {IR_NETLIST_DUMP, names};
}

ID_NAME_GROUP core_stat_names()
{
    // These names are numbered from CORE_HEAP_OPS; the CORE_ names of search_stat_names form a
    // separate run with its own first id.
    static const std::vector<std::string> names = split_name_list(
        "CORE_HEAP_OPS,CORE_HEAP_SIZE, CORE_ILLEGAL_ROUTE, CORE_ACCEPTABLE_ROUTE, CORE_NO_ROUTE, "
        "CORE_NUM_ITERATIONS, CORE_CONNECTIONS_PER_ITER, CORE_ATTEMPTS_PER_ITER, CORE_WORKER_THREAD_STARVED, "
        "CORE_WORKER_THREAD_FULL_BUFFER, CORE_MAIN_THREAD_WAITING_FOR_EXPANSION, CORE_MAIN_THREAD_SKIMWAY, "
        "CORE_START_POINTS, CORE_NUM_HOPS, CORE_PORTMAP_CHANGES, CORE_PORTMAP_CHANGES_FASTER, "
        "CORE_ARRIVAL_COST, CORE_ARRIVAL_HEAPOPS");
    return {CORE_HEAP_OPS, names};
}

ID_NAME_GROUP strategy_stat_names()
{
    // The run goes on past the STRATEGY_ names, so the slack, delay and rip-up names are also
    // numbered from STRATEGY_ROUTABILITY_DEFAULT.
    static const std::vector<std::string> names = split_name_list(
        "STRATEGY_ROUTABILITY_DEFAULT,STRATEGY_ROUTABILITY_AGGRESSIVE, STRATEGY_FAST_PRUNING, "
        "STRATEGY_TIMING_DEFAULT, STRATEGY_TIMING_HIGHER_ASTAR, STRATEGY_TIMING_LOWER_ASTAR, "
        "STRATEGY_LOWER_CONG_COST, STRATEGY_AUTO_RIPUP_MAXDB_VIOLATION, STRATEGY_AUTO_RIPUP_NO_ROUTE, "
        "STRATEGY_HIGHER_CRIT, STRATEGY_FR_DEFAULT, STRATEGY_FR_LA_PRUNING, HOLD_FAILING_ROUTE, "
        "SETUP_FAILING_ROUTE, WORST_HOLD_SLACK, WORST_SETUP_SLACK, GLOBAL_TNS, MIN_DB, MAX_DB, MIN_DELAY, "
        "MAX_DELAY, ROUTE_CHANGED, AUTO_RIPPED_UP_CONNS");
    return {STRATEGY_ROUTABILITY_DEFAULT, names};
}

ID_NAME_GROUP incremental_router_stat_names()
{
    static const std::vector<std::string> names = split_name_list("IR_STATS_DX,IR_STATS_DY");
    return {IR_STATS_DX, names};
}

ID_NAME_GROUP search_stat_names()
{
    // A run of its own that starts at CORE_HEAP_PUSHES, so its ids need not follow those of
    // core_stat_names.
    static const std::vector<std::string> names = split_name_list("CORE_HEAP_PUSHES,CORE_WORKERS_JOINED");
    return {CORE_HEAP_PUSHES, names};
}

}  // namespace TARVON
