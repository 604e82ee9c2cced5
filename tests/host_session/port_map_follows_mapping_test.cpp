/*
 * Writes cell mappings for one LUT input terminal and checks which pin the port map database then
 * answers, once per example device. The design is generated unrouted, so the starting pin comes
 * from LAB_PORT_MAP. The test first translates the pins of that ALM from gid to cell-port name and
 * back. It then sets mappings through the A2C interface and reads each one back through
 * port_map_gid, so both sides work on the session's shared state.
 */
#include "session_fixture.h"

#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lab_port_map.h"
#include "host/place/h/u2b2_port_map.h"
#include "host/session/h/design_generator.h"

#include <string>

namespace {
class PortMapOnEachFamily : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Devices, PortMapOnEachFamily, testing::Values("tiny29", "tiny44", "tiny52"));

// Returns -1 for no port as well as for several, so a match with a real gid also proves that
// exactly one pin was answered.
int port_map_gid(const CDB_ATOM_ITERM* iterm)
{
    const std::vector<U2B2_BLOCK_PORT> ports = U2B2_PORT_MAP_DB::get_instance()->get(iterm, U2B2_PORT_MAP_TYPE_ROUTING);
    return ports.size() == 1 ? ports.front().m_top_level_gid : -1;
}

// Every pin of a LUT's ALM is found again from its cell-port name, and the port map answers the pins a
// terminal's cell mapping names (a router's committed pins), the placement's pin for a name the ALM has no pin
// of or once the mapping is gone.
TEST_P(PortMapOnEachFamily, CellMappingNamesThePinsOfTheTerminalsAlm)
{
    HOST_SESSION session;
    session.load_device(TEST_SUPPORT::example_device_path(GetParam()));
    DESIGN_GENERATOR_OPTIONS options;
    options.luts = 4;
    options.registers = 4;
    options.chain_length = 2;
    options.route = false;
    session.install_design(generate_design(*session.get_device(), options).design);
    const DEV_DEVICE& device = *session.get_device();
    const LAB_PORT_MAP ports(device);
    const CDB_ATOM_NODE* lut = session.get_atom_netlist()->find_atom("lut0");
    ASSERT_NE(lut, nullptr);
    const CDB_ATOM_ITERM* data_c = lut->get_input_term_by_type(DB_IPORT_DATAC);
    ASSERT_NE(data_c, nullptr);

    // Read before any mapping is set, because the fallback case and the final check compare
    // against this pin.
    const int placed = ports.get_iterm_tlp(data_c);
    const DYGR_ROUTE_INFO& route = *device.get_dygr_die_info()->get_route_info();
    const DYGR_ROUTE_ELEMENT* placed_pin = route.get_route_element(placed);
    ASSERT_NE(placed_pin, nullptr);
    const DEV_FAMILY_ENUM family = device.get_basic_info()->get_base_family_enum();
    const int alm = dev_alm_of_lab_index(family, placed_pin->get_index());
    int pins = 0;
    // Scans the whole LAB at the pin's tile and skips elements without a cell-port name or from
    // another ALM.
    for (int index = 0; index < dev_lab_geometry(family)->num_lab_res(); ++index) {
        const int gid =
            route.get_route_element_gid(DEV_ELEMENT_LAB_RE, placed_pin->get_x(), placed_pin->get_y(), 0, index);
        const KSYM name = ports.get_lab_re_cell_port(gid);
        if (name.is_null() || dev_alm_of_lab_index(family, index) != alm) continue;
        EXPECT_EQ(ports.get_cell_port_tlp(lut, name), gid) << name.cname();
        ++pins;
    }
    EXPECT_GE(pins, 12);  // eight LEIMs, four outputs

    A2C_INTERFACE& a2c = *session.get_a2c();
    // LAB indexes step by eight from one ALM to the next, so the LEIMs of ALM 2 start at index 16.
    const int leime_gid = route.get_route_element_gid(DEV_ELEMENT_LAB_RE, placed_pin->get_x(), placed_pin->get_y(), 0,
                                                      8 * alm + DEV_LEIM_E);
    const std::string leime = ports.get_lab_re_cell_port(leime_gid).cname();
    // If both names were equal, the first case would pass even with the mapping ignored.
    ASSERT_NE(leime, ports.get_iterm_cell_port(data_c).cname());
    const struct {
        std::string port;
        int gid;
    } cases[] = {{leime, leime_gid}, {"bogus", placed}};
    // The first mapping is not deleted before the second is set, so a leftover answer from it
    // would fail the "bogus" case.
    for (const auto& c : cases) {
        A2C_MAPPING mapping;
        mapping.push_back(KSYM::use(KSYM_NAMESPACE::CELL_PORT, c.port));
        a2c.set_atom_mapping(CDB_ATOM_LOGICAL_PORT(data_c), true, mapping);
        EXPECT_EQ(port_map_gid(data_c), c.gid) << c.port;
    }
    a2c.delete_atom_mapping(CDB_ATOM_LOGICAL_PORT(data_c), true);
    EXPECT_EQ(port_map_gid(data_c), placed);
}
}  // namespace
