/*
 * Registers the names of message and statistic ids with a ROUTER_SERVICES, wires statistics to the
 * messages that report them, and sets up the output file for attempt statistics. The wiring is
 * plain data: each kind of router has a constant table, and its public add function passes that
 * table to add_aggregators, which hands the rows to the services' statistics object. Names arrive
 * in groups of consecutive ids. The only changing state kept here is the pair of process-wide
 * counters that number the attempt files.
 */
#include "fitter/tarvon/h/tarvon_router_registration.h"

#include <atomic>
#include <span>
#include <string>

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_services.h"

namespace TARVON {

namespace {

// One row feeds one statistic into one message, combined by kind within each grouping. A statistic
// that needs several totals takes several rows.
struct AGGREGATOR_WIRING {
    STAT_ID stat;
    MESSAGE_ID message;
    STATS_AGGREGATOR::KIND kind;
    int grouping;
};

// Groupings are sets of STATS_BY flags joined with |, and 0 sets none of them, so everything falls
// into a single total.
constexpr int ACROSS_ALL = 0;
constexpr int PER_ITERATION = STATS_BY_ITERATION;
constexpr int PER_CONNECTION = STATS_BY_RUN | STATS_BY_NET | STATS_BY_CONNECTION;
constexpr int PER_CONNECTION_ITERATION = PER_CONNECTION | STATS_BY_ITERATION;

constexpr auto SUM = STATS_AGGREGATOR::SUM;
constexpr auto MAX = STATS_AGGREGATOR::MAX;
constexpr auto COUNT = STATS_AGGREGATOR::COUNT;
constexpr auto FIRST = STATS_AGGREGATOR::FIRST;

// CORE_HEAP_OPS has two rows: 40 and 60 heap operations of one connection in two iterations stay
// separate values in IR_PER_CONN_STATS and add up to 100 in IR_SUMMARY_STATS. CORE_NUM_ITERATIONS
// takes MAX instead of SUM, so 3 followed by 5 gives 5 and not 8.
const AGGREGATOR_WIRING s_incremental_router_aggregators[] = {
    {CORE_HEAP_OPS, IR_PER_CONN_STATS, SUM, PER_CONNECTION_ITERATION},
    {CORE_HEAP_OPS, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_NO_ROUTE, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_NO_ROUTE, IR_PER_CONN_STATS, SUM, PER_CONNECTION},
    {CORE_ACCEPTABLE_ROUTE, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_ILLEGAL_ROUTE, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_NUM_ITERATIONS, IR_SUMMARY_STATS, MAX, ACROSS_ALL},
    {CORE_CONNECTIONS_PER_ITER, IR_SUMMARY_STATS, SUM, PER_ITERATION},
    {CORE_ATTEMPTS_PER_ITER, IR_SUMMARY_STATS, SUM, PER_ITERATION},
    {STRATEGY_ROUTABILITY_DEFAULT, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {STRATEGY_ROUTABILITY_AGGRESSIVE, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {STRATEGY_TIMING_DEFAULT, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {STRATEGY_AUTO_RIPUP_MAXDB_VIOLATION, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {STRATEGY_AUTO_RIPUP_NO_ROUTE, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {STRATEGY_HIGHER_CRIT, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {STRATEGY_TIMING_HIGHER_ASTAR, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {STRATEGY_TIMING_LOWER_ASTAR, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {STRATEGY_LOWER_CONG_COST, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {HOLD_FAILING_ROUTE, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {SETUP_FAILING_ROUTE, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {GLOBAL_TNS, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {IR_STATS_DX, IR_PER_CONN_STATS, FIRST, PER_CONNECTION},
    {IR_STATS_DY, IR_PER_CONN_STATS, FIRST, PER_CONNECTION},
    {MIN_DB, IR_PER_CONN_STATS, FIRST, PER_CONNECTION},
    {MAX_DB, IR_PER_CONN_STATS, FIRST, PER_CONNECTION},
    {MIN_DELAY, IR_PER_CONN_STATS, FIRST, PER_CONNECTION},
    {MAX_DELAY, IR_PER_CONN_STATS, FIRST, PER_CONNECTION},
    {WORST_HOLD_SLACK, IR_PER_CONN_STATS, FIRST, PER_CONNECTION},
    {WORST_SETUP_SLACK, IR_PER_CONN_STATS, FIRST, PER_CONNECTION},
    {CORE_WORKER_THREAD_FULL_BUFFER, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_WORKER_THREAD_STARVED, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_MAIN_THREAD_WAITING_FOR_EXPANSION, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_MAIN_THREAD_SKIMWAY, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_PORTMAP_CHANGES, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_PORTMAP_CHANGES_FASTER, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {AUTO_RIPPED_UP_CONNS, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
};

// Every row here also stands in the incremental table, so a change to a shared row has to be made
// in each table where it is wanted. The strategy, slack and attempt rows are left out.
const AGGREGATOR_WIRING s_mindelay_router_aggregators[] = {
    {CORE_HEAP_OPS, IR_PER_CONN_STATS, SUM, PER_CONNECTION_ITERATION},
    {CORE_HEAP_OPS, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_NO_ROUTE, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_NO_ROUTE, IR_PER_CONN_STATS, SUM, PER_CONNECTION},
    {CORE_ACCEPTABLE_ROUTE, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_NUM_ITERATIONS, IR_SUMMARY_STATS, MAX, ACROSS_ALL},
    {CORE_CONNECTIONS_PER_ITER, IR_SUMMARY_STATS, SUM, PER_ITERATION},
    {IR_STATS_DX, IR_PER_CONN_STATS, FIRST, PER_CONNECTION},
    {IR_STATS_DY, IR_PER_CONN_STATS, FIRST, PER_CONNECTION},
    {MAX_DELAY, IR_PER_CONN_STATS, FIRST, PER_CONNECTION},
    {CORE_WORKER_THREAD_FULL_BUFFER, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_WORKER_THREAD_STARVED, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_MAIN_THREAD_WAITING_FOR_EXPANSION, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_MAIN_THREAD_SKIMWAY, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
};

// Grouping differs from the incremental table too: CORE_NO_ROUTE per connection is also split by
// iteration here, and CORE_HEAP_OPS has a per-iteration summary next to the overall one.
// ROUTE_CHANGED uses COUNT, so the number of reports matters and not their values.
const AGGREGATOR_WIRING s_fit_router_aggregators[] = {
    {CORE_HEAP_OPS, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_HEAP_OPS, IR_SUMMARY_STATS, SUM, PER_ITERATION},
    {ROUTE_CHANGED, IR_SUMMARY_STATS, COUNT, PER_ITERATION},
    {CORE_NO_ROUTE, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_ACCEPTABLE_ROUTE, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_NUM_ITERATIONS, IR_SUMMARY_STATS, MAX, ACROSS_ALL},
    {CORE_CONNECTIONS_PER_ITER, IR_SUMMARY_STATS, SUM, PER_ITERATION},
    {CORE_HEAP_OPS, IR_PER_CONN_STATS, SUM, PER_CONNECTION_ITERATION},
    {CORE_NO_ROUTE, IR_PER_CONN_STATS, SUM, PER_CONNECTION_ITERATION},
    {ROUTE_CHANGED, IR_PER_CONN_STATS, COUNT, PER_CONNECTION},
    {MAX_DELAY, IR_PER_CONN_STATS, FIRST, PER_CONNECTION},
    {STRATEGY_FR_DEFAULT, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {STRATEGY_FR_LA_PRUNING, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_ATTEMPTS_PER_ITER, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_HEAP_PUSHES, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
    {CORE_WORKERS_JOINED, IR_SUMMARY_STATS, SUM, ACROSS_ALL},
};

const AGGREGATOR_WIRING s_global_router_aggregators[] = {
    {CORE_HEAP_OPS, TARVON_TEST_MESSAGE, SUM, PER_CONNECTION_ITERATION},
    {CORE_HEAP_OPS, TARVON_TEST_MESSAGE, MAX, ACROSS_ALL},
};

void add_aggregators(ROUTER_SERVICES& messages, std::span<const AGGREGATOR_WIRING> wirings)
{
    for (const AGGREGATOR_WIRING& wiring : wirings)
        messages.stats().add_stat_aggregator(wiring.stat, wiring.message, wiring.kind, wiring.grouping);
}

void register_messages(ROUTER_SERVICES& messages, const ID_NAME_GROUP& group)
{
    for (std::size_t i = 0; i < group.names.size(); ++i)
        messages.register_message(group.first_id + static_cast<MESSAGE_ID>(i), group.names[i]);
}

void register_stats(ROUTER_SERVICES& messages, const ID_NAME_GROUP& group)
{
    for (std::size_t i = 0; i < group.names.size(); ++i)
        messages.stats().register_stat(group.first_id + static_cast<STAT_ID>(i), group.names[i]);
}

// Routers of one kind in this process that prepared attempt statistics; numbers their files.
std::atomic<int> s_incremental_attempt_files{0};
// Being atomic, a counter gives routers on different threads different numbers. Each kind counts
// separately from 0.
std::atomic<int> s_fit_attempt_files{0};

}  // namespace

void register_router_messages(ROUTER_SERVICES& messages) { register_messages(messages, router_message_names()); }

// Registers the same group as register_router_messages and more, so it covers that call as well.
void register_detailed_router_ids(ROUTER_SERVICES& messages)
{
    register_messages(messages, router_message_names());
    register_messages(messages, incremental_router_message_names());
    register_stats(messages, strategy_stat_names());
    register_stats(messages, incremental_router_stat_names());
}

void add_incremental_router_aggregators(ROUTER_SERVICES& messages)
{
    add_aggregators(messages, s_incremental_router_aggregators);
}

void add_mindelay_router_aggregators(ROUTER_SERVICES& messages)
{
    add_aggregators(messages, s_mindelay_router_aggregators);
}

void add_fit_router_aggregators(ROUTER_SERVICES& messages) { add_aggregators(messages, s_fit_router_aggregators); }

void add_global_router_aggregators(ROUTER_SERVICES& messages)
{
    add_aggregators(messages, s_global_router_aggregators);
}

bool prepare_attempt_stats(ROUTER_SERVICES& messages, ATTEMPT_STATS_ROUTER router)
{
    // Either the setting or an already enabled message is enough. With neither, nothing is changed
    // and no file number is used up.
    if (!read_attempt_stats(messages.config_manager()) && !messages.is_enabled(TARVON_ATTEMPTS)) return false;
    tarvon_debug_print("Turn on tarvon attempt stats");
    messages.enable_message(TARVON_ATTEMPTS);
    messages.set_file_mode(TARVON_ATTEMPTS);
    const bool incremental = router == ATTEMPT_STATS_ROUTER::INCREMENTAL;
    std::atomic<int>& counter = incremental ? s_incremental_attempt_files : s_fit_attempt_files;
    // The first incremental router of a client named abc gets tarvon_attempt_stats.ir.abc.0.txt if
    // no other router has drawn a number. The counter is shared by all clients, so the numbers of
    // one client can have gaps.
    const std::string file_name = std::string("tarvon_attempt_stats.") + (incremental ? "ir." : "fitrouter.") +
                                  messages.config_manager().router_client() + "." + std::to_string(counter++) + ".txt";
    messages.set_message_file_name(TARVON_ATTEMPTS, file_name);
    // The counters restart at 0 in each process, so a file of this name may be left over from an
    // earlier run; truncating keeps its old lines out of the new statistics.
    create_or_truncate_message_file(file_name);
    return true;
}

}  // namespace TARVON
