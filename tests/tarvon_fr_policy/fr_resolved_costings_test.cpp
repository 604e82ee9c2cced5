#include <gtest/gtest.h>

#include <cstdint>

#include "fitter/tarvon/common/tarvon_delay_budget_manager.h"
#include "fitter/tarvon/fr/tarvon_fr_policy_state.h"

namespace FR_POLICY_TEST {

namespace {

// Each connection keeps its own record, whichever connections were resolved before it and in what order, and the
// record is the one the budgets gave on its first request: later changes to the budgets do not reach it.
TEST(FrResolvedCostings, EachConnectionKeepsItsFirstResolvedRecord)
{
    TARVON::DELAY_BUDGET_MANAGER budgets(nullptr);
    struct CONNECTION {
        std::uint64_t net;
        std::int32_t sink;
        std::int32_t min_db;
        std::int32_t max_db;
        float criticality;
    };
    const CONNECTION connections[] = {{3, 2, 10, 200, 0.5f}, {0, 0, 20, 300, 0.25f}, {3, 0, 30, 400, 0.75f}};
    for (const CONNECTION& c : connections) {
        budgets.set_delay_budgets(TARVON::NET_ID{c.net}, c.sink, {TARVON::DELAY_BUDGET{c.min_db, c.max_db}});
        budgets.set_criticality(TARVON::NET_ID{c.net}, c.sink, c.criticality);
    }
    FIT_ROUTER::FR_RESOLVED_COSTINGS resolved;
    for (int pass = 0; pass < 2; ++pass) {
        for (const CONNECTION& c : connections) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << ", net " << c.net << ", sink " << c.sink);
            const TARVON::NET_ID net{c.net};
            const FIT_ROUTER::FR_CONNECTION_COSTING& costing = resolved.of(net, c.sink, budgets);
            EXPECT_EQ(costing.net, net);
            EXPECT_EQ(costing.sink_index, c.sink);
            EXPECT_EQ(costing.criticality, c.criticality);
            EXPECT_EQ(costing.min_db.value(), c.min_db);
            EXPECT_EQ(costing.max_db.value(), c.max_db);
            const auto [total_min, total_max] = resolved.total_budgets(net, c.sink, budgets);
            EXPECT_EQ(total_min, budgets.get_min_budget(net, c.sink));
            EXPECT_EQ(total_max, budgets.get_max_budget(net, c.sink));
        }
        // Criticalities only rise: a kept record keeps the first one.
        budgets.set_criticality(TARVON::NET_ID{3}, 2, 0.9f);
    }
    EXPECT_EQ(resolved.of(TARVON::NET_ID{3}, 1, budgets).criticality, budgets.default_criticality());
}

}  // namespace

}  // namespace FR_POLICY_TEST
