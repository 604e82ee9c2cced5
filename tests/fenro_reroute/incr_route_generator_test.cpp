#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_change_driver_soln.h"
#include "fitter/fenro/h/fenro_incr_route.h"
#include "fitter/fenro/h/fenro_incr_route_soln.h"
#include "fitter/fenro/h/fenro_rotate_and_reroute_soln.h"
#include "fitter/fenro/h/fenro_truth_table.h"
#include "fitter/tarvon/h/tarvon_iterm_info.h"
#include "host/core/h/cfg.h"
#include "tests/fenro_apply/post_route_fixture.h"

#include <gtest/gtest.h>

namespace {
// The model design after routing in the Post Route phase of a kelo family: sync1.Q -> lut_b.DATAC is the
// critical connection; lut_b shares its ALM with lut_a.
class IncrRoute : public PostRouteDesign {
protected:
    IncrRoute() : PostRouteDesign(FENRO_STRATEGY_POST_ROUTE_KELO)
    {
        // The model comes unrouted: lut_b's register inputs are routed first, as a fit route leaves them.
        for (CDB_ATOM_ITERM* iterm : {in("lut_b", DB_IPORT_DATAB), in("lut_b", DB_IPORT_DATAC)})
            vcm->reroute(iterm, false, false);
        tdb->set_has_vcm_pending_changes(true);
        const VCM_RESULT routed = amu->implement_vcm_changes(nullptr);
        EXPECT_TRUE(routed.success()) << int(routed.status);
        amu->clear_vcm_checkpoint_data();
    }

    FENRO_APPLY_DRIVER driver(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm)
    {
        FENRO_APPLY_DRIVER made;
        made.m_oterm = oterm;
        made.m_iterm = iterm;
        return made;
    }
    std::vector<std::string> names(FENRO_INCR_ROUTE& generator, const FENRO_APPLY_DRIVER& visited)
    {
        std::vector<std::unique_ptr<FENRO_APPLY_SOLN>> list;
        auto engine = new_engine();
        generator.generate(*engine, visited, list);
        std::vector<std::string> result;
        for (const auto& soln : list) result.emplace_back(soln->name());
        return result;
    }
};

using NAMES = std::vector<std::string>;

TEST_F(IncrRoute, GeneratorProposesTheRerouteThenTheRotationWithinTheInputRange)
{
    FENRO_INCR_ROUTE generator;
    EXPECT_TRUE(generator.m_kelo) << "on by default in the Post Route (kelo) phase";
    EXPECT_EQ(generator.m_debug_level, 3);
    auto engine = new_engine();
    CDB_ATOM_ITERM* critical = in("lut_b", DB_IPORT_DATAC);
    ASSERT_NE(generator.visit_driver(*engine, out("sync1", DB_OPORT_Q), critical), nullptr);
    // The register driver's stage may first move forward into the kelo sites below it.
    EXPECT_EQ(names(generator, driver(out("sync1", DB_OPORT_Q), critical)),
              (NAMES{"Reschedule Forward", "Incremental Route", "Rotate and Reroute"}));
    // DATAF is beyond a plain LUT's rotation range.
    CDB_ATOM_ITERM* dataf = session.get_atom_netlist()->get_or_create_iterm(atom("lut_b"), DB_IPORT_DATAA + 5, 0);
    EXPECT_EQ(names(generator, driver(out("sync1", DB_OPORT_Q), dataf)),
              (NAMES{"Reschedule Forward", "Incremental Route"}));
    // A register sink takes no rotation.
    EXPECT_EQ(names(generator, driver(out("lut_b", DB_OPORT_COMB_OUT), in("reg_b", DB_IPORT_DATA_IN))),
              NAMES{"Incremental Route"});

    cfg_set_value("fenro_incr_route_rotate_and_reroute", "off");
    cfg_set_value("fenro_incr_route_debug_msg", "on");
    FENRO_INCR_ROUTE without_rotation;
    EXPECT_EQ(without_rotation.m_debug_level, 2);
    EXPECT_EQ(names(without_rotation, driver(out("sync1", DB_OPORT_Q), critical)),
              (NAMES{"Reschedule Forward", "Incremental Route"}));

    cfg_set_value("fenro_incr_route_kelo", "off");
    FENRO_INCR_ROUTE without_kelo;
    EXPECT_EQ(names(without_kelo, driver(out("sync1", DB_OPORT_Q), critical)), NAMES{"Incremental Route"});
}

// The ALM register forward move comes last, and only with its switch on.
TEST_F(IncrRoute, AlmRegisterForwardMoveFollowsItsSwitch)
{
    CDB_ATOM_ITERM* critical = in("lut_b", DB_IPORT_DATAC);
    cfg_set_value("fenro_enable_alm_ff_only_retime", "on");
    FENRO_INCR_ROUTE generator;
    EXPECT_EQ(names(generator, driver(out("sync1", DB_OPORT_Q), critical)),
              (NAMES{"Reschedule Forward", "Incremental Route", "Rotate and Reroute", "ALM FF Reschedule Forward"}));
    // A LUT driver has no register stage to move.
    EXPECT_EQ(names(generator, driver(out("lut_b", DB_OPORT_COMB_OUT), in("reg_b", DB_IPORT_DATA_IN))),
              NAMES{"Incremental Route"});
}

TEST_F(IncrRoute, VisitSkipsClockInputsGlobalsAndWireLuts)
{
    FENRO_INCR_ROUTE generator;
    auto engine = new_engine();
    struct CASE {
        const char* what;
        CDB_ATOM_OTERM* oterm;
        CDB_ATOM_ITERM* iterm;
    };
    const CASE cases[] = {
        {"register clock", out("clk", DB_OPORT_COMB_OUT), in("reg_a", DB_IPORT_CLK)},
        {"global sink input", out("reg_a", DB_OPORT_Q), in("lut_c", DB_IPORT_DATAA)},
        {"wire LUT sink", out("reg_a", DB_OPORT_Q), in("pr|wire_in", DB_IPORT_DATAA)},
        {"driver with a global load", out("reg_a", DB_OPORT_Q), in("lut_b", DB_IPORT_DATAB)},
        {"unrouted load", out("lut_b", DB_OPORT_COMB_OUT), in("reg_b", DB_IPORT_DATA_IN)},
    };
    for (const CASE& c : cases) EXPECT_EQ(generator.visit_driver(*engine, c.oterm, c.iterm), nullptr) << c.what;
    EXPECT_NE(generator.visit_driver(*engine, out("sync1", DB_OPORT_Q), in("lut_b", DB_IPORT_DATAC)), nullptr);
}

TEST_F(IncrRoute, OtherHalfOfAnOccupiedAlmIsNotFree)
{
    EXPECT_FALSE(FENRO_INCR_ROUTE::is_other_half_free(atom("lut_b")));
    EXPECT_TRUE(FENRO_INCR_ROUTE::is_other_half_free(atom("lut_c")));
    EXPECT_TRUE(FENRO_INCR_ROUTE::have_same_inputs(atom("lut_b"), atom("lut_b")));
    EXPECT_FALSE(FENRO_INCR_ROUTE::have_same_inputs(atom("lut_b"), atom("lut_a")));
    EXPECT_FALSE(FENRO_INCR_ROUTE::have_same_inputs(atom("lut_b"), atom("reg_b")));
}

// The plain reroute: kept only with a gain, otherwise netlist, routing and slacks are back as they were; every
// connection the router rips up gets the fixed criticality.
TEST_F(IncrRoute, RerouteIsKeptOrUndoneExactly)
{
    auto engine = new_engine();
    FENRO_INCR_ROUTE_SOLN soln(3, true, true);
    soln.m_oterm = out("sync1", DB_OPORT_Q);
    soln.m_iterm = in("lut_b", DB_IPORT_DATAC);
    soln.m_apply = engine.get();
    EXPECT_TRUE(FENRO_INCR_ROUTE_SOLN::auto_ripup_enabled()) << "family 29 reads the auto-ripup key, on by default";
    const std::string before = state();
    const int cost_before = FENRO_TDB_API::get_wns_cost(tdb->get_wns_map());
    const bool kept = soln.implement();
    EXPECT_FALSE(tdb->has_vcm_pending_changes());
    if (kept)
        EXPECT_GE(FENRO_TDB_API::get_wns_cost(tdb->get_wns_map()), cost_before);
    else
        EXPECT_EQ(state(), before);

    std::vector<TARVON::TARVON_ITERM_INFO> ripped(1);
    ripped[0].m_iterm = in("lut_b", DB_IPORT_DATAB);
    ripped[0].m_criticality = 0.1f;
    EXPECT_TRUE(soln.get_dbs_and_crits_callback_from_tarvon(ripped));
    EXPECT_FLOAT_EQ(ripped[0].m_criticality, 0.6f);
}

// A rotation of lut_b's critical input: the function of its signals stays, and a rejected rotation leaves the
// netlist's connections and masks as they were.
TEST_F(IncrRoute, RotationKeepsTheLutFunction)
{
    auto engine = new_engine();
    FENRO_ROTATE_AND_REROUTE_SOLN soln(3);
    soln.m_oterm = out("sync1", DB_OPORT_Q);
    soln.m_iterm = in("lut_b", DB_IPORT_DATAC);
    soln.m_apply = engine.get();
    const std::uint64_t mask = atom("lut_b")->get_lutmask();
    const bool kept = soln.implement();
    EXPECT_FALSE(tdb->has_vcm_pending_changes());
    const CDB_ATOM_ITERM* carrier = soln.m_iterm;
    EXPECT_EQ(carrier->get_source(), out("sync1", DB_OPORT_Q));
    if (kept) {
        EXPECT_NE(carrier->get_port_type(), DB_IPORT_DATAC);
        const int moved = carrier->get_port_type() - DB_IPORT_DATAA;
        EXPECT_EQ(atom("lut_b")->get_lutmask(),
                  FENRO_ROTATE_AND_REROUTE_SOLN::rotated_mask(FENRO_ROTATION_MODE::NORMAL, mask, 2, moved));
    } else {
        EXPECT_EQ(carrier, in("lut_b", DB_IPORT_DATAC));
        EXPECT_EQ(atom("lut_b")->get_lutmask(), mask);
    }
}

// An opposite driver for a LUT load: the load's mask takes the inversion and the connection stays plain; kept
// or undone whole, and the routing-move flag is off again afterwards.
TEST_F(IncrRoute, OppositeDriverOfALutLoadInvertsTheMask)
{
    auto engine = new_engine();
    FENRO_CHANGE_DRIVER_SOLN soln({{atom("sync0"), false}}, 3);
    soln.m_oterm = out("sync1", DB_OPORT_Q);
    soln.m_iterm = in("lut_b", DB_IPORT_DATAC);
    soln.m_apply = engine.get();
    const std::uint64_t mask = atom("lut_b")->get_lutmask();
    const std::string before = state();
    const bool kept = soln.implement();
    EXPECT_EQ(amu->get_mode(), 0);
    EXPECT_FALSE(tdb->has_vcm_pending_changes());
    if (kept) {
        EXPECT_EQ(in("lut_b", DB_IPORT_DATAC)->get_source(), out("sync0", DB_OPORT_Q));
        EXPECT_FALSE(in("lut_b", DB_IPORT_DATAC)->is_inverted());
        EXPECT_EQ(atom("lut_b")->get_lutmask(), lutmask_invert_var(mask, 2));
    } else {
        EXPECT_EQ(state(), before);
    }
}
}  // namespace
