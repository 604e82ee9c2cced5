/*
 * Loads one small device and a design routed on it into a host session, so that a test can run the
 * incremental router on real routing data. The configuration overrides, port map injections and
 * updatability state live outside the session object, so they are reset both before loading and on
 * destruction. The accessors and the router factory all work on that one session.
 */
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/incremental_updatability.h"
#include "host/place/h/u2b2_port_map.h"
#include "host/session/h/host_session.h"
#include "tests/support/example_files.h"

namespace TEST_SUPPORT {

// The routing graph the routers run on: the main graph of the session's device.
inline const DYGR_ROUTE_GRAPH* main_route_graph(const HOST_SESSION& session)
{
    return session.get_device()->get_dygr_die_info()->get_route_info()->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
}

// The example device and the example design placed and routed on it, with clean host settings.
class PIPE_SESSION {
public:
    PIPE_SESSION()
    {
        // The resets come before the loads, so nothing left by an earlier test can influence how
        // the device and the design are read.
        cfg_clear_overrides();
        U2B2_PORT_MAP_DB::get_instance()->clear_injections();
        sta_clear_incremental_updatability();
        m_session.load_device(example_device_path("tiny29"));
        m_session.load_design(example_design_path("pipe"));
    }
    ~PIPE_SESSION()
    {
        // This body runs before m_session is destroyed, so the settings are reset while the design
        // is still loaded.
        U2B2_PORT_MAP_DB::get_instance()->clear_injections();
        sta_clear_incremental_updatability();
        cfg_clear_overrides();
        msg_set_tag_level("TARVON", 0);
        msg_clear_captured();
    }
    PIPE_SESSION(const PIPE_SESSION&) = delete;
    PIPE_SESSION& operator=(const PIPE_SESSION&) = delete;

    HOST_SESSION& session() { return m_session; }
    CDB_ATOM_NETLIST& netlist() { return *m_session.get_atom_netlist(); }
    CDB_RE_ROUTING* routing() { return m_session.get_routing(); }
    const DYGR_ROUTE_GRAPH* route_graph() { return main_route_graph(m_session); }

    CDB_ATOM_OTERM* oterm(const std::string& atom, int port_type)
    {
        // An unknown atom name records a test failure but does not stop the test: the caller gets
        // null and must not dereference it.
        CDB_ATOM_NODE* node = netlist().find_atom(atom);
        EXPECT_NE(node, nullptr) << atom;
        return node ? node->get_output_term_by_type(port_type) : nullptr;
    }
    CDB_ATOM_ITERM* iterm(const std::string& atom, int port_type)
    {
        CDB_ATOM_NODE* node = netlist().find_atom(atom);
        EXPECT_NE(node, nullptr) << atom;
        return node ? node->get_input_term_by_type(port_type) : nullptr;
    }

    std::unique_ptr<TARVON::INCREMENTAL_ROUTER> make_router(const TARVON::INCREMENTAL_ROUTER::OPTIONS& options = {})
    {
        // The router receives raw pointers into the session, so it should be destroyed before this
        // object.
        return std::make_unique<TARVON::INCREMENTAL_ROUTER>(routing(), route_graph(), "test", options, nullptr);
    }

private:
    HOST_SESSION m_session;
};

}  // namespace TEST_SUPPORT
