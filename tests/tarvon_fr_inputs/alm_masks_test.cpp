/*
 * Checks the per-ALM edge masks computed for designs that use virtual nodes. The first two tests
 * run the full input builder, one on each graph class, and compare the (x, y, ALM) keys of its
 * mask table with the ALMs of the virtual connection ends. The other tests skip the builder: a
 * small fixture pairs the pipe design with a flat graph, calls the sink-ALM rule directly and
 * looks at which edges the mask leaves enabled. They steer the rule by editing atoms, metadata or
 * port mappings, so those edits have to come before the mask is computed.
 */
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/fr/tarvon_fit_router_input_builder.h"
#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/h/tarvon_atom_portmap.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_node_types.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fr_inputs_test_support.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/place/h/lblk_ale.h"

using FIT_ROUTER::FIT_ROUTER_INPUTS;
using FR_INPUTS_TEST::DESIGN_SESSION;

namespace {

const std::vector<std::pair<std::string, std::string>> VIRTUAL_NODES_ON = {{"tarvon_enable_virtual_nodes", "on"}};

// Builds the inputs for the whole netlist against an empty host routing, so no connection counts
// as routed beforehand. The graph belongs to the caller and is handed to the builder, which lets a
// test look up the node ids of the returned portmap in that same graph afterwards.
FIT_ROUTER_INPUTS build_on(DESIGN_SESSION& design, TARVON::DEVICE_GRAPH& graph)
{
    cfg_set_value("timing_driven_FR", "off");
    FIT_ROUTER::FIT_INPUT_SETTINGS settings;
    settings.arch = &design.arch();
    CDB_RE_ROUTING unrouted(&design.netlist());
    return FIT_ROUTER::build_fit_router_inputs(settings, &unrouted, &design.netlist(), nullptr, &graph);
}

KSYM metadata_key(const char* name) { return KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, name); }
KSYM metadata_value(const char* name) { return KSYM::use(KSYM_NAMESPACE::A2C_VALUE, name); }

}  // namespace

// Comparing the two key sets for equality catches both a virtual end without a mask and a mask for
// an ALM that no connection touches.
TEST(FitAlmMasks, EveryAlmOfAVirtualEndGetsItsMask)
{
    DESIGN_SESSION pipe("pipe", VIRTUAL_NODES_ON);
    TARVON::DYGR_GRAPH_WRAPPER graph(pipe.message_manager());
    const FIT_ROUTER_INPUTS inputs = build_on(pipe, graph);

    std::set<std::tuple<int, int, int>> expected;
    // Splits the node's ALM id into the same three integers that key the mask table. Several
    // connections may end in one ALM; the set folds them into a single expected key.
    const auto add_alm = [&](TARVON::NODE_ID node) {
        const TARVON::ALM_VIRTUAL_ID id = graph.to_alm_virtual_id(node);
        expected.insert({TARVON::ALM_ID::get_xlow(id), TARVON::ALM_ID::get_ylow(id), TARVON::ALM_ID::get_alm_id(id)});
    };
    std::size_t virtual_sinks = 0;
    for (const FIT_ROUTER::CONN_INFO& connection : inputs.connections) {
        const TARVON::NODE_ID sink = inputs.portmap.sink_node(connection.sink);
        if (graph.is_virtual(sink)) {
            add_alm(sink);
            ++virtual_sinks;
        }
        const FIT_ROUTER::SOURCE_NODES sources = inputs.portmap.source_nodes(connection.source);
        // Only the first source node decides whether the driver's ALM is expected, and reading
        // index 0 relies on the connection having at least one source node.
        if (graph.is_virtual(sources[0])) add_alm(sources[0]);
    }
    // With no virtual sink at all both sets could be empty and still compare equal, so the test
    // insists on at least one.
    ASSERT_GT(virtual_sinks, 0u);
    std::set<std::tuple<int, int, int>> keys;
    for (const auto& [key, mask] : inputs.alm_masks) {
        keys.insert(key);
        EXPECT_NE(mask, TARVON::EDGE_MASK()) << "every ALM loses at least the edges of the modes it is not in";
    }
    EXPECT_EQ(keys, expected);
}

// Looks only from connection ends to masks, not the other way round: an ALM with a mask but no end
// would pass here. The ALM is read from the flat graph's own node records instead of being decoded
// from an ALM id.
TEST(FitAlmMasks, FlatGraphMapsVirtualEndsToItsOwnNodes)
{
    DESIGN_SESSION pipe("pipe", VIRTUAL_NODES_ON);
    TARVON::TARVON_FLAT_GRAPH graph(pipe.message_manager());
    const FIT_ROUTER_INPUTS inputs = build_on(pipe, graph);
    ASSERT_FALSE(inputs.alm_masks.empty());
    // The test never finalizes the graph itself, so this shows that building the inputs leaves it
    // finalized.
    EXPECT_TRUE(graph.is_finalized());
    std::size_t virtual_ends = 0;
    for (const FIT_ROUTER::CONN_INFO& connection : inputs.connections) {
        const TARVON::NODE_ID sink = inputs.portmap.sink_node(connection.sink);
        const FIT_ROUTER::SOURCE_NODES sources = inputs.portmap.source_nodes(connection.source);
        ASSERT_EQ(sources.empty(), false);
        const TARVON::NODE_ID source = *sources.begin();
        // Validity and range are asserted before the node is used to look up a record, since an id
        // from another numbering could point outside this graph.
        for (const TARVON::NODE_ID node : {sink, source}) {
            ASSERT_TRUE(node.is_valid());
            ASSERT_LT(node.value, graph.num_nodes());
            if (!graph.is_virtual(node)) continue;
            ++virtual_ends;
            const TARVON::FLAT_NODE& record = graph.node_record(node);
            // For a virtual node the record's n already is the ALM index and completes the key.
            // The LAB input nodes used by alm_of below need their index translated by
            // alm_of_lab_index first.
            const std::tuple<int, int, int> alm{record.x, record.y, record.n};
            EXPECT_TRUE(inputs.alm_masks.find(alm) != inputs.alm_masks.end()) << graph.get_node_name(node);
        }
    }
    EXPECT_GT(virtual_ends, 0u);
}

namespace {

// The flat graph's ALM virtual graph (before any build releases it) and the ALM of one atom of the design.
class SINK_ALM_RULES {
public:
    explicit SINK_ALM_RULES(const std::vector<std::pair<std::string, std::string>>& options)
        : m_design("pipe", options), m_graph(m_design.message_manager())
    {
    }
    DESIGN_SESSION& design() { return m_design; }
    const TARVON::ALM_VIRTUAL_GRAPH& alm_graph() const { return m_graph.alm_virtual_graph(); }

    // The ALM id of the atom's ALM (x, y and ALM index from its placement).
    TARVON::ALM_VIRTUAL_ID alm_of(const std::string& atom)
    {
        const TARVON::U2B2_ATOM_PORTMAP tlps(&m_graph);
        // Inputs without pins, or whose first pin is not an ALM input, say nothing about the ALM
        // and are skipped. If several inputs qualify, the last one is used.
        TARVON::NODE_ID lab_re = TARVON::INVALID_NODE_ID;
        for (const CDB_ATOM_ITERM* iterm : m_design.atom(atom)->iterms()) {
            const std::vector<TARVON::NODE_ID> pins = tlps.get_iterm_tlps(iterm);
            if (!pins.empty() && pins.front().is_valid() && m_graph.is_alm_input_lab_re(pins.front()))
                lab_re = pins.front();
        }
        EXPECT_NE(lab_re, TARVON::INVALID_NODE_ID) << atom;
        const TARVON::FLAT_NODE& record = m_graph.node_record(lab_re);
        // The UNDEFINED node type makes this the id of the ALM as a whole, which is the form that
        // compute_sink_alm_mask and the ALM_ID accessors are given here.
        return TARVON::ALM_VIRTUAL_GRAPH::get_virtual_node_id(
            record.x, record.y, m_graph.alm_of_lab_index(record.index), TARVON::VNT::UNDEFINED);
    }
    // Reverse lookup by scanning LAB indexes 0 to 63 and returning the first one of the wanted
    // type. The -1 returned after a reported failure is the same value the tests' pin callbacks
    // use for an input without a pin.
    int lab_index_of_type(int type) const
    {
        for (int index = 0; index < 64; ++index)
            if (alm_graph().get_node_type_of_lab_index(index) == type) return index;
        ADD_FAILURE() << "no LAB index";
        return -1;
    }
    // Starts from a fresh mask on each call, so the results of two calls can be compared directly.
    // It is more than a query: computing the mask also removes DEDICATED_DISABLE marks from the
    // ALM's atoms, so a later call may see different metadata.
    TARVON::EDGE_MASK mask_of(TARVON::ALM_VIRTUAL_ID alm,
                              const TARVON::ALM_VIRTUAL_GRAPH::PORTMAP_LAB_INDEX& lab_index = {},
                              const TARVON::ROUTED_INPUTS& routed_inputs = {})
    {
        TARVON::EDGE_MASK mask;
        alm_graph().compute_sink_alm_mask(alm, mask, routed_inputs, {}, lab_index);
        return mask;
    }
    // Every data input of the ALM's atoms, as routed inputs.
    TARVON::ROUTED_INPUTS all_inputs_of(TARVON::ALM_VIRTUAL_ID alm) const
    {
        TARVON::ROUTED_INPUTS routed;
        for (const CDB_ATOM_NODE* atom : atoms_of(alm)) {
            // An ALM slot that holds no atom is null, and the loops over atoms_of below skip it in
            // the same way.
            if (atom == nullptr) continue;
            for (const CDB_ATOM_ITERM* iterm : atom->iterms()) routed.insert(iterm, TARVON::NODE_ID{0});
        }
        return routed;
    }
    TARVON::ALM_ATOMS atoms_of(TARVON::ALM_VIRTUAL_ID alm) const
    {
        return alm_graph().get_alm_atoms(TARVON::ALM_ID::get_xlow(alm), TARVON::ALM_ID::get_ylow(alm),
                                         TARVON::ALM_ID::get_alm_id(alm));
    }

private:
    // Has to stay declared before m_graph: members are initialized in declaration order, and the
    // graph's constructor takes this session's message manager.
    DESIGN_SESSION m_design;
    TARVON::TARVON_FLAT_GRAPH m_graph;
};

// Returns the fan-in node types by value so that a test can compare them with an expected list in
// one expression.
std::vector<int> fanins_of(const TARVON::ALM_VIRTUAL_GRAPH& graph, const TARVON::EDGE_MASK& mask, int type)
{
    std::vector<int> fanins;
    graph.get_inv_adjacent_nodes(mask, type, fanins);
    return fanins;
}

}  // namespace

// Separates the marks by value as well as by key. DEDICATED_DISABLE is removed from both atoms,
// while DEDICATED_ENABLE on a DEDICATED key and WIRELUT_DISABLE on another key survive.
TEST(FitAlmMasks, SinkAlmRulesConsumeTheDedicatedDisableMarks)
{
    SINK_ALM_RULES rules(VIRTUAL_NODES_ON);
    A2C_INTERFACE& a2c = *A2C_INTERFACE::get_instance();
    const CDB_ATOM_NODE* lut = rules.design().atom("lut0");
    const CDB_ATOM_NODE* ff = rules.design().atom("hf");  // the same ALM's bottom half
    a2c.set_atom_metadata(lut, metadata_key("DEDICATED_DATA_A"), metadata_value("DEDICATED_DISABLE"));
    a2c.set_atom_metadata(lut, metadata_key("DEDICATED_DATA_B"), metadata_value("DEDICATED_ENABLE"));
    a2c.set_atom_metadata(ff, metadata_key("DEDICATED_DATA_IN"), metadata_value("DEDICATED_DISABLE"));
    a2c.set_atom_metadata(ff, metadata_key("USE_WIRELUT"), metadata_value("WIRELUT_DISABLE"));
    // Called for its effect on the metadata alone, so the mask is dropped. One call covers both
    // atoms because lut0 and hf share the ALM.
    rules.mask_of(rules.alm_of("lut0"));
    EXPECT_TRUE(a2c.get_atom_metadata(lut, metadata_key("DEDICATED_DATA_A")).is_null());
    EXPECT_EQ(a2c.get_atom_metadata(lut, metadata_key("DEDICATED_DATA_B")), metadata_value("DEDICATED_ENABLE"));
    EXPECT_TRUE(a2c.get_atom_metadata(ff, metadata_key("DEDICATED_DATA_IN")).is_null());
    EXPECT_EQ(a2c.get_atom_metadata(ff, metadata_key("USE_WIRELUT")), metadata_value("WIRELUT_DISABLE"));
}

// Maps one LUT input to LEIM E and passes the ALM's inputs as routed. The edge between the two
// must then be the only one left, seen from either end.
TEST(FitAlmMasks, SharedLeimKeepsOnlyTheInputsItFeeds)
{
    SINK_ALM_RULES rules(VIRTUAL_NODES_ON);
    DESIGN_SESSION& pipe = rules.design();
    A2C_INTERFACE& a2c = *A2C_INTERFACE::get_instance();
    const KSYM leime = KSYM::use(KSYM_NAMESPACE::CELL_PORT, "leime");
    A2C_MAPPING mapping;
    mapping.push_back(leime);
    const TARVON::ALM_VIRTUAL_ID alm = rules.alm_of("lut0");
    const TARVON::ALM_ATOMS atoms = rules.atoms_of(alm);
    // LEIM E must have no other user in this ALM, or the single fan-out expected below would be
    // wrong. A terminal without a mapping yields a null symbol, which differs from leime.
    for (const CDB_ATOM_NODE* atom : atoms) {
        if (atom == nullptr) continue;
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            ASSERT_NE(a2c.get_atom_mapping(iterm).empty() ? KSYM() : *a2c.get_atom_mapping(iterm).begin(), leime);
    }
    const CDB_ATOM_ITERM* shared = pipe.atom("lut0")->iterms().front();
    a2c.set_atom_mapping(CDB_ATOM_LOGICAL_PORT(shared), true, mapping);
    const TARVON::EDGE_MASK mask = rules.mask_of(alm, {}, rules.all_inputs_of(alm));

    const TARVON::ALM_VIRTUAL_GRAPH& graph = rules.alm_graph();
    // The cell input's node type depends on the mode the ALM is in, so it is derived from the
    // atoms present and not written as a constant.
    const int cell_input = graph.get_iterm_node_type(0, shared, graph.get_alm_mode(atoms));
    EXPECT_EQ(fanins_of(graph, mask, cell_input), std::vector<int>{TARVON::VNT::LEIM_E});
    std::vector<int> fanouts;
    graph.get_adjacent_nodes(mask, TARVON::VNT::LEIM_E, fanouts);
    EXPECT_EQ(fanouts, std::vector<int>{cell_input});

    // A LEIM whose first input is tied to a constant is left as it was.
    const TARVON::ALM_VIRTUAL_ID other = rules.alm_of("lut2");
    std::set<KSYM> used;
    for (const CDB_ATOM_NODE* atom : rules.atoms_of(other)) {
        if (atom == nullptr) continue;
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            if (!a2c.get_atom_mapping(iterm).empty()) used.insert(*a2c.get_atom_mapping(iterm).begin());
    }
    // Finds the lowest of the LEIMs 0 to 7 that no atom here is mapped to. If 0 and 1 were taken,
    // the loop would stop at 2; reaching 8 means none is free and fails the assertion.
    int free_leim = 0;
    while (free_leim < 8 && used.contains(LALE_RESULT::get_leim_ksym(free_leim))) ++free_leim;
    ASSERT_LT(free_leim, 8);
    CDB_ATOM_ITERM* tied = pipe.netlist().get_or_create_iterm(pipe.atom("lut2"), DB_IPORT_DATAH, 0);
    tied->tie_to_vcc();
    // Taken after the input is tied but before it is mapped, so the LEIM mapping is the only
    // difference between the two masks compared.
    const TARVON::EDGE_MASK before = rules.mask_of(other, {}, rules.all_inputs_of(other));
    A2C_MAPPING tied_mapping;
    tied_mapping.push_back(LALE_RESULT::get_leim_ksym(free_leim));
    a2c.set_atom_mapping(CDB_ATOM_LOGICAL_PORT(tied), true, tied_mapping);
    EXPECT_EQ(rules.mask_of(other, {}, rules.all_inputs_of(other)), before);
}

// Computes the mask twice with the same routed inputs. Only the pin callback differs, so whatever
// changes is due to the constant input sitting on a LAB pin.
TEST(FitAlmMasks, ConstantRegisterInputLosesItsLeimAndItsHalfsWireLut)
{
    SINK_ALM_RULES rules(VIRTUAL_NODES_ON);
    DESIGN_SESSION& pipe = rules.design();
    // chain1 is a bottom-half register.
    const TARVON::ALM_VIRTUAL_ID alm = rules.alm_of("chain1");
    CDB_ATOM_ITERM* data = pipe.host_iterm("chain1");
    // The net is removed before the tie, so that the register input carries only the constant.
    pipe.netlist().disconnect(data);
    data->tie_to_vcc();
    const int lab_index = rules.lab_index_of_type(TARVON::VNT::LEIM_D1);
    // Every other input of the ALM is rerouted, so only the constant input keeps its place.
    TARVON::ROUTED_INPUTS others = rules.all_inputs_of(alm);
    others.erase(data);
    const TARVON::ALM_VIRTUAL_GRAPH& graph = rules.alm_graph();
    // Baseline in which no input reports a pin. LEIM D1 must still have fan-outs here; otherwise
    // the zero expected below would prove nothing.
    const TARVON::EDGE_MASK without_pin = rules.mask_of(
        alm, [](const CDB_ATOM_ITERM*) { return -1; }, others);
    ASSERT_GT(graph.get_num_adjacent_nodes(without_pin, TARVON::VNT::LEIM_D1), 0);
    const TARVON::EDGE_MASK mask = rules.mask_of(
        alm, [&](const CDB_ATOM_ITERM* iterm) { return iterm == data ? lab_index : -1; }, others);
    EXPECT_EQ(graph.get_num_adjacent_nodes(mask, TARVON::VNT::LEIM_D1), 0);
    // The wire LUT is checked on both sides, because an edge left on either its inputs or its
    // outputs would mean it was only partly cut off.
    EXPECT_EQ(graph.get_num_adjacent_nodes(mask, TARVON::VNT::BOT_WIRELUT), 0);
    EXPECT_EQ(graph.get_num_inv_adjacent_nodes(mask, TARVON::VNT::BOT_WIRELUT), 0);
}

// Takes the LEIM from the register input's own mapping, so the test follows whichever one the
// design uses. Either route to the flip-flop is accepted, but the one through the bottom wire LUT
// counts only if both of its edges are enabled.
TEST(FitAlmMasks, RegisterInputStaysReachableFromItsSharedLeim)
{
    SINK_ALM_RULES rules(VIRTUAL_NODES_ON);
    const TARVON::ALM_VIRTUAL_GRAPH& graph = rules.alm_graph();
    const CDB_ATOM_ITERM* data = rules.design().host_iterm("chain1");  // FF4 of an ALM without a bottom LUT
    const TARVON::ALM_VIRTUAL_ID alm = rules.alm_of("chain1");
    const TARVON::EDGE_MASK mask = rules.mask_of(alm, {}, rules.all_inputs_of(alm));
    const A2C_MAPPING mapping = A2C_INTERFACE::get_instance()->get_atom_mapping(data);
    ASSERT_FALSE(mapping.empty());
    const int leim = TARVON::ALM_VIRTUAL_GRAPH::get_leim_type_of_port(*mapping.begin());
    // An UNDEFINED type would mean the mapped port is not a LEIM, and the edge queries below would
    // have no meaningful start node.
    ASSERT_NE(leim, TARVON::VNT::UNDEFINED);
    const int ff_input = TARVON::VNT::FF4_D;
    const bool direct = graph.is_edge_enabled(mask, leim, ff_input);
    const bool through_wire_lut = graph.is_edge_enabled(mask, leim, TARVON::VNT::BOT_WIRELUT) &&
                                  graph.is_edge_enabled(mask, TARVON::VNT::BOT_WIRELUT, ff_input);
    EXPECT_TRUE(direct || through_wire_lut) << TARVON::to_string(static_cast<TARVON::VNT>(leim));
}
