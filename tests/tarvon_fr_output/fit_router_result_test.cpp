/*
 * Fills the routing and the three tables of a fit router result, moves it, and checks that the
 * contents arrive in the new object while the source's tables keep no storage.
 */
#include <utility>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_fit_router_result.h"
#include "tests/tarvon_fr_output/fr_output_fixture.h"

namespace {

using namespace FR_OUTPUT_TEST;

TEST(FitRouterResult, MovedResultLeavesEmptyTablesWithoutStorage)
{
    FIT_ROUTER::RESULT result;
    // A fresh result counts as unsuccessful until someone sets the flag.
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.second_flag);
    result.success = true;
    const int root = result.routing.insert_oterm_or_nop(oterm(1));
    result.routing.insert_iterm(root, iterm(2));
    result.connection_results[iterm(2)].arc_delays = {{10, 20}};
    result.iterm_port_changes[iterm(2)] = {TARVON::NODE_ID{7}, "leimc0", true};
    result.oterm_port_changes[oterm(1)] = {{"b0leout[0]", "b0leout[0]"}, 3};

    FIT_ROUTER::RESULT taken(std::move(result));
    EXPECT_TRUE(taken.success);
    EXPECT_EQ(text_of(taken.routing), "oterm 1:9:0\n  iterm 2:12:0\n");
    EXPECT_EQ(taken.connection_results.at(iterm(2)).arc_delays.size(), 1u);
    EXPECT_EQ(taken.iterm_port_changes.at(iterm(2)),
              (FIT_ROUTER::ITERM_PORT_CHANGE{TARVON::NODE_ID{7}, "leimc0", true}));
    EXPECT_EQ(taken.oterm_port_changes.at(oterm(1)).port_names.size(), 2u);
    // Reads the moved-from object on purpose. Capacity is checked and not size: a table that was
    // merely cleared could still hold its memory, whereas zero shows that the storage was handed
    // over.
    EXPECT_EQ(result.connection_results.capacity(), 0u);
    EXPECT_EQ(result.iterm_port_changes.capacity(), 0u);
    EXPECT_EQ(result.oterm_port_changes.capacity(), 0u);
}

}  // namespace
