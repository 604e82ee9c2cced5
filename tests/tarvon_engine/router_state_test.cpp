/*
 * Exercises the state the router carries through a run, with a stub policy whose acceptance is
 * checked at compile time. filled_state builds a state, and expect_filled and expect_emptied check
 * the two sides of a move, so the three have to change together. Pruning is the one test that
 * calls the policy, which reports through its own state. The last tests cover the debug targets,
 * first parsed and then matched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_router_policy.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/h/tarvon_tins.h"
#include "tests/support/internal_error_expect.h"

using namespace TARVON;
using TEST_SUPPORT::internal_error_text;

namespace {

struct STUB_STATE {
    // One entry for each call of the release hook, so no call can be told from a call with an
    // empty list.
    std::vector<std::list<NODE_ID>> released;
};

// The least policy the engine accepts; it records the one hook these tests observe.
struct STUB_POLICY {
    struct PAYLOAD {
        std::uint64_t word;
    };
    using POLICY_STATE = STUB_STATE;
    using PS = POLICY_STATE;
    using RS = ROUTER_STATE;
    using PATH = std::vector<HEAP_ELEM*>;

    int get_max_iterations(const PS&) const { return 1; }
    // The state comes in by rvalue and is moved back out, so a caller must go on with what is
    // returned, not with what it passed.
    PS update_before_iteration(RS&, PS&& ps) const { return std::move(ps); }
    PS update_after_iteration(RS&, PS&& ps) const { return std::move(ps); }
    bool early_exit_requested(RS&) const { return false; }
    bool is_routing_legal(RS&, PS&) const { return true; }
    void update_before_net(RS&, PS&) const {}
    bool needs_reroute(RS&, PS&) const { return true; }
    void update_after_net(RS&, PS&) const {}
    bool is_node_overused(NODE_ID, PS&) const { return false; }
    void release_kelos_off_route(NET_ID, const std::list<NODE_ID>& removed, PS& ps, RS&) const
    {
        ps.released.push_back(removed);
    }
    void get_starting_points(RS&, PS&) const {}
    void update_before_connection(RS&, PS&) const {}
    void update_after_connection(RS&, PS&) const {}
    std::int64_t get_heap_ops_budget(PS&) const { return 100; }
    void update_before_search(RS&, PS&) const {}
    void update_after_search(const PATH&, bool, RS&, PS&) const {}
    bool has_next_strategy(const PATH&, RS&, PS&) const { return false; }
    bool skip_starting_subtree(HEAP_ELEM*, RS&, PS&) const { return false; }
    bool skip_starting_point_cost(PS&) const { return false; }
    bool filter_initial_heap_elem(HEAP_ELEM*, RS&, PS&) const { return true; }
    void record_heap_elem_on_node(HEAP_ELEM*, HEAP_ELEM*, RS&, PS&) const {}
    bool prune_before_cost(HEAP_ELEM*, RS&, PS&) const { return false; }
    bool prune_after_cost(HEAP_ELEM*, RS&, PS&) const { return false; }
    std::pair<bool, bool> evaluate_reached_sink(HEAP_ELEM*, RS&, PS&) const { return {false, true}; }
    // An empty best loses even to an empty path; once there is a best, a path wins unless it is
    // empty.
    bool is_better_route(const PATH& path, const PATH& best, RS&, PS&) const { return best.empty() || !path.empty(); }
    void init_heap_elem_payload(HEAP_ELEM*, RS&, PS&) const {}
    void compute_cost(HEAP_ELEM* he, NODE_ID, RS&, PS&) const { he->cost = COST(1); }
    bool prune_next_node(NODE_ID, HEAP_ELEM*, NODE_ID, RS&, PS&) const { return false; }
    void on_node_expanded(HEAP_ELEM*, PATH&, HEAP&, RS&, PS&) const {}
    void print_heap_elem(MESSAGE_STREAM&, HEAP_ELEM*, RS&, PS&) const {}
    std::string get_node_name(NODE_ID node, RS&, PS&) const { return std::to_string(node.value); }
};

struct INCOMPLETE_POLICY {
    struct PAYLOAD {};
    using POLICY_STATE = STUB_STATE;
};

static_assert(ROUTER_POLICY<STUB_POLICY>);
// A concept that accepted every type would pass the first assertion alone.
static_assert(!ROUTER_POLICY<INCOMPLETE_POLICY>);

// A state with something in every member that moves.
ROUTER_STATE filled_state()
{
    ROUTER_STATE state(5);
    // Must come before the first allocation: the size can be set only while the allocators are
    // empty.
    state.set_payload_size(sizeof(STUB_POLICY::PAYLOAD));
    state.iteration = 2;
    state.net_id = NET_ID{9};
    state.routing_forest.add_net_root(NET_ID{9});
    state.routing_forest.add_node(NET_ID{9}, NODE_ID{1}, NODE_ID{2});
    // This element goes into both starting_points and best_path, so comparing the two pointers
    // after a move shows whether they still lead to one element.
    HEAP_ELEM* start = state.heap_elem_allocator.allocate();
    start->node_id = NODE_ID{1};
    state.starting_points[NODE_ID{1}] = start;
    // The element is not used; it gives this allocator a chunk, without which finding zero chunks
    // after a move would prove nothing.
    state.path_heap_elem_allocator.allocate();
    HEAP_ELEM* searched = state.heap.allocator().allocate();
    searched->cost = COST(3);
    state.heap.push(searched);
    state.best_path = {start};
    state.route_status[{NET_ID{9}, 0}].found_route = true;
    state.debug_tins.insert(TINS{});
    return state;
}

void expect_emptied(const ROUTER_STATE& state)
{
    EXPECT_EQ(state.routing_forest.net_roots().size(), 0u);
    EXPECT_TRUE(state.starting_points.empty());
    EXPECT_EQ(state.heap_elem_allocator.get_num_chunks(), 0u);
    EXPECT_EQ(state.path_heap_elem_allocator.get_num_chunks(), 0u);
    // The payload size is a setting, not content, so it stays and a moved-from state can allocate
    // again without being configured anew.
    EXPECT_EQ(state.heap_elem_allocator.get_payload_size(), sizeof(STUB_POLICY::PAYLOAD));
    EXPECT_TRUE(state.heap.empty());
    EXPECT_EQ(state.heap.allocator().get_num_chunks(), 0u);
    EXPECT_TRUE(state.best_path.empty());
    EXPECT_TRUE(state.route_status.empty());
    EXPECT_TRUE(state.debug_tins.empty());
}

void expect_filled(const ROUTER_STATE& state)
{
    EXPECT_EQ(state.task, 5u);
    EXPECT_EQ(state.iteration, 2);
    EXPECT_TRUE(state.routing_forest.has_node(NET_ID{9}, NODE_ID{2}));
    ASSERT_EQ(state.best_path.size(), 1u);
    // The elements must not be relocated by a move: both containers hold plain pointers, and
    // reading through one below needs its chunk to have moved along.
    EXPECT_EQ(state.starting_points.find(NODE_ID{1})->second, state.best_path[0]);
    EXPECT_EQ(state.best_path[0]->node_id, NODE_ID{1});
    EXPECT_EQ(state.heap.size(), 1u);
    EXPECT_EQ(state.heap.top()->cost, COST(3));
    EXPECT_TRUE(state.route_status.find({NET_ID{9}, 0})->second.found_route);
    EXPECT_EQ(state.debug_tins.size(), 1u);
}

}  // namespace

TEST(RouterStateTest, FreshStateHasTheDocumentedDefaults)
{
    const ROUTER_STATE state(7);
    EXPECT_EQ(state.task, 7u);
    EXPECT_TRUE(state.all_routes_found);
    EXPECT_TRUE(state.all_routes_acceptable);
    EXPECT_FALSE(state.stop_routing || state.out_of_iterations || state.early_exit_enabled || state.exit_on_no_route ||
                 state.ripup_entire_net || state.enable_skimway);
    const ATTEMPT_STATUS fresh;
    EXPECT_TRUE(fresh.should_continue);
    EXPECT_EQ(state.attempt_status, fresh);
    EXPECT_EQ(state.best_attempt_status, fresh);
    EXPECT_EQ(state.current_tins().to_string(), "7,0,0,0");
}

TEST(RouterStateTest, MovesTakeEverythingAndLeaveAReusableSource)
{
    ROUTER_STATE source = filled_state();
    ROUTER_STATE moved(std::move(source));
    expect_filled(moved);
    expect_emptied(source);

    // The target is already full, so the assignment must drop its old content too; a heap size of
    // 1 afterwards shows that the two were not merged.
    ROUTER_STATE assigned = filled_state();
    assigned = std::move(moved);
    expect_filled(assigned);
    expect_emptied(moved);

    // A state moved onto itself keeps everything, and still takes a new state.
    ROUTER_STATE& alias = assigned;
    // Source and target are one object here: an assignment that cleared the target before taking
    // from the source would lose everything.
    assigned = std::move(alias);
    expect_filled(assigned);
    assigned = filled_state();
    expect_filled(assigned);

    source = filled_state();  // a moved-from state can be assigned to
    expect_filled(source);
}

TEST(RouterStateTest, PayloadSizeIsSetOnlyOnEmptyAllocators)
{
    ROUTER_STATE state;
    state.set_payload_size(24);
    EXPECT_EQ(state.heap.allocator().get_payload_size(), 24u);
    EXPECT_EQ(state.path_heap_elem_allocator.get_payload_size(), 24u);
    // One allocation fixes the size, since elements laid out for 24 payload bytes cannot serve as
    // elements with 32.
    state.heap_elem_allocator.allocate();
    EXPECT_EQ(internal_error_text([&] { state.set_payload_size(32); }), "m_chunks.empty()");
}

TEST(RouterStateTest, ConnectionKeysHashLikeTheRouteStatusTable)
{
    struct CASE {
        std::uint64_t net;
        std::int32_t sink;
    };
    for (const CASE c : {CASE{0, 0}, CASE{1, 2}, CASE{0x123456789abcULL, 7}, CASE{~0ULL, -1}}) {
        // The xor is done in 64 bits and cut to 32; the rest wraps modulo 2^32. For net ~0 and
        // sink -1 the xor leaves 0x80000001, times 259 gives 2147483907, and 37 times -1 brings it
        // to 2147483870.
        const std::uint32_t expected =
            static_cast<std::uint32_t>((c.net >> 33) ^ (2 * c.net)) * 259u + 37u * static_cast<std::uint32_t>(c.sink);
        EXPECT_EQ(KTL_OPS<CONNECTION_ID>::hash({NET_ID{c.net}, c.sink}), expected);
    }
    // Worked by hand, 518 + 74 = 592, this guards against the same mistake in the formula above
    // and in the hash.
    EXPECT_EQ(KTL_OPS<CONNECTION_ID>::hash({NET_ID{1}, 2}), 2u * 259u + 74u);
}

TEST(RouterStateTest, PruneDeadBranchesReportsTheRemovedNodesToThePolicy)
{
    const STUB_POLICY policy;
    for (bool ripup_entire_net : {false, true}) {
        ROUTER_STATE state;
        STUB_STATE ps;
        state.ripup_entire_net = ripup_entire_net;
        state.routing_forest.add_net_root(NET_ID{3});
        state.routing_forest.add_node(NET_ID{3}, NODE_ID{1}, NODE_ID{2});
        state.routing_forest.add_node(NET_ID{3}, NODE_ID{2}, NODE_ID{4});
        // Node 2 still leads to node 5 once node 4 is gone, so the policy hears of node 4 alone.
        state.routing_forest.add_node(NET_ID{3}, NODE_ID{2}, NODE_ID{5});
        prune_dead_branches(NET_ID{3}, policy, state, ps, {NODE_ID{4}});
        // With ripup_entire_net set, the call leaves the tree as it is and tells the policy
        // nothing, although it names node 4.
        if (ripup_entire_net) {
            EXPECT_TRUE(ps.released.empty());
            EXPECT_TRUE(state.routing_forest.has_node(NET_ID{3}, NODE_ID{4}));
        } else {
            ASSERT_EQ(ps.released.size(), 1u);
            EXPECT_EQ(ps.released[0], std::list<NODE_ID>{NODE_ID{4}});
            EXPECT_FALSE(state.routing_forest.has_node(NET_ID{3}, NODE_ID{4}));
        }
    }
}

TEST(TinsTest, ParsesTargetsByFieldCount)
{
    struct CASE {
        const char* text;
        const char* parsed;
    };
    // Four fields fill a target from the first on; with the other counts here the first is a
    // wildcard and the fields start at the second. So 1,2,3,4,5 gives *,1,2,3, with 4 and 5
    // dropped. Fields not given are wildcards too, and blanks around a field are ignored.
    const std::vector<CASE> cases = {
        {"1,2,3,4", "1,2,3,4"}, {"3,17,5", "*,3,17,5"}, {" *, 0 ,42,* ", "*,0,42,*"}, {"1,2,3,4,5", "*,1,2,3"},
        {"6", "*,6,*,*"},       {"6,", "*,6,*,*"},      {"*,*,*,*", "*,*,*,*"},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(parse_tins(c.text).to_string(), c.parsed) << c.text;
    }
    EXPECT_THROW(parse_tins("1,x,3"), std::invalid_argument);
    EXPECT_THROW(parse_tins("1,2x,3"), std::invalid_argument);
    // This number fits in 64 bits but not in 32, the next not even in 64; both must end in the
    // same exception instead of a silently cut value.
    EXPECT_THROW(parse_tins("99999999999,1"), std::out_of_range);
    EXPECT_THROW(parse_tins("1,99999999999999999999999"), std::out_of_range);
}

TEST(TinsTest, MatchesFieldByFieldWithWildcards)
{
    // An empty list has no targets, which differs from one target of all wildcards: that would
    // match everything.
    EXPECT_TRUE(parse_tins_list("").empty());
    EXPECT_TRUE(parse_tins_list(" & ").empty());
    const TINS probe{4, 0, 42, 3};
    struct CASE {
        const char* targets;
        bool matches;
    };
    // One match is enough: in 1,42 & 0,42,3 the first target fails on its second field and the
    // other fits. In 0,41 & 0,42,4 they fail on the third and the fourth.
    const std::vector<CASE> cases = {
        {"*,*,*,*", true},   {"0,42", true},  {"*,0,42,*", true},      {"4,0,42,3", true},
        {"5,0,42,3", false}, {"1,42", false}, {"1,42 & 0,42,3", true}, {"0,41 & 0,42,4", false},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(probe.matches_any(parse_tins_list(c.targets)), c.matches) << c.targets;
    }
    // The -1 leaves a field undefined. Wildcards belong to targets, so such a probe is refused
    // even against a target that accepts everything.
    const TINS partial{4, -1, 42, 3};
    EXPECT_EQ(internal_error_text([&] { partial.matches_any(parse_tins_list("*")); }), "this->is_fully_defined()");
}
