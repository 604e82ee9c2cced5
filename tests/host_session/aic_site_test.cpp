#include <gtest/gtest.h>

#include <string>

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_place.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lab_port_map.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/design_file_writer.h"
#include "host/session/h/host_session.h"
#include "tests/support/example_files.h"

namespace {

// A two-function AIC module in ALM 2 of the LAB at (1, 1) of tiny29aic (A = 10: its site is z = 122), reading a
// LUT of ALM 0 on module input 1 and feeding a register of ALM 0 from its second function.
const std::string MODULE_DESIGN = "design t\n"
                                  "atom s lut 0x5555555555555555\n"
                                  "atom m aic 0x00005555d0d0d0d0\n"
                                  "atom r ff\n"
                                  "place s 1 1 0\n"
                                  "place r 1 1 4\n"
                                  "net s.COMBOUT -> m.IN3693\n"
                                  "net m.OUT4890 -> r.D\n";

std::string read_error(const std::string& text, const DEV_DEVICE& device)
{
    try {
        parse_design_text(text, "aic.net", device);
    } catch (const DESIGN_FILE_ERROR& error) {
        return error.reason();
    }
    return "";
}

// The AIC family variant adds one logic-module site per ALM after the kelo sites; a module sits there only, uses
// its ALM's LEIM k for module input k and the half outputs for its functions, and reads and writes back as an
// "aic" atom. tiny29 itself has no such site.
TEST(AicSites, ModulesSitOnTheirAlmsSitesAndUseTheAlmsPins)
{
    {
        HOST_SESSION plain;
        plain.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        EXPECT_EQ(read_error(MODULE_DESIGN + "place m 1 1 122\n", *plain.get_device()),
                  "no placement site at (1, 1, 122)");
    }
    HOST_SESSION session;
    session.load_device(TEST_SUPPORT::example_device_path("tiny29aic"));
    const DEV_DEVICE& device = *session.get_device();
    EXPECT_EQ(read_error(MODULE_DESIGN + "place m 1 1 0\n", device), "site (1, 1, 0) cannot hold a AIC");
    EXPECT_EQ(read_error(MODULE_DESIGN + "place s 1 1 122\n", device), "site (1, 1, 122) cannot hold a LUT");

    const auto design = parse_design_text(MODULE_DESIGN + "place m 1 1 122\n", "aic.net", device);
    const CDB_ATOM_NODE* module = design->m_netlist->find_atom("m");
    ASSERT_TRUE(module->is_logic_module());
    const DYGR_DIE_INFO& die = *device.get_dygr_die_info();
    EXPECT_EQ(die.get_location_name(module->get_location_index()), "AICLM_X1_Y1_N122");

    const LAB_PORT_MAP ports(device);
    const auto lab_re = [&](int index) {
        return die.get_route_info()->get_route_element_gid(DEV_ELEMENT_LAB_RE, 1, 1, 0, index);
    };
    const DEV_LAB_GEOMETRY& geometry = *dev_lab_geometry(device.get_basic_info()->get_base_family_enum());
    EXPECT_EQ(ports.get_iterm_tlp(module->get_input_term_by_type(DB_IPORT_AIC_DATA[1])), lab_re(8 * 2 + 1));
    EXPECT_EQ(ports.get_oterm_tlp(module->get_output_term_by_type(DB_OPORT_AIC4_B)),
              lab_re(geometry.num_alm_input_res + 4 * 2 + 3));
    EXPECT_EQ(ports.get_iterm_cell_port(module->get_input_term_by_type(DB_IPORT_AIC_DATA[1])).cname(),
              std::string("leimd0"));

    // The AIC statistics see the module in its ALM's first-half LUT slot; the optimiser's LAB moves do not.
    const auto with_sites = LAB::lab_sublocations(*die.get_place_info(), true);
    ASSERT_TRUE(with_sites.contains(122));
    EXPECT_EQ(with_sites.at(122).type, LAB::LAB_LOCATION_LUT);
    EXPECT_EQ(with_sites.at(122).half, LAB::ALE_HALF_FIRST);
    EXPECT_EQ(with_sites.at(122).group, 2);
    EXPECT_FALSE(LAB::lab_sublocations(*die.get_place_info()).contains(122));

    const std::string written = write_design_text(*design, device);
    EXPECT_NE(written.find("atom m aic 0x00005555d0d0d0d0\n"), std::string::npos) << written;
    EXPECT_NE(written.find("place m 1 1 122\n"), std::string::npos) << written;
    EXPECT_EQ(write_design_text(*parse_design_text(written, "written.net", device), device), written);
}

}  // namespace
