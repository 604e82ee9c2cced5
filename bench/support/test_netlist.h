#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TEST_SUPPORT {

// A netlist for the routing engine written out by hand: (source nodes, sink nodes) per net; net ids are the
// indexes.
struct TEST_NETLIST {
    struct NET {
        std::vector<TARVON::NODE_ID> source_nodes;
        std::vector<TARVON::NODE_ID> sink_nodes;
    };
    std::vector<NET> nets;

    std::vector<TARVON::NET_ID> get_net_ids() const
    {
        std::vector<TARVON::NET_ID> ids(nets.size());
        for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = i;
        return ids;
    }
    const NET& get_net(TARVON::NET_ID net) const
    {
        TARVON_ASSERT(net < nets.size());
        return nets[net];
    }
    std::string get_net_name(TARVON::NET_ID net) const { return "net" + std::to_string(net); }
};

}  // namespace TEST_SUPPORT
