#pragma once
// A routed register net on tiny29 in a post-route strategy, with the edit layer in connection-manager mode.
// src.Q feeds r1, r2 (ALM registers) and k1 (a kelo register on its own site S2) through the free kelo site
// S0, and a LUT directly; k1.Q feeds r3 with no kelo site on the way; src2.Q has one routed and one unrouted
// load; lut2 feeds the kelo register k2 on its own site S4, which feeds r6; src3 (fed by lut3) reaches r7
// and r8 through the free sites S6 and S8; src4 feeds the kelo register k5 on S10, which feeds the LUT lx.
// The routes are entered into the routing records by hand: the tree and the moves read only them.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/device_fabric.h"
#include "host/dygr/h/kelo_util.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"
#include "tests/support/example_files.h"
#include "tests/support/gid_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class KeloMoveDesign : public ::testing::Test {
protected:
    KeloMoveDesign()
    {
        cfg_clear_overrides();
        msg_clear_captured();
        session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        const KELO::UTIL util(session.get_device());
        for (std::uint32_t i = 0; i < session.get_device()->get_fabric().num_route_elements(); ++i) {
            const int gid = dev_routing_gid_of_index(i);
            (util.is_kelo(gid, nullptr, nullptr) ? kelo_sites : plain_wires).push_back(gid);
        }
        session.install_design(parse_design_text(design_text(), "kelo moves", *session.get_device()));
        create_session_timing_netlist(session);
        fenro_create_design(FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL, FENRO_OPTIONS{});
        amu = FENRO_AMU::create(true);
        route_nets();
    }
    ~KeloMoveDesign() override
    {
        // Edits a test left pending go back before the timing facade is torn down.
        amu->restore_vcm_checkpoint(0);
        FENRO_AMU::destroy();
        fenro_delete_design();
        TDB_MANAGER::get()->delete_tdb_netlist();
        tdc_get_atom_netlist_taint_manager()->clear_tainted_atom_ids();
        cfg_clear_overrides();
        msg_clear_captured();
    }

    int s0() const { return kelo_sites.at(kelo_sites.size() / 2); }
    int s2() const { return kelo_sites.at(kelo_sites.size() / 2 + 2); }
    int s4() const { return kelo_sites.at(kelo_sites.size() / 2 + 4); }
    int site(int k) const { return kelo_sites.at(kelo_sites.size() / 2 + static_cast<std::size_t>(k)); }
    static std::uint32_t node(int gid) { return static_cast<std::uint32_t>(gid) & 0x7FFFFFFFu; }

    std::string design_text() const
    {
        return "design kelomoves\n"
               "atom clk clkbuf\n"
               "atom src ff\nplace src 1 0 4\natom src2 ff\nplace src2 1 9 4\n"
               "atom r1 ff powerup x\nplace r1 10 9 4\natom r2 ff powerup x\nplace r2 10 0 4\n"
               "atom r3 ff powerup x\nplace r3 8 5 4\natom r4 ff\nplace r4 2 4 4\natom r5 ff\nplace r5 2 5 4\n"
               "atom k1 ff powerup x kelo\nplace k1 rgid " +
               TEST_SUPPORT::hex_gid(s2()) +
               "\n"
               "atom lut lut 0xAAAAAAAAAAAAAAAA\nplace lut 5 5 0\n"
               "atom lut2 lut 0xAAAAAAAAAAAAAAAA\nplace lut2 3 3 0\n"
               "atom k2 ff powerup x kelo\nplace k2 rgid " +
               TEST_SUPPORT::hex_gid(s4()) +
               "\natom r6 ff powerup x\nplace r6 6 6 4\n"
               "atom lut3 lut 0xAAAAAAAAAAAAAAAA\nplace lut3 1 4 0\natom src3 ff\nplace src3 1 4 1\n"
               "atom r7 ff\nplace r7 9 2 4\natom r8 ff\nplace r8 9 3 4\n"
               "atom src4 ff\nplace src4 2 7 4\natom k5 ff powerup x kelo\nplace k5 rgid " +
               TEST_SUPPORT::hex_gid(site(10)) +
               "\natom lx lut 0xAAAAAAAAAAAAAAAA\nplace lx 3 6 0\natom out2 lut 0xAAAAAAAAAAAAAAAA\nplace out2 8 8 0\n"
               "atom out lut 0xAAAAAAAAAAAAAAAA\nplace out 8 0 0\n"
               "clock clk period 2000 pin clk\n"
               "net clk.COMBOUT -> src.CLK src2.CLK r1.CLK r2.CLK r3.CLK r4.CLK r5.CLK k1.CLK k2.CLK "
               "r6.CLK src3.CLK r7.CLK r8.CLK src4.CLK k5.CLK\n"
               "net src.Q -> r1.D r2.D k1.D lut.DATAA lut2.DATAA\n"
               "net k1.Q -> r3.D\nnet r1.Q -> out.DATAA\nnet r2.Q -> out.DATAB\nnet r3.Q -> out.DATAC\n"
               "net src2.Q -> r4.D r5.D lut3.DATAA\n"
               "net lut3.COMBOUT -> src3.D\nnet src3.Q -> r7.D r8.D\n"
               "net r7.Q -> out2.DATAB\nnet r8.Q -> out2.DATAC\n"
               "net src4.Q -> k5.D\nnet k5.Q -> lx.DATAA\nnet lx.COMBOUT -> out2.DATAA\n"
               "net lut2.COMBOUT -> k2.D\nnet k2.Q -> r6.D\nnet r6.Q -> out.DATAD\n"
               "global src.CLK 2\nglobal r1.CLK 2\nglobal r2.CLK 2\nglobal r3.CLK 2\nglobal k1.CLK 2\nglobal k2.CLK 2\n"
               "global r6.CLK 2\n"
               // The optimiser reads a don't-care power-up from the register's parameter 240.
               "param r1 240 1\nparam r2 240 1\nparam r3 240 1\nparam k1 240 1\nparam k2 240 1\nparam r6 240 1\nparam "
               "k5 240 1\n"
               "global src3.CLK 2\nglobal r7.CLK 2\nglobal r8.CLK 2\nglobal src4.CLK 2\nglobal k5.CLK 2\n";
    }

    // src.Q -> w0 -> S0 -> {w1 -> r1.D, r2.D, S2 -> k1.D}, and src.Q -> lut.DATAA, lut2.DATAA; k1.Q -> S2 ->
    // w2 -> r3.D; src2.Q -> w3 -> r4.D; lut2.COMBOUT -> w4 -> S4 -> k2.D; k2.Q -> S4 -> r6.D; src3.Q -> S6 ->
    // r7.D and src3.Q -> S8 -> r8.D; src4.Q -> S10 -> k5.D; k5.Q -> lx.DATAA.
    void route_nets()
    {
        CDB_RE_ROUTING& routing = *session.get_routing();
        const int root = routing.insert_source(out("src", DB_OPORT_Q));
        const int w0 = routing.append_child(root, node(plain_wires.at(0)));
        site_s0 = routing.append_child(w0, node(s0()));
        routing.insert_sink(routing.append_child(site_s0, node(plain_wires.at(1))), in("r1", DB_IPORT_DATA_IN));
        routing.insert_sink(site_s0, in("r2", DB_IPORT_DATA_IN));
        site_s2 = routing.append_child(site_s0, node(s2()));
        routing.insert_sink(site_s2, in("k1", DB_IPORT_DATA_IN));
        routing.insert_sink(root, in("lut", DB_IPORT_DATAA));
        routing.insert_sink(root, in("lut2", DB_IPORT_DATAA));
        const int k1_root = routing.insert_source(out("k1", DB_OPORT_Q));
        const int k1_site = routing.append_child(k1_root, node(s2()));
        routing.insert_sink(routing.append_child(k1_site, node(plain_wires.at(2))), in("r3", DB_IPORT_DATA_IN));
        const int src2_root = routing.insert_source(out("src2", DB_OPORT_Q));
        routing.insert_sink(routing.append_child(src2_root, node(plain_wires.at(3))), in("r4", DB_IPORT_DATA_IN));
        const int lut2_root = routing.insert_source(out("lut2", DB_OPORT_COMB_OUT));
        const int k2_site = routing.append_child(routing.append_child(lut2_root, node(plain_wires.at(4))), node(s4()));
        routing.insert_sink(k2_site, in("k2", DB_IPORT_DATA_IN));
        const int k2_root = routing.insert_source(out("k2", DB_OPORT_Q));
        routing.insert_sink(routing.append_child(k2_root, node(s4())), in("r6", DB_IPORT_DATA_IN));
        const int src3_root = routing.insert_source(out("src3", DB_OPORT_Q));
        routing.insert_sink(routing.append_child(src3_root, node(site(6))), in("r7", DB_IPORT_DATA_IN));
        routing.insert_sink(routing.append_child(src3_root, node(site(8))), in("r8", DB_IPORT_DATA_IN));
        const int src4_root = routing.insert_source(out("src4", DB_OPORT_Q));
        routing.insert_sink(routing.append_child(src4_root, node(site(10))), in("k5", DB_IPORT_DATA_IN));
        routing.insert_sink(routing.insert_source(out("k5", DB_OPORT_Q)), in("lx", DB_IPORT_DATAA));
    }

    CDB_ATOM_NODE* atom(const std::string& name)
    {
        CDB_ATOM_NODE* found = session.get_atom_netlist()->find_atom(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    CDB_ATOM_ITERM* in(const std::string& name, int port) { return atom(name)->get_input_term_by_type(port); }
    CDB_ATOM_OTERM* out(const std::string& name, int port) { return atom(name)->get_output_term_by_type(port); }
    int sink_hop(const std::string& name, int port) { return session.get_routing()->get_sink_re(in(name, port)); }

    HOST_SESSION session;
    FENRO_AMU* amu = nullptr;
    std::vector<int> kelo_sites;
    std::vector<int> plain_wires;
    int site_s0 = -1;
    int site_s2 = -1;
};
