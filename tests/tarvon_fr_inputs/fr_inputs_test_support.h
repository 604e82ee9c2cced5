/*
 * Loads an example design on tiny29 and keeps the host netlist, the routing, the gathered
 * architecture and the router message manager together for one test. The constructor resets
 * configuration overrides and port map injections before it loads anything, and the destructor
 * resets them again, so a test can change them freely. Terminal helpers look an atom up by name,
 * take the host terminal by port type, and convert it with the session's own architecture when the
 * caller wants the FIT form.
 */
#pragma once
// A session on tiny29 with an example design (by default the kelo design (register-to-register connections through unplaced kelo
// registers, none routed), plus helpers to name terminals and to add atoms and routes by hand.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/device/h/dev_constants.h"
#include "host/fitcore/h/fit_ki.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/u2b2_port_map.h"
#include "host/session/h/host_session.h"
#include "tests/support/example_files.h"

namespace FR_INPUTS_TEST {

class DESIGN_SESSION {
public:
    // `options` configure the router message manager the graphs read their settings through.
    explicit DESIGN_SESSION(const std::string& design = "kelo",
                            const std::vector<std::pair<std::string, std::string>>& options = {})
    {
        // Overrides and port map injections live outside the session object, so what an earlier
        // test left behind is dropped before the device and design are read.
        cfg_clear_overrides();
        U2B2_PORT_MAP_DB::get_instance()->clear_injections();
        m_session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        m_session.load_design(TEST_SUPPORT::example_design_path(design));
        m_arch = FIT::KI::gather_arch(29);
        TARVON::register_router_messages(m_message_manager);
        m_message_manager.configure("test", options);
    }
    ~DESIGN_SESSION()
    {
        U2B2_PORT_MAP_DB::get_instance()->clear_injections();
        cfg_clear_overrides();
        msg_set_tag_level("TARVON", 0);
        msg_clear_captured();
    }
    DESIGN_SESSION(const DESIGN_SESSION&) = delete;
    DESIGN_SESSION& operator=(const DESIGN_SESSION&) = delete;

    HOST_SESSION& session() { return m_session; }
    // The pointer refers to a member, so declare a graph built from it after the session; it is
    // then destroyed first.
    TARVON::ROUTER_SERVICES* message_manager() { return &m_message_manager; }
    CDB_ATOM_NETLIST& netlist() { return *m_session.get_atom_netlist(); }
    CDB_RE_ROUTING& routing() { return *m_session.get_routing(); }
    const FIT::ARCH& arch() const { return m_arch; }

    CDB_ATOM_NODE* atom(const std::string& name)
    {
        CDB_ATOM_NODE* node = netlist().find_atom(name);
        // A missing name is recorded as a failure but the null is still returned, and host_iterm
        // and host_oterm call through it, so pass only names the design has.
        EXPECT_NE(node, nullptr) << name;
        return node;
    }
    CDB_ATOM_ITERM* host_iterm(const std::string& name, int port = DB_IPORT_DATA_IN)
    {
        return atom(name)->get_input_term_by_type(port);
    }
    CDB_ATOM_OTERM* host_oterm(const std::string& name, int port = DB_OPORT_Q)
    {
        return atom(name)->get_output_term_by_type(port);
    }
    FIT::ITERM iterm(const std::string& name, int port = DB_IPORT_DATA_IN)
    {
        return FIT::KI::to_iterm(m_arch, host_iterm(name, port));
    }
    FIT::OTERM oterm(const std::string& name, int port = DB_OPORT_Q)
    {
        return FIT::KI::to_oterm(m_arch, host_oterm(name, port));
    }

    // A register driven by `driver`'s Q, unplaced, implemented as a kelo register when `kelo`.
    CDB_ATOM_NODE* add_register(const std::string& name, const std::string& driver, bool kelo)
    {
        CDB_ATOM_NODE* reg = netlist().create_atom(CDB_ATOM_FF, name);
        if (kelo) reg->set_physical_implementation(DEV_PHYS_IMPL_KELO_REGISTER);
        netlist().get_or_create_oterm(reg, DB_OPORT_Q, 0);
        // The driver must already exist with a Q terminal, since host_oterm only looks it up; the
        // new register's own terminals are created on demand.
        netlist().connect(host_oterm(driver), netlist().get_or_create_iterm(reg, DB_IPORT_DATA_IN, 0));
        return reg;
    }

    // Gathers anew at each call and keeps no result, so call it after add_register if the new atom
    // should be included.
    FIT::NETLIST gather_netlist() { return FIT::KI::gather_netlist(&netlist(), m_arch); }

private:
    HOST_SESSION m_session;
    FIT::ARCH m_arch;
    TARVON::ROUTER_SERVICES m_message_manager;
};

}  // namespace FR_INPUTS_TEST
