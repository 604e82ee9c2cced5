// A register's skew setting (parameter 73) delays its clock edge: the edge into the register's keeper
// takes the device's delay of the selected step, and a rebuilt register follows a changed setting.

#include "host/device/h/device_description.h"
#include "host/netlist/h/cdb_clock_skew_setting.h"
#include "host/timing/h/fdi_timing_model.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_node.h"
#include "tests/host_timing/timing_fixture.h"

#include <gtest/gtest.h>

using namespace TIMING_TEST;

namespace {
struct PIPE {
    FIXTURE f;
    CDB_ATOM_NODE* launch = nullptr;
    CDB_ATOM_NODE* capture = nullptr;

    PIPE()
    {
        CDB_ATOM_NODE* clk = f.clock("clk", 1000);
        launch = f.ff("r1");
        capture = f.ff("r2");
        CDB_ATOM_NODE* lut = f.lut("lut", BUFFER_A);
        f.connect(launch, lut, DB_IPORT_DATAA);
        f.connect(lut, capture, DB_IPORT_DATA_IN);
        f.clock_all(clk, {launch, capture});
    }
    const TDB_EDGE* clock_edge() const
    {
        const TDB_NODE* pin = f.input_node(capture, DB_IPORT_CLK);
        for (const int id : pin->get_fanout_edge_ids())
            if (const TDB_EDGE* edge = f.tdb->get_edge(id); edge->is_clock_edge()) return edge;
        return nullptr;
    }
    int setup_slack() const
    {
        f.tdb->get_sta().incremental_update();
        return f.tdb->get_sta().get_setup_slack(f.input_node(capture, DB_IPORT_DATA_IN)->get_id(), 0, 0);
    }
};
}  // namespace

TEST(ClockSkewSetting, ParameterValuesSelectTheThreeStepDelays)
{
    // Values 1, 2, 4 are steps 1 to 3 (100, 225, 350 ps at the slow corner); 0 and 3 are step 0, and a
    // device without four steps leaves step 4 (value 5) undelayed.
    const struct {
        long long value;
        int step;
        int slow_ps;
    } cases[] = {{0, 0, 0}, {1, 1, 100}, {2, 2, 225}, {3, 0, 0}, {4, 3, 350}, {5, 4, 0}};
    for (const auto& c : cases) {
        PIPE pipe;
        pipe.capture->set_parameter(CDB_FF_PARAM_CLOCK_SKEW, c.value);
        EXPECT_EQ(cdb_clock_skew_step(*pipe.capture), c.step) << c.value;
        pipe.f.build();
        const TDB_EDGE* edge = pipe.clock_edge();
        ASSERT_NE(edge, nullptr);
        const std::array<int, 4> slow = edge->get_4_delays(0);
        EXPECT_EQ(slow[0], c.slow_ps) << c.value;
        EXPECT_EQ(slow[2], c.slow_ps) << c.value;
        EXPECT_LE(slow[1], slow[0]) << c.value;
        EXPECT_LT(edge->get_max_delay(1), c.slow_ps == 0 ? 1 : c.slow_ps) << "the fast corner is faster";
    }
}

TEST(ClockSkewSetting, RebuildingTheRegisterRetimesAChangedSetting)
{
    PIPE pipe;
    pipe.f.build();
    const int before = pipe.setup_slack();
    pipe.capture->set_parameter(CDB_FF_PARAM_CLOCK_SKEW, cdb_clock_skew_value_of_step(2));
    pipe.f.tdb->rebuild_atom(*pipe.capture);
    pipe.f.tdb->change_corner(0);
    EXPECT_EQ(pipe.clock_edge()->get_4_delays(0)[0], 225);
    // A later capture clock gives the data path more time.
    EXPECT_GT(pipe.setup_slack(), before);
    pipe.capture->set_parameter(CDB_FF_PARAM_CLOCK_SKEW, 0);
    pipe.f.tdb->rebuild_atom(*pipe.capture);
    EXPECT_EQ(pipe.clock_edge()->get_4_delays(0)[0], 0);
    EXPECT_EQ(pipe.setup_slack(), before);
}

TEST(ClockSkewSetting, StepsAndParameterValuesRoundTrip)
{
    for (int step = 0; step <= CDB_CLOCK_SKEW_MAX_STEP; ++step)
        EXPECT_EQ(cdb_clock_skew_step_of_value(cdb_clock_skew_value_of_step(step)), step);
}

TEST(ClockSkewSetting, AFourStepDeviceHasItsOwnSteps)
{
    DEVICE_DESCRIPTION four_steps;
    four_steps.traits.insert(DEV_TRAIT_FOUR_STEP_SKEW);
    const FDI_TIMING_MODEL model(four_steps, 0, FDI_CORNER_SLOW);
    const int expected[] = {60, 110, 150, 250};
    for (int step = 1; step <= CDB_CLOCK_SKEW_MAX_STEP; ++step)
        EXPECT_NEAR(model.get_cell_delay(FDI_CELL_DELAY__FF__CLOCK_SKEW[step - 1])->get_delay(0, 1) * 1e12,
                    expected[step - 1], 0.01)
            << step;
}

TEST(ClockSkewSetting, ARowClockDelaysTheClockEdgeOnTopOfTheSetting)
{
    PIPE pipe;
    pipe.f.build();
    const int before = pipe.setup_slack();
    const CDB_ATOM_ITERM& clock = *pipe.capture->get_input_term_by_type(DB_IPORT_CLK);
    // Delay indexes 1..4 are 100, 225, 350, 475 ps at the slow corner.
    const int expected[] = {0, 100, 225, 350, 475};
    for (int index = 0; index <= 4; ++index) {
        pipe.f.tdb->retime_clock_rowclock(clock, index);
        EXPECT_EQ(pipe.clock_edge()->get_4_delays(0)[0], expected[index]) << index;
        EXPECT_EQ(pipe.f.tdb->get_clock_rowclock_delay(clock), index);
    }
    // The setup check reads the earliest capture clock: the edge's minimum delay.
    EXPECT_EQ(pipe.setup_slack(), before + pipe.clock_edge()->get_4_delays(0)[1]);

    // The register's setting adds to the row clock's delay, and a rebuilt cell keeps the row clock.
    pipe.f.tdb->retime_clock_rowclock(clock, 2);
    pipe.capture->set_parameter(CDB_FF_PARAM_CLOCK_SKEW, cdb_clock_skew_value_of_step(1));
    pipe.f.tdb->retime_clock_skew(*pipe.capture);
    EXPECT_EQ(pipe.clock_edge()->get_4_delays(0)[0], 325);
    pipe.f.tdb->rebuild_atom(*pipe.capture);
    EXPECT_EQ(pipe.clock_edge()->get_4_delays(0)[0], 325);
    EXPECT_EQ(pipe.setup_slack(), before + pipe.clock_edge()->get_4_delays(0)[1]);

    // Index 0 takes the row clock's delay off again; a deleted cell forgets the input.
    pipe.f.tdb->retime_clock_rowclock(clock, 0);
    EXPECT_EQ(pipe.clock_edge()->get_4_delays(0)[0], 100);
    pipe.f.tdb->retime_clock_rowclock(clock, 4);
    pipe.f.tdb->delete_atom(pipe.capture->get_id());
    EXPECT_EQ(pipe.f.tdb->get_clock_rowclock_delay(clock), 0);
}
