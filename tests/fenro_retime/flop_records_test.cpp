/*
 * Checks the register records that retiming queues up, and the manager that collects them.
 * Hand-made records with chosen margins pin down the queue order and the cost text. The manager is
 * then run on a real design in the order Initialize, CollectFlops, lookups and Reset, once for a
 * domain that yields records and once for one that yields none. The domain cache is shared static
 * state, switched on only for the last test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_rtm_flop_mgr.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {

using FLOP_RECORDS_TEST = RETIME_TEST;

TEST(FLOP_QUEUE_RULE_TEST, QueueLimitIsAShareOfTheSlotsWithinTheBounds)
{
    struct CASE {
        std::size_t slots;
        int range;
        int max_size;
        int min_size;
        int limit;
    };
    // The range is a percentage of the slots, raised to the minimum, cut to the maximum and never
    // above the slot count. So 5% of 1000 is 50 and becomes 250, but with 100 slots the limit
    // stops at 100.
    for (const CASE& c :
         {CASE{1000, 5, INT_MAX, 250, 250}, CASE{100, 5, INT_MAX, 250, 100}, CASE{10000, 5, INT_MAX, 250, 500},
          CASE{0, 5, INT_MAX, 250, 0}, CASE{10000, 5, 300, 250, 300}, CASE{10000, 100, INT_MAX, 20, 10000}})
        EXPECT_EQ(FENRO_RTM_FLOP_MGR::queue_limit_for(c.slots, c.range, c.max_size, c.min_size), c.limit) << c.slots;
}

TEST_F(FLOP_RECORDS_TEST, QueueOrderAndCostText)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    CDB_ATOM_NODE* low_id = atom("hf");
    CDB_ATOM_NODE* high_id = atom("reg5");
    ASSERT_LT(low_id->get_id(), high_id->get_id());
    const auto record = [](CDB_ATOM_NODE* reg, int input, int q, std::uint32_t failing) {
        FENRO_RTM_FLOP flop(reg, FENRO_RTM_FLOP::VALID | failing);
        flop.m_input_margin = input;
        flop.m_q_margin = q;
        return flop;
    };
    const FENRO_RTM_FLOP_PTR_LT less;
    struct CASE {
        const char* name;
        FENRO_RTM_FLOP first;
        FENRO_RTM_FLOP second;
    };
    // In each row the first record wins on the named criterion although the later ones favour the
    // second or tie. In the second row both keys are -200 and the failing side outranks an
    // imbalance of 600 against 250. In the last row the swapped margins give the same key and the
    // same imbalance of 250, so only the id is left to decide.
    const CASE cases[] = {
        {"smaller key", record(high_id, -300, 50, 0), record(low_id, -200, 400, 0)},
        {"one side failing at an equal key", record(high_id, -200, 50, FENRO_RTM_FLOP::INPUT_FAILING),
         record(low_id, -200, 400, 0)},
        {"larger imbalance", record(high_id, -200, 400, 0), record(low_id, -200, 50, 0)},
        {"smaller atom id", record(low_id, -200, 50, 0), record(high_id, 50, -200, 0)},
    };
    for (const CASE& c : cases) {
        EXPECT_TRUE(less(&c.first, &c.second)) << c.name;
        EXPECT_FALSE(less(&c.second, &c.first)) << c.name;
    }
    // A record's key is its worse margin, its imbalance the difference.
    EXPECT_EQ(cases[0].first.key(), -300);
    EXPECT_EQ(cases[0].first.imbalance(), 350);

    FENRO_RTM_FLOP text = record(low_id, -5, 20, FENRO_RTM_FLOP::INPUT_FAILING);
    EXPECT_EQ(text.GetCostText(), "[NA]");
    // Until the cost is marked known the text is a placeholder; afterwards each side shows its
    // margin and its failing flag.
    text.set(FENRO_RTM_FLOP::COST_KNOWN, true);
    EXPECT_EQ(text.GetCostText(), "[-5::1][20::0]");

    const FENRO_RTM_FLOP invalid(low_id, 0);
    TEST_SUPPORT::expect_internal_error([&] { less(&invalid, &text); }, "m_is_valid && other.m_is_valid", "FENRO");
}

TEST_F(FLOP_RECORDS_TEST, CollectionKeepsValidRegistersAndSetsTheQueueLimit)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_RTM_FLOP_MGR mgr(TDC_INCR_WNS_DOMAIN{}, 3, 0, false);
    mgr.Initialize(false, false, false);
    std::vector<CDB_ATOM_NODE*> atoms;
    mgr.CollectFlops(5, INT_MAX, 250, atoms);
    // reg2's output drives nothing; registers that drive something are retimable.
    EXPECT_EQ(mgr.GetFlop(atom("reg2")), nullptr);
    EXPECT_EQ(mgr.GetFlop(atom("lut0")), nullptr);
    for (const char* name : {"hf", "chain0", "reg0"}) {
        const FENRO_RTM_FLOP* flop = mgr.GetFlop(atom(name));
        ASSERT_NE(flop, nullptr) << name;
        EXPECT_TRUE(flop->is_valid() && !flop->is_modified()) << name;
        EXPECT_EQ(flop->m_pins[DATA], atom(name)->get_input_term_by_type(20)) << name;
    }
    const int slots = mgr.record_slots();
    EXPECT_GT(slots, 20);
    // The minimum of 250 lifts the 5% share and the slot count then caps it, so this equality
    // holds only while the design has at most 250 slots.
    EXPECT_EQ(mgr.queue_limit(), slots);
    const auto texts = channel_texts();
    EXPECT_EQ(count(texts, "Collected " + std::to_string(slots) + " retime-able flops."), 1);
    EXPECT_EQ(count(texts, "Queue size set to " + std::to_string(slots) + "."), 1);

    // Deleting a record's register expires it; the manager forgets it.
    FENRO_RTM_FLOP* chain5 = mgr.GetFlop(atom("chain5"));
    // The record pointer has to be fetched before the removal, since a lookup by atom returns null
    // afterwards.
    mgr.RemoveFlop(atom("chain5"));
    EXPECT_TRUE(FENRO_RTM_FLOP::IsExpired(chain5));
    EXPECT_EQ(mgr.GetFlop(atom("chain5")), nullptr);
    mgr.Reset(false);
    EXPECT_EQ(mgr.record_slots(), 0);
}

TEST_F(FLOP_RECORDS_TEST, DomainWithoutIndexCollectsNothing)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_RTM_FLOP_MGR::SetFlopDomainCache(true);
    FENRO_RTM_FLOP_MGR mgr(TDC_INCR_WNS_DOMAIN{7, 7, 7, 7}, 3, 0, false);
    mgr.Initialize(false, false, false);
    std::vector<CDB_ATOM_NODE*> atoms;
    mgr.CollectFlops(5, INT_MAX, 250, atoms);
    EXPECT_EQ(mgr.record_slots(), 0);
    EXPECT_EQ(mgr.queue_limit(), 0);
    // The cache numbered the domains it met and keyed every register; a deleted register loses its keys.
    const std::vector<std::uint32_t>* keys = FENRO_RTM_FLOP_MGR::cached_domain_keys(atom("hf"));
    ASSERT_NE(keys, nullptr);
    EXPECT_FALSE(keys->empty());
    FENRO_RTM_FLOP_MGR::forget_register(atom("hf"));
    EXPECT_EQ(FENRO_RTM_FLOP_MGR::cached_domain_keys(atom("hf")), nullptr);
    mgr.Reset(false);
    // The cache setting outlives the manager; if an ASSERT leaves the test early, the fixture's
    // destructor switches it off instead.
    FENRO_RTM_FLOP_MGR::SetFlopDomainCache(false);
}

}  // namespace
