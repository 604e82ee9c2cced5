/*
 * Checks STATS_AGGREGATOR from sample to printed row. A sample carries a value plus run,
 * iteration, net, connection and node; the grouping bits choose which of those form the group key,
 * the kind says how values fold within a group, and report writes the sorted groups as text or
 * CSV. The fixture sends reports to a message file and reads back the part each one added, so the
 * expected strings are the exact output. Net and connection names come from two caches handed to
 * the report.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_stats_aggregator.h"
#include "infra_test_support.h"

namespace {

using TARVON::STATS_AGGREGATOR;
using TEST_SUPPORT::expect_internal_error;
using TEST_SUPPORT::read_text_file;

constexpr TARVON::MESSAGE_ID REPORT_TO = TARVON::TARVON_TEST_MESSAGE;

// Reports aggregators into a message file and reads back what each report wrote.
class StatsAggregatorTest : public tarvon_infra_test::INFRA_TEST {
protected:
    // The base set-up runs first, then the message is switched on and sent to a file, since
    // report() below has just that file to read.
    void SetUp() override
    {
        INFRA_TEST::SetUp();
        m_messages.configure("t", {{"tarvon_messages_in_files", "on"}, {"tarvon_messages", "TARVON_TEST_MESSAGE"}});
    }

    // Notes the file's length, lets the aggregator write, and returns what lies past the old end.
    // Earlier reports stay in the file, so several calls in a test do not mix.
    std::string report(STATS_AGGREGATOR& aggregator, bool csv)
    {
        const std::string file = "tarvon_t_generic_0.out";
        const std::size_t before = read_text_file(file).size();
        aggregator.report(csv, "S", m_messages, m_connection_names, m_net_names);
        return read_text_file(file).substr(before);
    }

    TARVON::ROUTER_SERVICES m_messages;
    TARVON::NET_NAME_CACHE m_net_names;
    TARVON::CONNECTION_NAME_CACHE m_connection_names;
};

TEST_F(StatsAggregatorTest, EmptyReports)
{
    // With no samples, text shows 0 for a count but none for a maximum, while CSV shows 0 for
    // both. A grouping without rows still prints one line, with nothing before the colon.
    STATS_AGGREGATOR count(REPORT_TO, STATS_AGGREGATOR::COUNT, 0);
    STATS_AGGREGATOR max(REPORT_TO, STATS_AGGREGATOR::MAX, 0);
    STATS_AGGREGATOR per_run(REPORT_TO, STATS_AGGREGATOR::SUM, TARVON::STATS_BY_RUN);
    EXPECT_EQ(report(count, false), "Reporting count of S aggregated across all samples: 0\n");
    EXPECT_EQ(report(max, false), "Reporting max of S aggregated across all samples: none\n");
    EXPECT_EQ(report(per_run, false), "Reporting sum of S per run\n: 0\n");
    EXPECT_EQ(report(count, true), "Run,Iteration,Net,Conn,Node,count of S aggregated across all samples\n,,,,,0\n");
    EXPECT_EQ(report(max, true), "Run,Iteration,Net,Conn,Node,max of S aggregated across all samples\n,,,,,0\n");
}

TEST_F(StatsAggregatorTest, KindsFoldSamplesOfOneGroup)
{
    struct CASE {
        STATS_AGGREGATOR::KIND kind;
        const char* name;
        std::string result;
    };
    // The results come from samples 5, -2, 7 in that order: 3 values, sum 10, first 5, last 7. ALL
    // prints the samples themselves, with a separator after the last one too.
    const CASE cases[] = {
        {STATS_AGGREGATOR::COUNT, "count", ": 3\n"},      {STATS_AGGREGATOR::SUM, "sum", ": 10\n"},
        {STATS_AGGREGATOR::MAX, "max", ": 7\n"},          {STATS_AGGREGATOR::MIN, "min", ": -2\n"},
        {STATS_AGGREGATOR::FIRST, "first", ": 5\n"},      {STATS_AGGREGATOR::LAST, "last", ": 7\n"},
        {STATS_AGGREGATOR::ALL, "all", ": 5, -2, 7, \n"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        STATS_AGGREGATOR aggregator(REPORT_TO, c.kind, 0);
        for (std::int64_t v : {5, -2, 7}) aggregator.add_sample(v, 1, 2, 3, 4, 5);
        EXPECT_STREQ(aggregator.kind_name(), c.name);
        EXPECT_EQ(report(aggregator, false),
                  std::string("Reporting ") + c.name + " of S aggregated across all samples" + c.result);
        // Grouping 0 ignores the keys, so 9, 9, 9, 9, 9 finds the group fed with 1 to 5. Kinds
        // other than SUM answer 0 here.
        EXPECT_EQ(aggregator.get_total(9, 9, 9, 9, 9), c.kind == STATS_AGGREGATOR::SUM ? 10 : 0);
    }
    EXPECT_STREQ(STATS_AGGREGATOR(REPORT_TO, 9, 0).kind_name(), "unknown");
}

// Feeds the same samples to two aggregators, one keyed by run, net and connection, the other by an
// index into connections, which lists those three per entry. fold_connection_groups turns the
// indexed groups into keyed ones, after which both have to report the same text.
TEST_F(StatsAggregatorTest, GroupsKeptByConnectionOrdinalReportAsKeyedGroups)
{
    // (value, iteration, connection ordinal) in arrival order; the fold in the middle must merge, not restart.
    const std::vector<TARVON::STATS_CONNECTION> connections = {{0, 7, 2}, {0, 5, 0}, {1, 7, 2}};
    struct SAMPLE {
        std::int64_t value;
        std::int32_t iteration;
        std::int32_t ordinal;
    };
    // For ordinal 0 without iterations the values are 3, -4, 2, then 9, 5 after the first fold:
    // sum 15, first 3, last 5. Starting afresh at the fold would give sum 14 and first 9.
    const SAMPLE before_fold[] = {{3, 0, 0}, {1, 0, 1}, {-4, 0, 0}, {6, 1, 1}, {2, 1, 0}};
    // Ordinal 2 turns up only after the first fold, so the second one has to add a new group as
    // well as merge into old ones.
    const SAMPLE after_fold[] = {{9, 0, 0}, {-1, 1, 1}, {8, 0, 2}, {5, 0, 0}};
    constexpr int PER_CONNECTION_ITERATION =
        TARVON::STATS_BY_RUN | TARVON::STATS_BY_NET | TARVON::STATS_BY_CONNECTION | TARVON::STATS_BY_ITERATION;
    for (const int grouping : {PER_CONNECTION_ITERATION, PER_CONNECTION_ITERATION & ~TARVON::STATS_BY_ITERATION}) {
        for (const auto kind : {STATS_AGGREGATOR::COUNT, STATS_AGGREGATOR::SUM, STATS_AGGREGATOR::MAX,
                                STATS_AGGREGATOR::MIN, STATS_AGGREGATOR::FIRST, STATS_AGGREGATOR::LAST}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", grouping " << grouping);
            STATS_AGGREGATOR keyed(REPORT_TO, kind, grouping);
            STATS_AGGREGATOR by_ordinal(REPORT_TO, kind, grouping);
            const auto feed = [&](const SAMPLE& sample) {
                const auto& [run, net, connection] = connections[sample.ordinal];
                keyed.add_sample(sample.value, run, sample.iteration, net, connection, 0);
                by_ordinal.add_sample(sample.value, run, sample.iteration, net, connection, 0, sample.ordinal);
            };
            for (const SAMPLE& sample : before_fold) feed(sample);
            by_ordinal.fold_connection_groups(connections);
            for (const SAMPLE& sample : after_fold) feed(sample);
            by_ordinal.fold_connection_groups(connections);
            EXPECT_EQ(report(by_ordinal, false), report(keyed, false));
        }
    }
}

TEST_F(StatsAggregatorTest, GroupingDescriptions)
{
    // The bits are 0x01 iteration, 0x02 node, 0x04 run, 0x08 net and 0x10 connection. A net is
    // named without its run, and a connection without run or net: 0x1D is 0x10 + 0x08 + 0x04 +
    // 0x01 and reads connection+iteration.
    const std::vector<std::pair<int, std::string>> cases = {
        {0x00, "aggregated across all samples"},
        {0x01, "per iteration"},
        {0x03, "per iteration+node"},
        {0x04, "per run"},
        {0x0C, "per net"},
        {0x1C, "per connection"},
        {0x1D, "per connection+iteration"},
        {0x1E, "per connection+node"},
        {0x08, "per "},
    };
    for (const auto& [grouping, label] : cases)
        EXPECT_EQ(STATS_AGGREGATOR(REPORT_TO, STATS_AGGREGATOR::SUM, grouping).description(), label) << grouping;
}

TEST_F(StatsAggregatorTest, RowsAreSortedByGroupWhateverTheArrivalOrder)
{
    STATS_AGGREGATOR aggregator(REPORT_TO, STATS_AGGREGATOR::SUM, TARVON::STATS_BY_RUN | TARVON::STATS_BY_ITERATION);
    aggregator.add_sample(10, 1, 2, 0, 0, 0);
    aggregator.add_sample(20, 0, 2, 0, 0, 0);
    aggregator.add_sample(30, 1, 1, 0, 0, 0);
    aggregator.add_sample(40, 0, 1, 55, 3, 8);  // net, connection and node are not part of this grouping
    aggregator.add_sample(1, 0, 1, 0, 0, 0);
    // Run is compared before iteration. Run 0, iteration 1 holds 40 + 1 = 41, since the net,
    // connection and node of the 40 take no part in the key; in CSV those columns stay empty.
    EXPECT_EQ(report(aggregator, false), "Reporting sum of S per run+iteration\n"
                                         "  Run 0, Iter1: 41\n"
                                         "  Run 0, Iter2: 20\n"
                                         "  Run 1, Iter1: 30\n"
                                         "  Run 1, Iter2: 10\n");
    EXPECT_EQ(report(aggregator, true), "Run,Iteration,Net,Conn,Node,sum of S per run+iteration\n"
                                        "0,1,,,,41\n0,2,,,,20\n1,1,,,,30\n1,2,,,,10\n");
}

TEST_F(StatsAggregatorTest, RunsOfOneGroupKeepFoldingWhileOtherGroupsGrowTheTable)
{
    // Two samples per iteration in a row, the iterations twice over: the second round returns to groups that the
    // table has moved since, and the total is read (and its group made) before any sample.
    STATS_AGGREGATOR sum(REPORT_TO, STATS_AGGREGATOR::SUM, TARVON::STATS_BY_ITERATION);
    STATS_AGGREGATOR max(REPORT_TO, STATS_AGGREGATOR::MAX, TARVON::STATS_BY_ITERATION);
    STATS_AGGREGATOR total(REPORT_TO, STATS_AGGREGATOR::SUM, 0);
    EXPECT_EQ(total.get_total(0, 0, 0, 0, 0), 0);
    constexpr int ITERATIONS = 100;
    for (int round = 0; round < 2; ++round) {
        for (int iteration = 0; iteration < ITERATIONS; ++iteration) {
            for (const std::int64_t value : {std::int64_t{iteration}, std::int64_t{1}}) {
                for (STATS_AGGREGATOR* aggregator : {&sum, &max, &total})
                    aggregator->add_sample(value, 0, iteration, 0, 0, 0);
            }
        }
        // Each iteration adds its own number and then 1, so one round adds 0 + 1 + ... + 99 = 4950
        // plus 100 ones, 5050 in all, and the total reads 10100 after the second.
        EXPECT_EQ(total.get_total(0, 0, 0, 0, 0), (round + 1) * (ITERATIONS * (ITERATIONS - 1) / 2 + ITERATIONS));
    }
    std::string sums = "Reporting sum of S per iteration\n";
    std::string maxima = "Reporting max of S per iteration\n";
    for (int iteration = 0; iteration < ITERATIONS; ++iteration) {
        const std::string row = "  Iter " + std::to_string(iteration) + ": ";
        // Two rounds of iteration + 1: iteration 3 gives 3 + 1 + 3 + 1 = 8. The maximum is the
        // iteration itself, except that iteration 0 sees just 0 and 1 and gives 1.
        sums += row + std::to_string(2 * (iteration + 1)) + "\n";
        maxima += row + std::to_string(std::max(iteration, 1)) + "\n";
    }
    EXPECT_EQ(report(sum, false), sums);
    EXPECT_EQ(report(max, false), maxima);
}

TEST_F(StatsAggregatorTest, NetsSortUnsignedNodesSignedAndNamesComeFromTheCaches)
{
    // The top bit is set, so a signed comparison would put this net before net 5. Nodes do compare
    // signed: -1 comes ahead of 0.
    const std::uint64_t big_net = std::uint64_t{1} << 63;
    m_net_names.insert({5, 0}, "n5");
    m_net_names.insert({big_net, 0}, "nbig");
    m_connection_names.insert({1, 5, 0}, "n5.1");
    STATS_AGGREGATOR aggregator(REPORT_TO, STATS_AGGREGATOR::LAST,
                                TARVON::STATS_BY_RUN | TARVON::STATS_BY_NET | TARVON::STATS_BY_CONNECTION |
                                    TARVON::STATS_BY_NODE);
    // Added first but printed last; connection 0 of this net has no cached name, so its Conn
    // column comes out empty.
    aggregator.add_sample(1, 0, 0, big_net, 0, 0);
    aggregator.add_sample(2, 0, 0, 5, 1, 0);
    aggregator.add_sample(3, 0, 0, 5, 1, -1);
    EXPECT_EQ(report(aggregator, true), "Run,Iteration,Net,Conn,Node,last of S per connection+node\n"
                                        "0,,n5,n5.1,-1,3\n"
                                        "0,,n5,n5.1,0,2\n"
                                        "0,,nbig,,0,1\n");
    EXPECT_EQ(report(aggregator, false), "Reporting last of S per connection+node\n"
                                         "  Run 0, Net n5, Conn n5.1, Node -1: 3\n"
                                         "  Run 0, Net n5, Conn n5.1, Node 0: 2\n"
                                         "  Run 0, Net nbig, Conn , Node 0: 1\n");
    EXPECT_TRUE(m_connection_names.contains({0, big_net, 0}));  // missing names are created empty
}

TEST_F(StatsAggregatorTest, SequencesKeepEverySamplePerGroup)
{
    STATS_AGGREGATOR aggregator(REPORT_TO, STATS_AGGREGATOR::ALL, TARVON::STATS_BY_ITERATION);
    for (auto [iteration, v] : std::vector<std::pair<int, int>>{{2, 4}, {1, 9}, {2, 1}, {2, 6}})
        aggregator.add_sample(v, 0, iteration, 0, 0, 0);
    // Values stay in arrival order within a group: iteration 2 prints 4, 1, 6, unsorted.
    EXPECT_EQ(report(aggregator, false), "Reporting all of S per iteration\n  Iter 1: 9, \n  Iter 2: 4, 1, 6, \n");
}

TEST_F(StatsAggregatorTest, ReportsOfAnOffMessageWriteNothingAndKeepTheGroups)
{
    constexpr TARVON::MESSAGE_ID OFF = TARVON::IR_PER_CONN_STATS;
    m_messages.register_message(OFF, "IR_PER_CONN_STATS");
    ASSERT_FALSE(m_messages.is_enabled(OFF));
    STATS_AGGREGATOR aggregator(OFF, STATS_AGGREGATOR::SUM, TARVON::STATS_BY_ITERATION);
    aggregator.add_sample(4, 0, 1, 0, 0, 0);
    EXPECT_EQ(report(aggregator, false), "");
    // The unwritten report did not clear the group holding 4, so this 3 brings it to 7.
    aggregator.add_sample(3, 0, 1, 0, 0, 0);
    m_messages.set_message_file_name(OFF, "tarvon_t_generic_0.out");
    m_messages.set_file_mode(OFF);
    m_messages.enable_message(OFF);
    EXPECT_EQ(report(aggregator, false), "Reporting sum of S per iteration\n  Iter 1: 7\n");
}

TEST_F(StatsAggregatorTest, FaultsAreInternalErrors)
{
    STATS_AGGREGATOR bad_kind(REPORT_TO, 9, 0);
    expect_internal_error([&] { bad_kind.add_sample(1, 0, 0, 0, 0, 0); }, "false", "TARVON");

    // Connection without net is not a usable grouping. The aggregator itself takes the sample and
    // fails when it has to report.
    STATS_AGGREGATOR bad_grouping(REPORT_TO, STATS_AGGREGATOR::SUM, TARVON::STATS_BY_RUN | TARVON::STATS_BY_CONNECTION);
    bad_grouping.add_sample(1, 0, 0, 0, 0, 0);
    expect_internal_error([&] { report(bad_grouping, false); }, "false", "TARVON");

    // The manager refuses such aggregators when the router sets up, before any report.
    expect_internal_error([&] { m_messages.stats().add_stat_aggregator(TARVON::CORE_HEAP_OPS, REPORT_TO, 2, 0x14); },
                          "false", "TARVON");
    // Here the grouping is fine, but kind 7 lies outside the range from ALL to LAST.
    expect_internal_error([&] { m_messages.stats().add_stat_aggregator(TARVON::CORE_HEAP_OPS, REPORT_TO, 7, 0); },
                          "aggregator.kind() >= STATS_AGGREGATOR::ALL && aggregator.kind() <= STATS_AGGREGATOR::LAST",
                          "TARVON");
    // A refused aggregator is not left behind on the statistic.
    EXPECT_TRUE(m_messages.stats().get_stat_record(TARVON::CORE_HEAP_OPS).aggregators.empty());
}

}  // namespace
