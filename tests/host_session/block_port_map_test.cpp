#include <gtest/gtest.h>

#include <string>

#include "host/device/h/dev_block_ports.h"
#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lab_port_map.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/tdb_netlist.h"
#include "tests/support/example_files.h"

namespace {

// A RAM at (4, 2) and a DSP at (7, 2) of tiny29skew between registers.
const std::string BLOCK_DESIGN = "design t\n"
                                 "atom clk clkbuf\n"
                                 "atom r0 ff\n"
                                 "atom r1 ff\n"
                                 "atom mem ram 8 256\n"
                                 "atom mac dsp 1\n"
                                 "place r0 5 2 1\n"
                                 "place r1 5 2 2\n"
                                 "place mem 4 2 0\n"
                                 "place mac 7 2 0\n"
                                 "net clk.COMBOUT -> mem.CLK0 r0.CLK r1.CLK\n"
                                 "net r0.Q -> mem.WE mem.WADDR[1] mem.D mac.IN130[2]\n"
                                 "net mem.DOUT -> r1.D\n"
                                 "net mac.OUT367[3] -> mem.WADDR[0] mac.CLK[1]\n";

// Block terminals use the block ports of their tile: the k-th routed input (by port type and index, whatever the
// order the file made them in) port k, the k-th output port 16 + k; clocks and controls have no pin.
TEST(BlockPortMap, RamAndDspTerminalsUseTheirTilesBlockPorts)
{
    HOST_SESSION session;
    session.load_device(TEST_SUPPORT::example_device_path("tiny29skew"));
    const DEV_DEVICE& device = *session.get_device();
    const auto design = parse_design_text(BLOCK_DESIGN, "blocks.net", device);
    const CDB_ATOM_NODE* mem = design->m_netlist->find_atom("mem");
    const CDB_ATOM_NODE* mac = design->m_netlist->find_atom("mac");
    const DYGR_ROUTE_INFO& route = *device.get_dygr_die_info()->get_route_info();
    const auto ram_port = [&](int index) {
        return route.get_route_element_gid(DEV_ELEMENT_MEDIUM_EAB_RE, 4, 2, 0, index);
    };
    const LAB_PORT_MAP ports(device);

    // D (20) before WADDR (109, index 0 then 1) before WE (173).
    EXPECT_EQ(ports.get_iterm_tlp(mem->get_input_term_by_type(DB_IPORT_DATA_IN)), ram_port(0));
    EXPECT_EQ(ports.get_iterm_tlp(mem->get_input_term_by_type(DB_IPORT_WADDR, 0)), ram_port(1));
    EXPECT_EQ(ports.get_iterm_tlp(mem->get_input_term_by_type(DB_IPORT_WADDR, 1)), ram_port(2));
    EXPECT_EQ(ports.get_iterm_tlp(mem->get_input_term_by_type(DB_IPORT_WE)), ram_port(3));
    EXPECT_EQ(ports.get_iterm_tlp(mem->get_input_term_by_type(DB_IPORT_BLOCK_CLK0)), -1);
    EXPECT_EQ(ports.get_iterm_tlp(mac->get_input_term_by_type(DB_IPORT_CLK, 1)), -1);
    EXPECT_EQ(ports.get_oterm_tlp(mem->get_output_term_by_type(DB_OPORT_MLAB_OUT)), ram_port(DEV_BLOCK_INPUT_PORTS));

    EXPECT_EQ(ports.get_iterm_tlp(mac->get_input_term_by_type(130, 2)),
              route.get_route_element_gid(DEV_ELEMENT_MAC_RE, 7, 2, 0, 0));
    EXPECT_EQ(ports.get_oterm_tlp(mac->get_output_term_by_type(DB_OPORT_DSP_OUT0, 3)),
              route.get_route_element_gid(DEV_ELEMENT_MAC_RE, 7, 2, 0, DEV_BLOCK_INPUT_PORTS));
    for (int index : {0, DEV_BLOCK_INPUT_PORTS}) EXPECT_NE(ram_port(index), -1) << index;
}

// The clock router's model of block clocks: a block's clock input rides a row clock of its region (the tiles from
// the sector column's first, rows 2..3 here), the same one for every block of that clock.
TEST(BlockPortMap, BlockClocksRideTheirRegionsRowClocks)
{
    HOST_SESSION session;
    session.load_device(TEST_SUPPORT::example_device_path("tiny29skew"));
    const DEV_DEVICE& device = *session.get_device();
    const auto design = parse_design_text(BLOCK_DESIGN + "atom mem2 ram 8 256\nplace mem2 4 3 0\n"
                                                         "net clk.COMBOUT -> mem2.CLK0\n",
                                          "blocks.net", device);
    LCHIP_KELO_MANAGER kelo(&device);
    kelo.route_block_clocks_to_rowclocks(*design->m_netlist);
    const auto clock_of = [&](const char* name, int port, int index = 0) {
        return design->m_netlist->find_atom(name)->get_input_term_by_type(port, index);
    };
    const DYGR_ROUTE_INFO& route = *device.get_dygr_die_info()->get_route_info();
    const int first_rowclock = route.get_route_element_gid(DEV_ELEMENT_ROW_CLOCK, 0, 2, 0, 0);
    EXPECT_EQ(kelo.get_routed_rowclock(clock_of("mem", DB_IPORT_BLOCK_CLK0)), first_rowclock);
    EXPECT_EQ(kelo.get_routed_rowclock(clock_of("mem2", DB_IPORT_BLOCK_CLK0)), first_rowclock);
    // The DSP's clock comes from the DSP itself: a clock of its own in its own region (columns 6..11).
    EXPECT_EQ(kelo.get_routed_rowclock(clock_of("mac", DB_IPORT_CLK, 1)),
              route.get_route_element_gid(DEV_ELEMENT_ROW_CLOCK, 6, 2, 0, 0));
    // Registers keep the clock network's own model.
    EXPECT_EQ(kelo.get_routed_rowclock(clock_of("r0", DB_IPORT_CLK)), -1);
}

// The session holds the chip's row clocks: what a kelo manager left there (a moved block clock on a delayed row
// clock with the block sharing it) outlives it, an atom leaving the netlist takes its inputs' row clocks with it,
// and the session's timing built afterwards routes again, keeping the moved clock, and applies its delay.
TEST(BlockPortMap, SessionRowClocksOutliveTheirKeloManager)
{
    HOST_SESSION session;
    session.load_device(TEST_SUPPORT::example_device_path("tiny29skew"));
    const DEV_DEVICE& device = *session.get_device();
    session.install_design(parse_design_text("design t\n"
                                             "atom clk clkbuf\n"
                                             "atom r0 ff\n"
                                             "atom mem ram 8 256\n"
                                             "atom mem2 ram 8 256\n"
                                             "place r0 5 2 1\n"
                                             "place mem 4 2 0\n"
                                             "place mem2 4 3 0\n"
                                             "net clk.COMBOUT -> mem.CLK0 mem2.CLK0 r0.CLK\n"
                                             "net r0.Q -> mem.D mem2.D\n"
                                             "net mem.DOUT -> r0.D\n"
                                             "clock clk period 1000 pin clk\n",
                                             "blocks.net", device));
    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    CDB_ATOM_ITERM* mem_clock = netlist.find_atom("mem")->get_input_term_by_type(DB_IPORT_BLOCK_CLK0);
    CDB_ATOM_ITERM* mem2_clock = netlist.find_atom("mem2")->get_input_term_by_type(DB_IPORT_BLOCK_CLK0);
    const DYGR_ROUTE_INFO& route = *device.get_dygr_die_info()->get_route_info();
    const int delayed = route.get_route_element_gid(DEV_ELEMENT_ROW_CLOCK, 0, 2, 0, 1);
    LCHIP_ROWCLOCK_STATE* chip = LCHIP_ROWCLOCK_STATE::get();
    ASSERT_NE(chip, nullptr);
    {
        LCHIP_KELO_MANAGER kelo(nullptr, chip);
        kelo.route_block_clocks_to_rowclocks(netlist);
        std::vector<CDB_ATOM_ITERM*> moved;
        kelo.move_iterm_to_rowclock(moved, mem_clock, delayed);
        EXPECT_EQ(moved, (std::vector<CDB_ATOM_ITERM*>{mem_clock, mem2_clock}));
        kelo.assign_rowclock_to_delay(delayed, 3);
    }
    netlist.remove_atom(netlist.find_atom("mem2"));
    EXPECT_EQ(chip->m_routed_rowclocks.count(mem2_clock), 0u);
    const TDB_NETLIST* timing = create_session_timing_netlist(session);
    EXPECT_EQ(timing->get_clock_rowclock_delay(*mem_clock), 3);
    EXPECT_EQ(chip->m_routed_rowclocks.at(mem_clock), delayed);
}

}  // namespace
