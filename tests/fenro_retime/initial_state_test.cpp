#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/fenro_retime/retime_fixture.h"

namespace {

// Registers power up low; the LUTs of the pipe design read registers and LUTs.
class INITIAL_STATE_TEST : public RETIME_TEST {
protected:
    INITIAL_STATE_TEST()
    {
        start(FENRO_STRATEGY_POST_QUENCH);
        retime = &add_retime();
    }
    // A move state on a base of its own: the steps read only the state.
    FENRO_RTM_STATE<CDB_ATOM_NODE*> state_for(CDB_ATOM_NODE* lut, bool forward)
    {
        return FENRO_RTM_STATE<CDB_ATOM_NODE*>(&base, forward, lut, static_cast<int>(lut->get_id()));
    }
    FENRO_RETIME* retime = nullptr;
    FENRO_RETIME_BASE<CDB_ATOM_NODE*> base;
};

// The output of a LUT for the levels of its inputs' sources (bit s of `levels` for signals[s]).
bool output_for(const CDB_ATOM_NODE* lut, const std::vector<const CDB_ATOM_OTERM*>& signals, unsigned levels)
{
    unsigned inputs = 0;
    for (int k = 0; k < 6; ++k) {
        const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(DB_IPORT_DATAA + k);
        for (std::size_t s = 0; s < signals.size(); ++s)
            if (iterm && iterm->get_source() == signals[s] && ((levels >> s) & 1U) != 0) inputs |= 1U << k;
    }
    return CDB_LUTMASK::lut_output(lut->get_lutmask(), 6, inputs);
}

TEST_F(INITIAL_STATE_TEST, BackwardAcceptsAMaskThatPowersUpRightAndOtherwiseInvertsFixedInputs)
{
    // lut3 already gives the old register's power-up value with no inversion: nothing changes.
    const std::string image = snapshot();
    {
        auto state = state_for(atom("lut3"), false);
        EXPECT_TRUE(retime->PreserveInitialStateBackward(atom("lut3"), nullptr, nullptr, nullptr, state));
    }
    EXPECT_EQ(snapshot(), image);

    // lut1 needs an inverted input; its drivers are registers, so without a set to hand them to it fails.
    CDB_ATOM_NODE* lut1 = atom("lut1");
    {
        auto state = state_for(lut1, false);
        EXPECT_FALSE(retime->PreserveInitialStateBackward(lut1, nullptr, nullptr, nullptr, state));
    }
    EXPECT_EQ(snapshot(), image);

    // With the set, the first input in enumeration order that suffices is inverted and folded into the mask.
    CDB_ATOM_ITERM* data_c = lut1->get_input_term_by_type(DB_IPORT_DATAC);
    const std::vector<const CDB_ATOM_OTERM*> signals = {data_c->get_source(),
                                                        lut1->get_input_term_by_type(DB_IPORT_DATAD)->get_source()};
    std::vector<bool> before;
    for (unsigned levels = 0; levels < 4; ++levels) before.push_back(output_for(lut1, signals, levels));
    FENRO_RTM_ITERM_SET inverted;
    auto state = state_for(lut1, false);
    EXPECT_TRUE(retime->PreserveInitialStateBackward(lut1, nullptr, nullptr, &inverted, state));
    EXPECT_EQ(inverted, FENRO_RTM_ITERM_SET{data_c});
    for (unsigned levels = 0; levels < 4; ++levels)
        EXPECT_EQ(output_for(lut1, signals, levels ^ 1U), before[levels]) << levels;
}

TEST_F(INITIAL_STATE_TEST, ForwardInvertsTheLutAndFoldsTheInversionIntoLutLoads)
{
    // lut3 gives 0 from low inputs: the new register powers up right.
    const std::string image = snapshot();
    bool inverters_needed = true;
    bool arith_cell = true;
    {
        auto state = state_for(atom("lut3"), true);
        EXPECT_TRUE(retime->PreserveInitialStateForward(atom("lut3"), nullptr, nullptr, {}, inverters_needed,
                                                        arith_cell, state));
    }
    EXPECT_FALSE(inverters_needed);
    EXPECT_FALSE(arith_cell);
    EXPECT_EQ(snapshot(), image);

    // lut1 gives 1: its mask is inverted and its LUT load lut2 reads the inversion back.
    CDB_ATOM_NODE* lut1 = atom("lut1");
    CDB_ATOM_NODE* lut2 = atom("lut2");
    const std::vector<const CDB_ATOM_OTERM*> signals = {
        lut1->get_input_term_by_type(DB_IPORT_DATAC)->get_source(),
        lut1->get_input_term_by_type(DB_IPORT_DATAD)->get_source(),
        lut2->get_input_term_by_type(DB_IPORT_DATAE)->get_source()};
    const auto through_both = [&](unsigned levels) {
        const bool middle = output_for(lut1, signals, levels);
        std::vector<const CDB_ATOM_OTERM*> outer = signals;
        outer.push_back(lut1->get_output_term_by_type(DB_OPORT_COMB_OUT));
        return output_for(lut2, outer, levels | (middle ? 8U : 0U));
    };
    std::vector<bool> before;
    for (unsigned levels = 0; levels < 8; ++levels) before.push_back(through_both(levels));
    const std::uint64_t mask = lut1->get_lutmask();
    const std::vector<CDB_ATOM_ITERM*> loads(lut1->get_output_term_by_type(DB_OPORT_COMB_OUT)->fanout().begin(),
                                             lut1->get_output_term_by_type(DB_OPORT_COMB_OUT)->fanout().end());
    auto state = state_for(lut1, true);
    EXPECT_TRUE(
        retime->PreserveInitialStateForward(lut1, nullptr, nullptr, loads, inverters_needed, arith_cell, state));
    EXPECT_FALSE(inverters_needed);
    EXPECT_EQ(lut1->get_lutmask(), ~mask);
    for (unsigned levels = 0; levels < 8; ++levels) EXPECT_EQ(through_both(levels), before[levels]) << levels;
}

}  // namespace
