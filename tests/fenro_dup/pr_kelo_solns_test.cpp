#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_pr_mdup.h"
#include "host/core/h/cfg.h"
#include "host/netlist/h/cdb_atom_types.h"
#include "host/timing/h/pti_delay_annotator.h"
#include "host/timing/h/sta_engine.h"
#include "tests/fenro_apply/post_route_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The model design after routing on tiny29 in the Post Route strategy of the kelo devices. reg_a (LAB (2, 2))
// is fed by lut_a inside its ALM and drives lut_b, lut_c and pr|wire_in.
class PrKelo : public PostRouteDesign {
protected:
    PrKelo() : PostRouteDesign(FENRO_STRATEGY_POST_ROUTE_KELO) { wns_map = tdb->get_wns_map(); }

    // A global clock and a don't-care power-up: all a register of the kelo family needs to be copied into the
    // routing. The global clock's timing is taken from the routing, as the connection manager takes it.
    void make_kelo_ready(const char* name)
    {
        in(name, DB_IPORT_CLK)->set_global(CDB_ATOM_ITERM_GLOBAL_TYPE_GLOBAL);
        atom(name)->set_parameter(FENRO_BOOL_PARAM_POWER_UP_DONT_CARE, 1);
        tdc_delay_module_annotate_delays_on_tdb_netlist(tdb->get_timing_netlist());
        tdb->get_timing_netlist()->get_sta().incremental_update();
    }
    template <class SOLN>
    std::unique_ptr<SOLN> solution(const char* driver, CDB_ATOM_ITERM* pin)
    {
        auto made = std::make_unique<SOLN>(&wns_map, 2);
        made->m_oterm = out(driver, DB_OPORT_Q);
        made->m_iterm = pin;
        return made;
    }

    FENRO_WNS_MAP wns_map;
};

// On this strategy both kelo solutions are made by default, before the move, the register copy and the
// rotation; each switch turns its own solution off.
TEST_F(PrKelo, GeneratorProposesTheKeloSolutionsFirst)
{
    cfg_set_value("fenro_pr_placement_adjustment", "on");
    cfg_set_value("fenro_pr_reg_dup_to_alm_reg", "on");
    cfg_set_int_value("fenro_pr_reg_dup_to_alm_reg_fanout_threshold", 1);
    const auto names = [&] {
        FENRO_PR_MDUP generator;
        const std::unique_ptr<FENRO_APPLY> engine = new_engine();
        FENRO_APPLY_DRIVER driver;
        driver.m_oterm = out("reg_a", DB_OPORT_Q);
        std::vector<std::unique_ptr<FENRO_APPLY_SOLN>> made;
        generator.generate(*engine, driver, made);
        std::vector<std::string> listed;
        for (const auto& soln : made) listed.push_back(std::to_string(soln->type_id()) + " " + soln->name());
        return listed;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"3 Post-Route Duplication to KeLo", "4 Post-Route Move to KeLo",
                                                 "2 Post-Route Move and Duplicate", "5 Post-Route Dup to ALM register",
                                                 "14 Post-Route ALM Rotation"}));
    cfg_set_value("fenro_pr_reg_dup_to_kelo", "off");
    cfg_set_value("fenro_pr_reg_move_to_kelo", "off");
    EXPECT_EQ(names().front(), "2 Post-Route Move and Duplicate");
}

// What a register must be for a kelo copy: a modifiable ALM register taken at its output, whose connected
// inputs are one local data input from an ordinary atom and one global clock, with a don't-care power-up on
// this family.
TEST_F(PrKelo, OnlyDataAndGlobalClockRegistersOfDontCarePowerUpMayBeCopied)
{
    const CDB_ATOM_OTERM* q = out("reg_a", DB_OPORT_Q);
    EXPECT_FALSE(pr_register_may_be_copied(atom("reg_a"), q, true, true)) << "a local clock";
    in("reg_a", DB_IPORT_CLK)->set_global(CDB_ATOM_ITERM_GLOBAL_TYPE_GLOBAL);
    EXPECT_FALSE(pr_register_may_be_copied(atom("reg_a"), q, true, true)) << "a power-up of 0";
    EXPECT_TRUE(pr_register_may_be_copied(atom("reg_a"), q, false, true)) << "other families keep any power-up";
    atom("reg_a")->set_parameter(FENRO_BOOL_PARAM_POWER_UP_DONT_CARE, 1);
    EXPECT_TRUE(pr_register_may_be_copied(atom("reg_a"), q, true, true));
    EXPECT_FALSE(pr_register_may_be_copied(atom("lut_a"), out("lut_a", DB_OPORT_COMB_OUT), true, true));
    // A further connected input (an enable fed by lut_b) breaks the shape of a kelo copy, not of an ALM copy.
    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    CDB_ATOM_ITERM* ena = netlist.get_or_create_iterm(atom("reg_a"), DB_IPORT_ENA, 0);
    netlist.connect(out("lut_b", DB_OPORT_COMB_OUT), ena);
    EXPECT_FALSE(pr_register_may_be_copied(atom("reg_a"), q, true, true));
    EXPECT_TRUE(pr_register_may_be_copied(atom("reg_a"), q, true, false));
    netlist.disconnect(ena);
    EXPECT_TRUE(pr_register_may_be_copied(atom("reg_a"), q, true, true)) << "an unconnected input is ignored";
}

// The kelo move refuses a register with more loads than its limit (40 by default) at once, and otherwise one
// whose own input is not its critical pin.
TEST_F(PrKelo, KeloMoveRefusesWideFanoutAndPinsOutsideTheRegister)
{
    make_kelo_ready("reg_a");
    auto move = solution<FENRO_PR_KELO_MOVE_SOLN>("reg_a", in("reg_a", DB_IPORT_DATA_IN));
    EXPECT_EQ(move->m_fanout_limit, 40);
    const std::string before = state();
    move->m_fanout_limit = 2;  // reg_a drives three loads
    msg_clear_captured();
    EXPECT_FALSE(move->implement());
    EXPECT_TRUE(logged("Skipping atom " + std::to_string(atom("reg_a")->get_id()) + " as it has more than 2 fanouts"));
    move->m_fanout_limit = 3;
    move->m_iterm = in("lut_b", DB_IPORT_DATAB);
    msg_clear_captured();
    EXPECT_FALSE(move->implement());
    EXPECT_FALSE(logged("try_move_reg_to_kelo")) << "refused before any change";
    EXPECT_EQ(state(), before);
}

// A kelo copy the connection manager cannot implement leaves the design exactly as it was.
TEST_F(PrKelo, RefusedKeloCopyReturnsToTheCheckpoint)
{
    make_kelo_ready("reg_a");
    const std::string before = state();
    const std::size_t atoms = session.get_atom_netlist()->nodes().size();
    auto copy = solution<FENRO_PR_KELO_DUP_SOLN>("reg_a", in("lut_b", DB_IPORT_DATAB));
    vcm->inject_next_status(VCM_STATUS_NO_ROUTE);
    msg_clear_captured();
    EXPECT_FALSE(copy->implement());
    EXPECT_TRUE(logged("try_dup_reg_to_kelo reg_a"));
    amu->clear_vcm_checkpoint_data();
    EXPECT_EQ(session.get_atom_netlist()->nodes().size(), atoms);
    EXPECT_EQ(state(), before);
}

}  // namespace
