#pragma once
// A routed design on tiny29 (a kelo family) in a post-route strategy, the edit layer in connection-manager
// mode, an incremental-retiming manager, prepared, and FENRO debug messages at level 2.
// src.Q feeds r1, r2 and the kelo register k1 (on its own site S2) through the free kelo site S0, the LUT
// lut directly, and the registers c1 and c2 of one LAB unrouted. ctl.Q reaches the SCLR inputs of c1 and
// c2 through the free kelo site S4 (and the LAB kelo of their LAB). a1 -> a2 -> a3 is a carry chain; b1's
// carry output feeds two cells; the constant LUT vcc feeds b3's DATAF. The routes are entered into the
// routing records by hand.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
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

#include <memory>
#include <string>
#include <vector>

class IrtmRoutedDesign : public ::testing::Test {
protected:
    IrtmRoutedDesign()
    {
        cfg_clear_overrides();
        msg_clear_captured();
        msg_set_tag_level("FENRO", 2);
        session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        const KELO::UTIL util(session.get_device());
        for (std::uint32_t i = 0; i < session.get_device()->get_fabric().num_route_elements(); ++i) {
            const int gid = dev_routing_gid_of_index(i);
            (util.is_kelo(gid, nullptr, nullptr) ? kelo_sites : plain_wires).push_back(gid);
        }
        session.install_design(parse_design_text(design_text(), "irtm trees", *session.get_device()));
        create_session_timing_netlist(session);
        fenro_create_design(FENRO_STRATEGY_POST_ROUTE_KELO, FENRO_OPTIONS{});
        amu = FENRO_AMU::create(true);
        route_nets();
        manager = std::make_unique<IRTM_MANAGER>(*FENRO_DESIGN::Get());
        manager->prepare();
        msg_clear_captured();
    }
    ~IrtmRoutedDesign() override
    {
        manager.reset();
        amu->restore_vcm_checkpoint(0);
        FENRO_AMU::destroy();
        fenro_delete_design();
        TDB_MANAGER::get()->delete_tdb_netlist();
        tdc_get_atom_netlist_taint_manager()->clear_tainted_atom_ids();
        cfg_clear_overrides();
        msg_clear_captured();
        msg_clear_tag_levels();
    }

    int site(int k) const { return kelo_sites.at(kelo_sites.size() / 2 + static_cast<std::size_t>(k)); }
    static std::uint32_t node(int gid) { return static_cast<std::uint32_t>(gid) & 0x7FFFFFFFu; }

    std::string design_text() const
    {
        return "design irtmtrees\n"
               "atom clk clkbuf\n"
               "atom src ff\nplace src 1 0 4\natom r1 ff\nplace r1 10 9 4\natom r2 ff\nplace r2 10 0 4\n"
               "atom k1 ff kelo\nplace k1 rgid " +
               TEST_SUPPORT::hex_gid(site(2)) +
               "\n"
               "atom lut lut 0xAAAAAAAAAAAAAAAA\nplace lut 5 5 0\n"
               "atom ctl ff\nplace ctl 2 5 4\natom c1 ff\nplace c1 3 3 4\natom c2 ff\nplace c2 3 3 5\n"
               "atom out lut 0xAAAAAAAAAAAAAAAA\nplace out 8 0 0\n"
               "atom vcc lut 0xFFFFFFFFFFFFFFFF\nplace vcc 8 0 6\n"
               "atom a1 lut 0x6666666666666666\nplace a1 3 6 0\natom a2 lut 0x6666666666666666\nplace a2 3 6 6\n"
               "atom a3 lut 0x6666666666666666\nplace a3 3 6 12\n"
               "atom b1 lut 0x6666666666666666\nplace b1 8 8 0\natom b2 lut 0x6666666666666666\nplace b2 8 8 6\n"
               "atom b3 lut 0x6666666666666666\nplace b3 1 4 0\n"
               "clock clk period 2000 pin clk\n"
               "net clk.COMBOUT -> src.CLK r1.CLK r2.CLK k1.CLK ctl.CLK c1.CLK c2.CLK\n"
               "net src.Q -> r1.D r2.D k1.D lut.DATAA c1.D c2.D vcc.DATAA a1.DATAA b1.DATAA\n"
               "net ctl.Q -> c1.SCLR c2.SCLR\n"
               "net r1.Q -> out.DATAA\nnet r2.Q -> out.DATAB\nnet c1.Q -> out.DATAC\nnet c2.Q -> out.DATAD\n"
               "net k1.Q -> out.DATAE\nnet lut.COMBOUT -> out.DATAF\nnet vcc.COMBOUT -> b3.DATAF\n"
               "net a1.COUT -> a2.CIN\nnet a2.COUT -> a3.CIN\nnet a3.SUMOUT -> src.D\n"
               "net b1.COUT -> b2.CIN b3.CIN\n"
               "global src.CLK 2\nglobal r1.CLK 2\nglobal r2.CLK 2\nglobal k1.CLK 2\nglobal ctl.CLK 2\n"
               "global c1.CLK 2\nglobal c2.CLK 2\n";
    }

    // src.Q -> w0 -> S0 -> {w1 -> r1.D, r2.D, S2 -> k1.D}, src.Q -> lut.DATAA; ctl.Q -> w2 -> S4 -> w3 ->
    // {c1.SCLR, c2.SCLR}.
    void route_nets()
    {
        CDB_RE_ROUTING& routing = *session.get_routing();
        const int root = routing.insert_source(out("src", DB_OPORT_Q));
        const int s0 = routing.append_child(routing.append_child(root, node(plain_wires.at(0))), node(site(0)));
        routing.insert_sink(routing.append_child(s0, node(plain_wires.at(1))), in("r1", DB_IPORT_DATA_IN));
        routing.insert_sink(s0, in("r2", DB_IPORT_DATA_IN));
        routing.insert_sink(routing.append_child(s0, node(site(2))), in("k1", DB_IPORT_DATA_IN));
        routing.insert_sink(root, in("lut", DB_IPORT_DATAA));
        const int ctl = routing.insert_source(out("ctl", DB_OPORT_Q));
        const int s4 = routing.append_child(routing.append_child(ctl, node(plain_wires.at(2))), node(site(4)));
        const int w3 = routing.append_child(s4, node(plain_wires.at(3)));
        routing.insert_sink(w3, in("c1", DB_IPORT_SCLR));
        routing.insert_sink(w3, in("c2", DB_IPORT_SCLR));
    }

    CDB_ATOM_NODE* atom(const std::string& name)
    {
        CDB_ATOM_NODE* found = session.get_atom_netlist()->find_atom(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    CDB_ATOM_ITERM* in(const std::string& name, int port) { return atom(name)->get_input_term_by_type(port); }
    CDB_ATOM_OTERM* out(const std::string& name, int port) { return atom(name)->get_output_term_by_type(port); }
    IRTM_FF& ff(const std::string& name)
    {
        IRTM_FF* found = manager->get_or_create_ff(atom(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    std::vector<std::string> debug_lines() const
    {
        std::vector<std::string> found;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) found.push_back(record.text);
        return found;
    }

    HOST_SESSION session;
    FENRO_AMU* amu = nullptr;
    std::unique_ptr<IRTM_MANAGER> manager;
    std::vector<int> kelo_sites;
    std::vector<int> plain_wires;
};
