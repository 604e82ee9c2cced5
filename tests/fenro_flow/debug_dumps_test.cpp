/*
 * Exercises the debug exports by calling them in a scratch directory and comparing the files and
 * captured messages with text built from the host's own data. Exports that number their files
 * announce the name in a debug message, so the tests take the name from there or from a directory
 * listing. Other tests check the skew and cell mode helpers directly, and the last one runs with
 * no design loaded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_debug.h"
#include "fitter/fenro/h/fenro_safe_format.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/cut_atom_dumper.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"
#include "host/timing/h/tdb_valid_slot_range.h"
#include "tests/fenro_design/design_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

std::vector<std::string> debug_dump_lines(const std::string& text)
{
    // getline drops the newline and yields no extra entry after a final one, so "a\nb\n" gives two
    // lines and line counts can be compared with edge counts.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> fenro_debug_lines()
{
    std::vector<std::string> out;
    for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) out.push_back(record.text);
    return out;
}

// The debug exports on the model design, in a working directory of their own.
class DEBUG_DUMPS_TEST : public DesignModel {
protected:
    DEBUG_DUMPS_TEST()
    {
        // The level is set before the capture is cleared, so each test starts with an empty list
        // of messages.
        msg_set_tag_level("FENRO", 2);
        msg_clear_captured();
    }
    std::string file_text(const std::string& name) const { return TEST_SUPPORT::read_text_file(m_dir.path() / name); }
    // The file a "Wrote file <name>" / "Dumping CDB routing <name>" line names.
    static std::string last_named_file(const std::string& prefix)
    {
        // Later matches overwrite earlier ones, so the newest file wins; the name stays empty when
        // no line has the prefix.
        std::string name;
        for (const std::string& line : fenro_debug_lines())
            if (line.rfind(prefix, 0) == 0) name = line.substr(prefix.size());
        return name;
    }
    const TDB_NETLIST& tdb() const { return *TDB_MANAGER::get()->get_tdb_netlist(); }

    TEST_SUPPORT::SCRATCH_WORKING_DIR m_dir;
};

TEST_F(DEBUG_DUMPS_TEST, AtomNetlistAndRoutingDumpsWriteTheHostsText)
{
    fenro_dump_atom_netlist("model.atom");
    EXPECT_EQ(file_text("model.atom"), CUT_ATOM_DUMPER::atom_netlist_text(*session.get_atom_netlist(), true, true));

    fenro_dump_cdb_routing();
    // The name must be taken before the second dump, because the helper returns only the latest
    // one.
    const std::string first = last_named_file("Dumping CDB routing ");
    fenro_dump_cdb_routing();
    const std::string second = last_named_file("Dumping CDB routing ");
    // The length check protects the substr calls below: "fenro_cdb_routing_" has 18 characters, so
    // the three digits start at index 18. Only the step of one between the two numbers is tested,
    // not where counting starts.
    ASSERT_EQ(first.size(), std::string("fenro_cdb_routing_000.txt").size()) << first;
    EXPECT_EQ(std::stoi(second.substr(18, 3)), std::stoi(first.substr(18, 3)) + 1) << second;
    std::ostringstream routing;
    session.get_routing()->debug_dump(routing);
    EXPECT_EQ(file_text(second), routing.str());
}

// Every edge on a line of its own; an edge from a node without fan-in edges shows "(dangling)" with the
// node's id. The clock-skew file has a line per clock edge into a keeper.
TEST_F(DEBUG_DUMPS_TEST, TimingGraphAndClockSkewDumpsListTheirEdges)
{
    fenro_dump_tdb_graph();
    const std::vector<std::string> lines = debug_dump_lines(file_text(last_named_file("Wrote file ")));
    ASSERT_EQ(static_cast<int>(lines.size()), tdb().get_num_edges());
    const TDB_EDGE* dangling = nullptr;
    // The null test keeps the first matching edge, although the loop runs on to the end.
    for (const TDB_EDGE& edge : make_valid_slot_range(tdb().get_edge_store(), 0, tdb().get_edge_bound()))
        if (dangling == nullptr && edge.get_src_node()->fanin_edges_size() == 0) dangling = &edge;
    ASSERT_NE(dangling, nullptr);
    const std::array<int, 4> d = dangling->get_4_delays();
    // The middle two delays are printed in swapped order: stored delays 1, 2, 3, 4 appear as "1 3
    // 2 4". The id is padded on the right to three characters.
    const std::string expected = FENRO::safe_sprintf(
        "EDGE %-3d  delay: %d %d %d %d   (%d -> %d)  ((dangling) -> %s)", dangling->get_id(), d[0], d[2], d[1], d[3],
        dangling->get_src_id(), dangling->get_dst_id(), dangling->get_dst_node()->get_string_name(0));
    EXPECT_EQ(fenro_timing_edge_line(*dangling), expected);
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());

    int clock_edges = 0;
    // Only nodes with a keeper flag count, which gives the number of lines the skew file must
    // have.
    for (const TDB_NODE& node : make_valid_slot_range(tdb().get_node_store(), 0, tdb().get_node_bound()))
        if ((node.get_flags() & TDB_NODE_KEEPER_MASK) != 0)
            clock_edges += static_cast<int>(node.get_clock_edges().size());
    fenro_dump_clock_skews();
    const std::vector<std::string> skews = debug_dump_lines(file_text(last_named_file("Wrote file ")));
    ASSERT_EQ(static_cast<int>(skews.size()), clock_edges);
    // Without this lower bound an empty file would match a count of zero.
    EXPECT_GE(clock_edges, 6);  // the six registers' clocks
    for (const std::string& line : skews) EXPECT_EQ(line.rfind("EDGE ", 0), 0u) << line;
}

TEST_F(DEBUG_DUMPS_TEST, ClockEdgeSkewIsZeroAcrossSignsElseTheLargestMagnitude)
{
    struct CASE {
        std::array<int, 4> delays;
        int skew;
    };
    // The result keeps its sign: -30, -10, -20, -40 gives -40. Since -5 and 10 lie on both sides
    // of zero, the first case gives 0, while zeros beside 12 are no sign change and leave 12.
    for (const CASE& c : {CASE{{-5, 10, 3, 4}, 0}, CASE{{-30, -10, -20, -40}, -40}, CASE{{5, 20, 20, 10}, 20},
                          CASE{{-7, -7, -7, -7}, -7}, CASE{{0, 0, 12, 0}, 12}})
        EXPECT_EQ(fenro_clock_edge_skew(c.delays), c.skew) << c.delays[0];

    FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_QUENCH);
    const std::vector<TDB_EDGE*> edges = design.get_tdb()->get_register_clock_edges(atom("reg_a"));
    ASSERT_EQ(edges.size(), 1u);
    edges[0]->set_4_delays(-30, -10, -20, -40);
    // Clearing here drops messages from creating the design, so the comparison below sees only the
    // two calls.
    msg_clear_captured();
    design.get_tdb()->show_flop_clock_skew(atom("reg_a"));
    // lut_a adds no message, so the expected list holds reg_a's line alone.
    design.get_tdb()->show_flop_clock_skew(atom("lut_a"));
    EXPECT_EQ(fenro_debug_lines(),
              std::vector<std::string>{"Clock " + edges[0]->get_src_node()->get_string_name(0) + ": skew -40"});
}

TEST_F(DEBUG_DUMPS_TEST, CellModesOfRegistersAndBlocks)
{
    const FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_QUENCH);
    atom("sync0")->set_parameter(FENRO_FF_PARAM_FLAG5, 1);
    EXPECT_STREQ(fenro_cell_mode_name(design.ComputeCellMode(atom("reg_a"))), "ALM_FF");
    EXPECT_STREQ(fenro_cell_mode_name(design.ComputeCellMode(atom("sync0"))), "COMB_BYPASS");  // no enable
    EXPECT_STREQ(fenro_cell_mode_name(design.ComputeCellMode(atom("ram"))), "VLT_LATRAM");
    EXPECT_STREQ(fenro_cell_mode_name(design.ComputeCellMode(atom("lut_a"))), "INVALID_FENRO_CELL_MODE");
    // A number that names no mode gets the same text as the LUT above.
    EXPECT_STREQ(fenro_cell_mode_name(13), "INVALID_FENRO_CELL_MODE");
}

// Both files of a call share its number; a call without flags writes nothing but takes a number.
TEST_F(DEBUG_DUMPS_TEST, PortMapDumpsShareTheCallsNumber)
{
    // Lists the directory afresh on each call; the sorted set is what makes first and last element
    // usable as timing and top level file below.
    const auto files = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            names.insert(entry.path().filename().string());
        return names;
    };
    // Flag 1 selects the top level file and flag 2 the timing file, so 3 asks for both.
    fenro_dump_u2b2_mapping(3);
    const std::set<std::string> first = files();
    ASSERT_EQ(first.size(), 2u);
    const std::string timing = *first.begin();  // "fenro_u2b2_timing_<n>.txt" sorts before "..._top_level_..."
    const int number = std::stoi(timing.substr(std::string("fenro_u2b2_timing_").size(), 3));
    EXPECT_EQ(first, (std::set<std::string>{FENRO::safe_sprintf("fenro_u2b2_timing_%03d.txt", number),
                                            FENRO::safe_sprintf("fenro_u2b2_top_level_%03d.txt", number)}));
    EXPECT_EQ(file_text(timing), "# u2b2 port map type 0\n");
    const std::string top = file_text(*first.rbegin());
    EXPECT_EQ(top.rfind("# u2b2 port map type 1\n", 0), 0u);
    // The leading newline ties the match to the start of a line, so a longer name ending in
    // reg_a.D cannot satisfy it.
    EXPECT_NE(top.find("\nreg_a.D 0x"), std::string::npos) << top;

    fenro_dump_u2b2_mapping(0);
    EXPECT_EQ(files(), first);
    fenro_dump_u2b2_mapping(1);
    // The call with 0 used up number + 1. If the first call took 4, this one takes 6.
    EXPECT_TRUE(files().contains(FENRO::safe_sprintf("fenro_u2b2_top_level_%03d.txt", number + 2)));
    // The top level map is announced before the timing map, and the call with 0 adds no message.
    EXPECT_EQ(fenro_debug_lines(),
              (std::vector<std::string>{"Dumping u2b2 TOP LEVEL port mapping", "Dumping u2b2 TIMING port mapping",
                                        "Dumping u2b2 TOP LEVEL port mapping"}));
}

// Outside an optimiser call the skew file is left empty; the routing-records export of the timing graph
// does nothing at all.
TEST_F(DEBUG_DUMPS_TEST, OutsideACallTheSkewFileIsEmpty)
{
    // A value of 4 is a non-zero skew setting, so the file is not empty merely for want of a
    // skewed register.
    atom("reg_a")->set_parameter(FENRO_FF_PARAM_PULSE_WIDTH, 4);
    fenro_dump_skew_values();
    fenro_dump_tdb_routing();
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        names.insert(entry.path().filename().string());
    // The exact set proves two things: the skew file was created, and the timing graph export
    // added none.
    EXPECT_EQ(names, std::set<std::string>{"fenro_dump_skew_values.txt"});
    EXPECT_EQ(file_text("fenro_dump_skew_values.txt"), "");
    EXPECT_TRUE(fenro_debug_lines().empty());
}

// Without a loaded design the atom dump says so and the routing dump returns quietly.
TEST(DebugDumpsWithoutDesign, SayWhatIsMissingAndWriteNothing)
{
    // There is no fixture here, so the test sets up its own directory and message level.
    const TEST_SUPPORT::SCRATCH_WORKING_DIR dir;
    msg_set_tag_level("FENRO", 2);
    msg_clear_captured();
    fenro_dump_atom_netlist("none.atom");
    fenro_dump_cdb_routing();
    EXPECT_EQ(fenro_debug_lines(), std::vector<std::string>{"Cannot get CHIP_DB"});
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // The message level outlives the test, so it is put back to 0 for whatever runs next in the
    // process.
    msg_set_tag_level("FENRO", 0);
    msg_clear_captured();
}

}  // namespace
