#pragma once
// The generated design the incremental-router benchmarks reroute: placed and routed on the 100 x 100-LAB
// preset, with the routing of up to a given number of connections ripped up.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/session/h/design_generator.h"
#include "host/session/h/host_session.h"
#include "host/session/h/routing_ripup.h"

struct REROUTE_PRESET {
    explicit REROUTE_PRESET(std::size_t num_connections)
    {
        session.load_device(std::string(OSTREL_SOURCE_DIR) + "/examples/devices/bench52.dev");
        DESIGN_GENERATOR_OPTIONS options;
        options.name = "reroute";
        options.luts = 350;
        options.registers = 250;
        options.high_fanout = 40;
        options.seed = 52;
        options.alms_per_lab = 1;
        session.install_design(generate_design(*session.get_device(), options).design);

        // Every sink whose own routing can be ripped up, until there are enough.
        CDB_RE_ROUTING& routing = *session.get_routing();
        for (const CDB_ATOM_OTERM* oterm : session.get_atom_netlist()->driving_oterms()) {
            for (const CDB_ATOM_ITERM* iterm : oterm->fanout()) {
                if (connections.size() == num_connections) break;
                if (!rip_up_connection_routing(routing, iterm).empty()) connections.emplace_back(oterm, iterm);
            }
        }
        ripped_routing = routing;
    }

    const DYGR_ROUTE_GRAPH* route_graph() const
    {
        return session.get_device()->get_dygr_die_info()->get_route_info()->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
    }

    HOST_SESSION session;
    std::vector<std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_ITERM*>> connections;
    CDB_RE_ROUTING ripped_routing;
};
