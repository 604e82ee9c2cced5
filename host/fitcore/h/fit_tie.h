#pragma once
// Exchange forms of the fitter core's records that are not plain member lists: the routing (its forest, the
// integer-to-node map and the integer set; the terminal caches are rebuilt) and the netlist's name tree (its
// forest; the node index is rebuilt). A routing read back must have an output terminal at every root and a
// parent above every sink terminal and route request.

#include <string>
#include <tuple>
#include <utility>

#include "host/fitcore/h/fit_netlist.h"
#include "host/fitcore/h/fit_routing.h"
#include "kcore/h/kgl_forest_tie.h"
#include "kcore/h/ktl_tie_details_sys.h"

template <>
struct KTL::TIE_RECORD_ADAPTER<FIT::ROUTING>
{
    static auto members(const FIT::ROUTING& routing)
    {
        return std::tie(routing.forest(), routing.aux_node_map(), routing.aux_int_set());
    }
    static FIT::ROUTING build(std::tuple<FIT::ROUTING_FOREST, FIT::ROUTING_AUX_NODE_MAP, FIT::ROUTING_AUX_INT_SET>&& m,
                              TIE_INPUT& in)
    {
        auto& [forest, aux_node_map, aux_int_set] = m;
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(forest.nodes().size()); ++i)
        {
            if (forest.is_freed(i))
                continue;
            const FIT::ROUTING_NODE& payload = forest[i].payload;
            const bool is_root = forest[i].parent == KGL::INVALID_ID;
            if (is_root && !FIT::is<FIT::OTERM>(payload))
                in.fail("routing: root " + std::to_string(i) + " holds no output terminal");
            if (!is_root && FIT::is<FIT::OTERM>(payload))
                in.fail("routing: element " + std::to_string(i) + " holds an output terminal below a root");
        }
        return FIT::ROUTING(std::move(forest), std::move(aux_node_map), std::move(aux_int_set));
    }
};

template <>
struct KTL::TIE_RECORD_ADAPTER<FIT::NAME_TREE>
{
    static auto members(const FIT::NAME_TREE& tree) { return std::tie(tree.forest()); }
    static FIT::NAME_TREE build(std::tuple<FIT::NAME_TREE::FOREST>&& m, TIE_INPUT&)
    {
        return FIT::NAME_TREE(std::move(std::get<0>(m)));
    }
};
