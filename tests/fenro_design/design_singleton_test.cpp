/*
 * Follows the one shared design object from creation to deletion under different strategies.
 * Creation decides which host objects the design holds, in which order the host is asked, which
 * switches apply, and which atoms and LABs are put out of bounds. Deletion has effects of its own
 * on timing taint and estimated placement. A test that builds several designs deletes each before
 * the next strategy, and sets its switches and host state before create. The main dividing line is
 * whether the strategy runs after routing.
 */
#include "design_fixture.h"

#include "host/place/h/fmain_lab_manager.h"
#include "host/place/h/fmain_vpr_facade.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/session/h/design_file_reader.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
// The list is kept by hand: a strategy missing here is not covered by the build and delete test.
constexpr FENRO_STRATEGY_TYPE ALL_STRATEGIES[] = {
    FENRO_STRATEGY_POST_APL_BLE,     FENRO_STRATEGY_POST_CLUSTER,           FENRO_STRATEGY_POST_QUENCH,
    FENRO_STRATEGY_PRE_APL_BLE,      FENRO_STRATEGY_POST_ROUTE_KELO,        FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL,
    FENRO_STRATEGY_POST_ROUTE_EARLY, FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL,
    FENRO_STRATEGY_SKEW_RACAD,
};

// True when `expected` appears in `calls` in this order (other calls may come between).
bool in_order(const std::vector<std::string>& calls, const std::vector<std::string>& expected)
{
    auto at = calls.begin();
    // The search resumes just behind each match, so one recorded call cannot serve two entries.
    // The calls A, B, A satisfy the list B, A but not the list B, B.
    for (const std::string& call : expected) {
        at = std::find(at, calls.end(), call);
        if (at == calls.end()) return false;
        ++at;
    }
    return true;
}

TEST_F(DesignModel, EveryStrategyBuildsTheDesignAndDeletesIt)
{
    for (FENRO_STRATEGY_TYPE strategy : ALL_STRATEGIES) {
        SCOPED_TRACE(static_cast<int>(strategy));
        // This one value decides the checks below: a post-route design has routing information and
        // uses the VCM, while the other designs have the facade, a LAB manager, a placer and I/O
        // pin locations.
        const bool post_route = fenro_is_post_route_strategy(strategy);
        const FENRO_DESIGN& design = create(strategy);
        EXPECT_EQ(FENRO_DESIGN::Get(), &design);
        EXPECT_EQ(&create(strategy), &design);  // a second create keeps the design of the call
        EXPECT_EQ(design.get_strategy(), strategy);
        EXPECT_EQ(design.get_route_info() != nullptr, post_route);
        EXPECT_EQ(design.get_vpr_facade() == nullptr, post_route);
        EXPECT_EQ(design.get_lab_mgr() == nullptr, post_route);
        EXPECT_EQ(design.has_placer(), !post_route);
        EXPECT_EQ(design.use_vcm(), post_route);
        EXPECT_EQ(design.io_pin_locs().empty(), post_route);
        EXPECT_TRUE(design.has_pr_partition());
        EXPECT_EQ(design.get_internal_family_enum(), 29);
        EXPECT_EQ(design.max_lut_inputs(), 6);
        EXPECT_NE(design.get_tdb(), nullptr);
        // Deleting inside the loop makes each strategy build a fresh design instead of being
        // handed the previous one.
        fenro_delete_design();
        EXPECT_EQ(FENRO_DESIGN::Get(), nullptr);
    }
}

TEST_F(DesignModel, ConstructionConsultsTheHostInItsOrder)
{
    // Only the relative order is fixed. A new host call in between keeps the test passing, while
    // swapping two of these or renaming one makes it fail.
    const std::vector<std::string> head{
        "FMAIN_ENV::get_vpr_facade",
        "RAPID_RECOMPILE_OP::is_recompile_place_fixup_fenro",
        "FITAPI_FITCC::get_ptr_to_fitcc_env",
        "FITCC_ENV::get_design",
        "FITCC_ENV::get_chip_db_entry",
        "CDB_CHIP_DB_ENTRY::get_atom_netlist",
        "FITCC_ENV::get_cmp",
        "CUT_DEV_KELO_UTIL::is_rfpar_enabled",
        "FITCC_ENV::get_base_family_code",
        "FITCC_ENV::get_algorithm_independent_amu",
        "FMAIN_VPR_FACADE::get_lab_manager",
        "FENRO_TDB_API::FENRO_TDB_API",
        "KHD_ROOT::get",
        "IO_PIN_LOC::get_pin_loc_for_oterm",
        "FMAIN_LAB_MANAGER::get_lab_kelo_regs",
    };
    host_call_log_enable(true);
    create(FENRO_STRATEGY_POST_QUENCH);
    EXPECT_TRUE(in_order(host_call_log(), head));
    fenro_delete_design();

    // Drops what the first design logged. Its facade and pin location calls would otherwise be
    // found by the search for absent calls below.
    host_call_log_clear();
    create(FENRO_STRATEGY_POST_ROUTE_EARLY);
    const std::vector<std::string>& calls = host_call_log();
    EXPECT_TRUE(in_order(calls, {"RAPID_RECOMPILE_OP::is_recompile_place_fixup_fenro", "FENRO_TDB_API::FENRO_TDB_API",
                                 "KHD_ROOT::get", "PLACE_DB::update"}));
    // A post-route design has neither facade nor LAB manager and records no I/O pin locations, so
    // none of these calls may appear.
    for (const char* absent : {"FMAIN_ENV::get_vpr_facade", "IO_PIN_LOC::get_pin_loc_for_oterm",
                               "IO_PIN_LOC::get_pin_loc_for_iterm", "FMAIN_LAB_MANAGER::get_lab_kelo_regs"})
        EXPECT_EQ(std::find(calls.begin(), calls.end(), absent), calls.end()) << absent;
}

TEST_F(DesignModel, SwitchesAreReadAtConstruction)
{
    msg_set_tag_level("FENRO", 2);
    // Set before create, since the design takes its switches while it is built. A post-route
    // strategy is used because it has the VCM on by default, so false can only come from the
    // switch.
    cfg_set_value("fenro_use_vcm", "off");
    EXPECT_FALSE(create(FENRO_STRATEGY_POST_ROUTE_KELO).use_vcm());
    EXPECT_TRUE(FENRO_DESIGN::Get()->disable_retime_in_pr());
    EXPECT_TRUE(FENRO_DESIGN::Get()->ccycle_report());
    fenro_delete_design();
    const std::vector<MSG_RECORD> debug = msg_captured(MSG_KIND::DEBUG, "FENRO");
    ASSERT_FALSE(debug.empty());
    EXPECT_EQ(debug.front().text, "FENRO retimer is disabled in Partial Reconfiguration");

    // The message from the first design would otherwise still be in the capture and fail the loop
    // below.
    msg_clear_captured();
    cfg_set_value("fenro_disable_retime_in_pr", "off");
    EXPECT_FALSE(create(FENRO_STRATEGY_POST_APL_BLE).disable_retime_in_pr());
    for (const MSG_RECORD& line : msg_captured(MSG_KIND::DEBUG, "FENRO"))
        EXPECT_NE(line.text, "FENRO retimer is disabled in Partial Reconfiguration");
}

TEST_F(DesignModel, IoPinLocationsKelosAndDontTouchSets)
{
    const FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_QUENCH);
    const CDB_ATOM_OTERM* din = atom("din")->get_output_term_by_type(9);
    ASSERT_TRUE(design.io_pin_locs().contains(din));
    EXPECT_EQ(design.io_pin_locs().at(din), std::pair(0, 2));
    EXPECT_TRUE(design.io_pin_locs().contains(atom("dout")->iterms().front()));
    EXPECT_FALSE(design.io_pin_locs().contains(atom("lut_a")->oterms().front()));

    // reg_a's output feeds inputs of two global-network kinds: it and its loads may not be touched.
    std::vector<std::string> dont_touch;
    // The names are collected and sorted so that the comparison does not depend on the order in
    // which the design holds the atoms.
    for (const CDB_ATOM_NODE* node : design.mixed_fanout_atoms()) dont_touch.push_back(node->get_string_hpath());
    std::sort(dont_touch.begin(), dont_touch.end());
    EXPECT_EQ(dont_touch, (std::vector<std::string>{"lut_b", "lut_c", "pr|wire_in", "reg_a"}));
    // Clock-network atoms outside any LAB: the key -1.
    EXPECT_EQ(design.unmodifiable_labs(), std::unordered_set<int>{-1});
    fenro_delete_design();

    // Under this strategy both sets stay empty for the same model, so what was found above comes
    // from the choice of POST_QUENCH.
    EXPECT_TRUE(create(FENRO_STRATEGY_POST_APL_BLE).mixed_fanout_atoms().empty());
    EXPECT_TRUE(FENRO_DESIGN::Get()->unmodifiable_labs().empty());
    fenro_delete_design();

    // After routing: LABs are keyed by location; the clock pin sits at (0, 3), the clock buffer at (0, 0).
    EXPECT_EQ(create(FENRO_STRATEGY_POST_ROUTE_KELO).unmodifiable_labs(), (std::unordered_set<int>{3, 0}));
}

TEST_F(DesignModel, PlacerKeloRegistersComeFromTheLabManagerInPostQuench)
{
    std::ifstream file(TEST_SUPPORT::example_design_path("model"));
    std::stringstream text;
    // Takes the example model as it is and adds one register on a LAB kelo site, which leaves the
    // other atoms available for comparison.
    text << file.rdbuf() << "atom kreg ff\nplace kreg 5 5 60\n";  // a LAB kelo site
    // The new netlist replaces the one the fixture loaded, so the timing netlist is created again
    // afterwards to match the atoms now installed.
    session.install_design(parse_design_text(text.str(), "kelo.net", *session.get_device()));
    create_session_timing_netlist(session);

    const FENRO_DESIGN& quench = create(FENRO_STRATEGY_POST_QUENCH);
    EXPECT_TRUE(quench.is_placer_kelo_ff(atom("kreg")));
    EXPECT_TRUE(quench.is_kelo_reg(atom("kreg")));
    EXPECT_FALSE(quench.is_alm_ff(atom("kreg")));
    EXPECT_TRUE(quench.is_alm_ff(atom("reg_a")));
    EXPECT_FALSE(quench.is_atom_modifiable(atom("kreg"), false, false, false));
    fenro_delete_design();

    const FENRO_DESIGN& cluster = create(FENRO_STRATEGY_POST_CLUSTER);
    // In this strategy the register is no longer listed as a placer kelo, though its site still
    // identifies it as a kelo register. The two queries must therefore not be used in place of
    // each other.
    EXPECT_FALSE(cluster.is_placer_kelo_ff(atom("kreg")));
    EXPECT_TRUE(cluster.is_kelo_reg(atom("kreg")));  // still marked by its site
    EXPECT_TRUE(cluster.is_atom_modifiable(atom("kreg"), false, false, false));
    // The middle flag asks for kelo registers to be refused. Without it the same register is
    // modifiable here, whereas POST_QUENCH refuses it with no flag set.
    EXPECT_FALSE(cluster.is_atom_modifiable(atom("kreg"), false, true, false));
}

TEST_F(DesignModel, TeardownSyncsTaintAndClearsBlePlacementAfterPreAplBle)
{
    msg_set_tag_level("FENRO", 2);
    tdc_get_atom_netlist_taint_manager()->indicate_that_atom_netlist_is_modified(atom("reg_c")->get_id());
    // An atom loses its estimate only if it is unplaced and the estimate is positive. reg_c meets
    // both conditions, sync0 below fails the second, and lut_a, which keeps its location, fails
    // the first.
    atom("reg_c")->set_location(CDB_ATOM_UNPLACED);  // keeps its estimated (3, 5)
    atom("sync0")->set_location(CDB_ATOM_UNPLACED);
    atom("sync0")->set_eplace_location(0.0f, 4.0f);  // x not positive: kept
    // Nothing is asked of the design itself: the clearing and the timing sync are effects of
    // deleting it.
    create(FENRO_STRATEGY_PRE_APL_BLE);
    fenro_delete_design();
    float x = 0.0f;
    float y = 0.0f;
    atom("reg_c")->get_eplace_location(x, y);
    // A cleared estimate reads as -1 in both coordinates.
    EXPECT_EQ(std::pair(x, y), std::pair(-1.0f, -1.0f));
    atom("sync0")->get_eplace_location(x, y);
    EXPECT_EQ(std::pair(x, y), std::pair(0.0f, 4.0f));
    atom("lut_a")->get_eplace_location(x, y);
    EXPECT_EQ(std::pair(x, y), std::pair(2.0f, 2.0f));
    const std::vector<MSG_RECORD> debug = msg_captured(MSG_KIND::DEBUG, "FENRO");
    ASSERT_FALSE(debug.empty());
    // The count covers reg_c alone; sync0 and lut_a were left as they were.
    EXPECT_EQ(debug.back().text, "Cleared BLE placment on 1 node");
    EXPECT_FALSE(tdc_get_atom_netlist_taint_manager()->is_tainted());  // timing now reflects the netlist

    // Other strategies, or the switch off, leave the estimates alone.
    atom("reg_c")->set_eplace_location(3.0f, 5.0f);
    cfg_set_value("fenro_pre_apl_ble_clear_placement", "off");
    cfg_set_value("fenro_destructor_sync_taint_mgr_after_manual_netlist_updates", "off");
    // The first teardown already synced the taint, so it has to be raised again, or the check
    // after this teardown would have nothing to find.
    tdc_get_atom_netlist_taint_manager()->indicate_that_atom_netlist_is_modified(atom("reg_c")->get_id());
    create(FENRO_STRATEGY_PRE_APL_BLE);
    fenro_delete_design();
    EXPECT_TRUE(tdc_get_atom_netlist_taint_manager()->is_tainted());
    atom("reg_c")->get_eplace_location(x, y);
    EXPECT_EQ(std::pair(x, y), std::pair(3.0f, 5.0f));
}
}  // namespace
