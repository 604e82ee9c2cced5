#pragma once

#include <cstdint>
#include <string>

namespace TARVON {

class ROUTER_SERVICES;

// The min-delay router's options for one run, read when the run's policy state is built: an override takes
// effect at the next run.
struct MINDR_OPTIONS {
    std::int32_t max_heap_ops_budget = 100000;     // tarvon_max_heap_ops_budget: heap operations per search
    std::int32_t force_expansion_near_source = 2;  // tarvon_force_expansion_near_source: hops from the source
                                                   // that are expanded whatever their cost
    bool redtax_mode = false;                      // tarvon_redtax_mode above 0: price the redtax crossings
    bool remove_source_cell_delay = true;          // tarvon_remove_source_cell_delay_from_ic_delay: report the
                                                   // source's cell delay apart from the interconnect delay
    std::int64_t sink_revisit_budget = 1000;       // tarvon_sink_revisit_budget (0 or more): each connection's
                                                   // allowance for reaching its sink again
    bool output_rotation = false;                  // tarvon_output_rotation: the port-map diff's output rotations

    static MINDR_OPTIONS read(ROUTER_SERVICES& mm);
};

// tarvon_mindr_diagnose_unroutable: print why can_route_connection answers false; read when the router is built.
bool read_mindr_diagnose_unroutable(ROUTER_SERVICES& mm);
// tarvon_ir_debug_net_name: debug messages for this net's connections; read when a batch starts.
std::string read_mindr_debug_net_name(ROUTER_SERVICES& mm);

}  // namespace TARVON
