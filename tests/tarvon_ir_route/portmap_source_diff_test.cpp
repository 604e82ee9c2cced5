#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_portmap_diff.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "fitter/tarvon/ir/tarvon_portmap_diff.h"
#include "host/dygr/h/dygr_place.h"
#include "ir_route_test_support.h"

namespace IR_ROUTE_TEST {
namespace {

// One connection of the example design ripped up and added to a router whose sources may leave their ALM
// through any output LAB_RE (output rotation): the difference is computed from hand-made routings of the
// net, its virtual source first, then one branch per output LAB_RE.
class PORTMAP_SOURCE_DIFF_TEST : public PIPE_FIXTURE {
protected:
    void prepare(const std::string& source_atom)
    {
        msg_set_tag_level("TARVON", 2);
        for (const CDB_ATOM_OTERM* oterm : m_session.get_atom_netlist()->driving_oterms())
            if (oterm->get_my_node()->get_string_hpath() == source_atom) m_oterm = oterm;
        ASSERT_NE(m_oterm, nullptr) << source_atom;
        const CDB_ATOM_ITERM* iterm = nullptr;
        for (const CDB_ATOM_ITERM* candidate : m_oterm->fanout()) {
            CDB_RE_ROUTING probe = routing();
            if (iterm == nullptr && !rip_up_connection_routing(probe, candidate).empty()) iterm = candidate;
        }
        ASSERT_NE(iterm, nullptr);
        rip_up_connection_routing(routing(), iterm);
        m_sink_iterm = iterm;
        m_router = make_router({{"tarvon_enable_virtual_nodes", "on"},
                                {"tarvon_output_rotation", "on"},
                                {"tarvon_input_rotation", "off"},
                                {"tarvon_messages", "TARVON_VIRTUAL_GRAPH"}});
        ASSERT_TRUE(m_router->add_connection(m_oterm, {{iterm, -1}}, {}, 0.5f));
        m_net = TARVON::IR_NETLIST_WRAPPER::net_id_of(m_oterm);
        const std::vector<NODE_ID> sources = netlist().get_net_sources(m_net);
        ASSERT_EQ(sources.size(), 1u);
        m_source = sources.front();
        ASSERT_TRUE(graph().is_virtual(m_source));
        std::vector<NODE_ID> tlps;
        graph().get_fanouts(m_source, tlps);
        for (const NODE_ID tlp : tlps) m_tlp_of_port[graph().get_port_name(tlp).cname()] = tlp;
        m_sink = netlist().get_sink_node(m_net, 0);
        msg_clear_captured();
    }

    const TARVON::IR_NETLIST_WRAPPER& netlist() { return *m_router->connection_batch().m_netlist; }
    const TARVON::DYGR_GRAPH_WRAPPER& graph() { return *m_router->session_state().m_rr_graph; }
    NODE_ID tlp(const std::string& port) { return m_tlp_of_port.at(port); }
    int z_of(const CDB_ATOM_NODE* atom)
    {
        return graph().get_device_util().get_place_info()->get_place_block(atom->get_location_index())->get_z();
    }

    // The net leaves its virtual source through `tlps`: the first branch ends at the sink, each other one at
    // the first node after its output LAB_RE.
    std::unique_ptr<TARVON::PORTMAP_DIFF> diff_through(const std::vector<NODE_ID>& tlps)
    {
        TARVON::ROUTING_FOREST forest;
        forest.add_net_root(m_net);
        forest.find_or_add_node(m_net, m_source);
        for (std::size_t i = 0; i < tlps.size(); ++i) {
            forest.add_node(m_net, m_source, tlps[i]);
            std::vector<NODE_ID> next;
            graph().get_fanouts(tlps[i], next);
            forest.add_node(m_net, tlps[i], i == 0 ? m_sink : next.front());
        }
        return TARVON::compute_portmap_diff(forest, netlist(), graph(), *m_router->session_state().m_portmap,
                                            m_router->message_manager(), true);
    }

    const CDB_ATOM_OTERM* m_oterm = nullptr;
    const CDB_ATOM_ITERM* m_sink_iterm = nullptr;
    std::unique_ptr<TARVON::INCREMENTAL_ROUTER> m_router;
    TARVON::NET_ID m_net = TARVON::NET_ID{0};
    NODE_ID m_source = TARVON::INVALID_NODE_ID;
    NODE_ID m_sink = TARVON::INVALID_NODE_ID;
    std::map<std::string, NODE_ID> m_tlp_of_port;
};

// "hf" is a register at position 4 of its ALM, leaving it through b1leout[0]; position 5 is b1leout[1].
// Leaving through position 5 only moves the register there; through both duplicates it; a sink reached
// through another position than the register's records that position.
TEST_F(PORTMAP_SOURCE_DIFF_TEST, RegisterSourcesMoveOrDuplicateToTheirNewPositions)
{
    struct CASE {
        std::vector<const char*> ports;  // the first one's branch reaches the sink
        bool ff_diff;
        int move_to;  // register position, -1 no move
        std::vector<std::int32_t> duplicates;
        int sink_source_subloc;  // -1 none recorded
    };
    const std::vector<CASE> cases = {
        {{"b1leout[0]"}, false, -1, {}, -1},
        {{"b1leout[1]"}, true, 5, {}, 5},
        {{"b1leout[0]", "b1leout[1]"}, true, -1, {5}, -1},
        {{"b1leout[1]", "b1leout[0]"}, true, -1, {5}, 5},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.ports.front()) + (c.ports.size() > 1 ? " and more" : ""));
        TearDown();
        SetUp();
        prepare("hf");
        const CDB_ATOM_NODE* atom = m_oterm->get_my_node();
        ASSERT_EQ(z_of(atom) % 6, 4);
        std::vector<NODE_ID> tlps;
        for (const char* port : c.ports) tlps.push_back(tlp(port));
        const std::unique_ptr<TARVON::PORTMAP_DIFF> diff = diff_through(tlps);

        const auto ff = diff->m_ff_diffs.find(m_oterm);
        ASSERT_EQ(ff != diff->m_ff_diffs.end(), c.ff_diff);
        const auto move = diff->m_ff_moves.find(atom);
        ASSERT_EQ(move != diff->m_ff_moves.end(), c.move_to != -1);
        if (c.move_to != -1) {
            EXPECT_EQ(graph().get_device_util().get_place_info()->get_place_block(move->second)->get_z(),
                      z_of(atom) / 6 * 6 + c.move_to);
        }
        const auto subloc = diff->m_sink_source_sublocs.find(m_sink_iterm);
        ASSERT_EQ(subloc != diff->m_sink_source_sublocs.end(), c.sink_source_subloc != -1);
        if (c.sink_source_subloc != -1) {
            EXPECT_EQ(subloc->second, c.sink_source_subloc);
        }
        if (!c.ff_diff) continue;
        EXPECT_EQ(ff->second.net, m_net);
        EXPECT_EQ(ff->second.duplicate_ffs, c.duplicates);
        EXPECT_TRUE(ff->second.delete_ffs.empty());
        for (std::size_t i = 0; i < tlps.size(); ++i) {
            const int position = TARVON::get_output_port_subloc(KSYM::use(c.ports[i]));
            EXPECT_EQ(ff->second.subloc_tlps.at(static_cast<std::size_t>(position)), std::vector<NODE_ID>{tlps[i]});
        }
        const std::vector<std::string> lines = tarvon_debug_lines();
        EXPECT_TRUE(has_line(lines, "FF diff elem for net " + std::to_string(m_net.value) + ":"));
        EXPECT_EQ(has_line(lines, "  Duplicate ff: 5 "), !c.duplicates.empty());
        EXPECT_TRUE(has_line(lines, "  subloc 5 -> TLP " + std::to_string(tlp("b1leout[1]").value) + " "));
    }
}

TEST_F(PORTMAP_SOURCE_DIFF_TEST, RegisterSourceRoutingThatNoPositionExplainsIsAnInternalError)
{
    prepare("hf");
    // A leaf reached from the virtual source without an output LAB_RE.
    TARVON::ROUTING_FOREST forest;
    forest.add_net_root(m_net);
    forest.add_node(m_net, m_source, m_sink);
    EXPECT_EQ(internal_error_text([&] {
                  TARVON::compute_portmap_diff(forest, netlist(), graph(), *m_router->session_state().m_portmap,
                                               m_router->message_manager(), true);
              }),
              "src_tlp_id!=KGL::INVALID_ID");
    // Two output LAB_REs of one register position (the second of a neighbouring ALM).
    NODE_ID twin = TARVON::INVALID_NODE_ID;
    const std::int64_t first = tlp("b1leout[0]").value;
    for (NODE_ID node{first + 1}; node < NODE_ID{first + 64} && twin == TARVON::INVALID_NODE_ID;
         node = NODE_ID{node.value + 1})
        if (graph().is_alm_output_lab_re(node) && std::string(graph().get_port_name(node).cname()) == "b1leout[0]")
            twin = node;
    ASSERT_NE(twin, TARVON::INVALID_NODE_ID);
    EXPECT_EQ(internal_error_text([&] { diff_through({tlp("b1leout[0]"), twin}); }), "!is_used[sl]");
}

// "lut0" leaves its ALM through b0leout[1]: another output LAB_RE maps the LUT's output there.
TEST_F(PORTMAP_SOURCE_DIFF_TEST, LutSourcesMapTheirOutputToTheNewLabRes)
{
    prepare("lut0");
    EXPECT_TRUE(diff_through({tlp("b0leout[1]")})->m_lut_oterm_diffs.empty());
    const std::unique_ptr<TARVON::PORTMAP_DIFF> diff = diff_through({tlp("b0leout[0]")});
    const auto lut = diff->m_lut_oterm_diffs.find(m_oterm);
    ASSERT_NE(lut, diff->m_lut_oterm_diffs.end());
    EXPECT_EQ(lut->second.net, m_net);
    ASSERT_EQ(lut->second.mapping.size(), 1u);
    EXPECT_STREQ(lut->second.mapping.front().cname(), "b0leout[0]");
    EXPECT_TRUE(diff->m_ff_diffs.empty());
    EXPECT_TRUE(diff->m_sink_source_sublocs.empty());
    EXPECT_TRUE(
        has_line(tarvon_debug_lines(), "LUT Oterm portmap diff elem for net " + std::to_string(m_net.value) + ":"));
    EXPECT_TRUE(has_line(tarvon_debug_lines(), "TLPs have changed"));
}

}  // namespace
}  // namespace IR_ROUTE_TEST
