/*
 * Drives the statistics side of ROUTER_SERVICES: stats are known by id, aggregators are attached
 * to them, updates flow in, and totals, names or a text report come out. Where an update lands
 * depends on the net and sink set in the shared context and on the current run, which moves on
 * when names are resolved or a report is written. An aggregator has to be attached before the
 * updates it should count.
 */
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_deferred_stats.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_stats_aggregator.h"
#include "infra_test_support.h"

namespace {

using TARVON::ROUTER_SERVICES;
using TARVON::STATS_AGGREGATOR;
using TEST_SUPPORT::captured_debug_lines;
using TEST_SUPPORT::expect_internal_error;
using Lines = std::vector<std::string>;

constexpr int PER_CONNECTION = TARVON::STATS_BY_RUN | TARVON::STATS_BY_NET | TARVON::STATS_BY_CONNECTION;

class StatisticsRegistryTest : public tarvon_infra_test::INFRA_TEST {
protected:
    // Sets net and sink in the context first, because update_stat takes just the id and value and
    // a grouped aggregator gets the rest from there.
    void feed(std::uint64_t net, int sink, TARVON::STAT_ID stat, std::int64_t value)
    {
        m_messages.context().set_net(TARVON::NET_ID{net});
        m_messages.context().set_sink_index(sink);
        m_messages.trace().begin_attempt();
        m_messages.stats().update_stat(stat, value);
    }

    ROUTER_SERVICES m_messages;
};

TEST_F(StatisticsRegistryTest, CoreStatisticsAndRegistrationErrors)
{
    // No registration call comes first, so the core statistics have to be there once
    // ROUTER_SERVICES is constructed.
    EXPECT_EQ(m_messages.stats().get_stat_record(TARVON::CORE_HEAP_OPS).name, "CORE_HEAP_OPS");
    EXPECT_EQ(m_messages.stats().get_stat_record(TARVON::CORE_ARRIVAL_HEAPOPS).name, "CORE_ARRIVAL_HEAPOPS");
    expect_internal_error([&] { m_messages.stats().register_stat(3, "AGAIN"); }, "Enum AGAIN already defined",
                          "TARVON");
    expect_internal_error([&] { m_messages.stats().register_stat(50, ""); }, "!stat_name.empty()", "TARVON");
    expect_internal_error([&] { m_messages.stats().add_stat_aggregator(18, 0, STATS_AGGREGATOR::SUM, 0); },
                          "Unknown STAT_ID. Did you call register_stats()?", "TARVON");
    expect_internal_error([&] { m_messages.stats().update_stat(60, 1); },
                          "Unknown STAT_ID. Did you call register_stats()?", "TARVON");
}

TEST_F(StatisticsRegistryTest, GetStatAnswersTheSummarySum)
{
    m_messages.stats().add_stat_aggregator(TARVON::CORE_HEAP_OPS, 0, STATS_AGGREGATOR::MAX, 0);
    m_messages.stats().add_stat_aggregator(TARVON::CORE_HEAP_OPS, 0, STATS_AGGREGATOR::COUNT, 0);
    // With MAX and COUNT attached but no SUM, get_stat has no total to read and answers 0, not 8.
    m_messages.stats().update_stat(TARVON::CORE_HEAP_OPS, 8);
    EXPECT_EQ(m_messages.stats().get_stat(TARVON::CORE_HEAP_OPS), 0);
    m_messages.stats().add_stat_aggregator(TARVON::CORE_HEAP_OPS, 0, STATS_AGGREGATOR::SUM, 0);
    m_messages.stats().update_stat(TARVON::CORE_HEAP_OPS, 5);
    m_messages.stats().update_stat(TARVON::CORE_HEAP_OPS, 6);
    // The 8 from before SUM was attached is not made up for: 5 + 6 = 11. The next update brings
    // the total to 11 - 20 = -9.
    EXPECT_EQ(m_messages.stats().get_stat(TARVON::CORE_HEAP_OPS), 11);
    m_messages.stats().update_stat(TARVON::CORE_HEAP_OPS, -20);
    EXPECT_EQ(m_messages.stats().get_stat(TARVON::CORE_HEAP_OPS), 0);  // negative totals answer 0
    EXPECT_EQ(m_messages.stats().get_stat(TARVON::CORE_NO_ROUTE), 0);
}

// Work done ahead keeps the updates an aggregator takes, in order, and replaying them totals as updating at once.
TEST_F(StatisticsRegistryTest, DeferredUpdatesKeepWhatAnAggregatorTakesAndReplayInOrder)
{
    m_messages.stats().add_stat_aggregator(TARVON::CORE_HEAP_OPS, 0, STATS_AGGREGATOR::SUM, 0);
    TARVON::DEFERRED_STATS deferred;
    TARVON::defer_stats_on_this_thread(&deferred);
    m_messages.stats().update_stat(TARVON::CORE_HEAP_OPS, 5);
    // Has no aggregator, so it is dropped at once and does not show up in the deferred list.
    m_messages.stats().update_stat(TARVON::CORE_NO_ROUTE, 1);
    m_messages.stats().update_stat(TARVON::CORE_HEAP_OPS, 7);
    // Deferring does not put off the id check: an unknown id fails at the update, not at the
    // replay.
    expect_internal_error([&] { m_messages.stats().update_stat(60, 1); },
                          "Unknown STAT_ID. Did you call register_stats()?", "TARVON");
    // Detach before replaying and before the local deferred goes out of scope; the thread was
    // given its address.
    TARVON::defer_stats_on_this_thread(nullptr);
    using UPDATES = std::vector<std::pair<TARVON::STAT_ID, std::int64_t>>;
    EXPECT_EQ(deferred.updates, (UPDATES{{TARVON::CORE_HEAP_OPS, 5}, {TARVON::CORE_HEAP_OPS, 7}}));
    // The total is untouched until the replay, which then adds 5 + 7 = 12.
    EXPECT_EQ(m_messages.stats().get_stat(TARVON::CORE_HEAP_OPS), 0);
    m_messages.stats().replay_stats(deferred);
    EXPECT_EQ(m_messages.stats().get_stat(TARVON::CORE_HEAP_OPS), 12);
}

TEST_F(StatisticsRegistryTest, NamesAreResolvedOncePerRunForFedPairsOnly)
{
    std::map<std::uint64_t, int> net_calls;
    int connection_calls = 0;
    const TARVON::MESSAGE_NAME_CALLBACKS callbacks{
        [&](TARVON::NET_ID net) {
            ++net_calls[net.value];
            return "net" + std::to_string(net.value);
        },
        [&](TARVON::NET_ID net, int sink) {
            ++connection_calls;
            return "net" + std::to_string(net.value) + "/" + std::to_string(sink);
        },
        nullptr,
    };
    m_messages.stats().add_stat_aggregator(TARVON::CORE_NO_ROUTE, 0, STATS_AGGREGATOR::SUM, PER_CONNECTION);
    feed(7, 2, TARVON::CORE_NO_ROUTE, 1);
    feed(7, 2, TARVON::CORE_NO_ROUTE, 1);
    feed(9, 0, TARVON::CORE_HEAP_OPS, 1);  // no aggregators: not recorded
    // Resolving ends run 0: two updates of the same pair cost one call per callback, and the run
    // number goes to 1.
    m_messages.stats().resolve_stat_names(&callbacks);
    EXPECT_EQ(m_messages.context().get_run(), 1);
    EXPECT_EQ(net_calls, (std::map<std::uint64_t, int>{{7, 1}}));
    EXPECT_EQ(connection_calls, 1);
    // Net names are keyed by net and run, connection names by sink, net and run.
    EXPECT_EQ(m_messages.stats().net_names().at({7, 0}), "net7");
    EXPECT_EQ(m_messages.stats().connection_names().at({2, 7, 0}), "net7/2");

    // The run is part of the key, so pair 7/2 is looked up again in run 1. The second resolve
    // finds no new samples and calls nothing, yet still advances the run to 3.
    feed(7, 2, TARVON::CORE_NO_ROUTE, 1);
    m_messages.stats().resolve_stat_names(&callbacks);
    m_messages.stats().resolve_stat_names(&callbacks);
    EXPECT_EQ(m_messages.context().get_run(), 3);
    EXPECT_EQ(net_calls[7], 2);
    EXPECT_EQ(m_messages.stats().connection_names().at({2, 7, 1}), "net7/2");
}

TEST_F(StatisticsRegistryTest, ReportWithoutResolvedNamesUsesTheDefaultNames)
{
    m_messages.enable_message(TARVON::TARVON_TEST_MESSAGE);
    m_messages.stats().add_stat_aggregator(TARVON::CORE_NUM_HOPS, 0, STATS_AGGREGATOR::FIRST, PER_CONNECTION);
    feed(7, 2, TARVON::CORE_NUM_HOPS, 5);
    // With no names resolved, the net prints as its number and the connection as net:sink, here
    // 7:2. The row still says run 0; the run number has moved on to 1 by the time the call
    // returns.
    m_messages.stats().report_stats(false);
    EXPECT_EQ(captured_debug_lines(),
              (Lines{"Begin reporting all Tarvon statistics (router_client: general, router_type: generic)",
                     "Reporting first of CORE_NUM_HOPS per connection", "  Run 0, Net 7, Conn 7:2: 5",
                     "End reporting all Tarvon statistics (router_client: general, router_type: generic)"}));
    EXPECT_EQ(m_messages.context().get_run(), 1);
}

}  // namespace
