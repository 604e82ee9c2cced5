#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <map>
#include <string>

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"
#include "tests/support/design_file_compare.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/driver_road.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

// Replaces the first occurrence of `from` in `text`.
void replace(std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The WNS per domain before and after the optimiser phase, as the driver's phase table gives it.
void print_phase_wns(const std::string& label, const std::string& out)
{
    for (const auto& [domain, wns] : TEST_SUPPORT::estimated_wns(out))
        std::printf("%s WNS %s: %d ps -> %d ps\n", label.c_str(), domain.c_str(), wns.first, wns.second);
}

// The structures example with a wire LUT (a buffer of DATAA) between the failing deep0 path and its
// destination register, which becomes a periphery register.
std::string design_with_periphery_wire_lut(const TEST_SUPPORT::SCRATCH_DIR& scratch)
{
    std::string text = TEST_SUPPORT::read_text_file(TEST_SUPPORT::example_design_path("structures"));
    replace(
        text, "place deep0_dst 2 6 4\n",
        "place deep0_dst 2 6 4\nbit deep0_dst 57\natom deep0_wire lut 0x5555555555555555\nplace deep0_wire 2 6 3\n");
    replace(text, "net deep0_lut5.COMBOUT -> deep0_dst.D",
            "net deep0_lut5.COMBOUT -> deep0_wire.DATAA\nnet deep0_wire.COMBOUT -> deep0_dst.D");
    const std::size_t route = text.find("route deep0_dst.D ");
    if (route != std::string::npos) text.erase(route, text.find('\n', route) + 1 - route);
    return scratch.write("wire.net", text);
}

// Post Route repairs the periphery input behind the failing wire LUT: the repair is reported, whatever it
// kept reroutes legally, the register values stay and no domain's WNS gets worse.
TEST(RepairRoad, PostRouteRepairsThePeripheryInputBehindAWireLut)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("repair_road_wirelut");
    const std::string design = design_with_periphery_wire_lut(scratch);
    const std::string written = scratch.file("post.net");
    const TEST_SUPPORT::DRIVER_ROAD road =
        TEST_SUPPORT::run_driver(scratch, design, "route,post", "fenro_pr_wirelut_removal_debug_msg = on\n", written);
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    const std::size_t line = road.out.find("FENRO_WIRELUT_REMOVAL[0] [0   ]: ");
    ASSERT_NE(line, std::string::npos) << road.out;
    std::printf("%s\n", road.out.substr(line, road.out.find('\n', line) - line).c_str());
    EXPECT_NE(road.out.find("deep0_dst"), std::string::npos);
    EXPECT_NE(road.out.find("Routing check after fenro: legal"), std::string::npos) << road.out;
    print_phase_wns("wire-LUT removal", road.out);
    for (const auto& [domain, wns] : TEST_SUPPORT::estimated_wns(road.out)) EXPECT_GE(wns.second, wns.first) << domain;
    // The second iteration takes the wire LUT out of the path.
    EXPECT_EQ(TEST_SUPPORT::read_text_file(written).find("atom deep0_wire "), std::string::npos);
    TEST_SUPPORT::expect_same_register_values(design, written, 1000);
}

// Post Quench with the hold patch on: whatever bypass LUTs it keeps cost no WNS, and the function stays.
TEST(RepairRoad, PostQuenchHoldPatchKeepsTheWnsAndTheFunction)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("repair_road_hold");
    const std::string design = TEST_SUPPORT::example_design_path("structures");
    const std::string written = scratch.file("quench.net");
    const TEST_SUPPORT::DRIVER_ROAD road =
        TEST_SUPPORT::run_driver(scratch, design, "quench,route", "fenro_run_hold_patch = on\n", written);
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    const std::size_t count = road.out.find("total_bypass_lut_added: ");
    ASSERT_NE(count, std::string::npos) << road.out;
    std::printf("%s\n", road.out.substr(count, road.out.find('\n', count) - count).c_str());
    print_phase_wns("hold patch", road.out);
    for (const auto& [domain, wns] : TEST_SUPPORT::estimated_wns(road.out)) EXPECT_GE(wns.second, wns.first) << domain;
    TEST_SUPPORT::expect_same_register_values(design, written, 1000);
}

// The worst hold slack after the fit route ("  worst hold slack 113 ps"); INT_MIN when not printed.
int routed_worst_hold_slack(const std::string& out)
{
    const std::string label = "  worst hold slack ";
    const std::size_t at = out.rfind(label);
    return at == std::string::npos ? INT_MIN : std::stoi(out.substr(at + label.size()));
}

// Register data input -> its worst hold slack, estimated from the placement of a design file.
std::map<std::string, int> register_hold_slacks(const std::string& path)
{
    HOST_SESSION session;
    session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
    session.install_design(read_design_file(path, *session.get_device(), ::DESIGN_ROUTING::DROP));
    const TDB_NETLIST* timing = create_session_timing_netlist(session);
    std::map<std::string, int> slacks;
    for (const CDB_ATOM_NODE* atom : session.get_atom_netlist()->nodes()) {
        const CDB_ATOM_ITERM* data = atom->is_ff() ? atom->get_input_term_by_type(DB_IPORT_DATA_IN) : nullptr;
        const TDB_NODE* node = data != nullptr ? timing->get_tdb_node_from_iterm(data) : nullptr;
        if (node != nullptr) slacks[atom->get_string_hpath()] = sta_get_node_worst_hold_slack(node, false);
    }
    TDB_MANAGER::get()->delete_tdb_netlist();
    return slacks;
}

// Post Quench with the hold limits loosened so that most register inputs are patch candidates: every bypass
// LUT is judged with its delays estimated where it was placed, so those that cost setup are undone. The
// patch keeps some, the register inputs behind them gain hold slack and none loses any, no domain's routed
// WNS drops against the same flow without the patch, the routing is legal and the register values stay.
// (The inputs below the default margin are fed straight by registers: there is no LUT to patch in front.)
TEST(RepairRoad, LoosenedHoldPatchAddsBypassLutsWithoutLosingRoutedSetup)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("repair_road_hold_loose");
    const std::string design = TEST_SUPPORT::example_design_path("structures");
    const std::string plain_written = scratch.file("plain.net");
    const TEST_SUPPORT::DRIVER_ROAD plain =
        TEST_SUPPORT::run_driver(scratch, design, "quench,route", "", plain_written);
    ASSERT_EQ(plain.status, 0) << plain.errors << plain.out;
    const std::string written = scratch.file("quench.net");
    const TEST_SUPPORT::DRIVER_ROAD road = TEST_SUPPORT::run_driver(scratch, design, "quench,route",
                                                                    "fenro_run_hold_patch = on\n"
                                                                    "fenro_hold_patch_margin = 100000\n"
                                                                    "fenro_min_root_margin = 100000\n"
                                                                    "fenro_long_short_gap = 0\n"
                                                                    "fenro_hold_delta = 100000\n",
                                                                    written);
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    const std::string count_label = "total_bypass_lut_added: ";
    const std::size_t count = road.out.find(count_label);
    ASSERT_NE(count, std::string::npos) << road.out;
    const int added = std::stoi(road.out.substr(count + count_label.size()));
    EXPECT_GT(added, 0) << road.out;
    EXPECT_NE(TEST_SUPPORT::read_text_file(written).find("~BYPASSLUT"), std::string::npos);
    print_phase_wns("loosened hold patch", road.out);
    for (const auto& [domain, wns] : TEST_SUPPORT::estimated_wns(road.out)) EXPECT_GE(wns.second, wns.first) << domain;

    const std::map<std::string, int> before = TEST_SUPPORT::routed_wns(plain.out);
    const std::map<std::string, int> after = TEST_SUPPORT::routed_wns(road.out);
    ASSERT_FALSE(before.empty()) << plain.out;
    for (const auto& [domain, wns] : before) {
        ASSERT_TRUE(after.contains(domain)) << domain;
        std::printf("routed WNS %s: %d ps without the patch, %d ps with %d bypass LUTs\n", domain.c_str(), wns,
                    after.at(domain), added);
        EXPECT_GE(after.at(domain), wns) << domain;
    }
    const int hold_before = routed_worst_hold_slack(plain.out);
    const int hold_after = routed_worst_hold_slack(road.out);
    std::printf("routed worst hold slack: %d ps -> %d ps\n", hold_before, hold_after);
    EXPECT_GE(hold_after, hold_before);
    // The inputs the patch lengthened gain hold slack and no other loses any.
    const std::map<std::string, int> slacks_before = register_hold_slacks(plain_written);
    const std::map<std::string, int> slacks_after = register_hold_slacks(written);
    int gained = 0;
    for (const auto& [input, slack] : slacks_before) {
        ASSERT_TRUE(slacks_after.contains(input)) << input;
        EXPECT_GE(slacks_after.at(input), slack) << input;
        if (slacks_after.at(input) > slack) {
            std::printf("hold slack %s.D: %d ps -> %d ps\n", input.c_str(), slack, slacks_after.at(input));
            ++gained;
        }
    }
    EXPECT_GT(gained, 0);
    EXPECT_NE(road.out.find("Routing check after fit route: legal"), std::string::npos) << road.out;
    TEST_SUPPORT::expect_same_register_values(design, written, 1000);
}

}  // namespace
