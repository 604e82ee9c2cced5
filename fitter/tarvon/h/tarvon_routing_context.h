#pragma once

#include <cstdint>

#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

// Where the router is in its work: the run (one per routing of the netlist), the iteration, the net and the
// sink of the connection being routed. Statistics are keyed by it and traced attempts are labelled with it.
class ROUTING_CONTEXT {
public:
    void set_iteration(std::int32_t iteration) { m_iteration = iteration; }
    void set_net(NET_ID net) { m_net = net; }
    void set_sink_index(std::int32_t sink_index) { m_sink_index = sink_index; }
    void start_next_run() { ++m_run; }

    std::int32_t get_run() const { return m_run; }
    std::int32_t get_iteration() const { return m_iteration; }
    NET_ID get_net() const { return m_net; }
    std::int32_t get_sink_index() const { return m_sink_index; }

private:
    std::int32_t m_run = 0;
    std::int32_t m_iteration = 0;
    NET_ID m_net{0};
    std::int32_t m_sink_index = 0;
};

}  // namespace TARVON
