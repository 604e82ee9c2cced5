/*
 * Checks the result cache of FENRO_DIV, a direct-mapped table keyed by an ordered pair of BDDs,
 * lower and upper. Results go in through store and come back through lookup, which must compare
 * both BDDs because different pairs can hash to one slot. The tests cover the initial contents,
 * the slot formula and replacement on a collision.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "fitter/fenro/h/fenro_div.h"
#include "host/bdd/h/bdd_qbdd.h"

namespace {

class DIV_CACHE_TEST : public ::testing::Test {
protected:
    // Declared before div, which keeps its address: members are built in this order and destroyed
    // in reverse, so the manager outlives its user.
    BDD_QBDD_MGR mgr{16, 10000, 1000};
    FENRO_DIV div{&mgr};
};

TEST_F(DIV_CACHE_TEST, EverySlotStartsAsTheFalseTruePair)
{
    // Samples 11 slots, 0 to 9970, instead of walking the whole table.
    for (int slot = 0; slot < FENRO_DIV::CACHE_SLOTS; slot += 997) {
        const FENRO_DIV_CACHE_ENTRY& entry = div.cache_entry(slot);
        EXPECT_TRUE(entry.m_lower.is_false());
        EXPECT_TRUE(entry.m_upper.is_true());
        EXPECT_TRUE(entry.m_cover.is_false());
        EXPECT_EQ(entry.m_cubes, 0);
        EXPECT_EQ(entry.m_literals, 0);
    }
    // The outputs start at values the expected hit can't produce, so the checks below prove that
    // lookup wrote them.
    BDD_QBDD cover = mgr.true_bdd();
    int cubes = -1;
    int literals = -1;
    ASSERT_TRUE(div.lookup(mgr.false_bdd(), mgr.true_bdd(), cover, cubes, literals));
    EXPECT_TRUE(cover.is_false());
    EXPECT_EQ(cubes, 0);
    EXPECT_EQ(literals, 0);
    EXPECT_EQ(FENRO_DIV::CACHE_SLOTS, 9973);
}

TEST_F(DIV_CACHE_TEST, SlotFollowsTheHashOfBothHandles)
{
    const BDD_QBDD x = mgr.ithvar(0) & mgr.ithvar(1);
    const BDD_QBDD y = mgr.ithvar(2) | mgr.ithvar(3);
    const unsigned expected =
        ((static_cast<unsigned>(x.node_handle()) * 97U) ^ static_cast<unsigned>(y.node_handle())) % 9973U;
    EXPECT_EQ(FENRO_DIV::cache_slot(x, y), static_cast<int>(expected));
    // (L, U) and (U, L) are different pairs.
    div.store(x, y, x, 2, 1);
    BDD_QBDD cover;
    int cubes = 0;
    int literals = 0;
    EXPECT_FALSE(div.lookup(y, x, cover, cubes, literals));
    ASSERT_TRUE(div.lookup(x, y, cover, cubes, literals));
    EXPECT_TRUE(cover == x);
    EXPECT_EQ(cubes, 1);
    EXPECT_EQ(literals, 2);
}

// Two pairs that share a slot replace each other, and neither is answered with the other's result. More
// pairs than slots make a shared slot certain.
TEST_F(DIV_CACHE_TEST, PairsSharingASlotReplaceEachOther)
{
    // The 16 variables give 120 distinct functions and so 14400 ordered pairs, more than the 9973
    // slots.
    std::vector<BDD_QBDD> functions;
    for (int i = 0; i < 16; ++i)
        for (int j = i + 1; j < 16; ++j) functions.push_back(mgr.ithvar(i) & (!mgr.ithvar(j)));
    std::vector<std::pair<std::size_t, std::size_t>> owner(FENRO_DIV::CACHE_SLOTS, {SIZE_MAX, SIZE_MAX});
    std::pair<std::size_t, std::size_t> first{SIZE_MAX, 0};
    std::pair<std::size_t, std::size_t> second{SIZE_MAX, 0};
    for (std::size_t a = 0; a < functions.size() && second.first == SIZE_MAX; ++a)
        for (std::size_t b = 0; b < functions.size() && second.first == SIZE_MAX; ++b) {
            auto& slot = owner[static_cast<std::size_t>(FENRO_DIV::cache_slot(functions[a], functions[b]))];
            if (slot.first == SIZE_MAX) {
                slot = {a, b};
            } else {
                // The slot's earlier owner becomes the first pair; setting second ends both loops.
                first = slot;
                second = {a, b};
            }
        }
    ASSERT_NE(second.first, SIZE_MAX);
    const BDD_QBDD& l1 = functions[first.first];
    const BDD_QBDD& u1 = functions[first.second];
    const BDD_QBDD& l2 = functions[second.first];
    const BDD_QBDD& u2 = functions[second.second];
    div.store(l1, u1, l1, 2, 1);
    div.store(l2, u2, u2, 3, 4);
    BDD_QBDD cover;
    int cubes = 0;
    int literals = 0;
    EXPECT_FALSE(div.lookup(l1, u1, cover, cubes, literals));
    ASSERT_TRUE(div.lookup(l2, u2, cover, cubes, literals));
    EXPECT_TRUE(cover == u2);
    EXPECT_EQ(literals, 3);
    EXPECT_EQ(cubes, 4);
    // The first pair comes back when it is stored again.
    div.store(l1, u1, l1, 2, 1);
    EXPECT_FALSE(div.lookup(l2, u2, cover, cubes, literals));
    EXPECT_TRUE(div.lookup(l1, u1, cover, cubes, literals));
}

}  // namespace
