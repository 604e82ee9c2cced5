/*
 * Checks the routing graph built from a UDM_DB model against the wrapper over the host's route
 * graph, then against fixed rules and hand-made models. The two graphs number their nodes
 * differently, so a host index is turned into a ROUTING_GID and from there into the model's packed
 * id before anything is compared. Tests that read a device's own UDM_DB first move into a private
 * folder, then open a session, and only then fetch the model from the current device and build the
 * graph. The last test skips the device's model and feeds small fabrics to the constructor,
 * expecting the text of the condition that fails.
 */
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_internal_dem_average_delay_manager.h"
#include "fitter/tarvon/common/tarvon_internal_dem_lookahead.h"
#include "fitter/tarvon/fr/tarvon_udm_graph.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "graph_test_support.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/device_fabric.h"
#include "tests/support/scratch_dir.h"

using namespace TARVON;
using namespace TARVON_GRAPHS_TEST;

namespace {

// A folder of the test's own for the device file written below and the files a device load writes: ctest runs
// the program's tests at the same time in one folder.
class OWN_FOLDER {
public:
    // m_previous is initialised before the body runs, so it holds the folder the process was in
    // before the switch.
    OWN_FOLDER() : m_previous(std::filesystem::current_path()) { std::filesystem::current_path(m_scratch.path()); }
    // The body runs before the members are destroyed, so the process has already left the scratch
    // folder when m_scratch goes away.
    ~OWN_FOLDER() { std::filesystem::current_path(m_previous); }
    // The working folder belongs to the whole process; a copy would switch it back a second time
    // when destroyed.
    OWN_FOLDER(const OWN_FOLDER&) = delete;
    OWN_FOLDER& operator=(const OWN_FOLDER&) = delete;

private:
    TEST_SUPPORT::SCRATCH_DIR m_scratch;
    std::filesystem::path m_previous;
};

// Ids of different graphs can't be compared directly, so neighbour lists are compared as gids. A
// set also drops order and duplicates; a neighbour listed twice is not noticed here.
std::set<ROUTING_GID> gids_of(const DEVICE_GRAPH& graph, const std::vector<NODE_ID>& nodes)
{
    std::set<ROUTING_GID> gids;
    for (const NODE_ID node : nodes) gids.insert(graph.node_id_to_gid(node));
    return gids;
}

class UdmGraphOnFamily : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Devices, UdmGraphOnFamily, testing::Values("tiny29", "tiny44"));

// Every node of the model, met through its gid, sits where the host graph puts it (low corner, index, type
// name), has the host's fanouts and fanins and the host's wire length; wires keep their direction and report
// the host's driver tile wherever the host does not clamp it.
TEST_P(UdmGraphOnFamily, AnswersLikeTheHostGraphOnEveryNode)
{
    // Declared before the session so that it is destroyed after it: the session opens and closes
    // inside the private folder.
    const OWN_FOLDER folder;
    DEVICE_SESSION session(TEST_SUPPORT::example_device_with_udm(GetParam()),
                           {{"tarvon_fit_router_use_internal_dem_lookahead", "off"}});
    const DYGR_GRAPH_WRAPPER wrapper(session.message_manager());
    const std::shared_ptr<UDM_DB> udm_db = DMGR_UTILITY::get_current_device()->get_udm_db();
    ASSERT_NE(udm_db, nullptr);
    const TARVON_UDM_GRAPH graph(session.message_manager(), udm_db, false);
    ASSERT_EQ(graph.get_nx(), wrapper.get_nx());
    ASSERT_EQ(graph.get_ny(), wrapper.get_ny());
    ASSERT_NE(graph.get_delay_manager(), nullptr);
    ASSERT_NE(graph.get_lookahead_manager(), nullptr);
    ASSERT_NE(graph.get_reverse_explorer(), nullptr);

    const int count = wrapper.get_device_util().get_route_graph()->get_num_elements();
    int mismatches = 0;
    // Counts every mismatch but prints only the first five, so a systematic difference does not
    // flood the log. The increment is reached only when ok is false; the check of the total after
    // the loop covers the ones left unprinted.
    const auto expect = [&mismatches](bool ok, const std::string& what) {
        if (!ok && ++mismatches <= 5) ADD_FAILURE() << what;
    };
    for (const NODE_ID index : node_ids(count)) {
        // The gid is the bridge between the two numberings. The asserts stop the test at a failed
        // round trip, as every later comparison would be about the wrong node.
        const ROUTING_GID gid = wrapper.node_id_to_gid(index);
        const NODE_ID node = graph.gid_to_node_id(gid);
        ASSERT_TRUE(node.is_valid());
        ASSERT_EQ(graph.node_id_to_gid(node), gid);
        const DYGR_ROUTE_NODE r = wrapper.get_node(index);
        const std::string name = wrapper.get_node_name(index);
        const NODE_LOCATION location = graph.get_location(node);
        expect(location.x == r.x && location.y == r.y && location.index == r.index, "location of " + name);
        // The expected name starts with the element name in lower case: an element ABC at x 3, y
        // 4, n 0, index 10 must read abc_X3_Y4_N0_I10.
        std::string element_name(dev_element_name(r.element));
        std::transform(element_name.begin(), element_name.end(), element_name.begin(), ::tolower);
        expect(graph.get_node_name(node) == element_name + "_X" + std::to_string(r.x) + "_Y" + std::to_string(r.y) +
                                                "_N" + std::to_string(r.n) + "_I" + std::to_string(r.index),
               "name of " + name + ": " + graph.get_node_name(node));
        expect(graph.get_length(node) == r.length, "length of " + name);
        expect(graph.is_lab_re(node) == wrapper.is_lab_re(index), "is_lab_re of " + name);
        expect(graph.is_lab_line(node) == wrapper.is_lab_line(index), "is_lab_line of " + name);
        // Subgraph and long-wire answers are compared on tiny29 only; a difference on tiny44 does
        // not fail this test.
        if (GetParam() == std::string("tiny29")) {
            expect(graph.get_subgraph(node) == wrapper.get_subgraph(index), "subgraph of " + name);
            expect(graph.is_long_wire(node) == wrapper.is_long_wire(index), "is_long_wire of " + name);
        }
        if (graph.is_wire(node)) {
            expect(graph.get_direction(node) == wrapper.get_direction(index), "direction of " + name);
            const auto [x, y] = graph.get_xy(node);
            // The model may put a driver tile off the grid, for example at x = -1 for a RIGHT wire
            // with its low corner at x = 0 when the driver is the tile before it. Such tiles are
            // left out of the comparison.
            if (x >= 0 && y >= 0 && x < graph.get_nx() && y < graph.get_ny())
                expect(std::make_pair(x, y) == wrapper.get_xy(index), "xy of " + name);
        }
        std::vector<NODE_ID> fanouts;
        std::vector<NODE_ID> host;
        graph.get_fanouts(node, fanouts);
        expect(static_cast<int>(fanouts.size()) == graph.get_num_fanouts(node), "fanout count of " + name);
        // For ALM input LAB_REs only the fanout count is checked against the list itself; the
        // host's fanouts are not compared.
        if (!wrapper.is_alm_input_lab_re(index)) {
            wrapper.get_fanouts(index, host);
            expect(gids_of(graph, fanouts) == gids_of(wrapper, host), "fanouts of " + name);
            for (const NODE_ID f : fanouts) expect(graph.is_children_of(f, node), "child of " + name);
        }
        if (!wrapper.is_alm_output_lab_re(index)) {
            // The fanouts vector is reused and holds fanins from here on. The comparison can only
            // succeed if get_fanins replaces the old contents of both vectors.
            graph.get_fanins(node, fanouts);
            wrapper.get_fanins(index, host);
            expect(gids_of(graph, fanouts) == gids_of(wrapper, host), "fanins of " + name);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Node 0 is passed as both child and parent: a node must not count as its own child.
    EXPECT_FALSE(graph.is_children_of(graph.gid_to_node_id(wrapper.node_id_to_gid(NODE_ID{0})),
                                      graph.gid_to_node_id(wrapper.node_id_to_gid(NODE_ID{0}))));
}

// The model's nodes visited in parallel: each node once, as its packed id; the wrapper on the same device
// walks the model too and hands out route-element ids.
TEST(UdmGraph, ParallelVisitsCoverTheModelOnce)
{
    const OWN_FOLDER folder;
    // Default managers: the delay model's averages and lookahead, read against this graph.
    DEVICE_SESSION session(TEST_SUPPORT::example_device_with_udm("tiny29"));
    const DYGR_GRAPH_WRAPPER wrapper(session.message_manager());
    const TARVON_UDM_GRAPH graph(session.message_manager(), DMGR_UTILITY::get_current_device()->get_udm_db(), true);
    const int count = wrapper.get_device_util().get_route_graph()->get_num_elements();
    // The casts tell which concrete manager was built; a non-null pointer alone would not.
    EXPECT_NE(dynamic_cast<const INTERNAL_DEM_AVERAGE_DELAY_MANAGER*>(graph.get_delay_manager()), nullptr);
    EXPECT_NE(dynamic_cast<const INTERNAL_DEM_LOOKAHEAD_MANAGER*>(graph.get_lookahead_manager()), nullptr);

    // The callback may run on several threads at once, and a multiset does not allow concurrent
    // inserts.
    std::mutex mutex;
    // A multiset keeps repeats, so a node visited twice makes the comparison fail where a plain
    // set would hide it.
    std::multiset<NODE_ID> seen;
    graph.visit_nodes_parallel([&](NODE_ID node) {
        const std::lock_guard lock(mutex);
        seen.insert(node);
    });
    std::multiset<NODE_ID> expected;
    for (const NODE_ID index : node_ids(count)) expected.insert(graph.gid_to_node_id(wrapper.node_id_to_gid(index)));
    EXPECT_EQ(seen, expected);

    // The wrapper's ids are indexes from 0 to count - 1, so one counter per index is enough. A
    // missed node leaves 0 and a repeated one leaves 2, and either lowers the number of ones below
    // count; at() throws on an index outside the range.
    std::vector<int> visits(static_cast<std::size_t>(count));
    wrapper.visit_nodes_parallel([&](NODE_ID node) {
        const std::lock_guard lock(mutex);
        ++visits.at(node.index());
    });
    EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), count);
}

// One node of each kind the rules single out, found on the device and checked against the rules.
TEST(UdmGraph, DriverTilesLabRePortsAndTwins)
{
    const OWN_FOLDER folder;
    const std::string device = TEST_SUPPORT::example_device_with_udm("tiny29");
    // Parallel visits give no fixed order, so the nodes are sorted. The first match is then the
    // same on every run, and the loop over the xy types relies on this to meet the same wire in
    // each session.
    const auto all_nodes = [](const TARVON_UDM_GRAPH& graph) {
        std::mutex mutex;
        std::vector<NODE_ID> nodes;
        graph.visit_nodes_parallel([&](NODE_ID node) {
            const std::lock_guard lock(mutex);
            nodes.push_back(node);
        });
        std::sort(nodes.begin(), nodes.end());
        return nodes;
    };
    const auto first_of = [](const std::vector<NODE_ID>& nodes, auto&& accept) {
        for (const NODE_ID node : nodes)
            if (accept(node)) return node;
        // ADD_FAILURE does not end the test, so the caller goes on with INVALID_NODE_ID.
        ADD_FAILURE() << "no such node";
        return INVALID_NODE_ID;
    };

    // A RIGHT wire of length 4 at its low corner (x0, y0): driven from the tile before it.
    std::map<int, std::pair<int, int>> corner_by_type;
    std::map<int, std::pair<int, int>> xy_by_type;
    for (const int type : {0, 1, 2}) {
        DEVICE_SESSION session(device, {{"tarvon_fit_router_use_internal_dem_lookahead", "off"},
                                        {"tarvon_udm_xy_type", std::to_string(type)}});
        const TARVON_UDM_GRAPH graph(session.message_manager(), DMGR_UTILITY::get_current_device()->get_udm_db(),
                                     false);
        // x > 0 leaves room for the tile before the corner, so the driver tile of type 1 stays on
        // the grid.
        const NODE_ID wire = first_of(all_nodes(graph), [&](NODE_ID n) {
            return graph.get_direction(n) == WIRE_DIRECTION::RIGHT && graph.get_length(n) == 4 &&
                   graph.get_location(n).x > 0;
        });
        corner_by_type[type] = {graph.get_location(wire).x, graph.get_location(wire).y};
        xy_by_type[type] = graph.get_xy(wire);
    }
    const std::pair<int, int> corner = corner_by_type[0];
    // Equal corners show that both passes picked a wire at the same place; without that the driver
    // tiles below could not be compared.
    EXPECT_EQ(corner_by_type[1], corner);
    EXPECT_EQ(xy_by_type[0], corner);
    // With the corner at (3, 2), type 1 must give (2, 2), while types 0 and 2 give (3, 2) itself.
    EXPECT_EQ(xy_by_type[1], std::make_pair(corner.first - 1, corner.second));
    EXPECT_EQ(xy_by_type[2], corner);

    DEVICE_SESSION session(device, {{"tarvon_fit_router_use_internal_dem_lookahead", "off"}});
    const TARVON_UDM_GRAPH graph(session.message_manager(), DMGR_UTILITY::get_current_device()->get_udm_db(), false);
    const std::vector<NODE_ID> nodes = all_nodes(graph);
    const auto find = [&](auto&& accept) { return first_of(nodes, accept); };
    // LAB_REs: the ALM side they are on is their direction code, never folded into "none".
    const auto lab_re_at = [&](int i) {
        // Only x and the index are fixed; y is free, so the result is the lowest matching id in
        // column 1.
        return find([&](NODE_ID n) {
            return graph.is_lab_re(n) && graph.get_location(n).index == i && graph.get_location(n).x == 1;
        });
    };
    const NODE_ID leim_c0 = lab_re_at(10);
    // The input side has code 7; the output LAB_REs in the loop below must have 6.
    EXPECT_EQ(static_cast<int>(graph.get_direction(leim_c0)), 7);
    EXPECT_TRUE(graph.is_lab_local(leim_c0));
    EXPECT_TRUE(graph.is_alm_input_lab_re(leim_c0));
    EXPECT_TRUE(graph.is_cd_leim_lab_re(leim_c0));
    EXPECT_FALSE(graph.is_alm_output_lab_re(leim_c0));
    EXPECT_STREQ(graph.get_port_name(leim_c0).cname(), "leimc0");
    EXPECT_STREQ(graph.get_port_name(lab_re_at(11)).cname(), "leima");
    EXPECT_STREQ(graph.get_port_name(lab_re_at(8)).cname(), "leime");
    // Different indexes may share a port name: 129 and 139 both give lut5out.
    for (const auto& [i, port] : std::vector<std::pair<int, const char*>>{
             {89, "b0leout[0]"}, {92, "b1leout[1]"}, {129, "lut5out"}, {134, "lut6out"}, {139, "lut5out"}}) {
        const NODE_ID output = lab_re_at(i);
        EXPECT_EQ(static_cast<int>(graph.get_direction(output)), 6) << i;
        EXPECT_TRUE(graph.is_alm_output_lab_re(output)) << i;
        EXPECT_STREQ(graph.get_port_name(output).cname(), port) << i;
    }
    EXPECT_TRUE(graph.get_port_name(find([&](NODE_ID n) { return graph.is_lab_line(n); })).is_null());

    // The second sink of a C0 input at i = 10 is its C1 twin at 13, reached through the twin's first fanin.
    std::vector<NODE_ID> chain{leim_c0};
    std::vector<NODE_ID> fanins;
    // Walks back from the C0 input along first fanins until a LAB line is reached. Inserting at
    // the front leaves the chain in signal order, LAB line first and sink last. The assert keeps
    // front() from being called on an empty list.
    while (!graph.is_lab_line(chain.front())) {
        graph.get_fanins(chain.front(), fanins);
        ASSERT_FALSE(fanins.empty());
        chain.insert(chain.begin(), fanins.front());
    }
    // storage owns the elements and path only points at them. The elements are allocated one by
    // one, so the pointers stay valid while the vector grows.
    std::vector<std::unique_ptr<HEAP_ELEM>> storage;
    std::vector<HEAP_ELEM*> path;
    for (const NODE_ID node : chain) {
        storage.push_back(std::make_unique<HEAP_ELEM>());
        storage.back()->node_id = node;
        path.push_back(storage.back().get());
    }
    const std::vector<NODE_ID> second = graph.get_path_to_second_sink(path);
    // The three nodes are the LAB line the first path starts from, the twin's first fanin and the
    // twin itself.
    ASSERT_EQ(second.size(), 3U);
    EXPECT_EQ(second[0], chain.front());
    EXPECT_EQ(graph.get_location(second[2]).index, 13);
    graph.get_fanins(second[2], fanins);
    EXPECT_EQ(second[1], fanins.front());
    // Only the last element changes; the rest of the path still belongs to the C0 input.
    path.back()->node_id = lab_re_at(11);  // LEIM A: no second sink
    EXPECT_TRUE(graph.get_path_to_second_sink(path).empty());
}

// A model the packed ids cannot carry stops construction with the limit it breaks, before any id is made.
TEST(UdmGraph, ModelsBeyondTheIdLimitsAreRefused)
{
    // The session only supplies the message manager; the models below are built by hand.
    DEVICE_SESSION session("tiny29");
    // Fills the fabric's parallel arrays with one entry per node; y, index and the element are the
    // same for all of them, so nodes differ only in the four given values.
    const auto fabric_of = [](std::vector<std::array<int, 4>> nodes) {  // x, direction, length, n
        auto fabric = std::make_unique<DEVICE_FABRIC>();
        fabric->nx = 8;
        fabric->ny = 8;
        for (const auto& [x, direction, length, n] : nodes) {
            fabric->route_element.push_back(273);
            fabric->route_x.push_back(static_cast<std::uint16_t>(x));
            fabric->route_y.push_back(0);
            fabric->route_index.push_back(0);
            fabric->route_n.push_back(static_cast<std::uint8_t>(n));
            fabric->route_length.push_back(static_cast<std::uint8_t>(length));
            fabric->route_direction.push_back(static_cast<DEV_DIRECTION>(direction));
        }
        // One more offset than there are nodes, all zero: every node's range of neighbours is
        // empty.
        fabric->fanout_begin.assign(nodes.size() + 1, 0);
        fabric->fanin_begin.assign(nodes.size() + 1, 0);
        return fabric;
    };
    std::vector<std::array<int, 4>> many_types;
    // Makes one node for each pair of direction and length. Lengths stop at 255 because the fabric
    // stores them in a uint8_t: 256 would wrap to 0 and repeat an earlier pair.
    for (int direction = DEV_DIRECTION_LEFT; direction <= DEV_DIRECTION_DOWN; ++direction)
        for (int length = 0; length < 256; ++length) many_types.push_back({0, direction, length, 0});
    // One further combination, without a direction; the case relies on the total going past
    // TDL_LIMIT.
    many_types.push_back({0, DEV_DIRECTION_INVALID, 0, 0});
    // The second case has a single node, so it cannot run out of types and reaches the check on x.
    // 4096 fits the uint16_t it is stored in and arrives there unchanged.
    const std::vector<std::pair<std::vector<std::array<int, 4>>, std::string>> cases{
        {many_types, "tdl < TDL_LIMIT"},
        {{{4096, DEV_DIRECTION_LEFT, 2, 0}}, "xlow < COMPACT_NODE64::X_LIMIT"},
    };
    for (const auto& [nodes, text] : cases) {
        // Declared before udm_db, which is built from a reference to it, so the fabric outlives
        // the model.
        const std::unique_ptr<DEVICE_FABRIC> fabric = fabric_of(nodes);
        const auto udm_db = std::make_shared<UDM_DB>("hand-made", *fabric);
        EXPECT_EQ(internal_error_text([&] { TARVON_UDM_GRAPH(session.message_manager(), udm_db, true); }), text);
    }
    // A null model is stopped by a condition of its own, whose text is just the pointer's name.
    EXPECT_EQ(internal_error_text([&] { TARVON_UDM_GRAPH(session.message_manager(), nullptr, true); }), "udm_db");
}

}  // namespace
