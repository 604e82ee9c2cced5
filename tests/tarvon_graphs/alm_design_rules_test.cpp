#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_util.h"
#include "graph_test_support.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

namespace TARVON_GRAPHS_TEST {
namespace {

using TARVON::ALM_VIRTUAL_GRAPH;
using TARVON::ALM_VIRTUAL_ID;
using TARVON::EDGE_MASK;
using TARVON::MINMAX_DELAY;
using V = TARVON::VNT;

// The example design on tiny29 and an ALM graph over it with virtual nodes on. ALM 0 of LAB (1, 0)
// holds lut0 (FRAC, DATAC and DATAD), hf at FF4 and chain0 at FF5; ALM 1 of LAB (2, 5) holds lut31,
// a six-input LUT.
class ALM_DESIGN_TEST : public ::testing::Test {
protected:
    void SetUp() override { open({}); }
    void TearDown() override
    {
        m_graph.reset();
        cfg_clear_overrides();
        msg_clear_tag_levels();
        msg_clear_captured();
    }

    void open(std::vector<std::pair<std::string, std::string>> options)
    {
        m_graph.reset();
        m_util.reset();
        m_messages.reset();
        m_session.reset();
        cfg_clear_overrides();
        m_session = std::make_unique<HOST_SESSION>();
        m_session->load_device(TEST_SUPPORT::example_device_path("tiny29"));
        m_session->load_design(TEST_SUPPORT::example_design_path("pipe"));
        options.emplace_back("tarvon_enable_virtual_nodes", "on");
        options.emplace_back("tarvon_messages", "TARVON_VIRTUAL_GRAPH");
        m_messages = std::make_unique<TARVON::ROUTER_SERVICES>();
        TARVON::register_router_messages(*m_messages);
        m_messages->configure("test", options);
        m_util = std::make_unique<TARVON::DYGR_UTIL>();
        m_graph = std::make_unique<ALM_VIRTUAL_GRAPH>(m_util.get(), m_messages.get());
        msg_set_tag_level("TARVON", 2);
        msg_clear_captured();
    }

    CDB_ATOM_ITERM* iterm(const std::string& atom, int port_type)
    {
        return m_session->get_atom_netlist()->find_atom(atom)->get_input_term_by_type(port_type);
    }
    void set_metadata(const std::string& atom, const char* key, const char* value)
    {
        A2C_INTERFACE::get_instance()->set_atom_metadata(m_session->get_atom_netlist()->find_atom(atom), KSYM::use(key),
                                                         KSYM::use(value));
    }
    bool printed(const std::string& text) const
    {
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "TARVON"))
            if (record.text.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<int> fanins(const EDGE_MASK& mask, int type) const
    {
        std::vector<int> result;
        m_graph->get_inv_adjacent_nodes(mask, type, result);
        return result;
    }
    std::vector<int> fanouts(const EDGE_MASK& mask, int type) const
    {
        std::vector<int> result;
        m_graph->get_adjacent_nodes(mask, type, result);
        return result;
    }

    std::unique_ptr<HOST_SESSION> m_session;
    std::unique_ptr<TARVON::ROUTER_SERVICES> m_messages;
    std::unique_ptr<TARVON::DYGR_UTIL> m_util;
    std::unique_ptr<ALM_VIRTUAL_GRAPH> m_graph;
};

TEST_F(ALM_DESIGN_TEST, AtomsOfAnAlmByFragment)
{
    const TARVON::ALM_ATOMS atoms = m_graph->get_alm_atoms(1, 0, 0);
    const auto name = [](const CDB_ATOM_NODE* atom) { return atom ? atom->get_string_hpath() : std::string("-"); };
    EXPECT_EQ(name(atoms[0]), "lut0");
    EXPECT_EQ(name(atoms[1]), "-");
    EXPECT_EQ(name(atoms[3]), "-");
    EXPECT_EQ(name(atoms[4]), "hf");
    EXPECT_EQ(name(atoms[5]), "chain0");
    EXPECT_STREQ(m_graph->get_alm_mode(atoms).cname(), "FRAC");
    EXPECT_STREQ(m_graph->get_alm_mode(m_graph->get_alm_atoms(2, 5, 1)).cname(), "LUT6");
    EXPECT_TRUE(m_graph->get_alm_mode(m_graph->get_alm_atoms(1, 0, 9)).is_null());
}

// A register needs a route into its ALM unless its own ALM's LUT feeds it through the ALM: hf is fed by
// lut0 in slot 0 and needs one only once that input is rerouted; chain0 is fed from another ALM.
TEST_F(ALM_DESIGN_TEST, RegistersNeedRoutingUnlessFedInsideTheirAlm)
{
    const TARVON::ALM_ATOMS atoms = m_graph->get_alm_atoms(1, 0, 0);
    TARVON::ROUTED_INPUTS routed;
    const struct {
        const CDB_ATOM_NODE* atom;
        bool hf_rerouted;
        bool needs_routing;
    } cases[] = {
        {atoms[4], false, false}, {atoms[4], true, true}, {atoms[5], false, true},
        {atoms[0], true, false},  {nullptr, true, false},
    };
    for (const auto& c : cases) {
        routed.clear();
        if (c.hf_rerouted) routed.insert(iterm("hf", DB_IPORT_DATA_IN), TARVON::NODE_ID{0});
        EXPECT_EQ(ALM_VIRTUAL_GRAPH::ff_needs_routing(c.atom, atoms, routed), c.needs_routing)
            << (c.atom ? c.atom->get_string_hpath() : "null") << (c.hf_rerouted ? " rerouted" : "");
    }
}

// The sink ALM keeps only what the connection into lut0's DATAC may use: the FRAC inputs of the top
// LUT, not its kept DATAD, and no register input (both registers keep their routing).
TEST_F(ALM_DESIGN_TEST, SinkAlmMaskFollowsModeOccupancyAndKeptInputs)
{
    TARVON::ROUTED_INPUTS routed;
    routed.insert(iterm("lut0", DB_IPORT_DATAC), TARVON::NODE_ID{0});
    const ALM_VIRTUAL_ID sink = ALM_VIRTUAL_GRAPH::get_virtual_node_id(1, 0, 0, V::TOP_FRAC_C);

    const struct {
        bool leims_unrouted;
        std::vector<int> sink_fanins;
    } cases[] = {{true, {V::LEIM_C0, V::LEIM_E}},  // kept inputs' LEIMs leave the ALM graph
                 {false, {V::LEIM_A, V::LEIM_B, V::LEIM_C0, V::LEIM_D0, V::LEIM_E}}};
    for (const auto& c : cases) {
        EDGE_MASK mask;
        m_graph->update_sink_alm_mask(sink, mask, &routed, [&c](ALM_VIRTUAL_ID) { return c.leims_unrouted; });
        EXPECT_EQ(fanins(mask, V::TOP_FRAC_C), c.sink_fanins);
        for (const int type : {V::TOP_FRAC_D, V::BOT_FRAC_A, V::TOP_ARITH_A, V::BOT_ARITH_D, V::LUT6_A, V::LUT8_H,
                               V::FF1_D, V::FF2_D, V::FF4_D, V::FF5_D})
            EXPECT_TRUE(fanins(mask, type).empty()) << TARVON::to_string(static_cast<V>(type));
        EXPECT_TRUE(fanouts(mask, V::TOP_WIRELUT).empty());
        EXPECT_EQ(fanouts(mask, V::LEIM_A).empty(), c.leims_unrouted);
    }
    EXPECT_TRUE(printed("Disabling TOP_FRAC_D (preserved sink)"));
    EXPECT_TRUE(printed("(unrouted leim)"));

    EDGE_MASK untouched;
    m_graph->update_sink_alm_mask(ALM_VIRTUAL_GRAPH::get_virtual_node_id(1, 0, 0, V::UNDEFINED), untouched, nullptr,
                                  {});
    EXPECT_EQ(untouched, EDGE_MASK());
}

TEST_F(ALM_DESIGN_TEST, SixInputLutKeepsOnlyLut6Inputs)
{
    TARVON::ROUTED_INPUTS routed;
    routed.insert(iterm("lut31", DB_IPORT_DATAF), TARVON::NODE_ID{0});
    EDGE_MASK mask;
    m_graph->update_sink_alm_mask(ALM_VIRTUAL_GRAPH::get_virtual_node_id(2, 5, 1, V::LUT6_F), mask, &routed,
                                  [](ALM_VIRTUAL_ID) { return false; });
    for (const int type : {V::TOP_FRAC_A, V::BOT_FRAC_E, V::TOP_ARITH_A, V::LUT8_A})
        EXPECT_TRUE(fanins(mask, type).empty()) << TARVON::to_string(static_cast<V>(type));
    EXPECT_TRUE(fanins(mask, V::TOP_WIRELUT).empty());
    EXPECT_TRUE(fanins(mask, V::BOT_WIRELUT).empty());
    EXPECT_EQ(fanins(mask, V::LUT6_F).size(), 6u);
    EXPECT_TRUE(fanins(mask, V::LUT6_C).empty());  // lut31's DATAC keeps its routing
}

// The cell pin behind a LEIM, and its delay, for LUT and register inputs.
TEST_F(ALM_DESIGN_TEST, VirtualSinksOfLutAndRegisterInputs)
{
    const struct {
        const char* atom;
        int port;
        int lab_index;
        int type;
    } cases[] = {{"lut0", DB_IPORT_DATAC, 2, V::TOP_FRAC_C},  // through leimc0 of ALM 0
                 {"lut0", DB_IPORT_DATAC, 0, V::TOP_FRAC_C},  // rotated onto leime
                 {"lut31", DB_IPORT_DATAC, 10, V::LUT6_C},    // leimc0 of ALM 1
                 {"hf", DB_IPORT_DATA_IN, 3, V::FF4_D}};      // leima, through the bottom wire-LUT
    for (const auto& c : cases) {
        const TARVON::VIRTUAL_TERMINAL sink = m_graph->get_virtual_sink(iterm(c.atom, c.port), c.lab_index, "tlp");
        EXPECT_EQ(sink.type, c.type) << c.atom;
        const int leim = m_graph->get_node_type_of_lab_index(c.lab_index);
        EXPECT_EQ(sink.delay, m_graph->get_delay(0, leim, c.type)) << c.atom;
        EXPECT_TRUE(sink.delay.is_defined());
        EXPECT_EQ(m_graph->get_iterm_delay(iterm(c.atom, c.port), false, c.lab_index), sink.delay);
    }
    // The device's 160 ps reads as a hair less in seconds and truncates to 159, as every reader of it gets it.
    EXPECT_EQ(m_graph->get_delay(0, V::LEIM_C0, V::TOP_FRAC_C).max_rise, 159);

    // A register fed through its wire-LUT pays both steps.
    set_metadata("hf", "USE_WIRELUT", "WIRELUT_ENABLE");
    EXPECT_EQ(m_graph->get_virtual_sink(iterm("hf", DB_IPORT_DATA_IN), 4, "tlp").delay,
              m_graph->get_delay(0, V::LEIM_B, V::BOT_WIRELUT) + m_graph->get_delay(0, V::BOT_WIRELUT, V::FF4_D));
}

TEST_F(ALM_DESIGN_TEST, InputsThatMayNotRotateKeepTheirLabRe)
{
    open({{"tarvon_input_rotation_for_ff", "off"}});
    EXPECT_EQ(m_graph->get_virtual_sink(iterm("hf", DB_IPORT_DATA_IN), 3, "hf tlp").type, V::UNDEFINED);
    EXPECT_TRUE(printed("  --> No input rotation on this iterm"));
    EXPECT_EQ(m_graph->get_virtual_sink(iterm("lut0", DB_IPORT_DATAC), 2, "tlp").type, V::TOP_FRAC_C);

    set_metadata("lut0", "ALLOW_LEIM_SHARING", "LEIM_SHARING_DISABLE");
    EXPECT_TRUE(m_graph->is_input_rotation_restricted(1, 0, 0));
    EXPECT_FALSE(m_graph->is_input_rotation_restricted(2, 5, 1));
    EXPECT_EQ(m_graph->get_virtual_sink(iterm("lut0", DB_IPORT_DATAC), 2, "tlp").type, V::UNDEFINED);
    EXPECT_TRUE(printed("  --> No input rotation on this alm"));
    EXPECT_EQ(m_graph->get_iterm_delay(iterm("lut0", DB_IPORT_DATAC), false, 2), MINMAX_DELAY::zero());

    set_metadata("lut31", "LUT_MODE", "BOGUS");
    EXPECT_EQ(internal_error_text([&] { m_graph->get_virtual_sink(iterm("lut31", DB_IPORT_DATAC), 10, "tlp"); }),
              "Unknown lut mode");
}

// With the single-LEIM reservation on, a register whose data comes from inside its ALM (no LAB input
// mapping) needs no routed pin, and a wire-LUT left without fanouts leaves the graph.
TEST_F(ALM_DESIGN_TEST, SinkAlmOptimizationDropsPinsThatNeedNoRouting)
{
    open({{"tarvon_sink_alm_optimization", "on"}});
    A2C_INTERFACE::get_instance()->delete_atom_mapping(CDB_ATOM_LOGICAL_PORT(iterm("hf", DB_IPORT_DATA_IN)), true);
    TARVON::ROUTED_INPUTS routed;
    routed.insert(iterm("lut0", DB_IPORT_DATAC), TARVON::NODE_ID{0});
    EDGE_MASK mask;
    m_graph->update_sink_alm_mask(ALM_VIRTUAL_GRAPH::get_virtual_node_id(1, 0, 0, V::TOP_FRAC_C), mask, &routed,
                                  [](ALM_VIRTUAL_ID) { return false; });
    EXPECT_TRUE(printed("ALM Optimization: disabling FF node FF4_D (because does not require routing)"));
    EXPECT_TRUE(printed("ALM Optimization: disabling WL node BOT_WIRELUT (no fanouts)"));
    EXPECT_TRUE(fanins(mask, V::BOT_WIRELUT).empty());
    EXPECT_FALSE(fanins(mask, V::TOP_FRAC_C).empty());
}

}  // namespace
}  // namespace TARVON_GRAPHS_TEST
