#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_fit_router_shell.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/place/h/u2b2_port_map.h"
#include "host/session/h/design_generator.h"
#include "host/session/h/fit_routing_check.h"
#include "host/session/h/host_session.h"
#include "tests/support/example_files.h"
#include "tests/support/host_services_reset.h"

namespace FIT_ROUTE_TEST {

// A device with a placed design and no routing, as the fit router starts from, and clean host settings.
class FIT_ROUTE_SESSION {
public:
    // `device`: an example device's name.
    explicit FIT_ROUTE_SESSION(const std::string& device)
    {
        TEST_SUPPORT::reset_host_services();
        U2B2_PORT_MAP_DB::get_instance()->clear_injections();
        m_session.load_device(TEST_SUPPORT::example_device_path(device));
    }
    ~FIT_ROUTE_SESSION()
    {
        U2B2_PORT_MAP_DB::get_instance()->clear_injections();
        TEST_SUPPORT::reset_host_services();
    }
    FIT_ROUTE_SESSION(const FIT_ROUTE_SESSION&) = delete;
    FIT_ROUTE_SESSION& operator=(const FIT_ROUTE_SESSION&) = delete;

    // A generated design, placed and unrouted.
    void generate(DESIGN_GENERATOR_OPTIONS options)
    {
        options.route = false;
        m_session.install_design(generate_design(*m_session.get_device(), options).design);
    }

    HOST_SESSION& session() { return m_session; }
    // What the independent checker finds wrong with the committed routing; empty when it is legal.
    std::vector<std::string> routing_violations()
    {
        return check_fit_routing(*m_session.get_device(), *m_session.get_atom_netlist(), routing()).violations;
    }
    CDB_RE_ROUTING& routing() { return *m_session.get_routing(); }
    // The host routing as text, to compare two routings or one routing before and after.
    std::string routing_text()
    {
        std::ostringstream text;
        routing().debug_dump(text);
        return text.str();
    }

private:
    HOST_SESSION m_session;
};

// A placed design on tiny29 of a few hundred connections, crowded enough that the first routing iteration overuses
// nodes. Its LUTs read at most three inputs.
inline DESIGN_GENERATOR_OPTIONS congested_design()
{
    DESIGN_GENERATOR_OPTIONS options;
    options.name = "congested";
    options.luts = 100;
    options.registers = 75;
    options.high_fanout = 16;
    options.max_lut_inputs = 3;
    options.seed = 29;
    return options;
}

}  // namespace FIT_ROUTE_TEST
