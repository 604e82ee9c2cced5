/*
 * Exercises the element allocator, the path helpers and the search heap built on them. Elements
 * come from an allocator's chunks, get a node, cost and parent, and are then copied, recycled or
 * handed to a heap that yields them by cost. Tests dirty an element before its memory is reused,
 * so stale data would show up as a failed check. A payload size has to be set before the first
 * allocation, and a run has to be closed before its elements are expected at the top.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_heap_elem_allocator.h"
#include "fitter/tarvon/h/tarvon_search_heap.h"
#include "host/core/h/cfg.h"
#include "tests/support/internal_error_expect.h"

using namespace TARVON;
using TEST_SUPPORT::internal_error_text;

namespace {

// Four 32-bit words make 16 bytes, a whole number of words, which the heap's cookie needs of a
// payload.
struct PAYLOAD {
    std::uint32_t words[4];
};

// Fills the header only; the payload keeps the zeros the allocator gave it. The allocator goes on
// owning the element, so the pointer must not be used after the chunks are released, nor taken for
// the same element after they are recycled.
HEAP_ELEM* make_elem(HEAP_ELEM_ALLOCATOR& allocator, std::int64_t node, std::uint64_t cost, HEAP_ELEM* parent = nullptr)
{
    HEAP_ELEM* he = allocator.allocate();
    he->node_id = NODE_ID{node};
    he->cost = COST(cost);
    he->parent = parent;
    return he;
}

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Configuration overrides outlive a single test, so they are cleared both before and after
        // each one. The cookie tests switch keys on, and the disabled-cookie test relies on
        // finding none set.
        cfg_clear_overrides();
        allocator.set_payload_size(sizeof(PAYLOAD));
    }
    void TearDown() override { cfg_clear_overrides(); }

    HEAP_ELEM_ALLOCATOR allocator;
};

}  // namespace

// Writes a distinct id and a marker into each element first and checks them in a second pass, so
// two items sharing bytes would be noticed once the later one is written.
TEST_F(HeapTest, AllocatorCarvesZeroedItemsFromChunksAndReleasesThemWhole)
{
    std::vector<HEAP_ELEM*> elems;
    // 1025 items fill one default chunk and spill into a second: the two chunks expected below
    // mean that a chunk holds at least 513 and at most 1024 items.
    for (int i = 0; i < 1025; ++i) {
        HEAP_ELEM* he = allocator.allocate();
        EXPECT_EQ(he->parent, nullptr);
        EXPECT_FALSE(he->cost.is_def());
        EXPECT_EQ(he->node_id, NODE_ID{0});
        const PAYLOAD& payload = he->payload_as<PAYLOAD>();
        // The OR of the four words is zero only when each of them is zero.
        EXPECT_EQ(payload.words[0] | payload.words[1] | payload.words[2] | payload.words[3], 0u);
        he->node_id = NODE_ID{i};
        // Marks the last word of the payload, the one that an item placed too close behind would
        // overwrite.
        he->payload_as<PAYLOAD>().words[3] = 0xdeadbeef;
        elems.push_back(he);
    }
    EXPECT_EQ(allocator.get_num_chunks(), 2u);
    for (int i = 0; i < 1025; ++i) {
        ASSERT_EQ(elems[i]->node_id, NODE_ID{i}) << "item " << i << " was overwritten";
        ASSERT_EQ(elems[i]->payload_as<PAYLOAD>().words[3], 0xdeadbeefu);
    }

    // Releasing gives the chunks up, so the count drops to zero, whereas recycling keeps them for
    // reuse. The next allocation must build a new chunk and still deliver zeros, even if the
    // memory was used before.
    allocator.release_chunks();
    EXPECT_EQ(allocator.get_num_chunks(), 0u);
    HEAP_ELEM* fresh = allocator.allocate();
    EXPECT_EQ(allocator.get_num_chunks(), 1u);
    EXPECT_EQ(fresh->node_id, NODE_ID{0});
    EXPECT_EQ(fresh->payload_as<PAYLOAD>().words[3], 0u);
}

// Recycled chunks hand out their items again, each with a reset header and a cleared payload, whether the size
// to clear is the allocator's or the caller's compile-time one; only up to MAX_RECYCLED_CHUNKS chunks stay held.
TEST_F(HeapTest, RecycledChunksHandOutClearedItemsAgain)
{
    // With two items per chunk, five elements take three chunks (2 + 2 + 1) and leave one item of
    // the last chunk unused.
    HEAP_ELEM_ALLOCATOR small(2);
    small.set_payload_size(sizeof(PAYLOAD));
    std::vector<HEAP_ELEM*> first;
    for (int i = 0; i < 5; ++i) {
        HEAP_ELEM* he = small.allocate();
        he->node_id = NODE_ID{40 + i};
        he->cost = COST(3);
        he->payload_as<PAYLOAD>().words[0] = 0xdeadbeef;
        first.push_back(he);
    }
    EXPECT_EQ(small.get_num_chunks(), 3u);
    small.recycle_chunks();
    EXPECT_EQ(small.get_num_chunks(), 3u);
    // Six allocations use up the three recycled chunks exactly, so the count stays at 3. The sixth
    // item was not handed out before the recycling, hence no earlier pointer to compare it with.
    for (int i = 0; i < 6; ++i) {
        HEAP_ELEM* he = i % 2 == 0 ? small.allocate() : small.allocate_payload_of<sizeof(PAYLOAD)>();
        if (i < 5) {
            EXPECT_EQ(he, first[static_cast<std::size_t>(i)]) << "item " << i << " reused in order";
        }
        EXPECT_EQ(he->node_id, NODE_ID{0});
        EXPECT_FALSE(he->cost.is_def());
        EXPECT_EQ(he->parent, nullptr);
        EXPECT_EQ(he->payload_as<PAYLOAD>().words[0], 0u);
    }
    EXPECT_EQ(small.get_num_chunks(), 3u);

    HEAP_ELEM_ALLOCATOR many(1);
    many.set_payload_size(sizeof(PAYLOAD));
    // One item per chunk makes the number of chunks equal the number of allocations, ten above the
    // limit, and recycling has to drop those ten.
    for (std::size_t i = 0; i < HEAP_ELEM_ALLOCATOR::MAX_RECYCLED_CHUNKS + 10; ++i) many.allocate();
    many.recycle_chunks();
    EXPECT_EQ(many.get_num_chunks(), HEAP_ELEM_ALLOCATOR::MAX_RECYCLED_CHUNKS);
}

// An allocator whose items start on cache lines of their own: each element, header and payload, covers whole
// lines, also after a move and with a recycling that keeps fewer chunks than it holds.
TEST_F(HeapTest, CacheLineItemsShareNoLineWithTheirNeighbours)
{
    constexpr std::uintptr_t LINE = 64;
    HEAP_ELEM_ALLOCATOR source(3);
    source.set_payload_size(sizeof(PAYLOAD));
    source.align_items_to_cache_lines();
    HEAP_ELEM_ALLOCATOR aligned = std::move(source);
    for (int round = 0; round < 2; ++round) {
        HEAP_ELEM* previous = nullptr;
        // Seven items at three per chunk need three chunks. The second round therefore starts in
        // the one chunk kept by the recycling and continues in newly made ones, covering both
        // kinds.
        for (int i = 0; i < 7; ++i) {
            HEAP_ELEM* he = aligned.allocate();
            const auto address = reinterpret_cast<std::uintptr_t>(he);
            EXPECT_EQ(address % LINE, 0u) << "round " << round << " item " << i;
            EXPECT_EQ(he->payload_as<PAYLOAD>().words[3], 0u);
            he->payload_as<PAYLOAD>().words[3] = 0xdeadbeef;
            // Items 3 and 6 open a new chunk, whose address has no fixed relation to the previous
            // item, so only neighbours within a chunk are compared.
            if (previous != nullptr && i % 3 != 0) {
                const auto previous_end =
                    reinterpret_cast<std::uintptr_t>(previous) + sizeof(HEAP_ELEM) + sizeof(PAYLOAD);
                // Rounds the previous element's end up to a line boundary: an end at 70 gives (70
                // + 63) / 64 * 64 = 128, and an end already at 128 stays 128.
                EXPECT_GE(address, (previous_end + LINE - 1) / LINE * LINE)
                    << "item " << i << " starts on a fresh line";
            }
            previous = he;
        }
        aligned.recycle_chunks(1);
        EXPECT_EQ(aligned.get_num_chunks(), 1u);
    }
    // One chunk is still held after the recycling, and item alignment can only be chosen while
    // there is none, since it changes the item layout.
    EXPECT_EQ(internal_error_text([&] { aligned.align_items_to_cache_lines(); }), "m_chunks.empty()");
}

// Only the element handed out last goes back, also across a chunk boundary; the next allocation reuses it
// with a reset header and payload.
TEST_F(HeapTest, ReleaseLastTakesBackOnlyTheLatestElement)
{
    HEAP_ELEM_ALLOCATOR small(2);
    small.set_payload_size(sizeof(PAYLOAD));
    small.release_last(nullptr);  // nothing handed out yet: no effect
    HEAP_ELEM* first = make_elem(small, 1, 5);
    HEAP_ELEM* second = make_elem(small, 2, 5);
    HEAP_ELEM* third = make_elem(small, 3, 5);  // first item of the second chunk
    third->payload_as<PAYLOAD>().words[2] = 0xdeadbeef;
    small.release_last(second);  // not the latest: stays
    small.release_last(third);
    HEAP_ELEM* again = small.allocate();
    EXPECT_EQ(again, third);
    EXPECT_EQ(again->node_id, NODE_ID{0});
    EXPECT_EQ(again->payload_as<PAYLOAD>().words[2], 0u);
    EXPECT_EQ(small.get_num_chunks(), 2u);
    EXPECT_EQ(first->node_id, NODE_ID{1});
    EXPECT_EQ(second->node_id, NODE_ID{2});
    // The returned item is handed out once only; a further allocation moves on to the next one.
    EXPECT_NE(small.allocate(), again);
}

// Moving transfers the chunks without relocating the elements, so pointers into them stay valid.
// The source keeps its payload size but owns nothing.
TEST_F(HeapTest, AllocatorMoveLeavesSourceWithoutChunks)
{
    HEAP_ELEM* he = make_elem(allocator, 7, 1);
    HEAP_ELEM_ALLOCATOR moved(std::move(allocator));
    EXPECT_EQ(allocator.get_num_chunks(), 0u);
    EXPECT_EQ(allocator.get_payload_size(), sizeof(PAYLOAD));
    EXPECT_EQ(moved.get_num_chunks(), 1u);
    EXPECT_EQ(he->node_id, NODE_ID{7});  // still owned, by the destination
    allocator.set_payload_size(8);       // the emptied source is reusable
}

// The expected strings are compared exactly with the text of the failed condition, spacing
// included, so rewording a check in the allocator means updating them here.
TEST_F(HeapTest, AllocatorInternalErrors)
{
    EXPECT_EQ(internal_error_text([] {
                  HEAP_ELEM_ALLOCATOR empty_chunks(0);
                  empty_chunks.allocate();
              }),
              "nb_items>0");
    EXPECT_EQ(internal_error_text([] {
                  HEAP_ELEM_ALLOCATOR overflowing;
                  // Adding a header of H bytes to 2^64 - 1 wraps around to H - 1, which is smaller
                  // than a header; the check catches this before such an item is carved.
                  overflowing.set_payload_size(std::numeric_limits<std::uint64_t>::max());
                  overflowing.allocate();
              }),
              "item_size>=sizeof(HEAP_ELEM)");
    EXPECT_EQ(internal_error_text([&] { allocator.allocate_payload_of<sizeof(PAYLOAD) / 2>(); }),
              "PAYLOAD_SIZE == m_payload_size");
    // Creates the chunk that makes the next call fail: the payload size is fixed while chunks
    // exist, even when the requested size equals the current 16.
    allocator.allocate();
    EXPECT_EQ(internal_error_text([&] { allocator.set_payload_size(16); }), "m_chunks.empty()");
    EXPECT_EQ(internal_error_text([&] { allocator.copy_heap_elem(nullptr); }), "src_he");
}

TEST_F(HeapTest, CopyHeapElemCopiesHeaderAndPayload)
{
    HEAP_ELEM* parent = make_elem(allocator, 1, 10);
    HEAP_ELEM* src = make_elem(allocator, 2, 20, parent);
    src->payload_as<PAYLOAD>() = PAYLOAD{{1, 2, 3, 4}};

    // The copy lands on a recycled item: nothing of the item's earlier use may show through.
    HEAP_ELEM_ALLOCATOR other;
    other.set_payload_size(sizeof(PAYLOAD));
    HEAP_ELEM* stale = make_elem(other, 9, 90, src);
    stale->payload_as<PAYLOAD>() = PAYLOAD{{7, 7, 7, 7}};
    other.recycle_chunks();
    HEAP_ELEM* copy = other.copy_heap_elem(src);
    EXPECT_EQ(copy, stale);
    EXPECT_NE(copy, src);
    // The parent is copied as a pointer, not as an element, so the copy refers into the first
    // allocator, which has to outlive it.
    EXPECT_EQ(copy->parent, parent);
    EXPECT_EQ(copy->node_id, NODE_ID{2});
    EXPECT_EQ(copy->cost, COST(20));
    EXPECT_EQ(std::memcmp(copy->payload(), src->payload(), sizeof(PAYLOAD)), 0);
}

// The path is a chain of parent links, c to b to a. Copying walks it from the leaf and stops
// before the common ancestor.
TEST_F(HeapTest, CopyPathCopiesUpToTheCommonAncestor)
{
    HEAP_ELEM* a = make_elem(allocator, 1, 1);
    HEAP_ELEM* b = make_elem(allocator, 2, 2, a);
    HEAP_ELEM* c = make_elem(allocator, 3, 3, b);
    c->payload_as<PAYLOAD>().words[0] = 33;

    HEAP_ELEM_ALLOCATOR paths;
    paths.set_payload_size(sizeof(PAYLOAD));

    // With no common ancestor all three elements are copied. The path list runs from root to leaf,
    // so index i holds node i + 1.
    const std::vector<HEAP_ELEM*> whole = get_heap_elem_path(paths.copy_path(c, nullptr));
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[0]->parent, nullptr);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(whole[i]->node_id, NODE_ID{static_cast<std::int64_t>(i + 1)});
        EXPECT_NE(whole[i], a);
        EXPECT_NE(whole[i], b);
        EXPECT_NE(whole[i], c);
    }
    EXPECT_EQ(whole[2]->payload_as<PAYLOAD>().words[0], 33u);

    // Copies c and b only and links the copied b to the original a, so the grafted path shares its
    // root with the first allocator.
    HEAP_ELEM* grafted = paths.copy_path(c, a);
    ASSERT_NE(grafted->parent, nullptr);
    EXPECT_EQ(grafted->parent->node_id, NODE_ID{2});
    EXPECT_NE(grafted->parent, b);
    EXPECT_EQ(grafted->parent->parent, a);

    HEAP_ELEM* stranger = make_elem(allocator, 9, 9);
    // The walk from c reaches the root without meeting the stranger. An element that is its own
    // ancestor is refused too, as there would be nothing to copy.
    EXPECT_EQ(internal_error_text([&] { paths.copy_path(c, stranger); }), "curr || !common_ancestor");
    EXPECT_EQ(internal_error_text([&] { paths.copy_path(a, a); }), "curr!=common_ancestor");
}

TEST_F(HeapTest, PathAndDebugName)
{
    HEAP_ELEM* a = make_elem(allocator, 1, 1);
    EXPECT_EQ(get_heap_elem_path(a), std::vector<HEAP_ELEM*>{a});
    HEAP_ELEM* b = make_elem(allocator, 2, 2, a);
    EXPECT_EQ(get_heap_elem_path(b), (std::vector<HEAP_ELEM*>{a, b}));

    const std::string name = heap_elem_debug_name(a);
    // Searching backwards from position 0 can match only at the start, so this checks for the
    // prefix.
    EXPECT_EQ(name.rfind("he", 0), 0u);
    EXPECT_GT(name.size(), 2u);
    EXPECT_NE(name, heap_elem_debug_name(b));
}

TEST_F(HeapTest, PopsCheapestFirstAndEqualCostsInInsertionOrder)
{
    HEAP heap;
    heap.allocator().set_payload_size(sizeof(PAYLOAD));
    struct CASE {
        std::int64_t node;
        std::uint64_t cost;
    };
    // Costs 3 and 5 occur three times each, to expose ties; the infinite cost is pushed midway and
    // still has to leave last.
    const std::vector<CASE> pushes = {{1, 5}, {2, 3}, {3, 5}, {4, COST::INF_VALUE}, {5, 3}, {6, 1}, {7, 5}, {8, 3}};
    for (const CASE& c : pushes) {
        heap.push(make_elem(heap.allocator(), c.node, c.cost));
    }
    EXPECT_EQ(heap.size(), pushes.size());
    std::vector<std::int64_t> order;
    std::vector<std::uint64_t> pushes_since;
    while (!heap.empty()) {
        order.push_back(heap.top()->node_id.value);
        pushes_since.push_back(heap.pushes_since_top());
        heap.pop();
    }
    EXPECT_EQ(order, (std::vector<std::int64_t>{6, 2, 5, 8, 1, 3, 7, 4}));
    // Counts the pushes made after the top element's own: node n was followed by 8 - n others, so
    // node 6 gives 2 and node 8 gives 0.
    EXPECT_EQ(pushes_since, (std::vector<std::uint64_t>{2, 6, 3, 0, 7, 5, 1, 4}));
    EXPECT_EQ(heap.get_push_count(), 8);
    EXPECT_EQ(heap.get_pop_count(), 8);
    EXPECT_EQ(heap.get_largest_size(), 8);
    // Eight pushes and eight pops, counted together.
    EXPECT_EQ(heap.get_heap_ops(), 16);

    heap.reset_counters();
    EXPECT_EQ(heap.get_heap_ops(), 0);
    EXPECT_EQ(heap.get_largest_size(), 0);
}

TEST_F(HeapTest, CookieStaysZeroWhenDisabled)
{
    HEAP heap;
    heap.allocator().set_payload_size(sizeof(PAYLOAD));
    EXPECT_FALSE(heap.is_cookie_enabled());
    heap.push(make_elem(heap.allocator(), 3, 4));
    heap.pop();
    EXPECT_EQ(heap.get_cookie(), 0u);
}

TEST_F(HeapTest, CookieHashesNodeCostAndPayloadOfEveryPushAndPop)
{
    for (const char* key : {"tarvon_heap_cookie", "sta_print_outgoing_cookie"}) {
        // Clears the key of the previous round, so that each key is shown to enable the cookie by
        // itself.
        cfg_clear_overrides();
        cfg_set_value(key, "on");
        HEAP heap;
        heap.allocator().set_payload_size(sizeof(PAYLOAD));
        ASSERT_TRUE(heap.is_cookie_enabled()) << key;
        EXPECT_EQ(heap.get_cookie(), 2166136261u);

        // Node and cost both exceed 32 bits, so their low and high words differ: 0x100000007 folds
        // as 0x7 then 0x1, and 0x200000042 as 0x42 then 0x2.
        HEAP_ELEM* he = make_elem(heap.allocator(), 0x100000007LL, 0x200000042ULL);
        he->payload_as<PAYLOAD>() = PAYLOAD{{1, 2, 3, 4}};
        std::uint32_t expected = 2166136261u;
        auto fold = [&expected] {
            for (std::uint32_t word : {0x7u, 0x1u, 0x42u, 0x2u, 1u, 2u, 3u, 4u}) {
                expected = (expected ^ word) * 16777619u;
            }
        };
        heap.push(he);
        fold();
        EXPECT_EQ(heap.get_cookie(), expected);
        heap.pop();
        // A pop folds the same eight words once more rather than undoing the push, so the cookie
        // depends on the whole sequence of operations.
        fold();
        EXPECT_EQ(heap.get_cookie(), expected);

        heap.reset_counters();
        heap.clear();
        EXPECT_EQ(heap.get_cookie(), expected) << "the cookie outlives per-search resets";
    }
}

// The cookie reads the payload in int-sized words. Six bytes leave a remainder of 2, so the push
// is refused while the cookie is on.
TEST_F(HeapTest, CookieRequiresWholeWordPayload)
{
    cfg_set_value("tarvon_heap_cookie", "on");
    HEAP heap;
    heap.allocator().set_payload_size(6);
    HEAP_ELEM* he = make_elem(heap.allocator(), 1, 1);
    EXPECT_EQ(internal_error_text([&] { heap.push(he); }), "pl_size%sizeof(int)==0");
}

// Elements offered in runs leave in the order, and fold the cookie, that pushing each would give, while runs and
// pops interleave; only the heap operations are fewer, as the run's elements that never leave never enter.
TEST_F(HeapTest, RunsLeaveInTheOrderOfSinglePushes)
{
    cfg_set_value("tarvon_heap_cookie", "on");
    struct CASE {
        std::int64_t node;
        std::uint64_t cost;
    };
    const std::vector<CASE> starting = {{1, 5}, {2, 3}, {3, COST::INF_VALUE}, {4, 3}, {5, 9}};
    // After the n-th pop, the n-th group (if any) is offered: an empty one, equal costs across runs, a lone one, one
    // already in order with equal costs.
    const std::vector<std::vector<CASE>> groups = {
        {{6, 3}, {7, 9}, {8, 2}}, {}, {{9, 5}, {10, 4}, {11, 5}}, {{12, 1}}, {{13, 2}, {14, 2}, {15, 6}}};
    struct POPPED {
        std::vector<std::int64_t> order;
        std::vector<std::uint64_t> pushes_since;
        std::vector<std::size_t> sizes;
        std::uint32_t cookie = 0;
        std::int32_t largest = 0;
        std::int64_t heap_ops = 0;
    };
    // Plays the same offers and pops through one heap, either as single pushes or as runs, and
    // records what a caller can observe before each pop.
    const auto search = [&](bool in_runs) {
        HEAP heap;
        heap.allocator().set_payload_size(sizeof(PAYLOAD));
        const auto offer = [&](const std::vector<CASE>& group) {
            for (const CASE& c : group) {
                HEAP_ELEM* he = make_elem(heap.allocator(), c.node, c.cost);
                in_runs ? heap.offer_to_run(he) : heap.push(he);
            }
            // Closing makes the offered elements visible to the heap, so it comes before the next
            // look at the top, for the empty group as well.
            if (in_runs) heap.close_run();
        };
        offer(starting);
        POPPED popped;
        std::size_t next_group = 0;
        while (!heap.empty()) {
            popped.order.push_back(heap.top()->node_id.value);
            popped.pushes_since.push_back(heap.pushes_since_top());
            popped.sizes.push_back(heap.size());
            EXPECT_EQ(heap.top_hand_over(), nullptr);
            heap.pop();
            if (next_group < groups.size()) offer(groups[next_group++]);
        }
        popped.cookie = heap.get_cookie();
        popped.largest = heap.get_largest_size();
        popped.heap_ops = heap.get_heap_ops();
        return popped;
    };
    const POPPED pushed = search(false);
    const POPPED in_runs = search(true);
    // Equal costs leave in the order offered, across runs too: nodes 4 and 6 both cost 3, and 4
    // came in an earlier group. Node 12, offered after the fourth pop at cost 1, overtakes all
    // that wait.
    EXPECT_EQ(in_runs.order, (std::vector<std::int64_t>{2, 8, 4, 6, 12, 13, 14, 10, 1, 9, 11, 15, 5, 7, 3}));
    EXPECT_EQ(in_runs.order, pushed.order);
    EXPECT_EQ(in_runs.pushes_since, pushed.pushes_since);
    // Sizes and the peak include elements still waiting in a run. Fifteen are offered by the fifth
    // pop, so ten are held at that moment, the peak in both modes.
    EXPECT_EQ(in_runs.sizes, pushed.sizes);
    EXPECT_EQ(in_runs.cookie, pushed.cookie);
    EXPECT_EQ(in_runs.largest, pushed.largest);
    // Every element leaves here, so each enters once either way; a run is sorted without heap operations.
    EXPECT_EQ(in_runs.heap_ops, pushed.heap_ops);
}

TEST_F(HeapTest, ARunWaitsBehindItsHeadAndClearDropsIt)
{
    HEAP heap;
    heap.allocator().set_payload_size(sizeof(PAYLOAD));
    // More keys than the run storage first has room for.
    for (std::int64_t node = 1; node <= 150; ++node) {
        // Costs fall from 199 to 50 as the node grows, so the run is offered in exactly the
        // reverse of the order it must leave in.
        heap.offer_to_run(make_elem(heap.allocator(), node, static_cast<std::uint64_t>(200 - node)));
    }
    heap.close_run();
    EXPECT_EQ(heap.size(), 150u);
    EXPECT_EQ(heap.get_push_count(), 1) << "only the cheapest element enters the heap";
    EXPECT_EQ(heap.top()->node_id, NODE_ID{150});
    heap.pop();
    EXPECT_EQ(heap.top()->node_id, NODE_ID{149});
    // Once the head has left, its successor from the run enters the heap, which raises the push
    // count by one while the size only falls.
    EXPECT_EQ(heap.get_push_count(), 2);
    heap.close_run();
    EXPECT_EQ(heap.size(), 149u) << "closing an empty run pushes nothing";
    // Has to drop the elements waiting in the run as well as the one in the heap, or some of the
    // 149 would still be counted.
    heap.clear();
    EXPECT_TRUE(heap.empty());
    EXPECT_EQ(heap.size(), 0u);
    heap.offer_to_run(make_elem(heap.allocator(), 41, 7));
    heap.close_run();
    EXPECT_EQ(heap.top()->node_id, NODE_ID{41});
}
