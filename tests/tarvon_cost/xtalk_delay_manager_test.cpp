/*
 * Checks how crosstalk changes the delay of one routing step, split into an edge part and a node
 * part that the manager updates in place. Each test opens the device, may load aggressors and a
 * canned pushout, then pushes one step through the manager. The tests compare both delay parts
 * afterwards, and some also inspect the request that reached the crosstalk service. That service
 * keeps its injections and last request in static state, so every push starts by clearing it.
 */
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "device_graph_support.h"
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "fitter/tarvon/ostrel_interface/tarvon_xtalk_delay_manager.h"

namespace {

using namespace TARVON;
using TARVON_COST_TEST::DEVICE_COST_TEST;
using TEST_SUPPORT::expect_internal_error;

constexpr std::int64_t UNDEF = MINMAX_DELAY::UNDEF_VALUE;

// Node 10 is the victim (the driving wire of every step), 11 to 13 its aggressors: 11 used by an existing
// route, 12 by the current routing, 13 unused.
class XTALK_DELAY_MANAGER_TEST : public DEVICE_COST_TEST {
protected:
    static constexpr NODE_ID VICTIM{10};
    static constexpr NODE_ID DESTINATION{20};

    void open(const std::vector<std::pair<std::string, std::string>>& options = {})
    {
        open_device("tiny52", options);
        m_congestion = std::make_unique<CONGESTION_MANAGER>(message_manager());
        // Puts node 11 in use through the filter alone, while node 12 below is in use only through
        // the congestion manager, so the two sources of usage are exercised separately.
        m_filter.set_used(NODE_ID{11}, -1);
        ROUTING_FOREST forest;
        forest.add_net_root(NET_ID{1});
        forest.find_or_add_node(NET_ID{1}, NODE_ID{12});
        m_congestion->add_net_routing(0, NET_ID{1}, forest);
        m_manager = std::make_unique<XTALK_DELAY_MANAGER>(message_manager(), &graph(), &m_filter);
        m_manager->set_congestion_manager(m_congestion.get());
    }

    // A manager that reads its threshold from a router configured with `threshold`.
    void use_threshold(const char* threshold)
    {
        // The options object is a member because the manager is handed only a raw pointer to it.
        // The new manager starts without a congestion manager, so that has to be set again or node
        // 12 would not count.
        m_threshold_options = std::make_unique<ROUTER_SERVICES>();
        m_threshold_options->configure("test", {{"tarvon_xtalk_threshold_cap", threshold}});
        m_manager = std::make_unique<XTALK_DELAY_MANAGER>(m_threshold_options.get(), &graph(), &m_filter);
        m_manager->set_congestion_manager(m_congestion.get());
    }

    // The values are chosen so that a wrong selection shows in the sum: nodes 11 and 12 give 2.0,
    // while counting the unused node 13 as well would give 6.0.
    void add_aggressors()
    {
        crosstalk_info().inject_victim(gid(VICTIM), gid(NODE_ID{11}), 1.5f);
        crosstalk_info().inject_victim(gid(VICTIM), gid(NODE_ID{12}), 0.5f);
        crosstalk_info().inject_victim(gid(VICTIM), gid(NODE_ID{13}), 4.0f);
    }

    // Pushes out one step from the victim; true when the crosstalk service was asked.
    bool push(MINMAX_DELAY& edge, MINMAX_DELAY& node)
    {
        // Clearing comes first so that a request left by an earlier push cannot be taken for one
        // made by this push. It is also why the pushout is held in the fixture and injected again
        // each time.
        DSPF_XTALK_API::clear_injections();
        if (m_injected) DSPF_XTALK_API::inject_pushout(gid(VICTIM), *m_injected);
        m_manager->add_pushout(edge, node, gid(VICTIM), gid(DESTINATION));
        return DSPF_XTALK_API::last_request().has_value();
    }

    void inject(const DSPF_CROSSTALK_PUSHOUT& pushout) { m_injected = pushout; }

    XTALK_DELAY_MANAGER& manager() { return *m_manager; }

private:
    // The manager is declared after the filter, options and congestion manager it points to, so it
    // is destroyed before them.
    RR_NODE_FILTER m_filter;
    std::unique_ptr<ROUTER_SERVICES> m_threshold_options;
    std::unique_ptr<CONGESTION_MANAGER> m_congestion;
    std::unique_ptr<XTALK_DELAY_MANAGER> m_manager;
    std::optional<DSPF_CROSSTALK_PUSHOUT> m_injected;
};

TEST_F(XTALK_DELAY_MANAGER_TEST, NothingChangesWithoutDataWhenOffOrForAZeroStep)
{
    open();
    EXPECT_EQ(manager().get_threshold_cap(), -1.0f);
    EXPECT_EQ(manager().is_enabled(), 1);
    MINMAX_DELAY edge(10), node(20);
    // This push has to come before the aggressors are added, since it covers the case of no data.
    EXPECT_FALSE(push(edge, node));  // no crosstalk data loaded
    add_aggressors();
    manager().set_enabled(0);
    EXPECT_FALSE(push(edge, node));
    manager().set_enabled(1);
    MINMAX_DELAY zero_edge = MINMAX_DELAY::zero(), zero_node = MINMAX_DELAY::zero();
    EXPECT_FALSE(push(zero_edge, zero_node));
    EXPECT_EQ(edge, MINMAX_DELAY(10));
    EXPECT_EQ(node, MINMAX_DELAY(20));
}

TEST_F(XTALK_DELAY_MANAGER_TEST, ActiveCapacitanceCountsUsedAggressorsAgainstTheThreshold)
{
    struct CASE {
        const char* threshold;
        bool pushed;
    };
    open();
    add_aggressors();
    // The sum of 2.0 passes a cap of 2.0, so the comparison is inclusive; 2.5 stops the push
    // before the service is asked.
    for (const CASE& c : {CASE{nullptr, true}, CASE{"2.0", true}, CASE{"2.5", false}}) {
        SCOPED_TRACE(c.threshold ? c.threshold : "default");
        if (c.threshold) use_threshold(c.threshold);
        MINMAX_DELAY edge(16, 32, 50, 60), node(4, 8, 10, 10);
        ASSERT_EQ(push(edge, node), c.pushed);
        if (!c.pushed) continue;
        const DSPF_PUSHOUT_REQUEST request = *DSPF_XTALK_API::last_request();
        EXPECT_EQ(request.source_gid, gid(VICTIM));
        EXPECT_EQ(request.destination_gid, gid(DESTINATION));
        EXPECT_EQ(request.active_capacitance, 2.0f);  // 1.5 (existing route) + 0.5 (current routing)
        // The service gets the minimum delays of edge and node added together, in seconds: 16 + 4
        // = 20 ps for rise and 32 + 8 = 40 ps for fall.
        EXPECT_EQ(request.min_a_seconds, static_cast<float>(20 / 1e12));
        EXPECT_EQ(request.min_b_seconds, static_cast<float>(40 / 1e12));
    }
}

// The only aggressor is unused, so the active capacitance is 0, which still reaches the default
// cap of -1.
TEST_F(XTALK_DELAY_MANAGER_TEST, DefaultThresholdPushesOutEvenWithoutActiveAggressors)
{
    open();
    crosstalk_info().inject_victim(gid(VICTIM), gid(NODE_ID{13}), 4.0f);
    MINMAX_DELAY edge(10), node(20);
    ASSERT_TRUE(push(edge, node));
    EXPECT_EQ(DSPF_XTALK_API::last_request()->active_capacitance, 0.0f);
}

TEST_F(XTALK_DELAY_MANAGER_TEST, AdditivePushoutKeepsTheEdgeMinimumAtZeroAndLowersTheNode)
{
    open();
    add_aggressors();
    // Pushouts just beyond whole picoseconds, so that truncation gives -30, -10, 7 and 9 exactly.
    inject(DSPF_CROSSTALK_PUSHOUT::additive(-30.5e-12f, -10.5e-12f, 7.5e-12f, 9.5e-12f));
    MINMAX_DELAY edge(20, 30, 50, 60), node(100, 100, 200, 200);
    ASSERT_TRUE(push(edge, node));
    // Minimum rise would be 20 - 30 = -10, so the edge stops at 0 and the node takes the remaining
    // -10, going from 100 to 90. Minimum fall fits in the edge, 30 - 10 = 20. The maximum pushouts
    // go to the edge alone.
    EXPECT_EQ(edge, MINMAX_DELAY(0, 20, 57, 69));
    EXPECT_EQ(node, MINMAX_DELAY(90, 100, 200, 200));
}

TEST_F(XTALK_DELAY_MANAGER_TEST, AdditivePushoutWithUndefinedParts)
{
    open();
    add_aggressors();
    inject(DSPF_CROSSTALK_PUSHOUT::additive(-30.5e-12f, 0.0f, 7.5e-12f, 0.0f));

    // An undefined node part leaves only the edge to change; the service sees undefined minimum delays.
    MINMAX_DELAY edge(20, 30, 50, 60), node;
    ASSERT_TRUE(push(edge, node));
    EXPECT_EQ(edge, MINMAX_DELAY(0, 30, 57, 60));
    EXPECT_FALSE(node.is_defined());
    EXPECT_EQ(DSPF_XTALK_API::last_request()->min_a_seconds, static_cast<float>(static_cast<double>(UNDEF) / 1e12));

    // An undefined edge absorbs nothing, so the node part stays as it is too.
    MINMAX_DELAY undefined_edge(UNDEF, 30, 50, 60), defined_node(100);
    ASSERT_TRUE(push(undefined_edge, defined_node));
    EXPECT_EQ(undefined_edge, MINMAX_DELAY(UNDEF, 30, 50, 60));
    EXPECT_EQ(defined_node, MINMAX_DELAY(100));

    // A pushout beyond the 64-bit range is undefined and makes the whole edge undefined.
    inject(DSPF_CROSSTALK_PUSHOUT::additive(0.0f, 0.0f, 1e10f, 0.0f));
    MINMAX_DELAY edge2(20), node2(100);
    ASSERT_TRUE(push(edge2, node2));
    EXPECT_EQ(edge2, MINMAX_DELAY());
    EXPECT_EQ(node2, MINMAX_DELAY(100));
}

// Unlike an additive pushout, a scale applies to the node as well as the edge, and field by field,
// so one undefined field does not stop the others.
TEST_F(XTALK_DELAY_MANAGER_TEST, ScalePushoutScalesMinimumAndMaximumFields)
{
    open();
    add_aggressors();
    inject(DSPF_CROSSTALK_PUSHOUT::scale(0.5f, 1.25f));
    MINMAX_DELAY edge(100, 200, 300, 400), node(10, 20, 30, UNDEF);
    ASSERT_TRUE(push(edge, node));
    EXPECT_EQ(edge, MINMAX_DELAY(50, 100, 375, 500));
    EXPECT_EQ(node, MINMAX_DELAY(5, 10, 37, UNDEF));  // 37.5 truncates; an undefined field stays undefined
}

TEST_F(XTALK_DELAY_MANAGER_TEST, UnknownPushoutTypeIsAnInternalError)
{
    open();
    // Aggressors and nonzero delays are needed here, because otherwise the push could return
    // before it looks at the pushout type.
    add_aggressors();
    inject(DSPF_CROSSTALK_PUSHOUT::of_type(2));
    MINMAX_DELAY edge(10), node(10);
    expect_internal_error([&] { push(edge, node); }, "Invalid pushout type encountered", "TARVON");
}

}  // namespace
