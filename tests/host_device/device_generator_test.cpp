/*
 * Builds the example devices and checks the resulting routing graph and placement sites against
 * constants written out per base family. The parameterized tests share one fixture, which builds a
 * new device for each test and keeps pointers into its fabric and route info. They check the graph
 * both through the raw fabric arrays, addressed by record index, and through the gid interface;
 * dev_routing_gid_of_index links the two. The later tests use single devices to check wire records
 * at the grid edge, injected blacklist and crosstalk data, and the leim_kelo switch.
 */
#include <algorithm>
#include <map>
#include <queue>
#include <set>

#include <gtest/gtest.h>

#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/kelo_util.h"
#include "tests/host_device/device_test_support.h"

namespace {

// Per base family: the example device and the LAB constants the router compares against.
struct FAMILY_CASE {
    const char* device;
    int base;
    // Scales the layout: a LAB has 8 input indices per ALM and, at each LAB tile, 12 placement
    // sites per ALM.
    int alms;
    // Divides the LAB indices together with alms and last_lab_re. For tiny29, 0..79 are ALM inputs
    // (8 * 10), 80..88 are LAB-wide inputs and 89..148 are outputs.
    int alm_input_res;  // first ALM-output LAB index
    int last_lab_re;
    // The complete set for the base family: an element enum missing here is expected not to be a
    // wire.
    std::vector<int> wires;
    // A subset of wires.
    std::vector<int> long_wires;
};

const FAMILY_CASE FAMILIES[] = {
    {"tiny29", 29, 10, 89, 148, {271, 273, 274, 294, 297, 3237, 3238, 3239, 3240}, {297, 3240}},
    {"tiny44", 44, 12, 110, 169, {271, 272, 292, 293, 297, 3237, 3238, 3239, 3240}, {297, 3240}},
    {"tiny52", 52, 10, 94, 133, {271, 273, 276, 278, 292, 293, 294, 300}, {278, 300}},
};

// GoogleTest finds this overload through the argument's namespace and prints the device name for a
// parameter instead of its raw bytes.
void PrintTo(const FAMILY_CASE& c, std::ostream* out) { *out << c.device; }

class GENERATED_DEVICE : public testing::TestWithParam<FAMILY_CASE> {
protected:
    void SetUp() override
    {
        // The fixture owns the device; fabric and route point into it and are valid only as long
        // as it lives.
        device = build_example_device(GetParam().device);
        fabric = &device->get_fabric();
        route = device->get_dygr_die_info()->get_route_info();
    }

    // Looks in the list written in this test rather than calling dev_is_wire, so the graph checks
    // do not depend on the function that another test examines.
    bool is_wire(uint32_t i) const
    {
        const auto& w = GetParam().wires;
        return std::find(w.begin(), w.end(), fabric->route_element[i]) != w.end();
    }

    bool is_lab_re(uint32_t i) const { return fabric->route_element[i] == 282; }

    // Elements reachable, through wires, from the wires that LAB outputs and I/O pads drive: the
    // sources a design has. Stronger than reachability from any wire (edge-clipped wires have no
    // driver).
    std::vector<bool> reachable_from_driven_wires() const
    {
        const int alm_input_res = GetParam().alm_input_res;
        // Indexed by record index, not by gid. The driving outputs and pads are not marked
        // themselves, only what they lead to.
        std::vector<bool> seen(fabric->num_route_elements());
        std::queue<uint32_t> queue;
        for (uint32_t i = 0; i < fabric->num_route_elements(); ++i)
            if ((is_lab_re(i) && fabric->route_index[i] >= alm_input_res) || fabric->route_element[i] == 4003)
                for (uint32_t wire : fabric->fanouts(i))
                    if (is_wire(wire) && !seen[wire]) {
                        // Marking on entry to the queue, not on removal, lets each element in at
                        // most once, so the walk ends even where wires form loops.
                        seen[wire] = true;
                        queue.push(wire);
                    }
        while (!queue.empty()) {
            uint32_t i = queue.front();
            queue.pop();
            // Every fanout is followed here, not only wires, because the way to an ALM input
            // passes through other elements such as its LEIM.
            for (uint32_t next : fabric->fanouts(i))
                if (!seen[next]) {
                    seen[next] = true;
                    queue.push(next);
                }
        }
        return seen;
    }

    std::unique_ptr<DEV_DEVICE> device;
    const DEVICE_FABRIC* fabric = nullptr;
    const DYGR_ROUTE_INFO* route = nullptr;
};

TEST_P(GENERATED_DEVICE, BasicInfoAndFamilyConstants)
{
    const FAMILY_CASE& c = GetParam();
    const DEV_BASIC_INFO* info = device->get_basic_info();
    EXPECT_EQ(info->get_family_enum(), c.base);
    EXPECT_EQ(info->get_base_family_enum(), c.base);
    const DEV_LAB_GEOMETRY* g = dev_lab_geometry(c.base);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->alms_per_lab, c.alms);
    EXPECT_EQ(g->num_alm_input_res, c.alm_input_res);
    EXPECT_EQ(g->last_lab_re_index, c.last_lab_re);
    // The sweep takes in enums that are not wires, so a wrong extra wire fails as surely as a
    // missing one.
    for (int e = 0; e < 4100; ++e) {
        bool wire = std::find(c.wires.begin(), c.wires.end(), e) != c.wires.end();
        bool long_wire = std::find(c.long_wires.begin(), c.long_wires.end(), e) != c.long_wires.end();
        EXPECT_EQ(dev_is_wire(c.base, e), wire) << e;
        EXPECT_EQ(dev_is_long_wire(c.base, e), long_wire) << e;
        int kind = info->get_element_by_enum(e)->get_int_data(20);
        // Slot 20 must be 4 or 5 for a wire; nothing is required of it for the other elements in
        // this loop.
        if (wire) {
            EXPECT_TRUE(kind == 4 || kind == 5) << e;
        }
    }
    EXPECT_EQ(info->get_element_by_enum(273)->get_int_data(20), 4);
    EXPECT_EQ(info->get_element_by_enum(294)->get_int_data(20), 5);
    EXPECT_EQ(info->get_element_by_enum(282)->get_int_data(20), 0);
    // Slot 21 is not present for every element, hence the validity query before the value is read:
    // 279 has it and 282 does not.
    EXPECT_TRUE(info->get_element_by_enum(279)->is_valid_int_enum(21));
    EXPECT_EQ(info->get_element_by_enum(279)->get_int_data(21), 12);
    EXPECT_FALSE(info->get_element_by_enum(282)->is_valid_int_enum(21));
    EXPECT_EQ(info->get_element_by_enum(282)->get_string_data(5), "LAB_RE");
    EXPECT_EQ(info->get_element_by_enum(279)->get_string_data(5), "LAB_LINE");
    EXPECT_EQ(info->get_element_by_enum(281)->get_string_data(5), "LEIM");
    EXPECT_EQ(info->get_element_by_enum(46)->get_string_data(5), "");
    // The sweep above covers 0..4099, so this is the first enum past the end, and it yields null
    // rather than a record.
    EXPECT_EQ(info->get_element_by_enum(4100), nullptr);
}

TEST_P(GENERATED_DEVICE, LabTileFollowsTheLabIndexLayout)
{
    const FAMILY_CASE& c = GetParam();
    // The tile used for the LAB checks; column 1 is a LAB column in the examples.
    const int x = 1, y = 3;  // a LAB column
    for (int i = 0; i <= c.last_lab_re; ++i) {
        int gid = route->get_route_element_gid(282, x, y, 0, i);
        // Stops the test on a missing element, since the record fetched next is dereferenced at
        // once.
        ASSERT_NE(gid, -1) << i;
        const DYGR_ROUTE_ELEMENT* re = route->get_route_element(gid);
        EXPECT_EQ(re->get_element_enum(), 282);
        EXPECT_EQ(re->get_index(), i);
        bool alm_input = i < 8 * c.alms;
        bool alm_output = i >= c.alm_input_res;
        // ALM inputs are driven by their LEIM only; LAB-wide and ALM inputs drive nothing.
        if (alm_input) {
            // An assertion, because the next line reads fanin 0 and needs it to exist.
            ASSERT_EQ(re->get_fanin_size(), 1);
            EXPECT_EQ(re->get_fanin(0), route->get_route_element_gid(281, x, y, 0, i));
        }
        EXPECT_EQ(re->get_fanout_size() > 0, alm_output) << i;
    }
    EXPECT_EQ(route->get_route_element_gid(282, x, y, 0, c.last_lab_re + 1), -1);
    // There is one LEIM per ALM input, so the index just past them, 80 for tiny29, names nothing.
    EXPECT_EQ(route->get_route_element_gid(281, x, y, 0, 8 * c.alms), -1);

    // The ALM of a LAB index: the first and last ALM input and output belong to the first and last ALM;
    // a LAB-wide input and an index past the LAB's last belong to none.
    EXPECT_EQ(dev_alm_of_lab_index(c.base, 8 * c.alms - 1), c.alms - 1);
    // The first LAB-wide index, 80 for tiny29, lies directly after the last input of ALM 9 and
    // belongs to no ALM.
    EXPECT_EQ(dev_alm_of_lab_index(c.base, 8 * c.alms), -1);
    EXPECT_EQ(dev_alm_of_lab_index(c.base, c.alm_input_res), 0);
    // The first four outputs per ALM are counted here. For tiny29 that is 89 + 40 - 1 = 128,
    // giving ALM 9, with twenty more outputs after it; for tiny52 it is 94 + 40 - 1 = 133, the
    // last LAB index.
    EXPECT_EQ(dev_alm_of_lab_index(c.base, c.alm_input_res + 4 * c.alms - 1), c.alms - 1);
    EXPECT_EQ(dev_alm_of_lab_index(c.base, c.last_lab_re + 1), -1);
}

TEST_P(GENERATED_DEVICE, EveryAlmInputIsReachableFromAWire)
{
    const FAMILY_CASE& c = GetParam();
    auto seen = reachable_from_driven_wires();
    int inputs = 0;
    // The bound takes in the LAB-wide inputs as well as the ALM inputs: 0..88 for tiny29.
    for (uint32_t i = 0; i < fabric->num_route_elements(); ++i)
        if (is_lab_re(i) && fabric->route_index[i] < c.alm_input_res) {
            ++inputs;
            EXPECT_TRUE(seen[i]) << device->get_dygr_die_info()->get_location_name(dev_routing_gid_of_index(i));
        }
    // Guards against an empty pass, where no element matched and so nothing was checked.
    EXPECT_GT(inputs, 0);
}

TEST_P(GENERATED_DEVICE, EveryLabOutputReachesAWire)
{
    const FAMILY_CASE& c = GetParam();
    int outputs = 0;
    for (uint32_t i = 0; i < fabric->num_route_elements(); ++i) {
        if (!is_lab_re(i) || fabric->route_index[i] < c.alm_input_res) continue;
        ++outputs;
        // Directly, or (base 52) through the LAB output element 280.
        bool reaches = false;
        // Looks at most two steps ahead, and takes the second step only through element 280. A
        // longer detour through other elements does not count as reaching a wire.
        for (uint32_t next : fabric->fanouts(i)) {
            reaches = reaches || is_wire(next);
            if (fabric->route_element[next] == 280)
                for (uint32_t wire : fabric->fanouts(next)) reaches = reaches || is_wire(wire);
        }
        EXPECT_TRUE(reaches) << device->get_dygr_die_info()->get_location_name(dev_routing_gid_of_index(i));
    }
    EXPECT_GT(outputs, 0);
}

TEST_P(GENERATED_DEVICE, FaninsAreExactlyTheInverseOfFanouts)
{
    // Signed count per directed edge: each fanout entry adds 1 and each fanin entry takes 1 away.
    // All counts end at zero only if both lists hold the same edges equally often; an edge listed
    // twice as fanout and once as fanin leaves 1.
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (uint32_t i = 0; i < fabric->num_route_elements(); ++i) {
        for (uint32_t next : fabric->fanouts(i)) ++edges[{i, next}];
        // Keeps the fanin count, and so any position in the list, below the largest 16-bit value.
        EXPECT_LT(fabric->fanins(i).size(), 65535u);
    }
    // Here the neighbour is the source, so the pair is turned round to reach the same key as
    // above.
    for (uint32_t i = 0; i < fabric->num_route_elements(); ++i)
        for (uint32_t previous : fabric->fanins(i)) --edges[{previous, i}];
    for (const auto& [edge, count] : edges) ASSERT_EQ(count, 0) << edge.first << " -> " << edge.second;
    EXPECT_EQ(fabric->fanout_target.size(), fabric->fanin_source.size());

    // The same through the element interface, as gids.
    const DYGR_ROUTE_ELEMENT* e = route->get_route_graph(0)->get_dygr_route_element(0);
    // The fanout read next must exist, or the checks after it would have no child to work on.
    ASSERT_GT(e->get_fanout_size(), 0);
    int child = e->get_fanout(0);
    // The result is a position in the fanout list, so the child taken from position 0 must give 0.
    EXPECT_EQ(e->find_fanout_edge(child), 0);
    const DYGR_ROUTE_ELEMENT* c = route->get_route_element(child);
    bool back = false;
    for (int k = 0; k < c->get_fanin_size(); ++k) back = back || c->get_fanin(k) == e->get_gid();
    EXPECT_TRUE(back);
    // The iterator range and the size query are separate ways to the same list and must agree on
    // its length.
    EXPECT_EQ(std::distance(route->begin_fanout_gids(e->get_gid()), route->end_fanout_gids(e->get_gid())),
              e->get_fanout_size());
}

// Routing gids are computed from record indices, so a gid kept outside the device, such as one in
// a blacklist record, means the same element only if every build orders its records alike. Whole
// arrays are compared, so a change of order fails even when the set of elements is unchanged.
TEST_P(GENERATED_DEVICE, IdsAreIdenticalBetweenTwoBuilds)
{
    auto again = build_example_device(GetParam().device);
    const DEVICE_FABRIC& other = again->get_fabric();
    EXPECT_EQ(fabric->route_element, other.route_element);
    EXPECT_EQ(fabric->route_x, other.route_x);
    EXPECT_EQ(fabric->route_y, other.route_y);
    EXPECT_EQ(fabric->route_index, other.route_index);
    EXPECT_EQ(fabric->route_direction, other.route_direction);
    EXPECT_EQ(fabric->route_flags, other.route_flags);
    EXPECT_EQ(fabric->fanout_begin, other.fanout_begin);
    EXPECT_EQ(fabric->fanout_target, other.fanout_target);
    EXPECT_EQ(fabric->fanin_source, other.fanin_source);
    EXPECT_EQ(fabric->place_element, other.place_element);
    EXPECT_EQ(fabric->place_z, other.place_z);
}

TEST_P(GENERATED_DEVICE, EveryRecordLooksUpToItsOwnGidAndName)
{
    const DYGR_DIE_INFO* die = device->get_dygr_die_info();
    for (uint32_t i = 0; i < fabric->num_route_elements(); ++i) {
        DYGR_ROUTE_NODE node = route->get_route_graph(0)->get_dygr_route_element(i)->get_route_node();
        int gid = dev_routing_gid_of_index(i);
        // Also proves the key unique: if two records shared element, x, y, n and index, the lookup
        // could return only one of their gids and the other record would fail.
        ASSERT_EQ(route->get_route_element_gid(node.element, node.x, node.y, node.n, node.index), gid);
        // Wires have a direction exactly when they have an axis; none is longer than 1 without one.
        if (node.direction == DEV_DIRECTION_INVALID) {
            ASSERT_LE(node.length, 1);
        }
    }
    // Names are checked on a sample, records 0, 97, 194 and so on, while the lookup above covers
    // every record.
    for (uint32_t i = 0; i < fabric->num_route_elements(); i += 97) {
        int gid = dev_routing_gid_of_index(i);
        ASSERT_EQ(die->get_gid_from_location_name(die->get_location_name(gid)), gid) << die->get_location_name(gid);
    }
    const DYGR_PLACE_INFO* place = die->get_place_info();
    for (const DYGR_PLACE_BLOCK& block : place->get_place_blocks()) {
        ASSERT_EQ(place->get_place_block_gid(block.get_element_enum(), block.get_x(), block.get_y(), block.get_z()),
                  block.get_gid());
        ASSERT_EQ(die->get_gid_from_location_name(die->get_location_name(block.get_gid())), block.get_gid());
        // The LAB block, element 226, is left out of the lookup by position alone; it was already
        // found above by a key that includes its element.
        if (block.get_element_enum() != 226) {
            ASSERT_EQ(place->get_location_index(block.get_x(), block.get_y(), block.get_z()), block.get_gid());
        }
    }
    // A coordinate outside the grid gives the no-element value -1 instead of reading out of range.
    EXPECT_EQ(route->get_route_element_gid(282, -1, 0, 0, 0), -1);
    EXPECT_EQ(route->get_route_element(-1), nullptr);
    // Routing gids have the top bit set and are therefore negative as int, so a small positive
    // number cannot name a routing element.
    EXPECT_EQ(route->get_route_element(5), nullptr);  // a placement gid
    EXPECT_EQ(die->get_location_name(-1), "[ILLEGAL_GID]");
    EXPECT_EQ(die->get_gid_from_location_name("LAB_X1_Y3"), -1);
}

TEST_P(GENERATED_DEVICE, KeloSitesAndLeimFanouts)
{
    const FAMILY_CASE& c = GetParam();
    KELO::UTIL util(device.get());
    const DYGR_PLACE_INFO* place = device->get_dygr_die_info()->get_place_info();
    // Bases 29 and 44 have kelo sites in the core; for base 52 the same LEIM must not count as
    // one, though the family still passes the wider core-or-periphery query.
    bool core_kelo = c.base != 52;
    EXPECT_EQ(KELO::is_core_kelo_support_family(c.base), core_kelo);
    EXPECT_TRUE(KELO::is_core_or_periphery_kelo_support_family(c.base));

    int leim = route->get_route_element_gid(281, 1, 3, 0, 5);
    EXPECT_EQ(util.is_kelo(leim, route, place), core_kelo);
    // A LEIM's first fanout is its LAB_RE; a LEIM_WB (base 29) drives H0.
    EXPECT_EQ(route->get_element_enum(*route->begin_fanout_gids(leim)), 282);
    // Element 3241 exists only in base 29 among the tested families; elsewhere the lookup gives
    // -1, which must not be passed on to the fanout iterator.
    int leim_wb = route->get_route_element_gid(3241, 1, 3, 0, 0);
    if (c.base == 29) {
        EXPECT_EQ(route->get_element_enum(*route->begin_fanout_gids(leim_wb)), 3238);
    } else {
        EXPECT_EQ(leim_wb, -1);
    }

    // LAB kelo sites: types 2, 3, 4 map to sclr, cen, carry; z from 6A on.
    std::vector<int> zs = util.get_lab_kelo_z_coords({2});
    // Two sites per ALM for this type: tiny29 has 20 of them, starting at z 60.
    ASSERT_EQ(zs.size(), static_cast<size_t>(2 * c.alms));
    EXPECT_EQ(zs.front(), 6 * c.alms);
    for (int type = 2; type <= 4; ++type) {
        // Takes the last site of each type, so a range that is too short or shifted shows up. The
        // resulting types count from zero: 2, 3 and 4 become 0, 1 and 2.
        int z = util.get_lab_kelo_z_coords({type}).back();
        int gid = place->get_location_index(1, 3, z);
        EXPECT_TRUE(util.is_kelo(gid, route, place));
        EXPECT_TRUE(util.is_lab_kelo(gid, place));
        EXPECT_EQ(util.get_lab_kelo_type(gid), type - 2);
    }
    // Counterexample: z 1 lies below the kelo sites and holds a block that is not one, so its type
    // is -1.
    int ff = place->get_location_index(1, 3, 1);
    EXPECT_EQ(place->get_place_block(ff)->get_element_enum(), 643);
    EXPECT_FALSE(util.is_kelo(ff, route, place));
    EXPECT_EQ(util.get_lab_kelo_type(ff), -1);

    int clock = util.get_any_clk_re_gid_for_kelo(leim, {310}, 10);
    // Must stop here on failure, because -1 is not a gid whose element can be asked for.
    ASSERT_NE(clock, -1);
    EXPECT_EQ(route->get_element_enum(clock), 310);
}

TEST_P(GENERATED_DEVICE, LabBlocksAndTheirRoutingElements)
{
    const FAMILY_CASE& c = GetParam();
    const DYGR_PLACE_INFO* place = device->get_dygr_die_info()->get_place_info();
    auto blocks = place->get_place_blocks_at(1, 3);
    // The LAB block plus twelve sites per ALM: 121 for tiny29 and tiny52, 145 for tiny44. The LAB
    // block comes first, which the checks on blocks[0] below rely on.
    ASSERT_EQ(blocks.size(), static_cast<size_t>(1 + 12 * c.alms));
    EXPECT_EQ(blocks[0].get_element_enum(), 226);
    // Below the kelo sites each ALM takes six z values, so z 6 opens ALM 1. In the same way LAB
    // index 16, the first of ALM 2 at eight inputs each, leads to z 2 * 6 = 12.
    EXPECT_EQ(place->get_place_block(place->get_location_index(1, 3, 6))->get_element_enum(), 644);
    EXPECT_EQ(place->get_place_block(place->get_location_index(9, 3, 3))->get_element_enum(), 645);  // MLAB column
    EXPECT_EQ(place->get_place_block(place->get_location_index(9, 3, 3))->get_physical_implementation(), 395);
    // ALM 2's E input feeds its cell at z 12; a LAB-wide input feeds the LAB block.
    EXPECT_EQ(route->get_blc_place_block_gid(route->get_route_element_gid(282, 1, 3, 0, 16)),
              place->get_location_index(1, 3, 12));
    EXPECT_EQ(route->get_blc_place_block_gid(route->get_route_element_gid(282, 1, 3, 0, 8 * c.alms)),
              blocks[0].get_gid());
    // A LAB_LINE feeds no placement block directly, and the answer is -1.
    EXPECT_EQ(route->get_blc_place_block_gid(route->get_route_element_gid(279, 1, 3, 0, 0)), -1);
}

// Runs every fixture test once per base family and names each run after its device, which also
// meets the rule that such names be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(BaseFamilies, GENERATED_DEVICE, testing::ValuesIn(FAMILIES),
                         [](const auto& info) { return std::string(info.param.device); });

// Driver tiles of a wire at the grid edge (clipped wires keep their length).
TEST(GeneratedWires, RecordsSitAtTheLowEndOfTheirSpan)
{
    auto device = build_example_device("tiny29");
    const DYGR_ROUTE_INFO* route = device->get_dygr_die_info()->get_route_info();
    // H6 right-going (slot 1, tracks 4) at the last column still exists, direction right, length 6.
    const DYGR_ROUTE_ELEMENT* h6 = route->get_route_element(route->get_route_element_gid(274, 11, 0, 0, 4 + 2));
    ASSERT_NE(h6, nullptr);
    EXPECT_EQ(h6->get_direction(), DEV_DIRECTION_RIGHT);
    EXPECT_EQ(h6->get_length(), 6);
    const DYGR_ROUTE_ELEMENT* v4 = route->get_route_element(route->get_route_element_gid(294, 0, 0, 0, 1));
    EXPECT_EQ(v4->get_direction(), DEV_DIRECTION_UP);
    const DYGR_ROUTE_ELEMENT* h0 = route->get_route_element(route->get_route_element_gid(3238, 0, 0, 0, 7));
    // A wire without an axis has no direction, and this one also has length 0.
    EXPECT_EQ(h0->get_direction(), DEV_DIRECTION_INVALID);
    EXPECT_EQ(h0->get_length(), 0);
    // Tracks 0..7 exist at this tile; 8 is the first index past them.
    EXPECT_EQ(route->get_route_element_gid(3238, 0, 0, 0, 8), -1);
}

TEST(GeneratedWires, BlacklistAndCrosstalkComeFromTheSpecAndInjection)
{
    DEVICE_DESCRIPTION description = read_device_file(example_device_path("tiny52"));
    // The lists are set on the description before the build, in place of records in the file.
    // Records 3, 4 and 5 are named through their indices, so their gids are known to exist.
    description.blacklisted_gids = {dev_routing_gid_of_index(3)};
    description.crosstalk_victims = {{dev_routing_gid_of_index(4), dev_routing_gid_of_index(5), 0.25f}};
    auto device = DEVICE_GENERATOR::build(description);
    const DYGR_DIE_INFO* die = device->get_dygr_die_info();
    // The loader runs before the first query, so record 3 from the description is seen as
    // blacklisted.
    DYGR_BLACKLISTING_LOADER::setup_blacklisting(device->get_dygr_die_info());
    EXPECT_TRUE(die->get_blacklisting()->is_blacklisted(dev_routing_gid_of_index(3), -1));
    // Record 4 is not in the description, which makes the later positive answer the work of the
    // injection alone.
    EXPECT_FALSE(die->get_blacklisting()->is_blacklisted(dev_routing_gid_of_index(4), -1));
    die->get_blacklisting()->inject_blacklisted_gid(dev_routing_gid_of_index(4));
    EXPECT_TRUE(die->get_blacklisting()->is_blacklisted(dev_routing_gid_of_index(4), -1));
    EXPECT_TRUE(die->get_crosstalk_info()->is_loaded());
    // Asked by the first gid of the triple; each answer pairs the second gid with its value.
    auto victims = die->get_crosstalk_info()->get_victim_cap_info(dev_routing_gid_of_index(4));
    ASSERT_EQ(victims.size(), 1u);
    EXPECT_EQ(victims[0].first, dev_routing_gid_of_index(5));
    EXPECT_FLOAT_EQ(victims[0].second, 0.25f);
    EXPECT_EQ(die->get_floorplan_info()->get_num_io_columns_between(11, 0), 0);
    EXPECT_EQ(die->get_floorplan_info()->get_num_io_columns_between(-1, 12), 2);
}

// "leim_kelo off" takes the kelo sites off the LAB input muxes and keeps every other kelo site: the example that
// lets a retimed register cross the LUT of its own LAB relies on it.
TEST(GeneratedWires, LeimKeloOffLeavesTheLabInputsWithoutKeloSites)
{
    // The same checks run on two examples, and only the expected answer for the LAB input muxes
    // changes.
    for (const auto& [name, leim_kelo] : {std::pair{"tiny29", true}, std::pair{"tiny29nlk", false}}) {
        auto device = build_example_device(name);
        const DYGR_ROUTE_INFO* route = device->get_dygr_die_info()->get_route_info();
        const DYGR_PLACE_INFO* place = device->get_dygr_die_info()->get_place_info();
        KELO::UTIL util(device.get());
        EXPECT_EQ(util.is_kelo(route->get_route_element_gid(281, 1, 3, 0, 5), route, place), leim_kelo) << name;
        // The switch covers the LEIM_WB elements too, not just the LEIMs.
        EXPECT_EQ(util.is_kelo(route->get_route_element_gid(3241, 1, 3, 0, 0), route, place), leim_kelo) << name;
        // A wire's kelo site, like the LAB's own site below, must be there under both settings.
        EXPECT_TRUE(util.is_kelo(route->get_route_element_gid(273, 1, 2, 0, 0), route, place)) << name;
        EXPECT_TRUE(util.is_lab_kelo(place->get_location_index(1, 3, util.get_lab_kelo_z_coords({2}).front()), place))
            << name;
    }
    // A repeated record is refused even when the second one would reverse the first; neither
    // silently wins.
    EXPECT_THROW(parse_device_text("device d\nleim_kelo off\nleim_kelo on\n", "twice"), DEVICE_FILE_ERROR);
}

}  // namespace
