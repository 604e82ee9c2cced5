#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fit_route_session.h"
#include "host/core/h/cfg.h"
#include "host/device/h/dev_constants.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lab_port_map.h"

namespace FIT_ROUTE_TEST {
namespace {

// A generated design: the example device it is placed on, its size and the generator's seed; whether the router
// takes LUT outputs out by other pins (output rotation, on families 29 and 44 with in-ALM pins on); and how many ALMs
// of each LAB the generator fills.
struct GENERATED_DESIGN {
    const char* device;
    int luts;
    int registers;
    int max_lut_inputs;
    std::uint64_t seed;
    bool rotates_outputs;
    int alms_per_lab = 2;
};

std::string name_of(const GENERATED_DESIGN& design)
{
    return std::string(design.device) + " " + std::to_string(design.luts) + " LUTs of up to " +
           std::to_string(design.max_lut_inputs) + " inputs, seed " + std::to_string(design.seed);
}

// Whether a LUT of the design reads DATAF, which makes it one six-input LUT of its ALM.
bool has_six_input_lut(const CDB_ATOM_NETLIST& netlist)
{
    return std::ranges::any_of(netlist.nodes(), [](const CDB_ATOM_NODE* node) {
        const CDB_ATOM_ITERM* data_f = node->is_lcell_comb() ? node->get_input_term_by_type(DB_IPORT_DATAF) : nullptr;
        return data_f != nullptr && data_f->is_connected();
    });
}

// How many LUT outputs the committed routing takes out of the ALM by another pin than the placement's own.
int rotated_lut_outputs(HOST_SESSION& session)
{
    const CDB_RE_ROUTING& routing = *session.get_routing();
    const LAB_PORT_MAP ports(*session.get_device());
    int rotated = 0;
    for (const int root : routing.get_tree_ids()) {
        const CDB_ATOM_OTERM* source = routing.get_port_record(root).m_oterm;
        const int first = routing.get_first_child_re(root);
        if (source == nullptr || !source->get_my_node()->is_lcell_comb() || first == -1) continue;
        if (dev_routing_gid_of_index(routing.get_node_id(first)) != ports.get_oterm_tlp(source)) ++rotated;
    }
    return rotated;
}

// What a routing run committed: the host routing as text and the number of connections routed.
struct COMMITTED_ROUTING {
    std::string text;
    std::int64_t connections = 0;
};

// Routes the design from scratch with the router's defaults (in-ALM pins on, the host-graph wrapper) at the given
// thread count; checks that the run succeeds and that the committed routing, rotated outputs included, passes the
// independent checker.
COMMITTED_ROUTING route_legally(const GENERATED_DESIGN& design, const char* threads)
{
    FIT_ROUTE_SESSION fixture(design.device);
    DESIGN_GENERATOR_OPTIONS options;
    options.luts = design.luts;
    options.registers = design.registers;
    options.max_lut_inputs = design.max_lut_inputs;
    options.seed = design.seed;
    options.alms_per_lab = design.alms_per_lab;
    fixture.generate(options);
    if (design.max_lut_inputs == 4) {
        EXPECT_TRUE(has_six_input_lut(*fixture.session().get_atom_netlist()));
    }
    cfg_set_value("tarvon_num_threads", threads);

    FIT_ROUTER_SHELL shell;
    EXPECT_TRUE(shell.run());
    EXPECT_EQ(fixture.routing_violations(), std::vector<std::string>());
    if (shell.get_run_statistics().size() != 1u) {
        ADD_FAILURE() << "one routing run expected";
        return {};
    }
    const FIT_ROUTER::ROUTE_STATISTICS& run = shell.get_run_statistics().front();
    EXPECT_TRUE(run.success);
    EXPECT_EQ(rotated_lut_outputs(fixture.session()) > 0, design.rotates_outputs);
    EXPECT_EQ(run.overused_nodes_per_iteration.empty() ? -1 : run.overused_nodes_per_iteration.back(), 0);
    return {fixture.routing_text(), run.connections};
}

// Designs with four-input LUTs (each one six-input LUT of the ALM) and with three-input ones, on every
// family and both device sizes, route legally from scratch.
TEST(FitRouteDesigns, GeneratedDesignsRouteLegally)
{
    for (const GENERATED_DESIGN& design : std::vector<GENERATED_DESIGN>{
             {"tiny29", 100, 75, 4, 3, true},
             {"tiny44", 100, 75, 4, 1, true},
             {"tiny52", 100, 75, 4, 1, false},
             {"tiny52", 100, 75, 3, 29, false},
             {"demo29", 100, 75, 4, 4, true},
             {"demo52", 100, 75, 4, 2, false},
         }) {
        SCOPED_TRACE(name_of(design));
        route_legally(design, "1");
    }
}

// A design of a few thousand connections routes legally from scratch, and eight search threads commit the same
// routing as one. One ALM per LAB spreads the design, so that it converges in few iterations and the test stays short.
TEST(FitRouteDesigns, DesignOfThousandsOfConnectionsRoutesTheSameAtOneAndEightThreads)
{
    const GENERATED_DESIGN design{"demo29", 600, 400, 4, 30, true, 1};
    const COMMITTED_ROUTING one_thread = route_legally(design, "1");
    EXPECT_GT(one_thread.connections, 2000);
    EXPECT_EQ(route_legally(design, "-8").text, one_thread.text);
}

}  // namespace
}  // namespace FIT_ROUTE_TEST
