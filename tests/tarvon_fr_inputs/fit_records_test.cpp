/*
 * Checks the fitter-side records that mirror the host's netlist and routing, and the router-input
 * record built on them. Some tests gather a pipe design and compare the result with the host
 * objects terminal by terminal and path by path. Others build small routing forests by hand, edit
 * them, and confirm that the terminal caches still agree with the forest. A cache maps a terminal
 * to its element index, so an edit that changes the forest has to change the caches as well.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_fit_router_inputs.h"
#include "host/fitcore/h/fit_ki.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/support/pipe_design_session.h"

using FIT::ITERM;
using FIT::OTERM;
using FIT::ROUTING;

namespace {

// Counts of each payload kind over the live elements.
std::map<std::size_t, int> payload_kinds(const ROUTING& routing)
{
    std::map<std::size_t, int> kinds;
    // The key is the index of the payload's variant alternative. A kind that does not occur has no
    // entry at all, so expected maps must leave it out instead of listing a zero.
    routing.for_each_preorder([&](std::int32_t, const FIT::ROUTING_NODE& node) { ++kinds[node.index()]; });
    return kinds;
}

// Net -> sink -> the routing elements from the root down to the sink, read from a host tree.
using HOST_PATHS = std::map<std::pair<ITERM, OTERM>, std::vector<std::uint64_t>>;

// Climbs from each sink leaf to its root and puts every element passed at the front, which gives
// root-to-sink order. The root's output terminal goes into the key and not the path, so a sink
// directly below its root has an empty path. A payload of an unexpected kind on the way makes
// std::get throw.
HOST_PATHS paths_of(const ROUTING& routing)
{
    HOST_PATHS paths;
    const FIT::ROUTING_FOREST& forest = routing.forest();
    routing.for_each_preorder([&](std::int32_t i, const FIT::ROUTING_NODE& node) {
        const auto* sink = std::get_if<ITERM>(&node);
        if (sink == nullptr) return;
        std::vector<std::uint64_t> path;
        std::int32_t up = forest[i].parent;
        while (forest[up].parent != KGL::INVALID_ID) {
            path.insert(path.begin(), std::get<FIT::RE>(forest[up].payload).value);
            up = forest[up].parent;
        }
        paths[{*sink, std::get<OTERM>(forest[up].payload)}] = path;
    });
    return paths;
}

}  // namespace

TEST(FitRecords, TerminalKeysHashAndOrderByTheirFields)
{
    const ITERM t = FIT::make_iterm(1, 2, 3);
    // The exact hash is pinned, so a change to the mixing or to the order of the fields fails
    // here.
    EXPECT_EQ(KTL::TIE_HASH()(t), 0x7e5583b92130b0deull);
    // Integers widen to 64 bits according to their own signedness: the same 32 one-bits give 64
    // ones as signed -1 but only the low 32 as unsigned 4294967295.
    EXPECT_EQ(KTL::TIE_HASH()(std::int32_t{-1}), 0xffffffffffffffffull);
    EXPECT_EQ(KTL::TIE_HASH()(std::uint32_t{4294967295u}), 0x00000000ffffffffull);
    EXPECT_EQ(KTL::TIE_HASH()(std::string("ab")), 0x91cfdfcd9ffd3e47ull);
    EXPECT_EQ(KTL::TIE_HASH()(std::string()), 0u);

    const OTERM none;
    EXPECT_FALSE(none.node.is_valid());
    EXPECT_FALSE(none.port.id.is_valid());
    EXPECT_EQ(none.port.index, 0);
    // Fields compare in order of node, port and index. Node 1 sorts before node 2 even though its
    // port and index are larger.
    EXPECT_LT(FIT::make_iterm(1, 9, 9), FIT::make_iterm(2, 0, 0));
    EXPECT_LT(FIT::make_iterm(1, 2, 0), FIT::make_iterm(1, 2, 1));
}

TEST(FitRecords, ArchitectureNamesTypesAndPorts)
{
    const FIT::ARCH arch = FIT::KI::gather_arch(29);
    EXPECT_EQ(arch.type_names.name_of(FIT::TYPE_ID(CDB_ATOM_FF)), "FF");
    EXPECT_EQ(arch.type_names.find("LUT"), FIT::TYPE_ID(CDB_ATOM_LCELL_COMB));
    EXPECT_EQ(arch.iport_names.find("D"), FIT::IPORT_ID(DB_IPORT_DATA_IN));
    EXPECT_EQ(arch.oport_names.find("COMBOUT"), FIT::OPORT_ID(DB_OPORT_COMB_OUT));
    EXPECT_FALSE(arch.iport_names.find("nonsense").is_valid());
    EXPECT_EQ(arch.category_of(FIT::TYPE_ID(CDB_ATOM_FF)), FIT::TYPE_CATEGORY_REGISTER);
    EXPECT_EQ(arch.category_of(FIT::TYPE_ID(CDB_ATOM_LCELL_COMB)), FIT::TYPE_CATEGORY_LUT);
    EXPECT_EQ(arch.category_of(FIT::TYPE_ID(CDB_ATOM_IO_PAD)), FIT::TYPE_CATEGORY_OTHER);
    // A default-constructed, invalid type falls into OTHER, so callers can ask for a category
    // without testing the id first.
    EXPECT_EQ(arch.category_of(FIT::TYPE_ID()), FIT::TYPE_CATEGORY_OTHER);
    EXPECT_EQ(arch.register_data_port(), FIT::IPORT_ID(DB_IPORT_DATA_IN));
    EXPECT_EQ(FIT::KI::to_ksym(arch, FIT::IPORT_ID(DB_IPORT_DATAA)).get_id(),
              static_cast<std::uint32_t>(cdb_port_type_symbol_id(DB_IPORT_DATAA, true)));
}

// Walks the host atoms and compares them with the snapshot in both directions: sinks listed in the
// snapshot must convert to host terminals and back, and the size checks rule out extra or missing
// nodes, sinks and drivers.
TEST(FitRecords, NetlistMirrorsTheAtomNetlist)
{
    TEST_SUPPORT::PIPE_SESSION pipe;
    const FIT::ARCH arch = FIT::KI::gather_arch(29);
    const FIT::NETLIST netlist = FIT::KI::gather_netlist(&pipe.netlist(), arch);
    ASSERT_EQ(netlist.node_list.size(), pipe.netlist().nodes().size());

    std::size_t connected_inputs = 0;
    for (const CDB_ATOM_NODE* atom : pipe.netlist().nodes()) {
        const FIT::NODE_ID node(atom->get_id());
        EXPECT_EQ(netlist.type_of(node).value, atom->get_basic_type());
        EXPECT_EQ(FIT::is_ff(netlist, arch, node), atom->is_ff());
        EXPECT_EQ(netlist.name_tree.is_optimizable(node), atom->is_ff() || atom->is_lcell_comb());
        const FIT::NODE_CONNECTIVITY& record = netlist.connectivity.per_node[node.value];
        std::size_t fanout = 0;
        // The snapshot keeps one sink list per atom, so the host's fan-outs are summed over its
        // output terminals before comparing.
        for (const CDB_ATOM_OTERM* oterm : atom->oterms()) fanout += oterm->fanout().size();
        EXPECT_EQ(record.terminal_list.size(), fanout);
        for (const ITERM& sink : record.terminal_list) {
            // Every listed sink converts back to a host terminal driven by this atom.
            const CDB_ATOM_ITERM* host = FIT::KI::to_cdb(&pipe.netlist(), arch, sink);
            ASSERT_NE(host, nullptr);
            EXPECT_EQ(host->get_source()->get_my_node(), atom);
            EXPECT_EQ(FIT::KI::to_iterm(arch, host), sink);
            const OTERM* driver = netlist.driver_of(sink);
            ASSERT_NE(driver, nullptr);
            EXPECT_EQ(FIT::KI::to_cdb(&pipe.netlist(), arch, *driver), host->get_source());
        }
        for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
            const ITERM key = FIT::KI::to_iterm(arch, iterm);
            connected_inputs += iterm->is_connected() ? 1 : 0;
            // A tied input counts as constant only while no net is connected to it.
            EXPECT_EQ(FIT::is_constant_signal(netlist.iterm_flags.at(key)),
                      iterm->is_vcc_or_gnd() && !iterm->is_connected());
            EXPECT_EQ(netlist.iterm_classes.at(key) == 0, iterm->is_global());
        }
    }
    // Inputs without a net must have no driver entry, so the table's size equals the number of
    // connected inputs counted in the loop.
    EXPECT_EQ(netlist.connectivity.iterm_drivers.size(), connected_inputs);
    EXPECT_EQ(FIT::KI::to_cdb(&pipe.netlist(), arch, FIT::make_iterm(999999, 20, 0)), nullptr);
}

TEST(FitRecords, GatheredRoutingFollowsTheHostTrees)
{
    TEST_SUPPORT::PIPE_SESSION pipe;
    const FIT::ARCH arch = FIT::KI::gather_arch(29);
    const ROUTING routing = FIT::KI::gather_routing(pipe.routing(), &pipe.netlist(), arch);
    ASSERT_FALSE(routing.empty());
    EXPECT_TRUE(FIT::sanity_check_routing_caches(routing));

    // Every sink's path from the driver equals the host's chain of routing elements above its leaf.
    const HOST_PATHS paths = paths_of(routing);
    ASSERT_FALSE(paths.empty());
    const CDB_RE_ROUTING& host = *pipe.routing();
    for (const auto& [net_sink, path] : paths) {
        const CDB_ATOM_ITERM* iterm = FIT::KI::to_cdb(&pipe.netlist(), arch, net_sink.first);
        ASSERT_NE(iterm, nullptr);
        std::vector<std::uint64_t> host_path;
        // Starts above the sink's leaf and stops at -1 or at the first element that is not a
        // routing one, so neither the sink nor the source element enters the path.
        for (int re = host.get_parent_re(host.get_valid_sink_re(iterm)); re != -1 && host.is_routing_re(re);
             re = host.get_parent_re(re))
            host_path.insert(host_path.begin(), static_cast<std::uint32_t>(host.get_re_value(re)));
        EXPECT_EQ(path, host_path);
        // Bit 31 is set in these ids. That is why the host value above passes through a 32-bit
        // unsigned type: widening a negative int directly would also set the upper 32 bits.
        for (const std::uint64_t gid : path) EXPECT_NE(gid & 0x80000000u, 0u);
    }
}

// The forest is root a -> 10, which splits into 11 -> s1 and 12 -> s2, with a route request as a
// second child of the root. The caches are checked again after the edits.
TEST(FitRecords, EditsKeepTheCachesCurrent)
{
    ROUTING routing;
    const OTERM a = FIT::make_oterm(1, 9, 0);
    const ITERM s1 = FIT::make_iterm(2, 12, 0);
    const ITERM s2 = FIT::make_iterm(3, 12, 0);
    const std::int32_t root = routing.insert_oterm_or_nop(a);
    // Inserting the same output terminal again returns the existing root and does not start a
    // second tree.
    EXPECT_EQ(routing.insert_oterm_or_nop(a), root);
    const std::int32_t trunk = routing.insert_re(root, FIT::RE(10));
    const std::int32_t branch1 = routing.insert_re(trunk, FIT::RE(11));
    const std::int32_t leaf1 = routing.insert_iterm(branch1, s1);
    const std::int32_t branch2 = routing.insert_re(trunk, FIT::RE(12));
    routing.insert_iterm(branch2, s2);
    routing.insert_route_req(root);
    EXPECT_TRUE(FIT::sanity_check_routing_caches(routing));
    EXPECT_EQ(routing.find_iterm(s1), leaf1);

    // The branch that serves only s1 goes; the shared trunk stays.
    const std::vector<FIT::ROUTING_NODE> erased = routing.erase_routing_for(s1);
    // The erased payloads come back from the top of the removed branch down to the sink.
    EXPECT_EQ(erased, (std::vector<FIT::ROUTING_NODE>{FIT::RE(11), s1}));
    EXPECT_EQ(routing.find_iterm(s1), KGL::INVALID_ID);
    EXPECT_FALSE(routing.is_live(branch1));
    EXPECT_TRUE(routing.is_live(trunk));
    EXPECT_TRUE(FIT::sanity_check_routing_caches(routing));
    // Erasing a sink that has no routing left is allowed and reports nothing removed.
    EXPECT_TRUE(routing.erase_routing_for(s1).empty());

    // With s1 gone the trunk leads to s2 only, so s2's routing climbs up to it.
    EXPECT_EQ(routing.erase_routing_for(s2), (std::vector<FIT::ROUTING_NODE>{FIT::RE(10), FIT::RE(12), s2}));
    // What remains is the output terminal at index 0 and the route request at index 3; erasing the
    // sinks' routing leaves both in place.
    EXPECT_EQ(payload_kinds(routing), (std::map<std::size_t, int>{{0, 1}, {3, 1}}));

    // Erasing the root also removes the route request below it, which is why the routing is empty
    // afterwards.
    routing.erase(root);
    EXPECT_TRUE(routing.empty());
    EXPECT_EQ(routing.find_oterm(a), KGL::INVALID_ID);
    EXPECT_TRUE(FIT::sanity_check_routing_caches(routing));
    // A freed slot holds the all-invalid output terminal.
    EXPECT_EQ(std::get<OTERM>(routing.forest()[root].payload), OTERM());
}

TEST(FitRecords, CacheCheckCatchesStaleEntries)
{
    ROUTING routing;
    const std::int32_t root = routing.insert_oterm_or_nop(FIT::make_oterm(1, 9, 0));
    const std::int32_t leaf = routing.insert_iterm(root, FIT::make_iterm(2, 12, 0));
    FIT::ITERM_CACHE stale = routing.iterm_cache();
    // Adds an entry for a terminal that is not in the forest and points it at another terminal's
    // leaf.
    stale[FIT::make_iterm(5, 12, 0)] = leaf;
    routing.set_caches(routing.oterm_cache(), stale);
    EXPECT_FALSE(FIT::sanity_check_routing_caches(routing));
    // The opposite error: the forest has a sink leaf but the cache is empty. The check must
    // therefore compare cache and forest in both directions.
    routing.set_caches(routing.oterm_cache(), {});
    EXPECT_FALSE(FIT::sanity_check_routing_caches(routing));
    // Caches rebuilt from the forest agree with it again, so the forest itself was not altered by
    // the wrong caches.
    routing.set_caches(FIT::build_oterm_cache(routing.forest()), FIT::build_iterm_cache(routing.forest()));
    EXPECT_TRUE(FIT::sanity_check_routing_caches(routing));
}

// Gives one entry to each of several members and reads them back from the copy. Lookups of unknown
// terminals are covered as well: a missing source yields an empty list and a missing sink the
// invalid node id.
TEST(FitRecords, InputsRecordCopiesEveryMember)
{
    FIT_ROUTER::FIT_ROUTER_INPUTS inputs;
    FIT_ROUTER::CONN_INFO connection;
    connection.sink = FIT::make_iterm(2, 12, 0);
    connection.source = FIT::make_oterm(1, 9, 0);
    EXPECT_EQ(connection.max_delay_budget, 2147483647);
    EXPECT_FLOAT_EQ(connection.criticality, 0.6f);
    inputs.connections.push_back(connection);
    inputs.portmap.sources[connection.source].push_back(TARVON::NODE_ID{7});
    inputs.portmap.sinks[connection.sink] = TARVON::NODE_ID{8};
    inputs.constant_signal_iterms.insert(FIT::make_iterm(3, 12, 0), 9);
    // Indexing creates the mask on first use, and reset then clears edge 4, so the copy must show
    // that edge as disabled.
    inputs.alm_masks[{1, 2, 3}].reset(4);
    inputs.routing.insert_oterm_or_nop(connection.source);

    const FIT_ROUTER::FIT_ROUTER_INPUTS copy = inputs;
    EXPECT_EQ(copy.connections, inputs.connections);
    EXPECT_EQ(copy.portmap.source_nodes(connection.source).size(), 1u);
    EXPECT_TRUE(copy.portmap.source_nodes(FIT::make_oterm(5, 9, 0)).empty());
    EXPECT_EQ(copy.portmap.sink_node(connection.sink), TARVON::NODE_ID{8});
    EXPECT_EQ(copy.portmap.sink_node(FIT::make_iterm(5, 12, 0)), TARVON::INVALID_NODE_ID);
    EXPECT_EQ(copy.constant_signal_iterms.at(FIT::make_iterm(3, 12, 0)), 9);
    EXPECT_FALSE(copy.alm_masks.at({1, 2, 3}).test(4));
    EXPECT_TRUE(copy.kelos.empty());
    EXPECT_TRUE(copy.extra_iterms.empty());
    EXPECT_TRUE(FIT::sanity_check_routing_caches(copy.routing));
}
