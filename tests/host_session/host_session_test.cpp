/*
 * The tests cover the life of a host session and the timing model that depends on its device. A
 * session publishes itself, its device and its atom-to-cell interface through process-wide
 * pointers, filled step by step as the device and then the design are loaded, and cleared when it
 * ends. Further tests check the printed summary and loading a design with its routing dropped. The
 * timing tests compare the built-in defaults, used when no device is loaded, with the values taken
 * from the device file.
 */
#include "session_fixture.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/device_generator.h"
#include "host/session/h/session_summary.h"
#include "host/timing/h/fdi_timing_model.h"

#include <sstream>
#include <stdexcept>

namespace {
TEST(HostSession, InstallsItsObjectsAsCurrentForItsLifetime)
{
    EXPECT_EQ(HOST_SESSION::current(), nullptr);
    {
        HOST_SESSION session;
        EXPECT_EQ(HOST_SESSION::current(), &session);
        // A second session is refused while one is alive, and the loads below still go through the
        // first, which has to survive the attempt.
        EXPECT_THROW(HOST_SESSION(), std::logic_error);
        // A design needs a device first. The same call succeeds further down, so the refusal must
        // leave the session usable.
        EXPECT_THROW(session.load_design(example_path("designs/pipe.net")), std::logic_error);
        session.load_device(example_path("devices/tiny29.dev"));
        EXPECT_EQ(DMGR_UTILITY::get_current_device(), session.get_device());
        // The interface appears with the design, not with the device.
        EXPECT_EQ(A2C_INTERFACE::get_instance(), nullptr);
        session.load_design(example_path("designs/pipe.net"));
        EXPECT_EQ(A2C_INTERFACE::get_instance(), session.get_a2c());
        EXPECT_EQ(session.get_routing()->get_atom_netlist(), session.get_atom_netlist());
    }
    // The inner scope has ended the session. A pointer left behind would dangle, and a leftover
    // current session would make the next construction throw.
    EXPECT_EQ(HOST_SESSION::current(), nullptr);
    EXPECT_EQ(DMGR_UTILITY::get_current_device(), nullptr);
    EXPECT_EQ(A2C_INTERFACE::get_instance(), nullptr);
}

TEST(HostSession, SummaryCountsElementsAtomsAndRoutedNets)
{
    HOST_SESSION session;
    session.load_device(example_path("devices/tiny29.dev"));
    session.load_design(example_path("designs/pipe.net"));
    std::ostringstream out;
    print_session_summary(session, out);
    const std::string text = out.str();
    // The 90 atoms are 2 + 40 + 48, and 88 are placed because the two clock buffers are not. The
    // newline after 88 keeps a longer number such as 880 from matching; the routed net count is
    // left open.
    for (const char* expected :
         {"device tiny29: 12 x 10 tiles", "  LAB_RE ", "design pipe: 90 atoms, 2 CLKBUF, 40 FF, 48 LUT",
          "  placed atoms 88\n", "  routed nets "})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST(HostSession, PlacedDesignLoadsWithoutItsRouting)
{
    HOST_SESSION session;
    session.load_device(example_path("devices/tiny29.dev"));
    session.load_design(example_path("designs/pipe.net"), HOST_SESSION::DESIGN_ROUTING::DROP);
    // Dropping the routes still leaves a routing object, empty but attached to the netlist, so
    // callers need no null case.
    EXPECT_EQ(session.get_routing()->size(), 0);
    EXPECT_EQ(session.get_routing()->get_atom_netlist(), session.get_atom_netlist());
    std::ostringstream out;
    print_session_summary(session, out);
    EXPECT_NE(out.str().find("  placed atoms 88\n"), std::string::npos) << out.str();
}

// Dropped routes are discarded, so they are read for their form only: the example's routing, made for tiny29,
// does not keep its placement from loading on the other families' devices of the same grid.
TEST(HostSession, DroppedRoutesAreNotCheckedAgainstTheDevice)
{
    for (const char* device : {"tiny44", "tiny52"}) {
        SCOPED_TRACE(device);
        HOST_SESSION session;
        session.load_device(TEST_SUPPORT::example_device_path(device));
        try {
            session.load_design(TEST_SUPPORT::example_design_path("pipe"));
            ADD_FAILURE() << "the routing made for tiny29 was accepted";
        } catch (const DESIGN_FILE_ERROR& error) {
            EXPECT_NE(error.reason().find("no edge from gid"), std::string::npos) << error.what();
        }
        // The same session is used again after the failed load, so a rejected design must not
        // block the next one.
        session.load_design(TEST_SUPPORT::example_design_path("pipe"), HOST_SESSION::DESIGN_ROUTING::DROP);
        EXPECT_EQ(session.get_routing()->size(), 0);
        EXPECT_EQ(session.get_atom_netlist()->size(), 90u);
    }
    HOST_SESSION session;
    session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
    const std::string head = "design d\natom a ff\nplace a 1 0 4\natom b ff\nplace b 1 0 5\nnet a.Q -> b.D\n";
    // Even when dropped, a route must name a known atom and carry at least one well-formed gid;
    // each row breaks one of these.
    for (const auto& [route, reason] : std::vector<std::pair<std::string, std::string>>{
             {"route b.D 12\n", "bad gid '12' (not a routing gid)"},
             {"route c.D 0x80000001\n", "undefined atom 'c'"},
             {"route b.D\n", "expected 'route <atom>.<PORT> <gid> ...'"}}) {
        try {
            parse_design_text(head + route, "dropped.net", *session.get_device(), DESIGN_ROUTING::DROP);
            ADD_FAILURE() << route << " was accepted";
        } catch (const DESIGN_FILE_ERROR& error) {
            EXPECT_EQ(error.line(), 7) << error.what();
            EXPECT_NE(error.reason().find(reason), std::string::npos) << error.what();
        }
    }
}

TEST(FdiTimingModel, DefaultsWithoutADevice)
{
    // Starts as true so that the check below proves the call wrote it.
    bool real = true;
    const auto model = FDI_TIMING_MODEL::get_timing_model(1, 0, FDI_CORNER_SLOW, &real);
    EXPECT_FALSE(real);
    const FDI_CELL_DELAY* leim_a = model->get_cell_delay(42, FDI_CELL_KIND_LAB);
    ASSERT_NE(leim_a, nullptr);
    for (int edge = 0; edge < 4; ++edge) EXPECT_FLOAT_EQ(leim_a->get_delay(edge, 1, 0), 240e-12f);
    // With 0 as the second argument the default is scaled by 0.85: 240e-12 becomes 204e-12.
    EXPECT_FLOAT_EQ(leim_a->get_delay(0, 0, 0), 240e-12f * 0.85f);
    // Both LUT bypasses cost nothing beyond the register's data input.
    const float top = model->get_cell_delay(FDI_CELL_DELAY__DATAIN__FF__TOP)->get_delay(0, 1);
    // Against zero, EXPECT_FLOAT_EQ leaves practically no tolerance, so the two delays have to be
    // equal.
    EXPECT_FLOAT_EQ(model->get_cell_delay(FDI_CELL_DELAY__LEIMA__LUT_BYPASS)->get_delay(0, 1) - top, 0.0f);
    EXPECT_FLOAT_EQ(model->get_cell_delay(FDI_CELL_DELAY__LEIMB__LUT_BYPASS)->get_delay(0, 1) - top, 0.0f);
    // Indexes just past either end of the table answer null instead of a default delay.
    EXPECT_EQ(model->get_cell_delay(FDI_CELL_DELAY_MAX), nullptr);
    EXPECT_EQ(model->get_cell_delay(-1), nullptr);
    // Asking again with the same arguments returns the same model, and the output flag may be
    // omitted.
    EXPECT_EQ(FDI_TIMING_MODEL::get_timing_model(1, 0, FDI_CORNER_SLOW), model);
}

TEST_F(SessionOnTinyDevice, TimingModelFollowsTheDeviceFile)
{
    const DEV_DEVICE_ENUM device = session.get_device()->get_basic_info()->get_device_enum();
    bool real = false;
    bool sampled = false;
    const auto slow = FDI_TIMING_MODEL::get_timing_model(device, 0, FDI_CORNER_SLOW, &real, &sampled);
    const auto fast = FDI_TIMING_MODEL::get_timing_model(device, 0, FDI_CORNER_FAST);
    EXPECT_TRUE(real);
    EXPECT_TRUE(sampled);
    EXPECT_NE(slow, fast);
    // The fast corner is the slow one scaled by 0.62.
    EXPECT_FLOAT_EQ(fast->get_cell_delay(103)->get_delay(0, 1), slow->get_cell_delay(103)->get_delay(0, 1) * 0.62f);
    // tiny29 gives H4 60 + 30 per tile; elements it leaves out take the defaults.
    const WIRE_DELAY_TABLE& wires = slow->get_wire_delays();
    // Four tiles of H4 cost 60 + 30 * 4 = 180 ps.
    EXPECT_EQ(wires.get_delay_ps(DEV_ELEMENT_H4, 4), 180);
    EXPECT_EQ(wires.get_delay_ps(DEV_ELEMENT_LAB_RE, 0), 0);
    const auto corners = wires.get_4_delays_ps(DEV_ELEMENT_H4, 4, FDI_CORNER_SLOW);
    // Entry 2 is the plain slow delay; entry 3 is 5 percent above it (180 * 1.05 = 189) and entry
    // 0 is 15 percent below (180 * 0.85 = 153).
    EXPECT_EQ(corners[2], 180);
    EXPECT_EQ(corners[3], 189);
    EXPECT_EQ(corners[0], 153);
    // A table built without a device holds the defaults: 90 + 18 * 16 = 378 ps for sixteen tiles
    // of V16.
    EXPECT_EQ(WIRE_DELAY_TABLE().get_delay_ps(DEV_ELEMENT_V16, 16), 90 + 18 * 16);
}
}  // namespace
