// Location skew slots: the slot a register's next step goes to, the cascade choice and the commit of a
// move into the slots.

#include "fitter/fenro/h/fenro_skew_group.h"
#include "fitter/fenro/h/fenro_skew_slots.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Checks how the few skew slots of one location are shared among its registers. A test fills the
// slots by hand, then asks for the slot of a register's next step, commits a move or dumps the
// slots, and compares the outcome. A slot holds a skew index and a 16-bit word with the register
// count in the low byte and the LEIM index in the high byte. A choice only proposes an index, a
// position and flags, while CommitMove and UpdateSkewSlot change the slots. A location has to be
// created once before it is used.
constexpr std::int64_t KEY = (std::int64_t{3} << 32) + 7;

// A fill of {0, 0} stands for a free slot. The LEIM index defaults to 0, so tests without LEIM
// registers can leave it out.
struct SLOT_FILL {
    int index;
    int ref_cnt;
    int leim = 0;
};

// Creates one slot per fill and packs the word, so {2, 1, 2} becomes index 2 with word 0x0201. The
// count must stay below 256 or it would run into the LEIM byte.
FENRO_SKEW_SLOTS location(std::initializer_list<SLOT_FILL> fills)
{
    FENRO_SKEW_SLOTS slots;
    SKEW_SLOT_VECTOR& vec = slots.Create(KEY, static_cast<int>(fills.size()));
    std::size_t k = 0;
    for (const SLOT_FILL& fill : fills) {
        vec[k].index = static_cast<std::int8_t>(fill.index);
        vec[k].count_word = static_cast<std::uint16_t>((fill.leim << 8) | fill.ref_cnt);
        ++k;
    }
    return slots;
}

// A position of -1 means that no slot was picked. The flags are compared as a whole, so an
// unexpected extra flag fails too.
void expect_choice(const SKEW_SLOT_CHOICE& choice, int index, int position, std::uint8_t flags, const char* what)
{
    EXPECT_EQ(choice.index, index) << what;
    EXPECT_EQ(choice.position, position) << what;
    EXPECT_EQ(choice.flags, flags) << what;
}
}  // namespace

// The second argument of GetNextSkewSlot is the register's present index. The cases differ in who
// else uses its slot and whether another slot is free or already at a higher index.
TEST(SkewSlots, NextSlotChoices)
{
    {
        // The register goes from 1 straight to 3, passing over index 2, because a slot at 3
        // already exists and none is free.
        FENRO_SKEW_SLOTS slots = location({{1, 2}, {3, 1}});
        expect_choice(slots.GetNextSkewSlot(KEY, 1, ALM_FF), 3, 1, 0, "joins the slot of index 3");
    }
    {
        // With a count of 1 no other register is affected, so slot 0 goes from 2 to 3 in place and
        // the free slot stays unused.
        FENRO_SKEW_SLOTS slots = location({{2, 1}, {0, 0}});
        expect_choice(slots.GetNextSkewSlot(KEY, 2, ALM_FF), 3, 0, 0, "alone on its slot: re-values it");
    }
    {
        // Re-valuing slot 0 would move the two other registers as well, so the free slot is opened
        // for index 3.
        FENRO_SKEW_SLOTS slots = location({{2, 3}, {0, 0}});
        expect_choice(slots.GetNextSkewSlot(KEY, 2, ALM_FF), 3, 1, SKEW_SLOT_NEW, "shares its slot: takes a free one");
    }
    {
        FENRO_SKEW_SLOTS slots = location({{2, 3}});
        expect_choice(slots.GetNextSkewSlot(KEY, 2, ALM_FF), 3, 0, SKEW_SLOT_SHARED, "one slot: the group moves");
    }
    {
        FENRO_SKEW_SLOTS slots = location({{0, 0}});
        expect_choice(slots.GetNextSkewSlot(KEY, 0, ALM_FF), 1, 0, 0, "one free slot");
    }
    {
        // No slot is at index 2 or above and none is free, so index 3 comes back without a
        // position.
        FENRO_SKEW_SLOTS slots = location({{1, 2}, {1, 2}});
        expect_choice(slots.GetNextSkewSlot(KEY, 2, ALM_FF), 3, -1, SKEW_SLOT_SHARED, "full location");
    }
}

// LEIM registers of a location share one index, kept in the high byte of the slot words, so they
// follow that index and do not choose freely.
TEST(SkewSlots, LeimAndKeloRegisters)
{
    {
        // Both slots carry LEIM index 2. An undelayed register therefore jumps from 0 to 2, and a
        // register already at 2 takes the slot on to 3.
        FENRO_SKEW_SLOTS slots = location({{2, 1, 2}, {0, 0, 2}});
        expect_choice(slots.GetNextSkewSlot(KEY, 0, LAB_LEIM), 2, 0, 0,
                      "an undelayed LEIM register joins the LEIM slot");
        expect_choice(slots.GetNextSkewSlot(KEY, 2, LAB_LEIM), 3, 0, SKEW_SLOT_LEIM, "the LEIM slot re-valued");
        // A delayed LEIM register must already be at the location's LEIM index. Index 1 against 2
        // breaks that rule.
        TEST_SUPPORT::expect_internal_error([&] { slots.GetNextSkewSlot(KEY, 1, IO_LEIM); }, "org_index == leim_index",
                                            "FENRO");
    }
    {
        // The last used slot wins over the lower index: the choice is 3 in slot 1, although slot 0
        // at index 1 would be the smaller step.
        FENRO_SKEW_SLOTS slots = location({{1, 2}, {3, 2}});
        expect_choice(slots.GetNextSkewSlot(KEY, 0, LAB_KELO), 3, 1, SKEW_SLOT_SHARED, "kelo: the last used slot");
        expect_choice(slots.GetNextSkewSlot(KEY, 3, LAB_KELO), 3, -1, SKEW_SLOT_SHARED, "kelo at that index already");
    }
}

// In the cascade form the next index comes from the cascade map, so the map is filled before the
// first choice.
TEST(SkewSlots, CascadeChoice)
{
    FENRO_SKEW_TABLES tables({FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, true, false, true, true});
    tables.FillCascadeValueMap(FENRO_CASCADE_FORM::CASCADE);
    {
        FENRO_SKEW_SLOTS slots = location({{5, 2}});
        expect_choice(slots.GetNextCascadeSlot(KEY, 5, true, 2, tables), 0, -1, 0, "one slot per location");
    }
    {
        // Step 6 (350) has a cascade entry; the slot already at index 6 takes the register.
        FENRO_SKEW_SLOTS slots = location({{6, 1}, {5, 3}, {0, 0}});
        // The slot already at index 6 is preferred to the free slot 2, which keeps the free one
        // for another index.
        expect_choice(slots.GetNextCascadeSlot(KEY, 5, true, 2, tables), 6, 0, 0, "joins the next index");
    }
    {
        // Slot 1 is used at index 2 and cannot serve index 6, so the register's own slot is
        // proposed with the shared flag, which concerns all three of its registers.
        FENRO_SKEW_SLOTS slots = location({{5, 3}, {2, 1}});
        expect_choice(slots.GetNextCascadeSlot(KEY, 5, true, 2, tables), 6, 0, SKEW_SLOT_SHARED,
                      "no free slot: the shared own slot");
    }
}

// The arguments after the key start with the number of registers moved, the old index, the new
// index and the target position. The old slot loses that many registers and the target gains them.
TEST(SkewSlots, CommitFreesFillsAndMovesLeim)
{
    {
        FENRO_SKEW_SLOTS slots = location({{1, 2}, {0, 0}});
        // Both users leave slot 0, so 2 - 2 = 0 frees it and clears its word.
        slots.CommitMove(KEY, 2, 1, 2, 1, false, false, 0);
        const SKEW_SLOT_VECTOR& vec = slots.Slots(KEY);
        EXPECT_TRUE(vec[0].is_free());
        EXPECT_EQ(vec[0].count_word, 0);
        EXPECT_EQ(vec[1].index, 2);
        EXPECT_EQ(vec[1].ref_cnt(), 2);
    }
    {
        FENRO_SKEW_SLOTS slots = location({{1, 3}, {2, 1}});
        slots.CommitMove(KEY, 1, 1, 2, 1, false, false, 0);
        const SKEW_SLOT_VECTOR& vec = slots.Slots(KEY);
        EXPECT_EQ(vec[0].ref_cnt(), 2) << "the old slot keeps two";
        EXPECT_EQ(vec[1].ref_cnt(), 2) << "the target gains one";
    }
    for (const int old_position : {0, 1}) {
        // A partial group move whose old slot keeps users lands on slot 1 out of slot 0, else on slot 0.
        FENRO_SKEW_SLOTS slots =
            old_position == 0 ? location({{1, 3}, {0, 0}, {0, 0}}) : location({{0, 0}, {1, 3}, {0, 0}});
        // Position 2 is passed in, yet the move lands on slot 0 or 1 and slot 2 stays free: for a
        // partial group move the target depends on the old slot.
        slots.CommitMove(KEY, 1, 1, 2, 2, true, false, 0);
        const SKEW_SLOT_VECTOR& vec = slots.Slots(KEY);
        const int target = old_position == 0 ? 1 : 0;
        EXPECT_EQ(vec[static_cast<std::size_t>(target)].index, 2) << old_position;
        EXPECT_TRUE(vec[2].is_free()) << old_position;
    }
    {
        FENRO_SKEW_SLOTS slots = location({{1, 2, 1}, {3, 1, 1}, {0, 0, 1}});
        // The target is the registers' own slot, so it is re-valued from 1 to 2 with its count
        // kept. The LEIM byte changes from 1 to 2 in both used slots, while the free slot's word
        // is cleared.
        slots.CommitMove(KEY, 2, 1, 2, 0, false, true, 2);
        const SKEW_SLOT_VECTOR& vec = slots.Slots(KEY);
        EXPECT_EQ(vec[0].index, 2);
        EXPECT_EQ(vec[0].leim_index(), 2);
        EXPECT_EQ(vec[1].leim_index(), 2);
        EXPECT_EQ(vec[2].count_word, 0);
        EXPECT_EQ(FENRO_SKEW_SLOTS::LeimIndex(vec), 2);
    }
    // Looking up an unknown location is an error, and so is creating one twice, so neither call
    // can replace or invent slots unnoticed.
    FENRO_SKEW_SLOTS none;
    TEST_SUPPORT::expect_internal_error([&] { none.Slots(KEY); }, "iter_type != m_clock_skew_type.end()", "FENRO");
    none.Create(KEY, 1);
    TEST_SUPPORT::expect_internal_error([&] { none.Create(KEY, 1); }, "iter_type == m_clock_skew_type.end()", "FENRO");
}

// The count-word update works in 16 bits: a carry out of the count lands in bit 8, ORed with the word's
// high byte; the slot's old LEIM byte is dropped.
TEST(SkewSlots, CountWordUpdateArithmetic)
{
    struct CASE {
        const char* what;
        SKEW_SLOT_OP op;
        int ref_cnt;
        int old_leim;
        std::uint16_t word;
        std::uint16_t expected;
    };
    // In the carry case 254 + 3 = 0x0101, and ORing in 0x0200 gives 0x0301. In the borrow case 1 -
    // 2 wraps to 0xffff, which fills the high byte as well.
    const CASE cases[] = {
        {"write", SKEW_SLOT_OP::WRITE, 5, 1, 0x0203, 0x0203},
        {"add", SKEW_SLOT_OP::ADD, 2, 1, 0x0403, 0x0405},
        {"add with carry", SKEW_SLOT_OP::ADD, 254, 0, 0x0203, 0x0301},
        {"subtract", SKEW_SLOT_OP::SUBTRACT, 5, 3, 0x0002, 0x0003},
        {"subtract with borrow", SKEW_SLOT_OP::SUBTRACT, 1, 0, 0x0002, 0xffff},
    };
    for (const CASE& c : cases) {
        FENRO_SKEW_SLOTS slots = location({{1, c.ref_cnt, c.old_leim}});
        // Index 2 is passed, but the last argument is false, so the slot stays at index 1 and just
        // the word changes. With true, as in the final call below, the index is written too.
        slots.UpdateSkewSlot(KEY, 0, 2, c.word, c.op, false);
        EXPECT_EQ(slots.Slots(KEY)[0].count_word, c.expected) << c.what;
        EXPECT_EQ(slots.Slots(KEY)[0].index, 1) << c.what;
    }
    FENRO_SKEW_SLOTS slots = location({{1, 1}});
    slots.UpdateSkewSlot(KEY, 0, 2, 0x0001, SKEW_SLOT_OP::ADD, true);
    EXPECT_EQ(slots.Slots(KEY)[0].index, 2);
}

// The slot dump checks each used slot against the location's sinks: its index must have a value, the value
// a count, and the count must be the slot's register count; in the ideal flow every value has its slot.
TEST(SkewSlots, DumpChecksTheSlotsAgainstTheSinks)
{
    // The third slot's word 0x0101 has a count of 1 under a LEIM byte of 1. It matches the single
    // sink of value 350 because the check masks off the high byte.
    const SKEW_SLOT_VECTOR slots{{1, 2}, {0, 0}, {3, 0x0101}};
    const FENRO_SKEW_VALUE_COUNTS counts{{100, 2}, {350, 1}};
    const FENRO_SKEW_INDEX_VALUES indexes{{1, 100}, {3, 350}};
    DumpSkewSlots(slots, &counts, &indexes, 1, 3, 2, 104, 7, true);
    DumpSkewSlots(slots, nullptr, nullptr, 0, 1, 0, 104, 7, true);  // nothing to check against
    struct CASE {
        FENRO_SKEW_VALUE_COUNTS counts;
        FENRO_SKEW_INDEX_VALUES indexes;
        bool ideal;
        const char* error;
    };
    // Each case breaks one link of the chain from slot index to value to count. In the last, value
    // 225 has no slot: two used slots face three values.
    const CASE cases[] = {
        {{{0, 1}, {100, 2}, {350, 1}}, indexes, false, "value != 0"},
        {counts, {{1, 100}}, false, "index_iter != index_values->end()"},
        {{{100, 2}}, indexes, false, "skew_iter != skew_values->end()"},
        {{{100, 1}, {350, 1}}, indexes, false, "skew_iter->second == (idx_cnt_pair.second & 0x00ff)"},
        {{{100, 2}, {225, 1}, {350, 1}}, indexes, true, "index_cnt == skew_values->size()"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.error);
        TEST_SUPPORT::expect_internal_error(
            [&] { DumpSkewSlots(slots, &c.counts, &c.indexes, 1, 3, 2, 104, 7, c.ideal); }, c.error, "FENRO");
    }
    // The same unmatched value 225 is accepted here, since the number of values is compared with
    // the number of used slots in the ideal flow alone.
    DumpSkewSlots(slots, &cases[4].counts, &indexes, 1, 3, 2, 104, 7, false);  // outside the ideal flow
}
