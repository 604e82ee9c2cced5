#include "fitter/fenro/h/fenro_reroute_forest.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/place/h/u2b2_port_map.h"
#include "host/session/h/fit_routing_check.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_constants.h"
#include "tests/fenro_edit/vcm_fixture.h"
#include "tests/support/example_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {
using RerouteForests = VcmMode;

// The example pipe design, placed and routed legally, after routing with the edit layer in
// connection-manager mode (Post Route Wirelut Removal).
class RerouteWithBudgets : public ::testing::Test {
protected:
    RerouteWithBudgets()
    {
        cfg_clear_overrides();
        U2B2_PORT_MAP_DB::get_instance()->clear_injections();
        session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        session.load_design(TEST_SUPPORT::example_design_path("pipe"));
        create_session_timing_netlist(session);
        fenro_create_design(FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL, FENRO_OPTIONS{});
        amu = FENRO_AMU::create(true);
        vcm = amu->get_vcm();
        start = amu->get_vcm_checkpoint();
    }
    ~RerouteWithBudgets() override
    {
        // Reroutes a test scheduled and did not implement are dropped.
        amu->restore_vcm_checkpoint(start);
        FENRO_AMU::destroy();
        fenro_delete_design();
        TDB_MANAGER::get()->delete_tdb_netlist();
        tdc_get_atom_netlist_taint_manager()->clear_tainted_atom_ids();
        U2B2_PORT_MAP_DB::get_instance()->clear_injections();
        cfg_clear_overrides();
        msg_set_tag_level("FENRO", 0);
        msg_clear_captured();
    }

    std::vector<std::string> routing_violations()
    {
        return check_fit_routing(*session.get_device(), *session.get_atom_netlist(), *session.get_routing()).violations;
    }
    FENRO_TDB_API& facade() { return *FENRO_DESIGN::Get()->get_tdb(); }
    int hold_slack(const CDB_ATOM_ITERM* iterm)
    {
        return sta_get_node_worst_hold_slack(facade().get_tdb_node_from_iterm(iterm), false);
    }
    CDB_ATOM_ITERM* in(const std::string& name, int port)
    {
        CDB_ATOM_NODE* node = session.get_atom_netlist()->find_atom(name);
        EXPECT_NE(node, nullptr) << name;
        return node != nullptr ? node->get_input_term_by_type(port) : nullptr;
    }
    TARVON::DELAY_BUDGET routed_delays(CDB_ATOM_ITERM* load)
    {
        VCM_DELAY_TABLE routed;
        vcm->get_current_delays_for_connection(load, routed, nullptr);
        EXPECT_EQ(routed[load].size(), 1u);
        return routed[load].empty() ? TARVON::DELAY_BUDGET{} : routed[load][0];
    }

    HOST_SESSION session;
    FENRO_AMU* amu = nullptr;
    VCM* vcm = nullptr;
    std::uint64_t start = 0;
};

using BUDGETS = std::vector<TARVON::DELAY_BUDGET>;
std::vector<std::pair<int, int>> pairs_of(const BUDGETS& budgets)
{
    std::vector<std::pair<int, int>> out;
    for (const TARVON::DELAY_BUDGET& b : budgets) out.emplace_back(b.minDB, b.maxDB);
    return out;
}

// Forests of terminals out of logical-port order, with more than 32 siblings in one list: sorted, they
// merge into one forest with one node per terminal, every sibling list ascending.
TEST_F(RerouteForests, MergeInLogicalPortOrderWithOneNodePerTerminal)
{
    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    std::vector<CDB_ATOM_ITERM*> terms;
    for (int i = 0; i < 40; ++i) {
        CDB_ATOM_NODE* lut = netlist.create_atom(CDB_ATOM_LCELL_COMB, "forest_lut" + std::to_string(i));
        terms.push_back(netlist.get_or_create_iterm(lut, DB_IPORT_DATAA, 0));
    }
    // First forest: roots 39..20 (reversed), the root 39 with children 9..0 (reversed) under it.
    FENRO_REROUTE_FOREST first;
    for (int i = 39; i >= 20; --i) first.add_root(terms[static_cast<std::size_t>(i)]);
    for (int i = 9; i >= 0; --i) first.append_child(first.first_root(), terms[static_cast<std::size_t>(i)]);
    // Second forest: 40 roots in reversed order, the root 39 with children 12..5.
    FENRO_REROUTE_FOREST second;
    for (int i = 39; i >= 0; --i) second.add_root(terms[static_cast<std::size_t>(i)]);
    for (int i = 12; i >= 5; --i) second.append_child(second.first_root(), terms[static_cast<std::size_t>(i)]);
    sort_reroute_forest(first, true);
    sort_reroute_forest(second, true);
    FENRO_REROUTE_FOREST merged;
    merge_reroute_forest(merged, first);
    merge_reroute_forest(merged, second);

    const auto children = [&](int parent) {
        std::vector<CDB_ATOM_ITERM*> list;
        for (auto it = merged.children_begin(parent); it != merged.children_end(parent); ++it) list.push_back(*it);
        return list;
    };
    const std::vector<CDB_ATOM_ITERM*> roots = children(KGL::INVALID_ID);
    EXPECT_EQ(roots, terms) << "all 40 terminals once, ascending";
    const int last_root = merged.last_root();
    EXPECT_EQ(merged[last_root].payload, terms[39]);
    EXPECT_EQ(children(last_root), std::vector<CDB_ATOM_ITERM*>(terms.begin(), terms.begin() + 13))
        << "0..9 from the first forest, 10..12 merged in from the second";
    std::size_t nodes = 0;
    for (auto it = merged.preorder_begin(); it != merged.preorder_end(); ++it) ++nodes;
    EXPECT_EQ(nodes, 40u + 13u);
    // Merging a forest into itself adds nothing.
    merge_reroute_forest(merged, second);
    std::size_t again = 0;
    for (auto it = merged.preorder_begin(); it != merged.preorder_end(); ++it) ++again;
    EXPECT_EQ(again, nodes);
}

// The slot hash of the terminal set is a function of the logical port alone.
// The model design is not routed: no routed delays, no budgets.
TEST_F(RerouteForests, UnroutedConnectionHasNoIncrementalRouteBudgets)
{
    FENRO_TDB_API& facade = *FENRO_DESIGN::Get()->get_tdb();
    const FENRO_WNS_MAP map = facade.get_wns_map();
    EXPECT_TRUE(FENRO_INCR_ROUTE_BUDGET_ADJUST(&facade, &map)(in("lut_b", DB_IPORT_DATAB)).empty());
}

TEST_F(RerouteForests, SlotHashFollowsTheLogicalPort)
{
    const CDB_ATOM_ITERM* iterm = in("lut_b", DB_IPORT_DATAB);
    const CDB_ATOM_LOGICAL_PORT port(iterm);
    const std::uint32_t expected = static_cast<std::uint32_t>(port.get_atom_id()) * 2443813u +
                                   static_cast<std::uint32_t>(port.get_port_id()) * 9509u +
                                   static_cast<std::uint32_t>(port.get_literal_index()) * 37u + 1033731285u;
    EXPECT_EQ(fenro_iterm_port_slot_hash(iterm), expected);
}

// chain8.D fails a threshold 1 ps above its slack: it is rerouted within max = routed max - 1 - 75 and
// min = min(routed min - hold, max - 125), and the routing stays legal.
TEST_F(RerouteWithBudgets, FailingTerminalIsReroutedWithinItsBudgetAndRoutingStaysLegal)
{
    ASSERT_EQ(routing_violations(), std::vector<std::string>{});
    CDB_ATOM_ITERM* load = in("chain8", DB_IPORT_DATA_IN);
    const TARVON::DELAY_BUDGET before = routed_delays(load);
    const int threshold = facade().get_iterm_wns(load) + 1;
    const int hold = hold_slack(load);
    ASSERT_GE(hold, 0);
    msg_set_tag_level("FENRO", 2);

    FENRO_DELAY_BUDGET_TABLE budgets;
    ASSERT_TRUE(amu->set_incr_reroute_with_dbs(threshold, {load}, 4, &budgets));
    EXPECT_TRUE(facade().has_vcm_pending_changes());
    EXPECT_TRUE(vcm->has_pending_edits());
    ASSERT_EQ(budgets.size(), 1u);
    const int max = before.maxDB - 1 - 75;
    const int min = std::min(before.minDB - hold, max - 125);
    EXPECT_EQ(pairs_of(budgets[load]), (std::vector<std::pair<int, int>>{{min, max}}));
    const std::string line = "FENRO_AMU: Delay Budget : setup=-1 (" + std::to_string(before.maxDB) + "->" +
                             std::to_string(max) + ") hold=" + std::to_string(hold) + " (" +
                             std::to_string(before.minDB) + "->" + std::to_string(min) + ")";
    const std::vector<MSG_RECORD> lines = msg_captured(MSG_KIND::DEBUG, "FENRO");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const MSG_RECORD& r) { return r.text == line; })) << line;

    VCM_IMPLEMENT_ARGS args;
    args.budgets = budgets;
    const VCM_RESULT result = amu->implement_vcm_changes(&args);
    ASSERT_EQ(result.status, VCM_STATUS_SUCCESS);
    ASSERT_TRUE(result.ir_result.has_value());
    EXPECT_FALSE(facade().has_vcm_pending_changes());
    EXPECT_EQ(routing_violations(), std::vector<std::string>{});
    routed_delays(load);
    // A restore takes the routes and the pins they chose back together.
    ASSERT_TRUE(amu->restore_vcm_checkpoint(start).success);
    EXPECT_EQ(routing_violations(), std::vector<std::string>{});
    EXPECT_EQ(routed_delays(load), before);
}

// hf.Q's timed loads fail a threshold above all their slacks: they are rerouted together, once each,
// and the routing stays legal.
TEST_F(RerouteWithBudgets, SeveralTerminalsAreReroutedOnceEachAndRoutingStaysLegal)
{
    std::vector<CDB_ATOM_ITERM*> loads;
    int threshold = INT_MIN;
    for (int i = 0; i < 20; ++i) {
        CDB_ATOM_ITERM* load = in("lut" + std::to_string(i), DB_IPORT_DATAC);
        if (facade().get_iterm_wns(load) == CDB_MAX_TSM_DELAY) continue;  // no timed path through it
        loads.push_back(load);
        threshold = std::max(threshold, facade().get_iterm_wns(load) + 1);
    }
    ASSERT_GE(loads.size(), 10u);
    const unsigned count = static_cast<unsigned>(loads.size());
    loads.push_back(loads.front());
    FENRO_DELAY_BUDGET_TABLE budgets;
    EXPECT_FALSE(amu->set_incr_reroute_with_dbs(threshold, loads, count - 1, &budgets)) << "one too many fail";
    EXPECT_FALSE(vcm->has_pending_edits());
    ASSERT_TRUE(amu->set_incr_reroute_with_dbs(threshold, loads, count, &budgets));
    EXPECT_EQ(budgets.size(), count);
    VCM_IMPLEMENT_ARGS args;
    args.budgets = budgets;
    ASSERT_EQ(amu->implement_vcm_changes(&args).status, VCM_STATUS_SUCCESS);
    EXPECT_EQ(routing_violations(), std::vector<std::string>{});
}

TEST_F(RerouteWithBudgets, NothingOrTooMuchFailingSchedulesNothing)
{
    CDB_ATOM_ITERM* load = in("chain8", DB_IPORT_DATA_IN);
    const int slack = facade().get_iterm_wns(load);
    FENRO_DELAY_BUDGET_TABLE budgets;
    EXPECT_FALSE(amu->set_incr_reroute_with_dbs(slack, {load}, 4, &budgets)) << "meets the threshold";
    EXPECT_FALSE(amu->set_incr_reroute_with_dbs(slack + 1, {load}, 0, &budgets)) << "more than max_terms";
    EXPECT_EQ(budgets.size(), 0u);
    EXPECT_FALSE(facade().has_vcm_pending_changes());
    EXPECT_FALSE(vcm->has_pending_edits());
    // The same terminal named twice is one node, counted once.
    EXPECT_TRUE(amu->set_incr_reroute_with_dbs(slack + 1, {load, load}, 1, &budgets));
}

// The incremental-route solutions' budgets: the routed delays of the connection, shifted by the margin
// against the given map and the hold slack of the terminal.
TEST_F(RerouteWithBudgets, IncrementalRouteBudgetsShiftTheRoutedDelaysByMarginAndHold)
{
    for (const char* name : {"chain8", "chain9"}) {
        SCOPED_TRACE(name);
        CDB_ATOM_ITERM* load = in(name, DB_IPORT_DATA_IN);
        const FENRO_WNS_MAP map = facade().get_wns_map();
        const TARVON::DELAY_BUDGET routed = routed_delays(load);
        const long long margin = facade().get_node_min_margin(facade().get_tdb_node_from_iterm(load), map, false);
        const long long hold = hold_slack(load);
        long long lo = routed.minDB;
        long long hi = routed.maxDB;
        if (margin < 50) {
            lo += margin - 50;
            hi += margin - 50;
        } else if (margin > 100)
            hi += margin - 100;
        if (hold > 150) lo += 150 - hold;
        const FENRO_INCR_ROUTE_BUDGET_ADJUST adjust(&facade(), &map);
        EXPECT_EQ(pairs_of(adjust(load)),
                  (std::vector<std::pair<int, int>>{{static_cast<int>(lo), static_cast<int>(hi)}}));
    }
}
}  // namespace
