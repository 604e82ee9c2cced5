/*
 * Exercises the virtual graph of an ALM: packed node ids, the type graph and edge ids of three
 * base families, LAB index and port name lookups, cell delay tables and edge masks. Most tests
 * build an ALM_DEVICE from a device name, which opens a session and builds the graph over it, then
 * query the graph by node type or by packed id. Expected failures are compared with the condition
 * text that internal_error_text returns. Two tests share the register_leims table, so the graph
 * and the host's port map are held to the same rows. An ALM_DEVICE is ended by a scope or a
 * statement before a test builds the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fitter/tarvon/common/tarvon_dem_file_reader.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"
#include "fitter/tarvon/ostrel_interface/tarvon_cell_delay_reader.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_util.h"
#include "graph_test_support.h"
#include "host/device/h/dev_constants.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lab_port_map.h"
#include "host/timing/h/fdi_timing_model.h"

namespace TARVON_GRAPHS_TEST {
namespace {

using TARVON::ALM_NODE_KIND;
using TARVON::ALM_VIRTUAL_GRAPH;
using TARVON::MINMAX_DELAY;
using V = TARVON::VNT;

// One example device and the ALM graph over it, with the given router options.
class ALM_DEVICE {
public:
    explicit ALM_DEVICE(const std::string& device, const std::vector<std::pair<std::string, std::string>>& options = {})
        : m_session(device, options), m_graph(std::make_unique<ALM_VIRTUAL_GRAPH>(&m_util, m_session.message_manager()))
    {
    }
    const ALM_VIRTUAL_GRAPH& graph() const { return *m_graph; }
    ALM_VIRTUAL_GRAPH& graph() { return *m_graph; }

private:
    // Declaration order is construction order: the graph receives the address of m_util and the
    // session's message manager, so both have to come before it. Destruction runs in reverse, so
    // the graph goes first.
    DEVICE_SESSION m_session;
    TARVON::DYGR_UTIL m_util;
    std::unique_ptr<ALM_VIRTUAL_GRAPH> m_graph;
};

// Delay lookups give defined values only with this option; a device opened without it still has
// its edges.
const std::vector<std::pair<std::string, std::string>> VIRTUAL_NODES_ON = {{"tarvon_enable_virtual_nodes", "on"}};

// The largest accepted values need 10 bits each for x and y and 4 for the ALM, and a type has to
// stay below 128, which is 7 bits. That makes 31 bits, and the top bit marks the id as virtual, so
// the value is negative when read as a signed 32-bit number.
TEST(AlmVirtualGraph, PackedIdsKeepTheirFieldsAndRejectValuesOutOfRange)
{
    const TARVON::ALM_VIRTUAL_ID id = ALM_VIRTUAL_GRAPH::get_virtual_node_id(1023, 1023, 15, V::D_SWITCH);
    EXPECT_EQ(TARVON::ALM_ID::get_xlow(id), 1023);
    EXPECT_EQ(TARVON::ALM_ID::get_ylow(id), 1023);
    EXPECT_EQ(TARVON::ALM_ID::get_alm_id(id), 15);
    EXPECT_EQ(ALM_VIRTUAL_GRAPH::get_node_type(id), V::D_SWITCH);
    EXPECT_LT(static_cast<std::int32_t>(id.value), 0);

    // A negative field is reported with the upper-bound condition, as an unsigned comparison would
    // do, where -1 becomes a huge number. Type 128 fails differently: the condition that trips
    // reads the type back from the finished id and finds that it no longer matches.
    const struct {
        int x, y, alm, type;
        const char* error;
    } bad[] = {{1024, 0, 0, 0, "x<=MAX_XLOW_VAL"},
               {0, 1024, 0, 0, "y<=MAX_YLOW_VAL"},
               {0, 0, 16, 0, "alm_id<=MAX_ALM_ID"},
               {-1, 0, 0, 0, "x<=MAX_XLOW_VAL"},
               {0, -1, 0, 0, "y<=MAX_YLOW_VAL"},
               {0, 0, -1, 0, "alm_id<=MAX_ALM_ID"},
               {0, 0, 0, 128, "get_node_type(node_id)==type"}};
    for (const auto& c : bad) {
        EXPECT_EQ(internal_error_text([&] { ALM_VIRTUAL_GRAPH::get_virtual_node_id(c.x, c.y, c.alm, c.type); }),
                  c.error)
            << c.x << "," << c.y << "," << c.alm << "," << c.type;
    }
    // The value 5 has the top bit clear, so it is no virtual id and has no type to read.
    // get_node_kind takes the same id without an error and answers OUTSIDE_ALM.
    EXPECT_EQ(internal_error_text([] { ALM_VIRTUAL_GRAPH::get_node_type(TARVON::ALM_VIRTUAL_ID{5}); }),
              "is_virtual(node_id)");
}

TEST(AlmVirtualGraph, KindsCellPinsAndLut6Twins)
{
    const ALM_DEVICE device("tiny29");
    const ALM_VIRTUAL_GRAPH& g = device.graph();
    const auto id = [](int type) { return ALM_VIRTUAL_GRAPH::get_virtual_node_id(2, 3, 4, type); };
    // The kind is coarser than the type: LUT inputs, register data inputs and the C switch share
    // ALM_INPUT_SIDE, while LEIMs are ALM_INPUT. UNDEFINED can be packed into an id and has a kind
    // of its own.
    const struct {
        int type;
        ALM_NODE_KIND kind;
    } kinds[] = {{V::LEIM_A, ALM_NODE_KIND::ALM_INPUT},        {V::TOP_FRAC_A, ALM_NODE_KIND::ALM_INPUT_SIDE},
                 {V::FF5_D, ALM_NODE_KIND::ALM_INPUT_SIDE},    {V::C_SWITCH, ALM_NODE_KIND::ALM_INPUT_SIDE},
                 {V::LABOUT3, ALM_NODE_KIND::ALM_OUTPUT},      {V::LUT6LABOUT, ALM_NODE_KIND::ALM_OUTPUT},
                 {V::FF1_OUT, ALM_NODE_KIND::ALM_OUTPUT_SIDE}, {V::LUT8_OUT, ALM_NODE_KIND::ALM_OUTPUT_SIDE},
                 {V::UNDEFINED, ALM_NODE_KIND::UNDEFINED}};
    for (const auto& c : kinds) EXPECT_EQ(g.get_node_kind(id(c.type)), c.kind) << c.type;
    EXPECT_EQ(g.get_node_kind(TARVON::ALM_VIRTUAL_ID{5}), ALM_NODE_KIND::OUTSIDE_ALM);
    // Cell inputs are the pins behind the LEIMs, so a switch counts as one and a LEIM does not,
    // although both lie on the input side of the ALM.
    EXPECT_TRUE(ALM_VIRTUAL_GRAPH::is_cell_input(id(V::D_SWITCH)));
    EXPECT_FALSE(ALM_VIRTUAL_GRAPH::is_cell_input(id(V::LEIM_A)));
    EXPECT_TRUE(ALM_VIRTUAL_GRAPH::is_cell_output(id(V::TOP_ARITH_OUT)));

    // The twin lookup works in both directions, from a LUT6 input to its second sink and back.
    // Other cell inputs, such as TOP_FRAC_A, have no twin and raise an error.
    EXPECT_EQ(g.get_twin_lut6_virtual_sink(id(V::LUT6_C)), id(V::LUT6_C_2ND_SINK));
    EXPECT_EQ(g.get_twin_lut6_virtual_sink(id(V::LUT6_F_2ND_SINK)), id(V::LUT6_F));
    EXPECT_EQ(internal_error_text([&] { g.get_twin_lut6_virtual_sink(id(V::TOP_FRAC_A)); }),
              "is_lut6_virtual_sink(sink_id)");
}

// The type graph of every base family: its size, a few fixed ids, and that fanout and fanin lists
// mirror each other with ids a 256-bit mask covers.
TEST(AlmVirtualGraph, TypeEdgesOfEachBaseFamily)
{
    // An id of -1 means that the type graph has no such edge. Ids start at 0, so with 181 edges
    // the last one is 180. The fixed ids also pin the numbering order, so adding or reordering
    // edges in a family changes the rows here.
    const struct {
        const char* device;
        std::size_t edges;
        int from, to, id;
    } cases[] = {{"tiny29", 181, V::LEIM_A, V::TOP_ARITH_A, 0}, {"tiny29", 181, V::BOT_FRAC_OUT, V::LUT5LABOUT, 180},
                 {"tiny29", 181, V::LEIM_B, V::FF5_D, 153},     {"tiny44", 184, V::LEIM_C0, V::C_SWITCH, 0},
                 {"tiny44", 184, V::LEIM_D0, V::FF5_D, 157},    {"tiny44", 184, V::LEIM_C0, V::TOP_FRAC_A, -1},
                 {"tiny52", 166, V::LEIM_B, V::FF4_D, 149},     {"tiny52", 166, V::LEIM_A, V::FF2_D, -1},
                 {"tiny52", 166, V::LUT6_OUT, V::LABOUT0, -1}};
    for (const auto& c : cases) {
        const ALM_DEVICE device(c.device);
        const ALM_VIRTUAL_GRAPH& g = device.graph();
        EXPECT_EQ(g.get_num_edges(), c.edges) << c.device;
        EXPECT_EQ(g.get_edge_id(c.from, c.to), c.id) << c.device << " " << c.from << "->" << c.to;

        std::size_t counted = 0;
        // Every listed edge has an id of its own, and the ids number the edges.
        std::vector<bool> id_seen(c.edges, false);
        // A default mask has all bits set, so the walk below sees the whole type graph.
        const TARVON::EDGE_MASK all;
        std::vector<int> fanouts;
        std::vector<int> fanins;
        for (int from = 0; from < ALM_VIRTUAL_GRAPH::NUM_TYPES; ++from) {
            // The same vector serves each source type, so the call has to replace its contents;
            // leftovers would be looked up under the wrong source.
            g.get_adjacent_nodes(all, from, fanouts);
            for (const int to : fanouts) {
                ++counted;
                const std::int16_t id = g.get_edge_id(from, to);
                // The two range checks are fatal because id indexes id_seen right after them;
                // carrying on with -1 would access outside the vector.
                ASSERT_GE(id, 0) << c.device << " " << from << "->" << to;
                ASSERT_LT(static_cast<std::size_t>(id), c.edges) << c.device << " " << from << "->" << to;
                EXPECT_FALSE(id_seen[static_cast<std::size_t>(id)]) << c.device << " id " << id << " twice";
                id_seen[static_cast<std::size_t>(id)] = true;
                g.get_inv_adjacent_nodes(all, to, fanins);
                // A count of exactly one catches both a missing fanin and one listed twice.
                EXPECT_EQ(std::count(fanins.begin(), fanins.end(), from), 1);
                // This range test needs the six second-sink types to be consecutive. Second sinks
                // are reached through their twin, not through edges of the type graph.
                EXPECT_FALSE(to >= V::LUT6_A_2ND_SINK && to <= V::LUT6_F_2ND_SINK) << "edge into a second sink";
                EXPECT_FALSE(TARVON::is_leim_type(to)) << "edge into a LEIM";
            }
        }
        // Distinct ids below the edge count, together with as many listed edges as that count,
        // mean that each id is used exactly once, with no gaps.
        EXPECT_EQ(counted, c.edges);
    }
}

// The port map sends every register's data in through a LEIM that reaches its data input inside the
// ALM, directly or through the wire-LUT of its half.
TEST(AlmVirtualGraph, RegisterDataLeimsReachTheirRegisters)
{
    // The family number drives the port map and the device name drives the graph, so the two in a
    // row have to belong together.
    const struct {
        const char* device;
        int base_family;
    } devices[] = {{"tiny29", 29}, {"tiny44", 44}, {"tiny52", 52}};
    const struct {
        int sub_location;
        int data_input;
    } registers[] = {{1, V::FF1_D}, {2, V::FF2_D}, {4, V::FF4_D}, {5, V::FF5_D}};
    for (const auto& d : devices) {
        const ALM_DEVICE device(d.device);
        const ALM_VIRTUAL_GRAPH& g = device.graph();
        for (const auto& r : registers) {
            // The translation takes two steps: the port map gives a LEIM position for the
            // register's sub-location, and get_leim_type_of_position turns that into a node type
            // the graph knows.
            const int position = LAB_PORT_MAP::leim_position(false, r.sub_location, DB_IPORT_DATA_IN, d.base_family);
            const int leim = TARVON::get_leim_type_of_position(position);
            const int wirelut = TARVON::get_wirelut_of_ff_input(r.data_input);
            // The second branch is needed for family 52, where the registers at sub-locations 2
            // and 5 have no LEIM wired straight to them and pass only through the wire-LUT.
            EXPECT_TRUE(g.edge_is_possible(leim, r.data_input) ||
                        (g.edge_is_possible(leim, wirelut) && g.edge_is_possible(wirelut, r.data_input)))
                << d.device << " FF at " << r.sub_location << " on " << TARVON::to_string(static_cast<V>(leim));
        }
    }
}

// Which LEIMs are wired straight to each register's data input, per base family (every other LEIM of the
// register's half reaches it only through the half's wire-LUT, which a LUT in that half takes away).
struct REGISTER_LEIMS {
    const char* device;
    int base_family;
    int sub_location;
    int data_input;
    // Empty when the register is reached only through the wire-LUT. No row lists more than one
    // LEIM, which is why a caller can compare front() alone.
    std::vector<int> direct;
};
const std::vector<REGISTER_LEIMS>& register_leims()
{
    // Sub-locations 1 and 2 belong to one half of the ALM, 4 and 5 to the other. In families 29
    // and 44 both registers of a half share one direct LEIM; in family 52 only the first of each
    // half has one.
    static const std::vector<REGISTER_LEIMS> table = {
        {"tiny29", 29, 1, V::FF1_D, {V::LEIM_A}},  {"tiny29", 29, 2, V::FF2_D, {V::LEIM_A}},
        {"tiny29", 29, 4, V::FF4_D, {V::LEIM_B}},  {"tiny29", 29, 5, V::FF5_D, {V::LEIM_B}},
        {"tiny44", 44, 1, V::FF1_D, {V::LEIM_C0}}, {"tiny44", 44, 2, V::FF2_D, {V::LEIM_C0}},
        {"tiny44", 44, 4, V::FF4_D, {V::LEIM_D0}}, {"tiny44", 44, 5, V::FF5_D, {V::LEIM_D0}},
        {"tiny52", 52, 1, V::FF1_D, {V::LEIM_A}},  {"tiny52", 52, 2, V::FF2_D, {}},
        {"tiny52", 52, 4, V::FF4_D, {V::LEIM_B}},  {"tiny52", 52, 5, V::FF5_D, {}},
    };
    return table;
}

TEST(AlmVirtualGraph, RegisterDirectLeimsMatchTheTable)
{
    for (const REGISTER_LEIMS& r : register_leims()) {
        const ALM_DEVICE device(r.device);
        // The loop goes over the whole range of LEIM types, so an unexpected direct edge fails the
        // test just as a missing one does. It takes the LEIM types to be consecutive values.
        for (int leim = V::LEIM_A; leim <= V::LEIM_F; ++leim) {
            const bool direct = std::find(r.direct.begin(), r.direct.end(), leim) != r.direct.end();
            EXPECT_EQ(device.graph().edge_is_possible(leim, r.data_input), direct)
                << r.device << " FF at " << r.sub_location << " from " << TARVON::to_string(static_cast<V>(leim));
        }
    }
}

// The host's port map sends a register's data in through a LEIM wired straight to it where the ALM has one, as
// the LAB checker expects (a half holding a LUT gives its registers one routed signal, on that LEIM).
TEST(AlmVirtualGraph, PortMapFeedsRegistersThroughTheirDirectLeim)
{
    for (const REGISTER_LEIMS& r : register_leims()) {
        // The host's table of direct LEIMs, which its routing check reads, says the same.
        const int direct = dev_register_direct_leim(r.base_family, r.sub_location);
        // The host's table uses -1 for a register without a direct LEIM. Both sides turn their own
        // form of "none" into UNDEFINED, so such rows are compared too and -1 is not passed on as
        // a position.
        EXPECT_EQ(direct == -1 ? static_cast<int>(V::UNDEFINED) : TARVON::get_leim_type_of_position(direct),
                  r.direct.empty() ? static_cast<int>(V::UNDEFINED) : r.direct.front())
            << r.device << " FF at " << r.sub_location;
        // A register without a direct LEIM leaves nothing to compare here; its route through the
        // wire-LUT is covered by RegisterDataLeimsReachTheirRegisters.
        if (r.direct.empty()) continue;
        const int position = LAB_PORT_MAP::leim_position(false, r.sub_location, DB_IPORT_DATA_IN, r.base_family);
        const int leim = TARVON::get_leim_type_of_position(position);
        EXPECT_NE(std::find(r.direct.begin(), r.direct.end(), leim), r.direct.end())
            << r.device << " FF at " << r.sub_location << " on " << TARVON::to_string(static_cast<V>(leim));
    }
}

// In family 29 the LEIMs take indexes 0 to 79, eight for each of ten ALMs, and the LAB outputs 89
// to 128, four for each ALM. The LUT5 and LUT6 outputs follow up to 148. Indexes in the gap from
// 80 to 88 or past the end give UNDEFINED instead of an error.
TEST(AlmVirtualGraph, LabIndexesOfLeimsAndLabOutputs)
{
    {
        const ALM_DEVICE tiny29("tiny29");
        const ALM_VIRTUAL_GRAPH& g = tiny29.graph();
        const struct {
            int lab_index, type;
        } types29[] = {{0, V::LEIM_E},       {3, V::LEIM_A},       {79, V::LEIM_F},      {80, V::UNDEFINED},
                       {89, V::LABOUT0},     {128, V::LABOUT3},    {133, V::LUT5LABOUT}, {134, V::LUT6LABOUT},
                       {143, V::LUT5LABOUT}, {148, V::LUT6LABOUT}, {149, V::UNDEFINED},  {-1, V::UNDEFINED}};
        for (const auto& c : types29) EXPECT_EQ(g.get_node_type_of_lab_index(c.lab_index), c.type) << c.lab_index;
        const auto index = [&g](int alm, int type) {
            return g.get_location_index(ALM_VIRTUAL_GRAPH::get_virtual_node_id(3, 7, alm, type));
        };
        // The LUT5 and LUT6 outputs are not numbered ALM by ALM like the other outputs: ALM 7 has
        // its LUT6 output at 146, while 143 is a LUT5 output and 148 a LUT6 output again.
        EXPECT_EQ(index(7, V::LUT6LABOUT), 146);
        EXPECT_EQ(index(0, V::LEIM_E), 0);
        EXPECT_EQ(index(9, V::LEIM_F), 79);
        // Nodes inside the ALM are numbered by sub-location, six to an ALM, so FF5 of ALM 2 gives
        // 17. A LEIM of the same ALM can have index 17 as well (2 * 8 + 1), so an index means
        // something only together with its node type.
        EXPECT_EQ(index(2, V::FF5_D), 2 * 6 + 5);
        // Every LAB_RE index of an ALM names a node whose index is that LAB_RE's again.
        for (int alm = 0; alm < 10; ++alm) {
            // These are the first and last LEIM and the first and last LAB output of the ALM; for
            // ALM 9 they are 72, 79, 125 and 128.
            for (int lab_index : {alm * 8, alm * 8 + 7, 89 + alm * 4, 89 + alm * 4 + 3}) {
                EXPECT_EQ(g.get_location_index(g.get_lab_re_node_id(3, 7, alm, lab_index)), lab_index);
            }
        }
    }
    // The layout depends on the family: 133 is a LUT5 output in family 29 but the last LAB output
    // in family 52, which has nothing at 134. Each temporary device lives until the end of its
    // statement, long enough for the graph reference.
    EXPECT_EQ(ALM_DEVICE("tiny52").graph().get_node_type_of_lab_index(133), V::LABOUT3);
    EXPECT_EQ(ALM_DEVICE("tiny52").graph().get_node_type_of_lab_index(134), V::UNDEFINED);
    EXPECT_EQ(ALM_DEVICE("tiny44").graph().get_node_type_of_lab_index(158), V::LUT6LABOUT);
}

TEST(AlmVirtualGraph, PortNamesAndNodeNames)
{
    {
        const ALM_DEVICE tiny44("tiny44");
        const KSYM port44 = tiny44.graph().get_port_name(3);
        // The spelling of a port differs between families, but get_leim_type_of_port resolves both
        // forms of this name to LEIM_A.
        EXPECT_STREQ(port44.cname(), "m_lab_to_rt_leima");
        EXPECT_EQ(ALM_VIRTUAL_GRAPH::get_leim_type_of_port(port44), V::LEIM_A);
    }
    const ALM_DEVICE tiny29("tiny29");
    const ALM_VIRTUAL_GRAPH& g = tiny29.graph();
    EXPECT_STREQ(g.get_port_name(3).cname(), "leima");
    // Index 13 is LEIM 5 of ALM 1 (13 = 8 + 5). The port name carries no ALM number.
    EXPECT_STREQ(g.get_port_name(13).cname(), "leimc1");
    EXPECT_STREQ(g.get_port_name(89).cname(), "b0leout[0]");
    EXPECT_STREQ(g.get_port_name(92).cname(), "b1leout[1]");
    EXPECT_STREQ(g.get_port_name(129).cname(), "lut5out");
    EXPECT_STREQ(g.get_port_name(134).cname(), "lut6out");
    // Index 88 lies in the gap between LEIMs and outputs. Asking for its port name is an error,
    // whereas get_node_type_of_lab_index answers UNDEFINED for such an index.
    EXPECT_EQ(internal_error_text([&] { g.get_port_name(88); }), "false");
    EXPECT_EQ(ALM_VIRTUAL_GRAPH::get_leim_type_of_port(g.get_port_name(13)), V::LEIM_C1);
    // The reverse lookup knows only LEIM ports, so an output port gives UNDEFINED.
    EXPECT_EQ(ALM_VIRTUAL_GRAPH::get_leim_type_of_port(g.get_port_name(89)), V::UNDEFINED);

    const TARVON::ALM_VIRTUAL_ID leim_a = ALM_VIRTUAL_GRAPH::get_virtual_node_id(3, 7, 1, V::LEIM_A);
    // The id is printed as a signed number and so comes out negative. I11 is the LAB index of
    // LEIM_A in ALM 1: 1 * 8 + 3.
    EXPECT_EQ(g.get_node_name(leim_a), "[Virtual " + std::to_string(static_cast<std::int32_t>(leim_a.value)) +
                                           " LEIM_A_X3_Y7_N0_I11 alm1 ALM_INPUT]");
    // An id can be packed with type UNDEFINED, but it has no sub-location, so no name can be made
    // for it.
    EXPECT_EQ(
        internal_error_text([&] { g.get_node_name(ALM_VIRTUAL_GRAPH::get_virtual_node_id(3, 7, 1, V::UNDEFINED)); }),
        "Cannot Cannot find subloc for node UNDEFINED");
}

// Without a design the tables take the default cell delays; the closure adds the two-step paths.
TEST(AlmVirtualGraph, DelayTablesFromDefaultsWithTwoStepPaths)
{
    {
        const ALM_DEVICE tiny29("tiny29", VIRTUAL_NODES_ON);
        const ALM_VIRTUAL_GRAPH& g = tiny29.graph();
        // Both delay tables have to hold the same defaults.
        for (int table : {0, 1}) {
            EXPECT_EQ(g.get_delay(table, V::LEIM_A, V::LUT6_A), MINMAX_DELAY(240));
            EXPECT_EQ(g.get_delay(table, V::LEIM_F, V::TOP_FRAC_E), MINMAX_DELAY(40));
            EXPECT_EQ(g.get_delay(table, V::TOP_WIRELUT, V::FF1_D), MINMAX_DELAY(0));
            // The step from TOP_WIRELUT to FF1_D costs 0, so the whole 160 comes from the step
            // into the wire-LUT.
            EXPECT_EQ(g.get_delay(table, V::LEIM_C0, V::FF1_D), MINMAX_DELAY(160));  // through TOP_WIRELUT
            EXPECT_EQ(g.get_delay(table, V::LEIM_A, V::FF1_D), MINMAX_DELAY(0));     // the direct bypass
            EXPECT_EQ(g.get_delay(table, V::TOP_FRAC_OUT, V::LABOUT1), MINMAX_DELAY(80));
            // An undefined delay is not the same as 0. It marks a pair with no path, while a delay
            // of 0 is a real connection that costs nothing.
            EXPECT_FALSE(g.get_delay(table, V::LEIM_A, V::LEIM_A).is_defined());
            EXPECT_FALSE(g.get_delay(table, V::FF1_OUT, V::LABOUT2).is_defined());
        }
    }
    {
        // Base 44 has no cell delay for the C/D switches: they cost nothing, and so does C0 into the top LUT.
        const ALM_DEVICE tiny44("tiny44", VIRTUAL_NODES_ON);
        EXPECT_EQ(tiny44.graph().get_delay(0, V::LEIM_C0, V::C_SWITCH), MINMAX_DELAY(0));
        // The type graph of this family has no edge from LEIM_C0 to TOP_FRAC_A, so this delay
        // exists only because of the two-step paths.
        EXPECT_EQ(tiny44.graph().get_delay(0, V::LEIM_C0, V::TOP_FRAC_A), MINMAX_DELAY(0));
    }

    // Virtual nodes off (the default): edges exist, delays and rotations do not.
    const ALM_DEVICE off("tiny29");
    EXPECT_TRUE(off.graph().edge_is_possible(V::LEIM_A, V::LUT6_A));
    EXPECT_FALSE(off.graph().get_delay(0, V::LEIM_A, V::LUT6_A).is_defined());
    EXPECT_FALSE(off.graph().virtual_nodes_on());
    // With virtual nodes off, input rotation counts as restricted.
    EXPECT_TRUE(off.graph().is_input_rotation_restricted(1, 1, 0));
}

// The minimum fields come from the faster edge of each pair at the fast point, the maximum fields from the
// slower at the slow point; seconds are truncated to picoseconds as the delay-model file reader does.
TEST(AlmVirtualGraph, CellDelaysTakeTheEdgePairsAndTruncateLikeTheFileReader)
{
    constexpr float PS = 1e-12f;
    // Per edge {fast, slow}: rise edges 0 and 2, fall edges 1 and 3; each half a picosecond above a whole one.
    const FDI_CELL_DELAY edges({{{100.5f * PS, 200.5f * PS},
                                 {90.5f * PS, 210.5f * PS},
                                 {80.5f * PS, 220.5f * PS},
                                 {95.5f * PS, 190.5f * PS}}});
    // The rise minimum is the smaller of 100.5 and 80.5, cut to 80, and the fall minimum the
    // smaller of 90.5 and 95.5, cut to 90. The maxima are 220 from 200.5 and 220.5, and 210 from
    // 210.5 and 190.5. The half picoseconds keep float error well away from a whole number, so the
    // result does not hinge on it.
    EXPECT_EQ(TARVON::read_cell_delay(edges, 0), MINMAX_DELAY(80, 90, 220, 210));

    // Just below 160 ps: 159 from either reader.
    const float below = std::nextafter(160 * PS, 0.0f);
    const FDI_CELL_DELAY near_whole({{{below, below}, {below, below}, {below, below}, {below, below}}});
    // The input is the closest float below 160 ps, where a division that rounds up would give 160.
    // The two readers have to agree here, or the same delay would differ by a picosecond depending
    // on its source.
    EXPECT_EQ(TARVON::read_cell_delay(near_whole, 0), MINMAX_DELAY(159));
    EXPECT_EQ(TARVON::read_cell_delay(near_whole, 0), TARVON::ic_delay_to_minmax({below, below, below, below}));
}

TEST(AlmVirtualGraph, EdgeMaskBitsAndRange)
{
    TARVON::EDGE_MASK mask;
    for (const std::uint8_t byte : mask.bits) EXPECT_EQ(byte, 0xFF);
    mask.reset(9);
    // Edge 9 is bit 1 of byte 1, since 9 = 8 + 1, and 0xFF without 0x02 is 0xFD.
    EXPECT_EQ(mask.bits[1], 0xFD);
    EXPECT_FALSE(mask.test(9));
    EXPECT_TRUE(mask.test(255));
    // 255 is the last valid edge, which leaves room for the largest family's 184. Both -1 and 256
    // are refused, so the id of a missing edge cannot be used as a bit.
    EXPECT_EQ(internal_error_text([&] { mask.test(256); }), "i<N");
    EXPECT_EQ(internal_error_text([&] { mask.test(-1); }), "i<N");
}

TEST(AlmVirtualGraph, MaskOperationsClearOnlyTheirEdges)
{
    {
        const ALM_DEVICE tiny29("tiny29");
        const ALM_VIRTUAL_GRAPH& g = tiny29.graph();
        const TARVON::EDGE_MASK all;
        std::vector<int> fanins;

        TARVON::EDGE_MASK mask;
        g.disable_node(mask, V::LUT6_A_2ND_SINK);    // no edges
        // A missing edge has id -1, which the mask refuses as a bit, so disable_edge has to notice
        // it first and leave the mask as it is.
        g.disable_edge(mask, V::LEIM_A, V::LEIM_B);  // no such edge
        EXPECT_EQ(mask, all);

        g.disable_fanins_except(mask, V::LUT6_A, V::LEIM_E);
        g.get_inv_adjacent_nodes(mask, V::LUT6_A, fanins);
        EXPECT_EQ(fanins, std::vector<int>{V::LEIM_E});
        // LEIM_A loses exactly one fanout, its edge into LUT6_A; its other edges stay enabled.
        EXPECT_EQ(g.get_num_adjacent_nodes(mask, V::LEIM_A), g.get_num_adjacent_nodes(all, V::LEIM_A) - 1);

        // Restricting rotations may only clear bits. LUT6_A was already down to LEIM_E, and the
        // edges cleared earlier must not come back.
        g.restrict_leim_rotations({}, {}, KSYM::use("FRAC"), mask);
        g.get_inv_adjacent_nodes(mask, V::LUT6_A, fanins);
        EXPECT_EQ(fanins, std::vector<int>{V::LEIM_E});

        // A mask with all bits set does not make an edge exist: the type graph is consulted as
        // well as the mask.
        EXPECT_FALSE(g.is_edge_enabled(all, V::LEIM_A, V::LEIM_B));
    }
    const TARVON::EDGE_MASK all;
    const ALM_DEVICE tiny44("tiny44");
    TARVON::EDGE_MASK switches;
    // The edge cleared belongs to the partner of the LEIM passed in: for LEIM_C0 it is the one
    // from LEIM_C1 into the C switch, and LEIM_C0 keeps its own. The D side has to stay untouched.
    tiny44.graph().disable_partner_switch_edge(switches, V::LEIM_C0);
    tiny44.graph().disable_partner_switch_edge(switches, V::LEIM_E);
    EXPECT_FALSE(tiny44.graph().is_edge_enabled(switches, V::LEIM_C1, V::C_SWITCH));
    EXPECT_TRUE(tiny44.graph().is_edge_enabled(switches, V::LEIM_C0, V::C_SWITCH));
    EXPECT_EQ(tiny44.graph().get_num_adjacent_nodes(switches, V::LEIM_D1),
              tiny44.graph().get_num_adjacent_nodes(all, V::LEIM_D1));
}

TEST(AlmVirtualGraph, RotationSwitchesAndBadInput)
{
    {
        ALM_DEVICE tiny29("tiny29", {{"tarvon_enable_virtual_nodes", "on"}, {"tarvon_output_rotation", "on"}});
        // An ALM number of -1 counts as restricted rather than raising an error.
        EXPECT_TRUE(tiny29.graph().is_input_rotation_restricted(1, 1, -1));
        EXPECT_FALSE(tiny29.graph().is_wirelut_enabled(nullptr));
        EXPECT_EQ(internal_error_text([&] { tiny29.graph().get_virtual_source(nullptr, 89, "tlp"); }), "oterm");
        EXPECT_EQ(internal_error_text([&] { tiny29.graph().get_virtual_sink(nullptr, 3, "tlp"); }), "iterm");
        const TARVON::ALM_VIRTUAL_ID sink = ALM_VIRTUAL_GRAPH::get_virtual_node_id(1, 1, 0, V::TOP_FRAC_A);
        EXPECT_EQ(internal_error_text([&] { tiny29.graph().prepare_connection(sink, sink, nullptr, {}); }), "netlist");
        // The failed prepare_connection must leave the default mask with all edges enabled.
        EXPECT_EQ(tiny29.graph().get_default_mask(), TARVON::EDGE_MASK());
    }

    // Output rotation exists on bases 29 and 44 only.
    ALM_DEVICE tiny52("tiny52", {{"tarvon_enable_virtual_nodes", "on"}, {"tarvon_output_rotation", "on"}});
    // The same call with a null terminal raises an error on tiny29 above. Here it returns an
    // UNDEFINED node, so the family has to be ruled out before the terminal is checked.
    EXPECT_EQ(tiny52.graph().get_virtual_source(nullptr, 94, "tlp").type, V::UNDEFINED);
}

}  // namespace
}  // namespace TARVON_GRAPHS_TEST
