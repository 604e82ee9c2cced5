// Message and statistics set-up as the routers do it, read back from the files they write.

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "infra_test_support.h"

namespace {

using TARVON::ROUTER_SERVICES;
using TEST_SUPPORT::read_text_file;
using Lines = std::vector<std::string>;

Lines lines_of(const std::string& text)
{
    Lines lines;
    std::istringstream in(text);
    // getline removes the newline and keeps empty lines. A final newline does not produce an extra
    // empty entry.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The CSV block of one aggregator: its header line and the rows up to the next header.
Lines csv_block(const Lines& lines, const std::string& header)
{
    // Stays empty when the header is not found, so a missing aggregator shows up as a failed
    // comparison. The header has to match the whole line.
    Lines block;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != header) continue;
        block.push_back(lines[i]);
        // Goes on from the header with the same index. A row starts with a run number or a comma,
        // so the prefix "Run," can only mean the next header. The break then keeps the first
        // matching block only.
        for (++i; i < lines.size() && !lines[i].starts_with("Run,"); ++i) block.push_back(lines[i]);
        break;
    }
    return block;
}

using RouterSetupTest = tarvon_infra_test::INFRA_TEST;

TEST_F(RouterSetupTest, NameTablesMatchTheIds)
{
    // One contiguous range of ids with its names. The first id, the count and the names at both
    // ends tie the table to the enum, so an added or missing name is noticed.
    struct CASE {
        TARVON::ID_NAME_GROUP group;
        int first_id;
        std::size_t count;
        std::string first, last;
    };
    const CASE cases[] = {
        {TARVON::general_message_names(), TARVON::TARVON_TEST_MESSAGE, 21, "TARVON_TEST_MESSAGE", "TARVON_ITERATION"},
        {TARVON::router_message_names(), TARVON::TEARUP_RR_IDS, 11, "TEARUP_RR_IDS",
         "CONGESTION_REBATE_MANAGER_DOTFILES"},
        {TARVON::incremental_router_message_names(), TARVON::IR_NETLIST_DUMP, 9, "IR_NETLIST_DUMP", "IR_HALO"},
        {TARVON::core_stat_names(), TARVON::CORE_HEAP_OPS, 18, "CORE_HEAP_OPS", "CORE_ARRIVAL_HEAPOPS"},
        {TARVON::strategy_stat_names(), TARVON::STRATEGY_ROUTABILITY_DEFAULT, 23, "STRATEGY_ROUTABILITY_DEFAULT",
         "AUTO_RIPPED_UP_CONNS"},
        {TARVON::incremental_router_stat_names(), TARVON::IR_STATS_DX, 2, "IR_STATS_DX", "IR_STATS_DY"},
        {TARVON::search_stat_names(), TARVON::CORE_HEAP_PUSHES, 2, "CORE_HEAP_PUSHES", "CORE_WORKERS_JOINED"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.group.first_id, c.first_id);
        // Stops the test on a wrong count, which also keeps front() and back() away from an empty
        // table.
        ASSERT_EQ(c.group.names.size(), c.count);
        EXPECT_EQ(c.group.names.front(), c.first);
        EXPECT_EQ(c.group.names.back(), c.last);
    }

    ROUTER_SERVICES messages;
    // Lookups by id work on the registered records, so registration comes first. The samples below
    // include ids from inside the ranges, where the end checks above would not notice two swapped
    // names.
    TARVON::register_detailed_router_ids(messages);
    const std::vector<std::pair<int, std::string>> messages_by_id = {
        {TARVON::TARVON_ATTEMPTS, "TARVON_ATTEMPTS"},
        {TARVON::TARVON_SHOW_USED_PARAMS, "TARVON_SHOW_USED_PARAMS"},
        {TARVON::PRINT_WIRE_MAP, "PRINT_WIRE_MAP"},
        {TARVON::IR_RCV, "IR_RCV"},
        {TARVON::IR_SUMMARY_STATS, "IR_SUMMARY_STATS"}};
    for (const auto& [id, name] : messages_by_id) EXPECT_EQ(messages.get_message_record(id).name, name);
    const std::vector<std::pair<int, std::string>> stats_by_id = {
        {TARVON::CORE_WORKER_THREAD_STARVED, "CORE_WORKER_THREAD_STARVED"},
        {TARVON::MIN_DB, "MIN_DB"},
        {TARVON::ROUTE_CHANGED, "ROUTE_CHANGED"},
        {TARVON::STRATEGY_FR_LA_PRUNING, "STRATEGY_FR_LA_PRUNING"}};
    for (const auto& [id, name] : stats_by_id) EXPECT_EQ(messages.stats().get_stat_record(id).name, name);
}

TEST_F(RouterSetupTest, MinimumDelayRouterReportsItsStatisticsInIdOrder)
{
    ROUTER_SERVICES messages;
    TARVON::register_detailed_router_ids(messages);
    messages.enable_message(TARVON::IR_SUMMARY_STATS);
    // The router type becomes part of the file name, after the name given to configure: "fenro"
    // and "mindr" give tarvon_fenro_mindr_0.out.
    messages.config_manager().set_router_type("mindr");
    messages.configure("fenro", {{"tarvon_messages_in_files", "on"}, {"tarvon_messages", "IR_PER_CONN_STATS"}});
    // Aggregators are added once the services are configured. No statistic is updated in this
    // test, so the report shows what they print without samples.
    TARVON::add_mindelay_router_aggregators(messages);
    // False selects the plain text report. The file is read while the services object still
    // exists, so the text has to be on disk when this call returns.
    messages.stats().report_stats(false);

    Lines headers;
    // Cuts the grouping off headers that have one. Without " per " find returns npos and substr
    // keeps the whole line, which is why the "aggregated across all samples" headers still show
    // their value.
    for (const std::string& line : lines_of(read_text_file("tarvon_fenro_mindr_0.out")))
        if (line.starts_with("Reporting")) headers.push_back(line.substr(0, line.find(" per ")));
    // Without samples a sum reports 0, but a maximum has no neutral value and reports "none". A
    // statistic with two aggregators, such as CORE_HEAP_OPS, appears twice in a row.
    EXPECT_EQ(headers, (Lines{
                           "Reporting sum of CORE_HEAP_OPS",
                           "Reporting sum of CORE_HEAP_OPS aggregated across all samples: 0",
                           "Reporting sum of CORE_ACCEPTABLE_ROUTE aggregated across all samples: 0",
                           "Reporting sum of CORE_NO_ROUTE aggregated across all samples: 0",
                           "Reporting sum of CORE_NO_ROUTE",
                           "Reporting max of CORE_NUM_ITERATIONS aggregated across all samples: none",
                           "Reporting sum of CORE_CONNECTIONS_PER_ITER",
                           "Reporting sum of CORE_WORKER_THREAD_STARVED aggregated across all samples: 0",
                           "Reporting sum of CORE_WORKER_THREAD_FULL_BUFFER aggregated across all samples: 0",
                           "Reporting sum of CORE_MAIN_THREAD_WAITING_FOR_EXPANSION aggregated across all samples: 0",
                           "Reporting sum of CORE_MAIN_THREAD_SKIMWAY aggregated across all samples: 0",
                           "Reporting first of MAX_DELAY",
                           "Reporting first of IR_STATS_DX",
                           "Reporting first of IR_STATS_DY",
                       }));
}

TEST_F(RouterSetupTest, AttemptStatisticsFilesAreNumberedPerRouterKind)
{
    ROUTER_SERVICES quiet;
    quiet.configure("fenro", {});
    // With no option set the call declines and returns false.
    EXPECT_FALSE(TARVON::prepare_attempt_stats(quiet, TARVON::ATTEMPT_STATS_ROUTER::INCREMENTAL));

    std::vector<std::string> files;
    for (int router = 0; router < 2; ++router) {
        // A new services object per pass, destroyed at the end of it, so the second one has to
        // choose its file number with the first file already written.
        ROUTER_SERVICES messages;
        messages.config_manager().set_router_type("ir");
        messages.configure("fenro", {{"tarvon_attempt_stats", "on"}});
        ASSERT_TRUE(TARVON::prepare_attempt_stats(messages, TARVON::ATTEMPT_STATS_ROUTER::INCREMENTAL));
        EXPECT_TRUE(messages.is_enabled(TARVON::TARVON_ATTEMPTS));
        EXPECT_TRUE(messages.is_file_mode(TARVON::TARVON_ATTEMPTS));
        // The name is copied out because the record belongs to a services object that does not
        // outlive the pass.
        files.push_back(messages.get_message_record(TARVON::TARVON_ATTEMPTS).file_name);
        messages.get_stream(TARVON::TARVON_ATTEMPTS) << "attempt\n";
    }
    // Asserted because the next step cuts off this prefix and parses what follows, and stoi throws
    // when it finds no digits.
    ASSERT_TRUE(files[0].starts_with("tarvon_attempt_stats.ir.fenro."));
    // stoi stops at the dot of ".txt". The starting number is not assumed. Only the step to the
    // next file is checked, so a first file numbered 4 would require 5.
    const int first = std::stoi(files[0].substr(std::string("tarvon_attempt_stats.ir.fenro.").size()));
    EXPECT_EQ(files[1], "tarvon_attempt_stats.ir.fenro." + std::to_string(first + 1) + ".txt");
    // Each router wrote one line to its own file. Had they shared one, the text would not be
    // exactly a single "attempt".
    for (const std::string& file : files) EXPECT_EQ(read_text_file(file), "attempt\n");

    // Enabling the message by name switches attempt statistics on as well.
    ROUTER_SERVICES fit;
    fit.config_manager().set_router_type("fit");
    fit.configure("base", {{"tarvon_messages", "TARVON_ATTEMPTS"}});
    // The file name says "fitrouter" although the router type is "fit", so this part does not
    // simply repeat the type.
    ASSERT_TRUE(TARVON::prepare_attempt_stats(fit, TARVON::ATTEMPT_STATS_ROUTER::FIT));
    EXPECT_TRUE(
        fit.get_message_record(TARVON::TARVON_ATTEMPTS).file_name.starts_with("tarvon_attempt_stats.fitrouter.base."));
    // Nothing has been written through the message yet, so preparing the statistics is enough to
    // create the file.
    EXPECT_TRUE(std::filesystem::exists(fit.get_message_record(TARVON::TARVON_ATTEMPTS).file_name));
}

// An incremental-router style set-up routes two iterations, then writes its CSV statistics report into
// the run's message file next to its iteration messages.
TEST_F(RouterSetupTest, MessageFileWithCsvStatisticsReport)
{
    ROUTER_SERVICES messages;
    TARVON::register_detailed_router_ids(messages);
    messages.config_manager().set_router_type("ir");
    messages.configure("fenro", {{"tarvon_messages_in_files", "on"},
                                 {"tarvon_messages", "TARVON_ITERATION, IR_PER_CONN_STATS"},
                                 {"tarvon_dump_stats_to_csv", "on"}});
    // Enabled after configure here, but before it in the minimum-delay test. The report reaches
    // the run's file in both orders.
    messages.enable_message(TARVON::IR_SUMMARY_STATS);
    TARVON::add_incremental_router_aggregators(messages);

    // Sink 1 is routed in both iterations and sink 0 only in the first, so grouping by connection,
    // by iteration or by both gives different rows.
    const std::vector<std::vector<int>> sinks_per_iteration = {{0, 1}, {1}};
    for (int iteration = 0; iteration < 2; ++iteration) {
        // The context supplies the keys under which statistics are filed, so iteration, net and
        // sink are set before the updates that depend on them.
        messages.context().set_iteration(iteration);
        messages.get_stream(TARVON::TARVON_ITERATION, iteration) << "Iteration " << iteration << "\n";
        // Created after the iteration line, so that line stays at the margin and the sink lines
        // move in by two spaces. It ends with the loop body, which puts "Iteration 1" back at the
        // margin.
        TARVON::MESSAGE_INDENT_GUARD indent(&messages);
        messages.context().set_net(TARVON::NET_ID{100});
        for (int sink : sinks_per_iteration[iteration]) {
            messages.context().set_sink_index(sink);
            messages.trace().begin_attempt();
            messages.get_stream(TARVON::TARVON_ITERATION) << "sink " << sink << "\n";
            // Gives 10 and 20 in iteration 0 and 21 in iteration 1, so each sample can be
            // recognised in the report and the total is 51.
            messages.stats().update_stat(TARVON::CORE_HEAP_OPS, 10 * (sink + 1) + iteration);
            messages.stats().update_stat(TARVON::CORE_CONNECTIONS_PER_ITER, 1);
            messages.stats().update_stat(TARVON::MAX_DELAY, 300 + sink);
        }
    }
    // The context still holds the last iteration and sink, but this statistic is reported across
    // all samples and its row carries no keys.
    messages.stats().update_stat(TARVON::CORE_NUM_ITERATIONS, 2);
    // Turns ids into the text of the Net and Conn columns, such as "net100" and "net100|0". The
    // names must not contain a comma, or the column count below would be wrong. The third callback
    // is null, and the Node column is empty in the rows compared below.
    const TARVON::MESSAGE_NAME_CALLBACKS names{
        [](TARVON::NET_ID net) { return "net" + std::to_string(net.value); },
        [](TARVON::NET_ID net, int sink) { return "net" + std::to_string(net.value) + "|" + std::to_string(sink); },
        nullptr,
    };
    // Names are resolved before the report, which prints them in place of the numbers.
    messages.stats().resolve_stat_names(&names);
    messages.stats().report_stats(messages.config_manager().get_bool("tarvon_dump_stats_to_csv", false));

    const Lines lines = lines_of(read_text_file("tarvon_fenro_ir_0.out"));
    // Guards the begin() + 5 iterators below, which would be invalid in a shorter file.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5),
              (Lines{"Iteration 0", "  sink 0", "  sink 1", "Iteration 1", "  sink 1"}));

    // Every report line is a header or a row of five columns and a value.
    std::size_t headers = 0;
    for (auto it = lines.begin() + 5; it != lines.end(); ++it) {
        if (it->starts_with("Run,Iteration,Net,Conn,Node,")) {
            ++headers;
            continue;
        }
        // Five commas separate six fields. Keys that an aggregator does not group by are left
        // blank but keep their comma.
        EXPECT_EQ(std::count(it->begin(), it->end(), ','), 5) << *it;
    }
    EXPECT_EQ(headers, 36u);  // every aggregator of the incremental router

    // Grouped by connection and iteration, the three samples stay apart. Sink 1 has two rows, 20
    // and 21, which differ in the second column.
    EXPECT_EQ(csv_block(lines, "Run,Iteration,Net,Conn,Node,sum of CORE_HEAP_OPS per connection+iteration"),
              (Lines{"Run,Iteration,Net,Conn,Node,sum of CORE_HEAP_OPS per connection+iteration",
                     "0,0,net100,net100|0,,10", "0,0,net100,net100|1,,20", "0,1,net100,net100|1,,21"}));
    EXPECT_EQ(csv_block(lines, "Run,Iteration,Net,Conn,Node,sum of CORE_HEAP_OPS aggregated across all samples"),
              (Lines{"Run,Iteration,Net,Conn,Node,sum of CORE_HEAP_OPS aggregated across all samples", ",,,,,51"}));
    // One update of 1 per routed sink makes this a count: two in iteration 0 and one in iteration
    // 1. The run column is blank too, unlike in the rows grouped by connection.
    EXPECT_EQ(
        csv_block(lines, "Run,Iteration,Net,Conn,Node,sum of CORE_CONNECTIONS_PER_ITER per iteration"),
        (Lines{"Run,Iteration,Net,Conn,Node,sum of CORE_CONNECTIONS_PER_ITER per iteration", ",0,,,,2", ",1,,,,1"}));
    // Sink 1 was given 301 in both iterations and still has one row, since the iteration is not
    // part of this key.
    EXPECT_EQ(csv_block(lines, "Run,Iteration,Net,Conn,Node,first of MAX_DELAY per connection"),
              (Lines{"Run,Iteration,Net,Conn,Node,first of MAX_DELAY per connection", "0,,net100,net100|0,,300",
                     "0,,net100,net100|1,,301"}));
    EXPECT_EQ(
        csv_block(lines, "Run,Iteration,Net,Conn,Node,max of CORE_NUM_ITERATIONS aggregated across all samples"),
        (Lines{"Run,Iteration,Net,Conn,Node,max of CORE_NUM_ITERATIONS aggregated across all samples", ",,,,,2"}));
    // This statistic was never updated. It still gets its header and a single row with blank keys
    // and the sum 0, so a block is never just a header here.
    EXPECT_EQ(csv_block(lines, "Run,Iteration,Net,Conn,Node,sum of CORE_NO_ROUTE per connection"),
              (Lines{"Run,Iteration,Net,Conn,Node,sum of CORE_NO_ROUTE per connection", ",,,,,0"}));
}

}  // namespace
