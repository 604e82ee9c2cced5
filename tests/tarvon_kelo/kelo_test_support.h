/*
 * Supplies two layered GoogleTest fixtures that give router tests a loaded device, a small
 * in-memory design and, in the derived one, live managers. The base fixture loads the device,
 * collects its kelo sites, and only then builds the design text, because that text names sites by
 * gid. The derived fixture adds a router graph and managers that point at each other and into the
 * session through raw pointers, so build and teardown order matters. Helpers turn atom names into
 * the terminals and connection arcs that router calls take.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_options.h"
#include "fitter/tarvon/ir/tarvon_kelo_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/device_fabric.h"
#include "host/dygr/h/kelo_util.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_session.h"
#include "kcore/h/ktl_internal_error.h"
#include "tests/support/example_files.h"
#include "tests/support/gid_text.h"
#include "tests/support/internal_error_expect.h"

namespace KELO_TEST {

// Routing gids of the device's routing kelo sites in gid-index order, starting half-way through, so that
// the first ones lie inside the device with routing on every side.
inline std::vector<int> kelo_site_gids(const DEV_DEVICE& device)
{
    std::vector<int> gids;
    const KELO::UTIL util(&device);
    for (std::uint32_t i = 0; i < device.get_fabric().num_route_elements(); ++i) {
        const int gid = dev_routing_gid_of_index(i);
        if (util.is_kelo(gid, nullptr, nullptr)) gids.push_back(gid);
    }
    // With 10 sites the result runs 5..9, then 0..4, so it is no longer ascending and back() is
    // the site just before the middle. An empty list has a shift of 0 and stays empty.
    std::rotate(gids.begin(), gids.begin() + static_cast<std::ptrdiff_t>(gids.size() / 2), gids.end());
    return gids;
}

using TEST_SUPPORT::hex_gid;

// tiny29 with a small design of kelo registers between two registers: `kfree` and `kfree2` (unplaced,
// equivalent), `kplaced` (placed, movable), `klock` (placed, don't-touch), `kret` (placed, retimer
// don't-touch), `kp2c` and `kc2p` (directions), `kclk2` (another clock), `kram` feeding an MLAB data input.
class KELO_SESSION_FIXTURE : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Overrides and captured messages live outside the fixture, so both are cleared on entry
        // and again in TearDown to keep one test's settings out of the next.
        cfg_clear_overrides();
        msg_clear_captured();
        m_session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        m_sites = kelo_site_gids(*m_session.get_device());
        // A failed ASSERT returns from this function, so design_text() never indexes a list that
        // is too short.
        ASSERT_GE(m_sites.size(), 8u);
        m_session.install_design(parse_design_text(design_text(), "kelo test", *m_session.get_device()));
    }
    void TearDown() override
    {
        cfg_clear_overrides();
        msg_clear_captured();
    }

    // Uses up m_sites[0] to m_sites[2]; a test that needs an unoccupied site should start at index
    // 3. Every kelo's D input hangs on src.Q, while only kfree drives dst and only kram drives
    // mlab.
    std::string design_text() const
    {
        return "design kelotest\n"
               "atom clk clkbuf\natom clk2 clkbuf\n"
               "atom src ff\nplace src 1 0 4\natom dst ff\nplace dst 10 9 4\n"
               "atom kfree ff kelo\natom kfree2 ff kelo\natom kclk2 ff kelo\n"
               "atom kplaced ff kelo\nplace kplaced rgid " +
               hex_gid(m_sites[0]) +
               "\n"
               "atom klock ff kelo\nplace klock rgid " +
               hex_gid(m_sites[1]) +
               "\nmeta klock SPaR_NO_TOUCH LOCKED\n"
               "atom kret ff kelo\nplace kret rgid " +
               hex_gid(m_sites[2]) +
               "\nmeta kret RETIMER_NO_TOUCH LOCKED\n"
               "atom kp2c ff kelo\nmeta kp2c P2C_KELO P2C\natom kc2p ff kelo\nmeta kc2p P2C_KELO UIB_ESRAM_C2P\n"
               "atom kram ff kelo\natom mlab mlab\n"
               "net clk.COMBOUT -> src.CLK dst.CLK kfree.CLK kfree2.CLK kplaced.CLK klock.CLK kret.CLK kp2c.CLK "
               "kc2p.CLK kram.CLK\n"
               "net clk2.COMBOUT -> kclk2.CLK\n"
               "net src.Q -> kfree.D kfree2.D kclk2.D kplaced.D klock.D kret.D kp2c.D kc2p.D kram.D\n"
               "net kfree.Q -> dst.D\nnet kram.Q -> mlab.DATAIN\n";
    }

    CDB_ATOM_NODE* atom(const std::string& name)
    {
        CDB_ATOM_NODE* node = m_session.get_atom_netlist()->find_atom(name);
        // EXPECT rather than ASSERT, since ASSERT macros cannot be used in a function that returns
        // a value. The test carries on after the failure is recorded.
        EXPECT_NE(node, nullptr) << name;
        return node;
    }
    const CDB_ATOM_ITERM* data_in(const std::string& name)
    {
        return atom(name)->get_input_term_by_type(DB_IPORT_DATA_IN);
    }
    const CDB_ATOM_OTERM* q(const std::string& name) { return atom(name)->get_output_term_by_type(DB_OPORT_Q); }
    const CDB_ATOM_OTERM* clock_of(const std::string& name)
    {
        // Follows the CLK input back to its driver: clk2's output for kclk2, clk's for the other
        // registers.
        return atom(name)->get_input_term_by_type(DB_IPORT_CLK)->get_source();
    }
    // The connection src -> kelos... -> dst.
    std::vector<TARVON::CONNECTION_ARC> arcs_through(const std::vector<std::string>& kelos,
                                                     const std::vector<int>& former_gids = {})
    {
        std::vector<TARVON::CONNECTION_ARC> arcs;
        // A shorter former_gids is padded with -1: kelos {kfree, kplaced} with gids {g} give
        // kfree.D/g, kplaced.D/-1, dst.D/-1. No kelos leaves just the dst arc.
        for (std::size_t i = 0; i < kelos.size(); ++i)
            arcs.push_back({data_in(kelos[i]), i < former_gids.size() ? former_gids[i] : -1});
        arcs.push_back({data_in("dst"), -1});
        return arcs;
    }

    // As a base-class member it outlives the derived fixture's managers, which hold its device and
    // routing pointers.
    HOST_SESSION m_session;
    std::vector<int> m_sites;
};

// The session above with a kelo manager on the device graph and a chip-level manager bound to the device.
class KELO_MANAGER_FIXTURE : public KELO_SESSION_FIXTURE {
protected:
    void SetUp() override
    {
        KELO_SESSION_FIXTURE::SetUp();
        configure({});
    }
    // (Re)builds the graph and managers with these router options.
    void configure(const std::vector<std::pair<std::string, std::string>>& options)
    {
        // Dependents go first: replacing m_messages below destroys the old services, which the old
        // graph and manager were built on.
        m_kelos.reset();
        m_graph.reset();
        m_messages = std::make_unique<TARVON::ROUTER_SERVICES>();
        TARVON::register_detailed_router_ids(*m_messages);
        m_messages->config_manager().set_router_type("ir");
        m_messages->configure("test", options);
        m_graph = std::make_unique<TARVON::DYGR_GRAPH_WRAPPER>(m_messages.get());
        m_lchip = std::make_unique<LCHIP_KELO_MANAGER>(m_session.get_device());
        // Options are read from m_messages, so this must follow its configure() call.
        m_kelos = std::make_unique<TARVON::KELO_MANAGER>(m_graph.get(), m_messages.get(),
                                                         TARVON::IR_OPTIONS::read(*m_messages).kelo, nullptr,
                                                         m_session.get_routing());
        m_kelos->set_lchip_kelo_manager(m_lchip.get());
    }
    // Node ids belong to the current m_graph; look them up again after configure().
    TARVON::NODE_ID node_of(int gid) const { return m_graph->gid_to_node_id(TARVON::ROUTING_GID{gid}); }

    // Declared in dependency order, so destruction runs in reverse, from m_kelos back to
    // m_messages.
    std::unique_ptr<TARVON::ROUTER_SERVICES> m_messages;
    std::unique_ptr<TARVON::DYGR_GRAPH_WRAPPER> m_graph;
    std::unique_ptr<LCHIP_KELO_MANAGER> m_lchip;
    std::unique_ptr<TARVON::KELO_MANAGER> m_kelos;
};

}  // namespace KELO_TEST
