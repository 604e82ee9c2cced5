// The placement-based delay estimation model.

#include "host/device/h/dev_device.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/session/h/host_session.h"
#include "host/timing/h/pti_dem.h"
#include "host/timing/h/pti_routing_annotator.h"
#include "host/timing/h/tdb_timing_model.h"
#include "tests/support/example_files.h"

#include <gtest/gtest.h>

#include "tests/host_timing/picoseconds.h"

namespace {

class PTI_DEM_TEST : public ::testing::Test {
protected:
    void SetUp() override { m_session.load_device(TEST_SUPPORT::example_device_path("tiny29")); }
    HOST_SESSION m_session;
};
}  // namespace

TEST(PtiDem, NoInstanceWithoutADevice) { EXPECT_EQ(PTI_DEM::get_instance(nullptr, 0), nullptr); }

TEST_F(PTI_DEM_TEST, EstimatesCoverEachAxisWithTheCheapestWireMix)
{
    const PTI_DEM* dem = PTI_DEM::get_instance(nullptr, 0);
    ASSERT_NE(dem, nullptr);
    EXPECT_EQ(PTI_DEM::get_instance(nullptr, 0), dem);
    // tiny29: LAB line 50 + LEIM 40 end every estimate; wire cost = switch 10 + base + per tile x length.
    struct CASE {
        int x1, y1, x2, y2;
        bool long_wires;
        int ps;
    };
    const CASE cases[] = {
        {3, 3, 3, 3, true, 90},               // intra-LAB
        {1, 1, 4, 1, true, 190 + 90},         // one H4 (190) beats H1 + H2 (200)
        {1, 1, 4, 3, false, 190 + 160 + 90},  // two V1 (160) beat one V4 (190)
        {0, 0, 11, 0, false, 496 + 90},       // two H6
        {0, 0, 11, 0, true, 388 + 90},        // one long H16 overshooting
    };
    for (const CASE& c : cases)
        EXPECT_EQ(dem->estimate_ps(c.x1, c.y1, c.x2, c.y2, c.long_wires), c.ps)
            << c.x1 << "," << c.y1 << " -> " << c.x2;

    PTI_DEM::IC_DELAY delay;
    EXPECT_TRUE(dem->get_xy_delay(delay, 1, 1, 4, 1, true, DEV_ELEMENT_GENERIC, 9));
    // min rise, min fall, max rise, max fall of 280 ps.
    EXPECT_NEAR(delay.delays[0] / PS, 238, 1e-3);
    EXPECT_NEAR(delay.delays[1] / PS, 250, 1e-3);
    EXPECT_NEAR(delay.delays[2] / PS, 280, 1e-3);
    EXPECT_NEAR(delay.delays[3] / PS, 294, 1e-3);
    EXPECT_FALSE(dem->get_xy_delay(delay, -1, 1, 4, 1, true, DEV_ELEMENT_GENERIC, 9));
    EXPECT_FALSE(dem->get_xy_delay(delay, 1, 1, 12, 1, true, DEV_ELEMENT_GENERIC, 9));

    dem->get_avg_lab_line_and_leim_delay(delay);
    EXPECT_NEAR(delay.delays[2] / PS, 90, 1e-3);
    EXPECT_NEAR(dem->get_delay_value(PTI_DEM::INTRA_LAB_DELAY_VALUE) / PS, 90, 1e-3);
    EXPECT_EQ(dem->get_delay_value(3), 0.0f);

    // I/O columns of tiny29: 0 and 11; only columns strictly between count.
    EXPECT_FALSE(dem->get_io_column_delay(delay, 0, 5));
    EXPECT_TRUE(dem->get_io_column_delay(delay, 1, 12));
    EXPECT_NEAR(delay.delays[2] / PS, PTI_DEM::IO_COLUMN_PS, 1e-3);

    const PTI_DEM* fast = PTI_DEM::get_instance(nullptr, 1);
    ASSERT_NE(fast, dem);
    EXPECT_TRUE(fast->get_xy_delay(delay, 1, 1, 4, 1, true, DEV_ELEMENT_GENERIC, 9));
    EXPECT_NEAR(delay.delays[2] / PS, 174, 1e-3);  // 280 x 0.62 rounded
}

// A wire is priced from the tile of its reach (driver to driver + length its way) nearest the target: what
// a point start there costs.
TEST_F(PTI_DEM_TEST, WireStartsCountFromTheNearestTileOfTheirReach)
{
    const PTI_DEM* dem = PTI_DEM::get_instance(nullptr, 0);
    ASSERT_NE(dem, nullptr);
    constexpr DEV_ELEMENT_ENUM H4 = 273, V4 = 294;
    struct CASE {
        DEV_ELEMENT_ENUM wire;
        int direction;
        int x1, y1, x2, y2;  // the wire's driver tile, the target
        int from_x, from_y;  // the reached tile nearest the target
    };
    const CASE cases[] = {
        {H4, DEV_DIRECTION_RIGHT, 1, 1, 3, 1, 3, 1},  // target reached
        {H4, DEV_DIRECTION_RIGHT, 1, 1, 8, 3, 5, 1},  // beyond the far end
        {H4, DEV_DIRECTION_RIGHT, 5, 1, 0, 3, 5, 1},  // behind the driver
        {H4, DEV_DIRECTION_LEFT, 6, 1, 0, 3, 2, 1},
        {H4, DEV_DIRECTION_RIGHT, 9, 2, 11, 2, 11, 2},  // reach cut by the grid's edge
        {V4, DEV_DIRECTION_UP, 2, 1, 6, 3, 2, 3},       // target beside the reach
        {V4, DEV_DIRECTION_DOWN, 2, 8, 2, 0, 2, 4},
        {H4, DEV_DIRECTION_INVALID, 1, 1, 4, 1, 1, 1},  // no direction: a point
        {DEV_ELEMENT_GENERIC, DEV_DIRECTION_RIGHT, 1, 1, 4, 1, 1, 1},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(dem->estimate_ps(c.x1, c.y1, c.x2, c.y2, true, c.wire, c.direction),
                  dem->estimate_ps(c.from_x, c.from_y, c.x2, c.y2, true))
            << c.wire << " dir " << c.direction << " at " << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;

    PTI_DEM::IC_DELAY from_wire, from_point;
    EXPECT_TRUE(dem->get_xy_delay(from_wire, 1, 1, 8, 1, true, H4, DEV_DIRECTION_RIGHT));
    dem->get_xy_delay(from_point, 5, 1, 8, 1, true, DEV_ELEMENT_GENERIC, 9);
    EXPECT_EQ(from_wire.delays, from_point.delays);
}

TEST_F(PTI_DEM_TEST, ConnectionEstimatesFollowPlacementAndCallbacks)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* driver = netlist.create_atom(CDB_ATOM_LCELL_COMB, "driver");
    CDB_ATOM_NODE* sink = netlist.create_atom(CDB_ATOM_LCELL_COMB, "sink");
    CDB_ATOM_ITERM* input = netlist.get_or_create_iterm(sink, 12, 0);
    netlist.connect(netlist.get_or_create_oterm(driver, 9, 0), input);
    const PTI_DEM* dem = PTI_DEM::get_instance(nullptr, 0);
    PTI_DEM::IC_DELAY delay;
    EXPECT_EQ(dem->get_connection_delay(delay, input, nullptr, -1), 0) << "unplaced";
    EXPECT_EQ(delay.delays[2], 0.0f);

    struct ENDPOINTS : PTI_DEM::CONNECTION_CALLBACKS {
        bool get_endpoints(std::int16_t& x1, std::int16_t& y1, std::int16_t& x2, std::int16_t& y2, int, int) override
        {
            x1 = 1, y1 = 1, x2 = 4, y2 = 1;
            return true;
        }
        bool is_intra_lab(bool& intra) override
        {
            intra = intra_lab;
            return true;
        }
        bool intra_lab = false;
    } callbacks;
    EXPECT_EQ(dem->get_connection_delay(delay, input, &callbacks, -1), 1);
    EXPECT_NEAR(delay.delays[2] / PS, 280, 1e-3);
    callbacks.intra_lab = true;
    dem->get_connection_delay(delay, input, &callbacks, -1);
    EXPECT_NEAR(delay.delays[2] / PS, 90, 1e-3);
}

// The model and the routing annotator read their delays from tables built once; every answer must equal the
// wire table scaled on the spot, at both corners, for every pair of tiles and every routing element.
TEST_F(PTI_DEM_TEST, TabulatedDelaysEqualTheWireTableScaledOnTheSpot)
{
    const DEVICE_DESCRIPTION& description = m_session.get_device()->get_description();
    const WIRE_DELAY_TABLE table(description.element_delays, description.corner_scales);
    const auto seconds = [](const std::array<std::int64_t, 4>& ps) {
        std::array<float, 4> values{};
        for (std::size_t i = 0; i < 4; ++i) values[i] = static_cast<float>(ps[i]) * 1e-12f;
        return values;
    };
    for (const FDI_CORNER corner : {FDI_CORNER_SLOW, FDI_CORNER_FAST}) {
        const PTI_DEM* dem = PTI_DEM::get_instance(nullptr, corner);
        ASSERT_NE(dem, nullptr);
        PTI_DEM::IC_DELAY delay;
        for (int x = 0; x < description.nx; ++x)
            for (int y = 0; y < description.ny; ++y)
                for (const bool long_wires : {false, true}) {
                    dem->get_xy_delay(delay, 0, 0, x, y, long_wires, DEV_ELEMENT_GENERIC, 9);
                    ASSERT_EQ(delay.delays, seconds(table.scale_ps(dem->estimate_ps(0, 0, x, y, long_wires), corner)))
                        << corner << ": 0,0 -> " << x << "," << y;
                }

        const PTI_ROUTING_ANNOTATOR annotator(
            nullptr, {TDB_TIMING_MODEL::create_default_timing_model(nullptr, corner, false)}, nullptr, {});
        const DEVICE_FABRIC& fabric = m_session.get_device()->get_fabric();
        const TDB_RE_HOP switch_hop =
            TDB_RE_HOP::from_ps(table.scale_ps(PTI_ROUTING_ANNOTATOR::SWITCH_DELAY_PS, corner));
        for (std::uint32_t index = 0; index < fabric.num_route_elements(); ++index) {
            TDB_RE_HOP a, b;
            ASSERT_TRUE(
                annotator.get_gid_to_gid_delay(a, b, dev_routing_gid_of_index(0), dev_routing_gid_of_index(index)));
            const TDB_RE_HOP own = TDB_RE_HOP::from_ps(
                table.get_4_delays_ps(fabric.route_element[index], fabric.route_length[index], corner));
            ASSERT_TRUE(a == switch_hop && b == own) << corner << ": element " << index;
        }
    }
}
