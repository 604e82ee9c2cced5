#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "host/device/h/dev_device.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/design_file_writer.h"
#include "host/session/h/design_generator.h"
#include "host/session/h/host_session.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/driver_road.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using TEST_SUPPORT::estimated_wns;
using TEST_SUPPORT::worst_routed_wns;

// A small placed design on tiny29 whose worst paths run from register hfs0 to the far ends of its sixteen loads,
// spread over the device; the rest of the logic keeps its inputs within one LAB tile. hfs0 takes its data from
// the register nearest to it, so that its own input path is short.
std::string write_spread_design(const TEST_SUPPORT::SCRATCH_DIR& scratch, int period_ps)
{
    HOST_SESSION session;
    session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
    DESIGN_GENERATOR_OPTIONS options;
    options.name = "spread";
    options.luts = 4;
    options.registers = 8;
    options.chain_length = 2;
    options.high_fanout = 3;
    options.input_reach = 1;
    options.spread_fanout_registers = 1;
    options.spread_fanout = 16;
    options.clock_period_ps = period_ps;
    options.seed = 3;
    options.route = false;
    const DESIGN_GENERATOR_RESULT result = generate_design(*session.get_device(), options);
    CDB_ATOM_NETLIST& netlist = *result.design->m_netlist;
    const auto site = [](const CDB_ATOM_NODE* atom) {
        std::pair<int, int> tile{-1, -1};
        atom->get_eplace_location(tile.first, tile.second);
        return tile;
    };
    CDB_ATOM_NODE* hfs = netlist.find_atom("hfs0");
    const auto [hx, hy] = site(hfs);
    CDB_ATOM_NODE* nearest = nullptr;
    int best = INT_MAX;
    for (CDB_ATOM_NODE* atom : netlist.nodes())
        if (atom->is_ff() && !atom->get_string_hpath().starts_with("hfs0") && site(atom).first >= 0 &&
            atom->get_output_term_by_type(DB_OPORT_Q) != nullptr) {
            const auto [x, y] = site(atom);
            if (std::abs(x - hx) + std::abs(y - hy) < best) {
                best = std::abs(x - hx) + std::abs(y - hy);
                nearest = atom;
            }
        }
    CDB_ATOM_ITERM* data = hfs->get_input_term_by_type(DB_IPORT_DATA_IN);
    EXPECT_TRUE(nearest != nullptr && data != nullptr);
    netlist.disconnect(data);
    netlist.connect(nearest->get_output_term_by_type(DB_OPORT_Q), data);
    return scratch.write("spread.net", write_design_text(*result.design, *session.get_device()));
}

// The driver on `design` through `flow` with the early register duplication on and its clustering echoed.
TEST_SUPPORT::DRIVER_ROAD run_driver(const TEST_SUPPORT::SCRATCH_DIR& scratch, const std::string& design,
                                     const std::string& flow)
{
    return TEST_SUPPORT::run_driver(scratch, design, flow,
                                    "fenro_early_hff_dup = on\n"
                                    "fenro_flop_dup_max_fanout = 8\n"
                                    "fenro_kcluster_dump_echo = on\n");
}

// Post APL-BLE with QDUP on: hfs0 is copied per cluster of its loads, the duplication report lists it, the
// clustering is echoed, the LABs and the fit route stay legal, the estimated WNS is no worse and the routed WNS
// beats the fit route of the design as it was.
TEST(QdupRoad, PostAplBleCopiesTheSpreadRegisterAndImprovesWns)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("qdup_road");
    const std::string design = write_spread_design(scratch, 500);
    const TEST_SUPPORT::DRIVER_ROAD base = run_driver(scratch, design, "route");
    ASSERT_EQ(base.status, 0) << base.errors << base.out;
    const TEST_SUPPORT::DRIVER_ROAD road = run_driver(scratch, design, "apl,route");
    ASSERT_EQ(road.status, 0) << road.errors << road.out;

    EXPECT_NE(road.out.find("Orig Driver: hfs0|Q"), std::string::npos) << road.out;
    EXPECT_NE(road.out.find("QDUP: Candidate oterm hfs0 was considered for"), std::string::npos) << road.out;
    EXPECT_EQ(road.out.find("QDUP Added 0 duplicates"), std::string::npos) << road.out;
    EXPECT_NE(TEST_SUPPORT::read_text_file(scratch.file("fenro_kcluster.echo")).find("BEGIN_ALL: k=4"),
              std::string::npos);
    EXPECT_EQ(road.out.find(" ILLEGAL"), std::string::npos) << road.out;
    EXPECT_NE(road.out.find("Routing check after fit route: legal"), std::string::npos) << road.out;

    // The copies start from their LABs' sites, which the estimate reads, so the estimate does not move while
    // paths off hfs0 stay the worst; routed, the shorter load nets show.
    const auto wns = estimated_wns(road.out);
    ASSERT_TRUE(wns.contains("clk -> clk")) << road.out;
    EXPECT_LT(wns.at("clk -> clk").first, 0) << road.out;
    EXPECT_GE(wns.at("clk -> clk").second, wns.at("clk -> clk").first) << road.out;
    EXPECT_GT(worst_routed_wns(road.out), worst_routed_wns(base.out)) << base.out << road.out;
}

}  // namespace
