/*
 * Tests a chained hash map and the matching set, with their memory behaviour as well as their
 * lookups. An insertion hashes the key to a bucket, takes a node from the free list or else from
 * the pool, and puts it at the head of the chain; passing the load limit moves the table to a
 * larger prime bucket count. Buckets and pool are created on first use. Iterators remember the
 * bucket count they were made with, so advancing one after growth raises an internal error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kcore/h/ktl_hash_lite_sys.h"
#include "kcore/h/ktl_hash_set_lite_sys.h"
#include "kcore/h/ktl_hash_sizing.h"
#include "tests/support/internal_error_expect.h"

namespace {

using TEST_SUPPORT::expect_internal_error;

// Must match the text of the failing check character for character, because the error reports the
// condition itself.
const std::string MAP_ITERATOR_CHECK = "(m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count())";
const std::string MAP_SOURCE = "kcore/h/ktl_hash_lite_sys";

// Returns keys bucket by bucket and, within a bucket, from the head of its chain, which makes the
// chain order testable.
template <typename TABLE>
std::vector<typename TABLE::key_type> keys_in_order(const TABLE& table)
{
    std::vector<typename TABLE::key_type> keys;
    for (auto it = table.begin(); it != table.end(); ++it) {
        keys.push_back(it->first);
    }
    return keys;
}

TEST(HashLite, DefaultTableOwnsNothingUntilTheFirstInsertion)
{
    KTL_HASH_LITE<int, int> table;
    EXPECT_EQ(table.bucket_count(), ktl_hash_lite_get_next_prime(60));
    // Integer arithmetic: 4 * 61 / 5 = 48 entries fit before the table grows.
    EXPECT_EQ(table.load_limit(), 4u * 61 / 5);
    // Lookup, erase and iteration must all cope with a bucket array that does not exist yet, and
    // must not create one.
    EXPECT_EQ(table.find(7), table.end());
    EXPECT_FALSE(table.erase(7));
    EXPECT_EQ(table.begin(), table.end());
    EXPECT_EQ(table.buckets(), nullptr);
    EXPECT_EQ(table.pool(), nullptr);

    table[7] = 70;
    EXPECT_NE(table.buckets(), nullptr);
    EXPECT_NE(table.pool(), nullptr);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.find(7)->second, 70);
}

TEST(HashLite, InsertionsFindOrInsertWithoutOverwriting)
{
    KTL_HASH_LITE<long long, double> table;
    EXPECT_EQ(table[-5], 0.0) << "a new value is zero";
    auto [inserted_at, inserted] = table.insert(9, 1.5);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(inserted_at->second, 1.5);
    // The key is present, so the call returns the existing position and drops 2.5.
    auto [found_at, inserted_again] = table.insert(9, 2.5);
    EXPECT_FALSE(inserted_again);
    EXPECT_EQ(found_at, inserted_at);
    EXPECT_EQ(found_at->second, 1.5);
    EXPECT_FALSE(table.insert(-5).second);
    EXPECT_EQ(table.size(), 2u);
}

// The limit for 61 buckets is 48, so the loop fills the table exactly and the 49th entry triggers
// growth. Growing relinks the nodes instead of copying them, which keeps pointers to values valid.
TEST(HashLite, GrowsAfterTheInsertionPastFourFifthsAndKeepsValuesInPlace)
{
    KTL_HASH_LITE<int, int> table;
    std::vector<int*> addresses;
    for (int k = 0; k < 48; ++k) {
        int& value = table[k * 1000];
        value = k;
        addresses.push_back(&value);
    }
    EXPECT_EQ(table.bucket_count(), 61u);

    table[48 * 1000] = 48;
    const uint32_t grown = ktl_hash_lite_50_percent_increase_size(61);
    EXPECT_EQ(table.bucket_count(), grown);
    EXPECT_EQ(table.load_limit(), 4 * grown / 5);
    for (int k = 0; k < 48; ++k) {
        // operator[] would insert a key lost in the growth, which the changed address here or the
        // final size of 49 would reveal.
        EXPECT_EQ(&table[k * 1000], addresses[k]);
        EXPECT_EQ(*addresses[k], k);
    }
    EXPECT_EQ(table.size(), 49u);
}

TEST(HashLite, BucketIsTheKeyHashModuloTheBucketCount)
{
    using KEY = std::pair<unsigned long long, long long>;
    KTL_HASH_LITE<KEY, int> table;
    const KEY key{0x1234567890ull, -77};
    table[key] = 1;
    // A pair hashes to seven times the hash of its first part plus the hash of its second.
    const uint32_t expected =
        (KTL_OPS<unsigned long long>::hash(key.first) * 7 + KTL_OPS<long long>::hash(key.second)) %
        table.bucket_count();
    EXPECT_EQ(table.find(key).bucket_index(), expected);
}

TEST(HashLite, ChainsRunNewestFirstAndACopyReversesThem)
{
    // Keys congruent modulo 61 share a bucket.
    KTL_HASH_LITE<int, int> table;
    for (int key : {5, 66, 127, 3}) {
        table[key] = key;
    }
    // 5, 66 and 127 all leave 5 modulo 61, and the newest sits at the head. Key 3 is inserted last
    // but comes first because bucket 3 precedes bucket 5.
    EXPECT_EQ(keys_in_order(table), (std::vector<int>{3, 127, 66, 5}));

    // Copying reads each chain from its head and puts every node at the front of the new chain, so
    // 127, 66, 5 becomes 5, 66, 127. Iteration order is therefore not preserved by a copy.
    const KTL_HASH_LITE<int, int> copy(table);
    EXPECT_EQ(copy.bucket_count(), table.bucket_count());
    EXPECT_EQ(copy.size(), 4u);
    EXPECT_EQ(keys_in_order(copy), (std::vector<int>{3, 5, 66, 127}));

    KTL_HASH_LITE<int, int> assigned;
    assigned[1000] = 1;
    assigned = table;
    EXPECT_EQ(keys_in_order(assigned), (std::vector<int>{3, 5, 66, 127}));
    // Assigning a table that never allocated gives up the buckets and returns to the default
    // count.
    assigned = KTL_HASH_LITE<int, int>();
    EXPECT_TRUE(assigned.empty());
    EXPECT_EQ(assigned.bucket_count(), 61u);
    EXPECT_EQ(assigned.buckets(), nullptr);
}

TEST(HashLite, ErasedNodeIsReusedBeforeThePoolIsAsked)
{
    KTL_HASH_LITE<int, int> table;
    table[1] = 10;
    table[2] = 20;
    const auto* erased = table.find(1).node();
    // The room left in the pool's current chunk shows later whether an insertion drew on the pool.
    const uint32_t pool_room = table.pool()->head()->m_remaining;

    EXPECT_TRUE(table.erase(1));
    EXPECT_FALSE(table.erase(1));
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.find(1), table.end());
    EXPECT_EQ(table.free_list(), erased);

    // The erased node is the only one on the free list, so key 3 gets that very address and the
    // list is empty again.
    table[3] = 30;
    EXPECT_EQ(table.find(3).node(), erased);
    EXPECT_EQ(table.free_list(), nullptr);
    EXPECT_EQ(table.pool()->head()->m_remaining, pool_room);
    EXPECT_EQ(table.find(2)->second, 20);
}

TEST(HashLite, AdvancingAPositionMadeBeforeGrowthIsAnInternalError)
{
    KTL_HASH_LITE<int, int> table;
    table[1] = 1;
    auto position = table.begin();
    // Together with key 1 this makes 49 entries, one over the limit of 48, so the table grows
    // while position still holds the old bucket count.
    for (int k = 2; k <= 49; ++k) {
        table[k] = k;
    }
    ASSERT_NE(table.bucket_count(), position.recorded_bucket_count());
    expect_internal_error([&] { ++position; }, MAP_ITERATOR_CHECK, "TARVON", MAP_SOURCE);

    // A default constructed iterator has no table and fails the first half of the same condition.
    // The constructor taking a table rejects null at once, with a text of its own.
    KTL_HASH_LITE<int, int>::iterator detached;
    expect_internal_error([&] { ++detached; }, MAP_ITERATOR_CHECK, "TARVON", MAP_SOURCE);
    expect_internal_error([] { KTL_HASH_LITE<int, int>::iterator first_of(nullptr); }, "hash != 0", "TARVON",
                          MAP_SOURCE);
}

TEST(HashLite, ClearReturnsStorageAndTheDefaultSize)
{
    KTL_HASH_LITE<int, int> never_used;
    // Before anything is allocated, rehash only records the bucket count.
    never_used.rehash(101);
    never_used.clear();
    EXPECT_EQ(never_used.bucket_count(), 101u) << "nothing was allocated, so the size stays";
    EXPECT_EQ(never_used.buckets(), nullptr);
    EXPECT_EQ(never_used.pool(), nullptr);

    KTL_HASH_LITE<int, int> table;
    for (int k = 0; k < 100; ++k) {
        table[k] = k;
    }
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.bucket_count(), 61u);
    EXPECT_EQ(table.buckets(), nullptr);
    EXPECT_EQ(table.pool(), nullptr);
    table[5] = 6;
    EXPECT_EQ(table.find(5)->second, 6);
}

TEST(HashLite, ClearCanKeepBucketsOrRecycleNodes)
{
    KTL_HASH_LITE<int, int> keep_buckets;
    for (int k = 0; k < 60; ++k) {
        keep_buckets[k] = k;
    }
    const uint32_t grown = keep_buckets.bucket_count();
    // The first flag keeps the bucket array at its grown size, and the second, when set, keeps the
    // nodes for reuse.
    keep_buckets.clear(true, false);
    EXPECT_EQ(keep_buckets.bucket_count(), grown);
    EXPECT_NE(keep_buckets.buckets(), nullptr);
    EXPECT_NE(keep_buckets.pool(), nullptr) << "a kept bucket array gets a new pool";
    EXPECT_EQ(keep_buckets.begin(), keep_buckets.end());

    KTL_HASH_LITE<int, int> recycle;
    recycle[1] = 1;
    recycle[2] = 2;
    const KTL_NODE_POOL* pool = recycle.pool();
    // Nodes go to the free list and their pool stays, while the bucket count falls back to 61.
    recycle.clear(false, true);
    EXPECT_EQ(recycle.pool(), pool);
    EXPECT_NE(recycle.free_list(), nullptr);
    EXPECT_NE(recycle.buckets(), nullptr) << "a kept pool gets a new bucket array";
    EXPECT_EQ(recycle.bucket_count(), 61u);
    EXPECT_EQ(recycle.find(1), recycle.end());
}

TEST(HashLite, MoveLeavesTheSourceWithoutStorageOrSize)
{
    KTL_HASH_LITE<unsigned long long, int> source;
    source[42] = 4;
    const auto* node = source.find(42).node();

    KTL_HASH_LITE<unsigned long long, int> target(std::move(source));
    // The same node address shows that the storage was handed over, not copied.
    EXPECT_EQ(target.find(42).node(), node);
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(source.bucket_count(), 0u);
    EXPECT_EQ(source.load_limit(), 0u);
    EXPECT_EQ(source.buckets(), nullptr);
    EXPECT_EQ(source.pool(), nullptr);
    // The source has zero buckets now, so the lookup must return before it takes the hash modulo
    // the bucket count.
    EXPECT_EQ(source.find(42), source.end());

    source[7] = 1;  // a reused moved-from table starts from the default size
    EXPECT_EQ(source.bucket_count(), 61u);
    EXPECT_EQ(source.find(7)->second, 1);
}

// Erased nodes are reused, so each key and value must be destroyed on erase and constructed afresh
// on insertion. Of 200 entries 100 are erased and 50 added, which leaves 150.
TEST(HashLite, KeysAndValuesWithDestructorsLiveAsLongAsTheirEntries)
{
    KTL_HASH_LITE<std::string, std::vector<int>> table;
    for (int k = 0; k < 200; ++k) {
        table[std::string(40, 'a') + std::to_string(k)].assign(10, k);
    }
    for (int k = 0; k < 200; k += 2) {
        EXPECT_TRUE(table.erase(std::string(40, 'a') + std::to_string(k)));
    }
    for (int k = 0; k < 50; ++k) {
        table.insert(std::string(40, 'b') + std::to_string(k), std::vector<int>(5, k));
    }
    EXPECT_EQ(table.size(), 150u);
    EXPECT_EQ(table.find(std::string(40, 'a') + "7")->second, std::vector<int>(10, 7));
    const KTL_HASH_LITE<std::string, std::vector<int>> copy(table);
    // Destroys the entries but keeps their nodes; the copy has entries of its own and must stay at
    // 150.
    table.clear(false, true);
    table["again"].push_back(1);
    EXPECT_EQ(copy.size(), 150u);
}

// A value whose copies fail once a shared budget runs out.
struct FRAGILE {
    static inline int copies_left = 0;
    std::string text = std::string(64, 'x');

    // Default construction costs no budget. The copy constructor below suppresses an implicit move
    // constructor, so a temporary passed as a value is copied and counted too.
    FRAGILE() = default;
    FRAGILE(const FRAGILE& other) : text(other.text)
    {
        // Counts down before testing, so a budget of 4 allows four copies and the fifth throws.
        if (--copies_left < 0) {
            throw std::runtime_error("copy failed");
        }
    }
    FRAGILE& operator=(const FRAGILE&) = default;
};

TEST(HashLite, AFailedCopyLeavesNoEntryBehind)
{
    KTL_HASH_LITE<int, FRAGILE> table;
    for (int k = 0; k < 10; ++k) {
        table[k];
    }
    // The table holds ten values, so the budget runs out partway through and the copy constructor
    // has to tear down what it has built.
    FRAGILE::copies_left = 4;
    // The extra parentheses keep the template's comma from splitting the macro arguments and make
    // this an expression rather than a declaration of a variable named table.
    EXPECT_THROW((KTL_HASH_LITE<int, FRAGILE>(table)), std::runtime_error);

    FRAGILE::copies_left = 0;
    EXPECT_THROW(table.insert(99, FRAGILE()), std::runtime_error);
    EXPECT_EQ(table.size(), 10u);
    EXPECT_EQ(table.find(99), table.end());
    const auto* failed_node = table.free_list();
    EXPECT_NE(failed_node, nullptr) << "the node taken for the failed entry waits for the next one";
    // operator[] default constructs the value, so it succeeds although the budget is spent.
    EXPECT_EQ(table[100].text.size(), 64u);
    EXPECT_EQ(table.find(100).node(), failed_node);
}

// Each step computes h ^= (h << 5) + (h >> 2) + c from a start of 0, so a single character hashes
// to its own value. The byte 0xff counts as -1 and wraps to 0xFFFFFFFF.
TEST(HashLite, StringKeysHashTheirBytesAsSignedChars)
{
    EXPECT_EQ(ktl_string_hash(""), 0u);
    EXPECT_EQ(ktl_string_hash("a"), 97u);
    EXPECT_EQ(ktl_string_hash("ab"), 97u ^ ((97u << 5) + (97u >> 2) + 98u));
    EXPECT_EQ(ktl_string_hash("\xff"), 0xFFFFFFFFu);
    // The explicit length of 3 keeps the byte after the embedded zero part of the string.
    EXPECT_EQ(KTL_OPS<std::string>::hash(std::string("a\0b", 3)), ktl_string_hash(std::string_view("a\0b", 3)));
}

TEST(HashSetLite, HoldsEachKeyOnceInBucketOrder)
{
    KTL_HASH_SET_LITE<int> set;
    EXPECT_EQ(set.find(3), set.end());
    for (int key : {5, 66, 5, 1}) {
        set.insert(key);
    }
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(66));
    EXPECT_EQ(set.pool()->head()->size(), 256u);
    std::vector<int> order(set.begin(), set.end());
    // 5 and 66 share bucket 5 of 61 with the newer one first, and bucket 1 comes before them. The
    // second 5 adds nothing.
    EXPECT_EQ(order, (std::vector<int>{1, 66, 5}));
    EXPECT_TRUE(set.erase(66));
    EXPECT_FALSE(set.contains(66));
}

TEST(HashSetLite, AdvancingAPositionMadeBeforeGrowthIsAnInternalError)
{
    KTL_HASH_SET_LITE<void*> set;
    set.insert(nullptr);
    auto position = set.begin();
    // Starts at 1 because 0 would repeat the null key already stored. The 48 new pointers bring
    // the set to 49 entries, which is past its limit.
    for (uintptr_t k = 1; k <= 48; ++k) {
        set.insert(reinterpret_cast<void*>(k * 8));
    }
    expect_internal_error([&] { ++position; }, "(m_set != 0) && (m_bucket_cnt == m_set->bucket_count())", "FENRO",
                          "kcore/h/ktl_hash_set_lite_sys");
}

}  // namespace
