/*
 * Checks an open-addressing hash table, used as a map and as a set, whose slots are free, occupied
 * or deleted. A key starts at its hash times 37, masked by the capacity, and moves on by growing
 * steps until a slot fits. Erasing merely marks a slot, which keeps the other entries in place; a
 * later insertion or resize, or a copy, may clear the marks by re-inserting the live entries.
 * Exact slots and capacities are asserted because iteration follows slot order, so a change to
 * hashing, probing or the purge rule alters the order callers see.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_dense_hash_set.h"

namespace {

using INT_MAP = KTL::DENSE_HASH<int, int>;

// Lists physical slot numbers in iteration order, which lets a test tell apart two tables with the
// same entries but different layouts.
template <typename TABLE>
std::vector<std::uint32_t> occupied_slots(const TABLE& table)
{
    std::vector<std::uint32_t> slots;
    for (auto it = table.begin(); it != table.end(); ++it) slots.push_back(it.index());
    return slots;
}

template <typename TABLE>
std::vector<int> keys_in_order(const TABLE& table)
{
    std::vector<int> keys;
    for (const auto& entry : table) keys.push_back(entry.first);
    return keys;
}

// Counts live values so that every construction is matched by exactly one destruction.
struct TRACKED {
    static inline int live = 0;
    std::string text;
    TRACKED() : text("empty") { ++live; }
    TRACKED(std::string t) : text(std::move(t)) { ++live; }
    TRACKED(const TRACKED& o) : text(o.text) { ++live; }
    TRACKED(TRACKED&& o) noexcept : text(std::move(o.text)) { ++live; }
    // Assignment leaves the count alone, since both objects exist before and after it.
    TRACKED& operator=(const TRACKED&) = default;
    ~TRACKED() { --live; }
};

TEST(DenseHashSizing, ConstructedCapacityHoldsNAtThreeQuartersLoad)
{
    // The capacity is the smallest power of two that is at least 4n / 3 rounded up, with zero kept
    // as zero. For n = 6 that bound is 8 and fits exactly; for n = 7 it is 10, which gives 16.
    const struct {
        std::uint32_t n;
        std::uint32_t capacity;
    } cases[] = {{0, 0}, {1, 2}, {2, 4}, {3, 4}, {4, 8}, {6, 8}, {7, 16}, {12, 16}, {13, 32}};
    for (const auto& c : cases) {
        const INT_MAP table(c.n);
        EXPECT_EQ(table.capacity(), c.capacity) << "n = " << c.n;
        EXPECT_EQ(table.size(), 0u);
    }
}

TEST(DenseHashSizing, GrowthKeepsLoadAtMostThreeQuarters)
{
    INT_MAP table;
    std::vector<std::uint32_t> capacities;
    for (int k = 0; k < 1000; ++k) {
        table[k] = k;
        const std::uint64_t n = table.size();
        // (4 * n + 2) / 3 is 4n / 3 rounded up in whole numbers: n = 4 gives 6, so a capacity of 4
        // would fail.
        ASSERT_GE(table.capacity(), (4 * n + 2) / 3);
        if (capacities.empty() || capacities.back() != table.capacity()) capacities.push_back(table.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<std::uint32_t>{2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048}));
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(table.at(k), k);
}

TEST(DenseHashSizing, FourthEntryGrowsCapacityFourToEightAndEightHoldsSix)
{
    INT_MAP table(3);
    for (int k = 0; k < 3; ++k) table.insert(k, k);
    EXPECT_EQ(table.capacity(), 4u);
    table.insert(3, 3);
    EXPECT_EQ(table.capacity(), 8u);
    table.insert(4, 4);
    table.insert(5, 5);
    EXPECT_EQ(table.capacity(), 8u);
    table.insert(6, 6);
    EXPECT_EQ(table.capacity(), 16u);
}

TEST(DenseHashEmpty, LookupsOnATableWithoutStorageNeverProbe)
{
    INT_MAP table;
    EXPECT_EQ(table.find(42), table.end());
    EXPECT_FALSE(table.contains(42));
    EXPECT_FALSE(table.erase(42));
    EXPECT_EQ(table.begin(), table.end());
    EXPECT_THROW(table.at(42), std::out_of_range);
    EXPECT_EQ(table.capacity(), 0u);
}

TEST(DenseHashEmpty, FirstSubscriptBuildsCapacityTwoWithZeroValue)
{
    KTL::DENSE_HASH<long long, double> table;
    EXPECT_EQ(table[7], 0.0);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.capacity(), 2u);
}

TEST(DenseHashEmpty, ResizeWithoutStorage)
{
    INT_MAP table;
    EXPECT_TRUE(table.resize(0));
    EXPECT_EQ(table.capacity(), 0u);
    EXPECT_TRUE(table.resize(5));
    EXPECT_EQ(table.capacity(), 8u);
    // Six entries also need just 8 slots, the capacity already in place, so nothing changes and
    // the result is false.
    EXPECT_FALSE(table.resize(6));
}

TEST(DenseHashAt, MissingKeyThrowsKeyNotFound)
{
    INT_MAP table;
    table[1] = 10;
    try {
        (void)table.at(2);
        FAIL() << "expected std::out_of_range";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Key not found");
    }
    EXPECT_EQ(std::as_const(table).at(1), 10);
}

// Int keys hash as themselves, so multiples of the capacity all start at slot 0 and then visit the
// triangular offsets 1, 3, 6, 10, ...
TEST(DenseHashProbe, CollidingKeysFollowTriangularOffsets)
{
    INT_MAP table(12);  // capacity 16
    for (int k : {0, 16, 32, 48, 64}) table.insert(k, k);
    EXPECT_EQ(occupied_slots(table), (std::vector<std::uint32_t>{0, 1, 3, 6, 10}));
    EXPECT_EQ(keys_in_order(table), (std::vector<int>{0, 16, 32, 48, 64}));
}

TEST(DenseHashProbe, StartSlotIsHashTimes37Masked)
{
    KTL::DENSE_HASH_SET<short> shorts(6);  // capacity 8
    shorts.insert(-1);                     // (0xFFFFFFFF * 37) & 7 = 3, as the 32-bit -1
    EXPECT_EQ(shorts.begin().index(), 3u);

    INT_MAP ints(6);
    ints[1] = 0;  // 37 & 7 = 5
    EXPECT_EQ(ints.begin().index(), 5u);
}

TEST(DenseHashErase, DeletedSlotsArePassedOverAndNeverReused)
{
    INT_MAP table(12);  // capacity 16: one deleted slot stays below the 1/8 purge threshold
    for (int k : {0, 16, 32, 48}) table.insert(k, k);
    EXPECT_FALSE(table.erase(99));
    EXPECT_TRUE(table.erase(16));
    EXPECT_FALSE(table.erase(16));
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.deleted_count(), 1u);
    EXPECT_EQ(table.at(48), 48);  // found across the deleted slot 1

    // The sequence for 16 passes slot 0 (key 0), slot 1 (deleted), slot 3 (key 32) and slot 6 (key
    // 48) before it reaches the unused slot 10.
    table.insert(16, 160);  // re-inserted at the next never-used slot of its sequence, not slot 1
    EXPECT_EQ(table.find(16).index(), 10u);
    EXPECT_EQ(table.deleted_count(), 1u);
    EXPECT_EQ(table.capacity(), 16u);
}

TEST(DenseHashErase, ErasingAtThePositionKeepsIterationGoing)
{
    INT_MAP table;
    for (int k = 0; k < 20; ++k) table[k] = k;
    std::vector<int> visited;
    // The loop may erase the current entry because erasing marks its slot and moves nothing. An
    // insertion here could rebuild the table and leave the iterator pointing at old storage.
    for (auto it = table.begin(); it != table.end(); ++it) {
        visited.push_back(it->first);
        if (it->first % 2 == 0) table.erase(it->first);
    }
    EXPECT_EQ(visited.size(), 20u);
    EXPECT_EQ(table.size(), 10u);
}

TEST(DenseHashErase, InsertionPurgesDeletedSlotsAndMayShrink)
{
    INT_MAP table;
    for (int k = 0; k < 100; ++k) table[k] = k;
    ASSERT_EQ(table.capacity(), 256u);
    for (int k = 5; k < 100; ++k) table.erase(k);
    EXPECT_EQ(table.capacity(), 256u);  // erasing never rebuilds
    EXPECT_EQ(table.find(500), table.end());

    // The five survivors plus the new key make 6 entries, and 4 * 6 / 3 = 8 lets the table drop
    // from 256 slots to 8.
    table[500] = 500;  // 95 deleted >= 256 / 8: rebuilt for 6 entries
    EXPECT_EQ(table.capacity(), 8u);
    EXPECT_EQ(table.deleted_count(), 0u);
    EXPECT_EQ(table.size(), 6u);
    for (int k : {0, 1, 2, 3, 4, 500}) EXPECT_EQ(table.at(k), k);
}

TEST(DenseHashErase, RebuildMovesEntriesInSlotOrderIntoFreshPositions)
{
    INT_MAP table(6);  // capacity 8: one deleted slot reaches the purge threshold
    for (int k : {0, 8, 16, 24}) table.insert(k, k);
    EXPECT_EQ(occupied_slots(table), (std::vector<std::uint32_t>{0, 1, 3, 6}));
    table.erase(8);
    table.insert(32, 32);  // rebuild: 0 -> 0, 16 -> 1, 24 -> 3, then 32 -> 6
    EXPECT_EQ(table.deleted_count(), 0u);
    EXPECT_EQ(keys_in_order(table), (std::vector<int>{0, 16, 24, 32}));
    // Without the purge, 32 would pass the deleted slot 1 and settle at slot 2, because the offset
    // 10 wraps to 2 in a table of 8 slots.
    EXPECT_EQ(occupied_slots(table), (std::vector<std::uint32_t>{0, 1, 3, 6}));
}

TEST(DenseHashInsert, ExistingKeyIsLeftUnchangedButTheTableMayRebuild)
{
    INT_MAP table(12);  // capacity 16
    for (int k = 0; k < 8; ++k) table.insert(k, k);
    table.erase(6);
    table.erase(7);  // 2 deleted = 16 / 8
    // The purge takes place even though key 3 is already there, so a call that adds nothing can
    // still move entries and invalidate iterators. The expected capacity fits 6 live entries plus
    // one, as 7 entries need 16 slots.
    const auto [it, inserted] = table.insert(3, 300);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(it->second, 3);
    EXPECT_EQ(table.deleted_count(), 0u);
    EXPECT_EQ(table.capacity(), 16u);
}

TEST(DenseHashResize, ExplicitShrinkNeverDropsEntries)
{
    INT_MAP table;
    for (int k = 0; k < 12; ++k) table[k] = k;
    table.erase(0);
    table.erase(1);  // 2 deleted in capacity 16
    // True does not mean that the capacity changed: 10 live entries need 14 slots, so it stays at
    // 16.
    EXPECT_TRUE(table.resize(1));
    EXPECT_EQ(table.capacity(), 16u);  // sized for the 10 live entries, not for 1
    for (int k = 2; k < 12; ++k) EXPECT_EQ(table.at(k), k);
}

TEST(DenseHashCopy, FewDeletedSlotsKeepPositionsManyCompact)
{
    INT_MAP source(40);                               // capacity 64
    for (int k = 0; k < 40; ++k) source[k * 64] = k;  // all start at slot 0: positions depend on history
    source.erase(64);
    ASSERT_EQ(source.deleted_count(), 1u);  // 1 * 32 < 64: verbatim copy

    const INT_MAP verbatim(source);
    EXPECT_EQ(verbatim.capacity(), 64u);
    EXPECT_EQ(verbatim.deleted_count(), 1u);
    EXPECT_EQ(occupied_slots(verbatim), occupied_slots(source));

    source.erase(128);  // 2 * 32 = 64: the copy re-inserts
    const INT_MAP compacted(source);
    EXPECT_EQ(compacted.capacity(), 64u);
    EXPECT_EQ(compacted.deleted_count(), 0u);
    EXPECT_EQ(compacted.size(), source.size());
    // The copy packs the 38 remaining keys into the first 38 places of their shared probe
    // sequence, and so fills slots 1 and 3, which the two erasures left as gaps in the source.
    EXPECT_NE(occupied_slots(compacted), occupied_slots(source));
    for (const auto& [key, value] : source) EXPECT_EQ(compacted.at(key), value);
}

TEST(DenseHashCopy, AssignmentKeepsValuesAliveExactlyOnce)
{
    TRACKED::live = 0;
    {
        KTL::DENSE_HASH<int, TRACKED> a;
        KTL::DENSE_HASH<int, TRACKED> b;
        for (int k = 0; k < 5; ++k) a[k] = TRACKED("a" + std::to_string(k));
        for (int k = 3; k < 8; ++k) b[k] = TRACKED("b" + std::to_string(k));
        ASSERT_EQ(a.capacity(), b.capacity());  // equal capacities: slot-by-slot assignment
        // Keys 0 to 4 occupy slots 0, 5, 2, 7 and 4 in a, while keys 3 to 7 occupy 7, 4, 1, 6 and
        // 3 in b. Slots 4 and 7 hold a value on both sides and the other six on one side, so the
        // copy has to assign, construct and destroy.
        b = a;
        EXPECT_EQ(TRACKED::live, 10);
        EXPECT_EQ(b.at(4).text, "a4");
        EXPECT_FALSE(b.contains(7));

        KTL::DENSE_HASH<int, TRACKED> big;
        for (int k = 0; k < 50; ++k) big[k].text = "big";
        b = big;  // different capacities: rebuilt as a copy
        // 5 in a, 50 in big and 50 in b; the five values b held before are gone.
        EXPECT_EQ(TRACKED::live, 105);
        EXPECT_EQ(occupied_slots(b), occupied_slots(big));

        // Copying a table onto itself must not release the storage it is about to read.
        b = b;
        EXPECT_EQ(b.size(), 50u);

        a = std::move(big);
        EXPECT_EQ(big.capacity(), 0u);
        EXPECT_EQ(big.size(), 0u);
        // The move hands over big's 50 values and destroys a's old five; the other 50 belong to b.
        EXPECT_EQ(TRACKED::live, 100);

        a.erase(10);
        EXPECT_EQ(TRACKED::live, 99);
        a.clear();
        EXPECT_EQ(a.capacity(), 0u);
        EXPECT_EQ(TRACKED::live, 50);
        a[1].text = "again";
        EXPECT_EQ(a.capacity(), 2u);
    }
    EXPECT_EQ(TRACKED::live, 0);
}

// Emptied with its storage kept, a table destroys its values, forgets its deleted slots and is filled again
// without a rebuild up to its old capacity.
TEST(DenseHashClear, KeepingCapacityEmptiesTheSlotsAndRefillsWithoutGrowth)
{
    TRACKED::live = 0;
    {
        KTL::DENSE_HASH<int, TRACKED> table;
        for (int k = 0; k < 40; ++k) table[k * 64] = TRACKED("old");
        table.erase(64);
        const std::uint32_t capacity = table.capacity();
        table.clear_keeping_capacity();
        EXPECT_EQ(TRACKED::live, 0);
        EXPECT_EQ(table.size(), 0u);
        EXPECT_EQ(table.deleted_count(), 0u);
        EXPECT_EQ(table.capacity(), capacity);
        EXPECT_TRUE(table.begin() == table.end());
        EXPECT_FALSE(table.contains(0));
        // These keys are the old ones plus one, so an old key found later would be a leftover from
        // before the clearing.
        for (int k = 0; k < 40; ++k) table[k * 64 + 1] = TRACKED("new");
        EXPECT_EQ(table.capacity(), capacity);
        EXPECT_EQ(table.size(), 40u);
        EXPECT_EQ(table.at(64 + 1).text, "new");
        EXPECT_FALSE(table.contains(64));
        KTL::DENSE_HASH<int, TRACKED> empty;
        empty.clear_keeping_capacity();
        EXPECT_EQ(empty.capacity(), 0u);
    }
    EXPECT_EQ(TRACKED::live, 0);
}

TEST(DenseHashValues, VectorValuesStartEmptyAndSurviveGrowth)
{
    KTL::DENSE_HASH<long long, std::vector<long long>> table;
    // The subscript creates an empty vector the first time a remainder turns up and must find its
    // contents again later, although 37 keys make the table grow to 64 slots on the way.
    for (long long node = 0; node < 300; ++node) table[node % 37].push_back(node);
    EXPECT_EQ(table.size(), 37u);
    EXPECT_EQ(table.at(5).front(), 5);
    EXPECT_EQ(table.at(5).size(), 8u);  // 5, 42, ..., 264
}

// The host reads these objects field by field: slots, size, capacity, state bitmap, deleted count.
TEST(DenseHashLayout, FieldsAndStateBitsSitWhereTheHostReadsThem)
{
    struct RAW {
        const KTL::DENSE_HASH_ENTRY<int, int>* slots;
        std::uint32_t size;
        std::uint32_t capacity;
        const std::uint8_t* states;
        std::uint32_t deleted;
    };
    // The asserts tie the class size to this mirror, so a change to the fields has to be made here
    // and in the host's reader too. A set is as large as a map because the entries lie behind the
    // slots pointer.
    static_assert(sizeof(INT_MAP) == sizeof(RAW));
    static_assert(sizeof(KTL::DENSE_HASH_SET<long long>) == sizeof(RAW));

    INT_MAP table(12);  // capacity 16; keys 0, 16, 32 sit in slots 0, 1, 3
    for (int k : {0, 16, 32}) table.insert(k, k + 1);
    table.erase(16);

    RAW raw;
    // Copies the object's own bytes; raw.slots and raw.states still point into table, which has to
    // outlive their use.
    std::memcpy(&raw, &table, sizeof raw);
    EXPECT_EQ(raw.size, 2u);
    EXPECT_EQ(raw.capacity, 16u);
    EXPECT_EQ(raw.deleted, 1u);
    EXPECT_EQ(raw.slots[3].first, 32);
    EXPECT_EQ(raw.slots[3].second, 33);
    // slot 0 occupied (bit 0), slot 1 deleted (bit 3), slot 3 occupied (bit 6)
    EXPECT_EQ(raw.states[0], 0b0100'1001);
    // Two bits a slot make 32 bits for 16 slots, so the bitmap is 4 bytes long and slots 4 to 15
    // must read as free.
    for (int byte = 1; byte < 4; ++byte) EXPECT_EQ(raw.states[byte], 0);
}

}  // namespace
