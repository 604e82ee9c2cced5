/*
 * Keeps a hand-written netlist as a plain vector and serves it through id-based lookups. A net's
 * id is its position in that vector, so the ids handed out run from 0 to nets.size() - 1 and
 * lookups accept just that range. Inserting, erasing or reordering entries therefore changes which
 * net an id denotes.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TEST_SUPPORT {

// A netlist for the routing engine written out by hand: (source nodes, sink nodes) per net; net ids are the
// indexes.
struct TEST_NETLIST {
    struct NET {
        NET() = default;
        NET(std::vector<TARVON::NODE_ID> sources, std::vector<TARVON::NODE_ID> sinks)
            : source_nodes(std::move(sources)), sink_nodes(std::move(sinks))
        {
        }
        // Hand-written netlists name their nodes by number.
        NET(std::initializer_list<std::int64_t> sources, std::initializer_list<std::int64_t> sinks)
            : source_nodes(numbered(sources)), sink_nodes(numbered(sinks))
        {
        }

        std::vector<TARVON::NODE_ID> source_nodes;
        std::vector<TARVON::NODE_ID> sink_nodes;

    private:
        static std::vector<TARVON::NODE_ID> numbered(std::initializer_list<std::int64_t> numbers)
        {
            // Order and duplicates are kept: {4, 4} gives two entries for node 4.
            std::vector<TARVON::NODE_ID> nodes;
            for (const std::int64_t n : numbers) nodes.emplace_back(n);
            return nodes;
        }
    };
    std::vector<NET> nets;

    std::vector<TARVON::NET_ID> get_net_ids() const
    {
        std::vector<TARVON::NET_ID> ids(nets.size());
        for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = TARVON::NET_ID{i};
        return ids;
    }
    const NET& get_net(TARVON::NET_ID net) const
    {
        // With three nets, ids 0 to 2 pass and 3 fails. The returned reference points into the
        // vector, so growing nets can invalidate it.
        TARVON_ASSERT(net.index() < nets.size());
        return nets[net.index()];
    }
    std::string get_net_name(TARVON::NET_ID net) const { return "net" + std::to_string(net.value); }
};

}  // namespace TEST_SUPPORT
