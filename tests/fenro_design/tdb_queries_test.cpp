#include "design_fixture.h"

#include "fitter/fenro/h/fenro_amu.h"

#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "tests/support/internal_error_expect.h"

#include <climits>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {
// The model design with every delay zero except the few a test writes, at a 400 ps clock, so that every
// slack below follows from the written delays by hand:
//   reg_a.Q -200-> lut_b.DATAB -300-> reg_b.D   arrival 500, setup slack 400 - 500 = -100 (the WNS)
//   reg_a.Q -100-> lut_c.DATAA -250-> reg_c.D   arrival 350, slack 50, margin 50 - (-100) = 150
//   sync0.Q -> sync1.D, sync1.Q -> lut_b.DATAC  all 0: slack 400, margin 500
class FacadeQueries : public DesignModel {
protected:
    FENRO_TDB_API& facade(FENRO_STRATEGY_TYPE strategy = FENRO_STRATEGY_POST_APL_BLE)
    {
        FENRO_TDB_API& api = *create(strategy).get_tdb();
        tdb = api.get_timing_netlist();
        tdb->set_clock_period(0, 400);
        for (int id = 0; id < tdb->get_edge_bound(); ++id)
            if (TDB_EDGE* edge = tdb->get_edge(id)) edge->set_4_delays(0, 0, 0, 0);
        for (int id = 0; id < tdb->get_node_bound(); ++id)
            if (TDB_NODE* node = tdb->get_node(id))
                for (int corner = 0; corner < TDB_NUM_CORNERS; ++corner)
                    for (int kind = 0; kind < TDB_NUM_MICRO_DELAYS; ++kind) node->set_micro_delay(kind, corner, 0);
        path("lut_b", DB_IPORT_DATAB, 200, 300);
        path("lut_c", DB_IPORT_DATAA, 100, 250);
        sta_full_update_timing();
        return api;
    }
    // Interconnect into the LUT input, then the LUT's arc from that input to its output.
    void path(const char* lut, int port, int ic, int cell)
    {
        tdb->get_ic_edge_to_iterm(iterm(lut, port))->set_4_delays(ic, ic, ic, ic);
        for (TDB_EDGE* edge : node(lut, port)->get_fanout_edges()) edge->set_4_delays(cell, cell, cell, cell);
    }
    void hold_requirement(const char* reg, int ps)
    {
        const TDB_NETLIST_CELL* cell = tdb->get_cell_from_atom_id(atom(reg)->get_id());
        for (const int keeper : cell->keeper_range())
            for (int corner = 0; corner < TDB_NUM_CORNERS; ++corner)
                tdb->get_node(keeper)->set_micro_delay(TDB_HOLD_MICRO_DELAY, corner, ps);
    }
    CDB_ATOM_ITERM* iterm(const char* name, int port) { return atom(name)->get_input_term_by_type(port); }
    TDB_NODE* node(const char* name, int port) { return tdb->get_tdb_node_from_iterm(iterm(name, port)); }

    TDB_NETLIST* tdb = nullptr;
};

TEST(FacadeWnsMaps, CostsSumOnlyNegativeValuesAndComparisonCountsMismatches)
{
    const FENRO_WNS_MAP mixed{{{0, 0, 0, 0}, {-5, -1}}, {{0, 1, 0, 1}, {-7, 4}}, {{1, 1, 1, 1}, {3, -2}}};
    EXPECT_EQ(FENRO_TDB_API::get_wns_cost(mixed), -12);
    EXPECT_EQ(FENRO_TDB_API::get_slack_sum(mixed), -3);
    EXPECT_EQ(FENRO_TDB_API::get_wns_cost({{{0, 0, 0, 0}, {0, 0}}, {{1, 1, 1, 1}, {9, 9}}}), 0);

    const FENRO_WNS_MAP other{{{0, 0, 0, 0}, {-8, 0}}, {{0, 1, 0, 1}, {-7, 0}}, {{2, 2, 2, 2}, {1, 0}}};
    int diff = 100;
    EXPECT_FALSE(compare_wns_maps(mixed, FENRO_WNS_MAP{}, &diff));
    EXPECT_EQ(diff, 100) << "maps of different sizes leave the counter alone";
    EXPECT_FALSE(compare_wns_maps(mixed, other, &diff));
    EXPECT_EQ(diff, 100 + 3 + 3) << "|-5 - -8| for a shared domain, +3 as it is for the missing one";
    EXPECT_FALSE(compare_wns_maps(mixed, other, nullptr));
    // Only the first values take part, and a missing domain adds its signed value.
    const FENRO_WNS_MAP same_first{{{0, 0, 0, 0}, {-5, 7}}, {{0, 1, 0, 1}, {-7, 7}}, {{1, 1, 1, 1}, {3, 7}}};
    EXPECT_TRUE(compare_wns_maps(mixed, same_first, nullptr));
    const FENRO_WNS_MAP negative_missing{{{0, 0, 0, 0}, {-5, 0}}, {{0, 1, 0, 1}, {-7, 0}}, {{3, 3, 3, 3}, {3, 0}}};
    diff = 0;
    EXPECT_FALSE(compare_wns_maps(other, negative_missing, &diff));
    EXPECT_EQ(diff, 3 + 1);
}

TEST_F(FacadeQueries, WnsSlackAndMarginsFollowTheWrittenDelays)
{
    FENRO_TDB_API& api = facade();
    const FENRO_WNS_MAP map = api.get_wns_map();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second.first, -100);
    EXPECT_EQ(FENRO_TDB_API::get_wns_cost(map), -100);

    EXPECT_EQ(api.get_iterm_wns(iterm("reg_b", DB_IPORT_DATA_IN)), -100);
    EXPECT_EQ(api.get_iterm_wns(iterm("reg_c", DB_IPORT_DATA_IN)), 50);
    EXPECT_EQ(api.get_node_wns_cost(node("reg_b", DB_IPORT_DATA_IN)), -100);
    EXPECT_EQ(api.get_node_wns_cost(node("reg_c", DB_IPORT_DATA_IN)), 0);
    EXPECT_EQ(api.get_iterm_min_margin(iterm("reg_c", DB_IPORT_DATA_IN), map, true), 150);
    EXPECT_EQ(api.get_iterm_min_margin(iterm("lut_b", DB_IPORT_DATAB), map, true), 0);
    EXPECT_EQ(api.get_ff_input_min_margin(atom("sync1"), map), 500);
    EXPECT_EQ(api.get_atom_min_margin(atom("lut_c"), map), 150);
    // A terminal without a timing node, and an unconnected one, have no value.
    EXPECT_EQ(api.get_iterm_wns(nullptr), CDB_MAX_TSM_DELAY);
    EXPECT_EQ(get_node_domain_wns(nullptr, map.begin()->first, true), CDB_MAX_TSM_DELAY);
    EXPECT_EQ(get_node_domain_wns(node("reg_b", DB_IPORT_DATA_IN), map.begin()->first, true), -100);
    EXPECT_EQ(get_node_domain_wns(node("reg_b", DB_IPORT_DATA_IN), {5, 5, 5, 5}, true), CDB_MAX_TSM_DELAY);

    EXPECT_EQ(api.get_register_output_clock(atom("reg_a")), map.begin()->first.launch_clock);
    EXPECT_EQ(api.get_register_output_clock(atom("reg_c")), -1) << "its Q drives nothing";
    EXPECT_EQ(api.get_register_output_clock(atom("lut_a")), -1);
}

TEST_F(FacadeQueries, CriticalPinsKeepTheFirstOfEqualMargins)
{
    FENRO_TDB_API& api = facade();
    const CDB_ATOM_OTERM* reg_a_q = atom("reg_a")->get_output_term_by_type(DB_OPORT_Q);
    TDB_NODE* chosen = nullptr;
    EXPECT_EQ(api.get_critical_fanout(reg_a_q, chosen, api.get_wns_map()), iterm("lut_b", DB_IPORT_DATAB));
    EXPECT_EQ(chosen, node("lut_b", DB_IPORT_DATAB));

    // lut_c's path now fails by as much as lut_b's: both loads have margin 0, and reg_a.Q lists lut_b first.
    path("lut_c", DB_IPORT_DATAA, 200, 300);
    sta_full_update_timing();
    const FENRO_WNS_MAP map = api.get_wns_map();
    ASSERT_EQ(api.get_iterm_min_margin(iterm("lut_c", DB_IPORT_DATAA), map, true), 0);
    EXPECT_EQ(api.get_critical_fanout(reg_a_q, chosen, map), iterm("lut_b", DB_IPORT_DATAB));
    EXPECT_EQ(api.get_critical_iterm(tdb->get_tdb_node_from_oterm(reg_a_q), chosen, map),
              iterm("lut_b", DB_IPORT_DATAB));
    EXPECT_EQ(api.get_critical_oterm(atom("lut_c"), chosen, map), atom("lut_c")->oterms().front());
    EXPECT_EQ(api.get_critical_fanout(atom("reg_c")->get_output_term_by_type(DB_OPORT_Q), chosen, map), nullptr);
    EXPECT_EQ(chosen, nullptr);
}

TEST_F(FacadeQueries, PackedPairsPutTheRegisterFirstAndSortByMargin)
{
    FENRO_TDB_API& api = facade(FENRO_STRATEGY_POST_QUENCH);
    const FENRO_WNS_MAP map = api.get_wns_map();
    std::vector<FENRO_PACKED_PAIR> pairs;
    // lut_b and reg_b share an ALE (the register is reached from the LUT and consumed with it); lut_c and
    // reg_c sit in different ones and tie at 150, ordered by atom id.
    api.get_packed_pair_margins({atom("sync1"), atom("lut_b"), atom("reg_c"), atom("lut_c"), atom("reg_b")}, pairs,
                                map);
    const std::vector<std::tuple<const CDB_ATOM_NODE*, const CDB_ATOM_NODE*, int>> expected{
        {atom("reg_b"), atom("lut_b"), 0},
        {atom("lut_c"), nullptr, 150},
        {atom("reg_c"), nullptr, 150},
        {atom("sync1"), nullptr, 500}};
    ASSERT_EQ(pairs.size(), expected.size());
    for (std::size_t i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(std::make_tuple(pairs[i].reg, pairs[i].lut, pairs[i].margin), expected[i]) << i;

    api.get_packed_pair_margins({atom("lut_c")}, pairs, map);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].reg, atom("lut_c")) << "a single atom is never paired";
    EXPECT_EQ(pairs[0].lut, nullptr);
}

TEST_F(FacadeQueries, HoldSlackStopsAtTheFirstValueBelowTheBound)
{
    FENRO_TDB_API& api = facade();
    // reg_b's earliest data arrives at 0 through lut_b.DATAC, reg_c's at 350.
    hold_requirement("reg_b", 30);
    hold_requirement("reg_c", 400);
    sta_full_update_timing();
    EXPECT_EQ(api.get_worst_fanin_hold_slack(atom("reg_b"), false, 0), -30);
    EXPECT_EQ(api.get_worst_fanin_hold_slack(atom("reg_c"), false, 0), -50);

    const std::map<int, const CDB_ATOM_NODE*> both{{static_cast<int>(atom("reg_b")->get_id()), atom("reg_b")},
                                                   {static_cast<int>(atom("reg_c")->get_id()), atom("reg_c")},
                                                   {999, nullptr}};
    EXPECT_EQ(api.get_worst_hold_slack(&both, true, 0), -30) << "the first negative in atom-id order";
    EXPECT_EQ(api.get_worst_hold_slack(&both, true, INT_MIN), -50);
    const std::map<int, const CDB_ATOM_NODE*> none;
    EXPECT_EQ(api.get_worst_hold_slack(&none, true, 0), CDB_MAX_TSM_DELAY);
}

TEST_F(FacadeQueries, MarginQueriesRefuseWhileChangesArePending)
{
    cfg_set_value("fenro_use_tdc_taint", "on");
    FENRO_TDB_API& api = facade();
    const FENRO_WNS_MAP map = api.get_wns_map();
    api.note_atom_changed(atom("lut_c"));
    for (const auto& query : std::vector<std::function<void()>>{
             [&] { api.get_iterm_min_margin(iterm("reg_c", DB_IPORT_DATA_IN), map, true); },
             [&] { api.get_atom_min_margin(atom("reg_c"), map); },
             [&] { api.ff_in_domain(atom("reg_b"), map.begin()->first, true); },
         })
        TEST_SUPPORT::expect_internal_error(query, "m_new_atoms.empty()", "FENRO");
    // The updating query brings the netlist up to date first.
    api.get_wns_map();
    EXPECT_FALSE(api.has_pending_changes());
    EXPECT_NE(api.get_atom_min_margin(atom("reg_c"), map), CDB_MAX_TSM_DELAY);
    TEST_SUPPORT::expect_internal_error([&] { api.get_ff_input_min_margin(atom("lut_c"), map); }, "atom->is_ff()",
                                        "FENRO");
}

TEST_F(FacadeQueries, DomainsOfARegister)
{
    FENRO_TDB_API& api = facade();
    const TDC_INCR_WNS_DOMAIN domain = api.get_wns_map().begin()->first;
    EXPECT_TRUE(api.ff_in_domain(atom("reg_b"), domain, true));
    EXPECT_FALSE(api.ff_in_domain(atom("lut_b"), domain, true));
    EXPECT_FALSE(api.ff_in_domain(atom("reg_b"), {7, 7, 7, 7}, true));
    std::vector<TDC_INCR_WNS_DOMAIN> domains;
    api.get_atom_domains(atom("reg_a"), domains);
    ASSERT_FALSE(domains.empty());
    EXPECT_EQ(domains.front(), domain);
}
}  // namespace

namespace {
std::vector<std::string> stats_lines()
{
    std::vector<std::string> lines;
    for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO"))
        if (record.text.rfind("STATS: t:", 0) == 0) lines.push_back(record.text);
    return lines;
}

TEST_F(FacadeQueries, StatisticsCountEndpointsIntoMarginBuckets)
{
    FENRO_TDB_API& api = facade();
    msg_set_tag_level("FENRO", 2);
    cfg_set_value("fenro_timing_stats_min_margin", "100");
    cfg_set_value("fenro_timing_stats_max_margin", "400");
    api.show_timing_stats("t");
    // Endpoints: the D inputs of six registers and one keeper input of the RAM. Timed: reg_b (-100, margin
    // 0), reg_c (50, margin 150), sync1 and pr|reg_p (400, margin 500); reg_a, sync0 and the RAM are fed from
    // the input pad and unconstrained.
    const std::vector<std::string> expected{
        "STATS: t: Num WNS Domains: 1",
        "STATS: t: WNS Cost: -100 ps",
        "STATS: t: Min SLACK: -100 ps",
        "STATS: t: End Point INFO (7)",
        "STATS: t:   WNS Sum: -100 ps",
        "STATS: t:   Num Violations: 1        ( 14%)",
        "STATS: t:   Num Illegal SLACK: 0        (  0%)",
        "STATS: t:   Num Unconstrained: 3        ( 43%)",
        "STATS: t:   Margin <  100  ps : 1        ( 14%)",
        "STATS: t:   Margin <  200  ps : 1        ( 14%)",
        "STATS: t:   Margin >= 200  ps : 2        ( 29%)",
    };
    EXPECT_EQ(stats_lines(), expected);

    msg_clear_captured();
    cfg_set_value("fenro_timing_stats_min_margin", "400");
    api.show_timing_stats("t");
    const std::vector<std::string> lines = stats_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "STATS: t:   Margin >= 0    ps : 4        ( 57%)")
        << "one bucket when min is not below max";
}
}  // namespace

namespace {
// lut_a's output reaches reg_a.D and lut_c.DATAB through one routing port (they share it). Both loads are
// fed from the input pad through lut_a, so neither is constrained.
class FacadeBudgets : public FacadeQueries {
protected:
    FENRO_TDB_API& routed_facade()
    {
        FENRO_TDB_API& api = facade();
        share_port("lut_a", {iterm("reg_a", DB_IPORT_DATA_IN), iterm("lut_c", DB_IPORT_DATAB)});
        return api;
    }
    // Routes the atom's output to the loads through one port they share.
    void share_port(const char* driver, const std::vector<CDB_ATOM_ITERM*>& loads)
    {
        CDB_RE_ROUTING& routing = *session.get_routing();
        const int source = routing.insert_source(atom(driver)->oterms().front());
        const int shared_port = routing.append_child(routing.append_child(source, 100), 200);
        for (CDB_ATOM_ITERM* load : loads) routing.insert_sink(shared_port, load);
    }
    static std::vector<std::string> fix_messages()
    {
        std::vector<std::string> lines;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO"))
            if (record.text.rfind("FIX inconsistent", 0) == 0) lines.push_back(record.text);
        return lines;
    }
    // An adjustment that sets the budget it is given (a change each time).
    static FENRO_DELAY_BUDGET_UPDATE set_to(TARVON::DELAY_BUDGET value)
    {
        return [value](const CDB_ATOM_ITERM*, TARVON::DELAY_BUDGET& budget) {
            budget = value;
            return true;
        };
    }
    using BUDGETS = std::vector<TARVON::DELAY_BUDGET>;
};

// The standard adjustment of a {100, 300} budget at lut_c.DATAA, whose path (interconnect ic, LUT arc cell)
// ends at reg_c.D with the hold requirement hold_req: setup slack 400 - (ic + cell), margin that minus the
// WNS of -100 (reg_b's path, unless lut_c's fails by more), hold slack ic + cell - hold_req.
TEST_F(FacadeBudgets, StandardAdjustmentShiftsByMarginAndHold)
{
    struct CASE {
        const char* what;
        int ic, cell, hold_req;
        bool alm_rotation;
        TARVON::DELAY_BUDGET from, expected;
    };
    const std::vector<CASE> cases{
        {"margin 150: max +50; hold 350: min +150-350", 100, 250, 0, false, {100, 300}, {-100, 350}},
        {"margin exactly 100 and hold exactly 150: no shift", 150, 250, 250, false, {100, 300}, {100, 300}},
        {"margin exactly 50 and hold exactly 150: no shift", 200, 250, 300, false, {100, 300}, {100, 300}},
        {"margin 0: both -50; hold 500: min -350", 250, 250, 0, false, {100, 300}, {-300, 250}},
        {"ALM rotation, hold -50: min kept, max = 150 + 300 - 30", 100, 250, 400, true, {100, 300}, {100, 420}},
        {"ALM rotation, hold 500: min - 500, max = 0 + 300 - 30", 250, 250, 0, true, {100, 300}, {-400, 270}},
        {"ALM rotation, max raised to min", 250, 250, 600, true, {100, 20}, {100, 100}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        FENRO_TDB_API& api = facade();
        path("lut_c", DB_IPORT_DATAA, c.ic, c.cell);
        hold_requirement("reg_c", c.hold_req);
        sta_full_update_timing();
        api.set_alm_rotation_mode(c.alm_rotation);
        const FENRO_WNS_MAP map = api.get_wns_map();
        TARVON::DELAY_BUDGET budget = c.from;
        EXPECT_TRUE(FENRO_TDB_API::FENRO_CHANGE_DB_UPDATE(&api, &map)(iterm("lut_c", DB_IPORT_DATAA), budget));
        EXPECT_EQ(std::make_pair(budget.minDB, budget.maxDB), std::make_pair(c.expected.minDB, c.expected.maxDB));
        fenro_delete_design();
    }
}

TEST_F(FacadeBudgets, StandardAdjustmentTakesTheWorstOverTheSharedPortAndSaturates)
{
    FENRO_TDB_API& api = facade();
    // lut_c.DATAA (margin 150, hold 350) shares reg_a.Q's port with lut_b.DATAB (margin 0, hold 500).
    share_port("reg_a", {iterm("lut_b", DB_IPORT_DATAB), iterm("lut_c", DB_IPORT_DATAA)});
    const FENRO_WNS_MAP map = api.get_wns_map();
    const FENRO_TDB_API::FENRO_CHANGE_DB_UPDATE adjust(&api, &map);
    TARVON::DELAY_BUDGET budget{100, 300};
    adjust(iterm("lut_c", DB_IPORT_DATAA), budget);
    EXPECT_EQ(std::make_pair(budget.minDB, budget.maxDB), std::make_pair(100 - 50 + 150 - 350, 300 - 50));

    // An unconstrained terminal's margin and hold slack are the largest int: the upper bound stops there.
    budget = {100, 300};
    adjust(iterm("reg_a", DB_IPORT_DATA_IN), budget);
    EXPECT_EQ(std::make_pair(budget.minDB, budget.maxDB), std::make_pair(100 + 150 - INT_MAX, INT_MAX));
}

TEST_F(FacadeBudgets, SharedPortTerminalsEndWithOneBudget)
{
    FENRO_TDB_API& api = routed_facade();
    // A LUT with a global input is not modifiable: lut_c's DATAA becomes an ordinary input.
    iterm("lut_c", DB_IPORT_DATAA)->set_global(CDB_ATOM_ITERM_GLOBAL_TYPE_OFF);
    msg_set_tag_level("FENRO", 2);
    CDB_ATOM_ITERM* reg_a_d = iterm("reg_a", DB_IPORT_DATA_IN);
    CDB_ATOM_ITERM* lut_c_b = iterm("lut_c", DB_IPORT_DATAB);
    // From timing: one hop, the least and the greatest of the interconnect's four delays; an adjustment that
    // changes nothing gives false.
    tdb->get_ic_edge_to_iterm(lut_c_b)->set_4_delays(40, 10, 50, 20);
    FENRO_DELAY_BUDGET_TABLE table;
    const auto unchanged = [](const CDB_ATOM_ITERM*, TARVON::DELAY_BUDGET&) { return false; };
    EXPECT_FALSE(api.set_delay_budgets(lut_c_b, 10, table, unchanged, false, false));
    ASSERT_EQ(table[lut_c_b].size(), 1u);
    EXPECT_EQ(std::make_pair(table[lut_c_b][0].minDB, table[lut_c_b][0].maxDB), std::make_pair(10, 50));

    EXPECT_TRUE(api.set_delay_budgets(lut_c_b, 10, table, set_to({120, 250}), false, false));
    EXPECT_TRUE(fix_messages().empty()) << "reg_a.D has no budget yet";
    EXPECT_TRUE(api.set_delay_budgets(reg_a_d, 10, table, set_to({100, 300}), false, false));
    for (CDB_ATOM_ITERM* terminal : {reg_a_d, lut_c_b}) {
        ASSERT_EQ(table[terminal].size(), 1u);
        EXPECT_EQ(std::make_pair(table[terminal][0].minDB, table[terminal][0].maxDB), std::make_pair(120, 300));
    }
    const std::vector<std::string> expected{"FIX inconsistent delay budget on TLP {120, 250}-> {120, 300} -- " +
                                                FENRO_DESIGN::Get()->get_iterm_name(lut_c_b),
                                            "FIX inconsistent delay budget on TLP {100, 300}-> {120, 300} -- " +
                                                FENRO_DESIGN::Get()->get_iterm_name(reg_a_d)};
    EXPECT_EQ(fix_messages(), expected);
}

TEST_F(FacadeBudgets, RefusalsLeaveTheTableAsFilled)
{
    FENRO_TDB_API& api = routed_facade();
    const FENRO_WNS_MAP map = api.get_wns_map();
    const FENRO_TDB_API::FENRO_CHANGE_DB_UPDATE adjust(&api, &map);
    FENRO_DELAY_BUDGET_TABLE table;
    table[iterm("reg_c", DB_IPORT_DATA_IN)] = BUDGETS{{1, 2}};
    // Unrouted: false, and the table is untouched even when it was to be cleared first.
    EXPECT_FALSE(api.set_delay_budgets(iterm("reg_b", DB_IPORT_DATA_IN), 10, table, adjust, true, false));
    EXPECT_EQ(table.size(), 1u);
    // No room for the one real sink.
    EXPECT_FALSE(api.set_delay_budgets(iterm("reg_a", DB_IPORT_DATA_IN), 0, table, adjust, true, false));
    EXPECT_EQ(table.size(), 1u);
    // A global terminal and a timing dont-touch atom must not be rerouted under a budget.
    iterm("lut_c", DB_IPORT_DATAB)->set_global(2);
    EXPECT_FALSE(api.set_delay_budgets(iterm("lut_c", DB_IPORT_DATAB), 10, table, adjust, true, false));
    EXPECT_TRUE(table.contains(iterm("lut_c", DB_IPORT_DATAB))) << "the table holds what was filled";
    api.set_timing_dont_touch(atom("reg_a"), FENRO_TDB_API::TIMING_DONT_TOUCH_MAX_SKEW);
    EXPECT_FALSE(api.set_delay_budgets(iterm("reg_a", DB_IPORT_DATA_IN), 10, table, adjust, false, false));
}

// The rerouting adjustment at lut_c.DATAA (setup slack 50, hold slack 350 - hold requirement) of a
// {100, 300} budget: the threshold sets the setup slack s it sees, the counter carries the shortfall.
TEST_F(FacadeBudgets, RerouteAdjustmentFollowsSetupBeyondTheThresholdAndHold)
{
    struct CASE {
        const char* what;
        int s, h, counter;
        TARVON::DELAY_BUDGET from;
        bool accepted;
        TARVON::DELAY_BUDGET expected;
        int counter_after;
    };
    const std::vector<CASE> cases{
        {"s 100, h -20: min +45, max +95", 100, -20, 0, {100, 300}, true, {145, 395}, 0},
        {"s -30: max -105, min the smaller of min - h and max - 230", -30, 350, 0, {100, 300}, true, {-250, 195}, 30},
        {"s -30 with hold 10: max - 125", -30, 10, 0, {100, 300}, true, {70, 195}, 30},
        {"both fail: refused, unchanged", -30, -20, 0, {100, 300}, false, {100, 300}, 0},
        {"s 400, h 350: max +75, min 0", 400, 350, 0, {100, 300}, true, {0, 375}, 0},
        {"s 100, h 250: min -50", 100, 250, 0, {300, 500}, true, {250, 500}, 0},
        {"s 100, h 350 not above min + 50: min -100", 100, 350, 0, {300, 500}, true, {200, 500}, 0},
        {"shortfall 40, s 200, h -20: lift 70", 200, -20, 40, {100, 300}, true, {170, 420}, 0},
        {"shortfall 100, s 200, h -20: lift min(125, 100)", 200, -20, 100, {100, 300}, true, {200, 450}, 0},
        {"shortfall 100, s 100: both + min(100, 50)", 100, 350, 100, {100, 300}, true, {150, 350}, 50},
        {"shortfall 100, s 60: unchanged", 60, 350, 100, {100, 300}, true, {100, 300}, 100},
        {"shortfall 30, s -10: max -85, counter 40", -10, 350, 30, {100, 300}, true, {-250, 215}, 40},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        FENRO_TDB_API& api = facade();
        hold_requirement("reg_c", 350 - c.h);
        sta_full_update_timing();
        CDB_ATOM_ITERM* lut_c_a = iterm("lut_c", DB_IPORT_DATAA);
        ASSERT_EQ(sta_get_node_worst_hold_slack(node("lut_c", DB_IPORT_DATAA), false), c.h);
        int counter = c.counter;
        const FENRO_REROUTE_BUDGET_UPDATE update(&api, api.get_iterm_wns(lut_c_a) - c.s, &counter);
        TARVON::DELAY_BUDGET budget = c.from;
        EXPECT_EQ(update(lut_c_a, budget), c.accepted);
        EXPECT_EQ(std::make_pair(budget.minDB, budget.maxDB), std::make_pair(c.expected.minDB, c.expected.maxDB));
        EXPECT_EQ(counter, c.counter_after);
        fenro_delete_design();
    }
}

TEST_F(FacadeBudgets, RealSinksStopAtTheLimit)
{
    routed_facade();
    std::vector<CDB_ATOM_ITERM*> sinks;
    EXPECT_TRUE(FENRO_DESIGN::Get()->collect_real_sinks(iterm("reg_a", DB_IPORT_DATA_IN), sinks, 1));
    EXPECT_EQ(sinks, std::vector<CDB_ATOM_ITERM*>{iterm("reg_a", DB_IPORT_DATA_IN)});
    sinks.clear();
    EXPECT_FALSE(FENRO_DESIGN::Get()->collect_real_sinks(iterm("reg_a", DB_IPORT_DATA_IN), sinks, 0));
    EXPECT_TRUE(sinks.empty());
}
}  // namespace
