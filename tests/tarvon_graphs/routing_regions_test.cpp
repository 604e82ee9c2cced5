/*
 * Checks which region boxes bound a connection between two instances, and whether a routing
 * element's driver location lies inside given boxes. The connection test binds boxes to instance
 * paths in a shared manager, creates terminals on atoms at chosen paths, and compares both the
 * returned boxes and the text written to a temporary file. The location test needs no regions
 * bound: it takes nodes of an example device and builds boxes around their coordinates.
 */
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_routing_regions.h"
#include "fitter/tarvon/h/tarvon_message_stream.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "graph_test_support.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_dev_driver_location_util.h"

using namespace TARVON;
using namespace TARVON_GRAPHS_TEST;

namespace {

// Regions bound to instances for one test, and the text the router's stream gets.
struct REGION_FIXTURE : ::testing::Test {
    // The manager is shared by the whole process, so it is cleared before and after each test;
    // otherwise bound regions would carry over into the next one.
    REGION_FIXTURE() { LREGION::MANAGER::get().clear(); }
    ~REGION_FIXTURE() override
    {
        LREGION::MANAGER::get().clear();
        std::fclose(file);
    }

    const CDB_ATOM_OTERM* source(const std::string& path)
    {
        return netlist.get_or_create_oterm(netlist.create_atom(CDB_ATOM_LCELL_COMB, path), DB_OPORT_COMB_OUT, 0);
    }
    const CDB_ATOM_ITERM* sink(const std::string& path)
    {
        return netlist.get_or_create_iterm(netlist.create_atom(CDB_ATOM_FF, path), DB_IPORT_DATA_IN, 0);
    }
    std::vector<REGION_BOX> regions(const CDB_ATOM_OTERM* from, const CDB_ATOM_ITERM* to)
    {
        // Each call makes a new stream over the same file and indent counter, so the text of
        // successive calls accumulates.
        MESSAGE_STREAM stream(true, file, &indent);
        return get_connection_routing_regions(from, to, stream);
    }
    std::string printed()
    {
        std::string text(4096, '\0');
        std::rewind(file);
        // Asking for more than the file holds makes fread reach end of file, after which C allows
        // writing again without repositioning. The text must therefore stay under 4096 bytes.
        text.resize(std::fread(text.data(), 1, text.size(), file));
        return text;
    }

    CDB_ATOM_NETLIST netlist;
    std::FILE* file = std::tmpfile();
    std::atomic<std::int32_t> indent{0};
};

TEST_F(REGION_FIXTURE, TheCommonInstanceRegionWidenedByTheEndsRegions)
{
    LREGION::MANAGER& manager = LREGION::MANAGER::get();
    manager.set_region("top|a", {{{0, 0, 4, 4}}});
    manager.set_region("top|a|x", {{{5, 0, 6, 4}, {2, 2, 8, 8}}});    // the second overlaps the common box
    manager.set_region("top|a|y|z", {{{0, 4, 4, 9}, {7, 0, 9, 1}}});  // the first shares row 4 with the common box
    manager.set_region("top|b", {{{10, 10, 12, 12}}});

    const CDB_ATOM_OTERM* x = source("top|a|x");
    const CDB_ATOM_ITERM* z = sink("top|a|y|z");
    // The common box comes first, then the source's {5,0,6,4}, which starts one column past it,
    // then the sink's {7,0,9,1}. The two boxes that touch the common one are left out.
    EXPECT_EQ(regions(x, z), (std::vector<REGION_BOX>{{0, 0, 4, 4}, {5, 0, 6, 4}, {7, 0, 9, 1}}));
    EXPECT_EQ(printed(), "source iname: top|a|x\ndest iname: top|a|y|z\nLCA iname: top|a\n3 regions found.\n");

    // Both ends inside one region-bearing instance: its region bounds them.
    EXPECT_EQ(regions(source("top|b|s"), sink("top|b|t")), (std::vector<REGION_BOX>{{10, 10, 12, 12}}));
    // The common instance ("top") has no region: no bound, whatever the ends have.
    EXPECT_TRUE(regions(x, sink("top|b|w")).empty());
    // Searched for rather than compared whole, because the file still holds the output of the
    // earlier calls.
    EXPECT_NE(printed().find("LCA iname: top\nNo regions found.\n"), std::string::npos);
    EXPECT_TRUE(regions(nullptr, z).empty());
    EXPECT_TRUE(regions(x, nullptr).empty());
}

TEST(RoutingRegions, DriverLocationOfAGidInsideTheBoxes)
{
    DEVICE_SESSION session("tiny29");
    const DYGR_GRAPH_WRAPPER graph(session.message_manager());
    const CUT_DEV_DRIVER_LOCATION_UTIL driver_location;
    for (const NODE_ID node : {NODE_ID{0}, NODE_ID{100}, NODE_ID{2000}}) {
        const ROUTING_GID gid = graph.node_id_to_gid(node);
        const auto [x, y] = graph.get_xy(node);
        EXPECT_EQ(driver_location.get_driver_location(gid.value), std::make_pair(x, y));
        // One matching box is enough, and the one-cell box {x, y, x, y} matches because its bounds
        // are inclusive.
        EXPECT_TRUE(is_driver_location_in_regions(driver_location, {{9, 9, 9, 9}, {x, y, x, y}}, gid));
        EXPECT_FALSE(is_driver_location_in_regions(driver_location, {{x + 1, y, x + 3, y + 3}}, gid));
        // An empty list contains no location here, while from get_connection_routing_regions it
        // means no bound, so a caller has to tell the two apart.
        EXPECT_FALSE(is_driver_location_in_regions(driver_location, {}, gid));
    }
    EXPECT_FALSE(is_driver_location_in_regions(driver_location, {{0, 0, 1000, 1000}}, INVALID_ROUTING_GID));
}

}  // namespace
