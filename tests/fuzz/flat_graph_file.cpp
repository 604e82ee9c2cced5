// Flat-graph exchange files: the reader must end every input with a graph or its bad-input error naming
// the file, never a read past the end; a graph it accepts is walked the way a routing run reads it (every
// adjacency, both gid maps, the in-ALM delay of every edge at a virtual node), which must stay within its
// arrays.
#include <fstream>
#include <vector>

#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/fr/tarvon_flat_graph_file.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/msg_capture.h"
#include "host/core/h/msg_internal_error.h"

namespace {

// The run script starts each target in a scratch folder of its own.
constexpr const char* GRAPH_FILE = "fuzz-flat-graph.out";

void walk(const TARVON::TARVON_FLAT_GRAPH& graph)
{
    std::vector<TARVON::NODE_ID> fanouts;
    std::vector<TARVON::NODE_ID> fanins;
    for (const TARVON::NODE_ID node : TARVON::node_ids(graph.num_nodes())) {
        const TARVON::ROUTING_GID gid = graph.node_id_to_gid(node);
        if (gid.is_valid() && graph.gid_to_node_id(gid) != node) std::abort();
        graph.get_fanins(node, fanins);
        graph.get_fanouts(node, fanouts);
        for (const TARVON::NODE_ID child : fanouts) {
            if (!graph.is_virtual(node) && !graph.is_virtual(child)) continue;
            try {
                graph.get_virtual_edge_delay(node, child);
            } catch (const HOST_INTERNAL_ERROR&) {
                // An edge the delay tables do not describe is refused by the query itself.
                msg_clear_recorded_internal_errors();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TARVON::ROUTER_SERVICES messages;
    static const bool quiet = [] {
        msg_set_capture(false);
        return true;
    }();
    (void)quiet;
    {
        std::ofstream out(GRAPH_FILE, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    try {
        walk(*TARVON::FLAT_GRAPH_FILE::read(&messages, GRAPH_FILE));
    } catch (const HOST_INPUT_ERROR&) {
    }
    return 0;
}
