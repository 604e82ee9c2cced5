/*
 * Checks a string-keyed hash map through its lookups, its growth and its collision counter. An
 * insertion may grow the bucket array, after which the counter reads zero again, so the tests read
 * it before the insertion that triggers growth.
 */
#include <gtest/gtest.h>

#include <string>

#include "kcore/h/ktl_hash_sizing.h"
#include "kcore/h/ktl_string_map.h"

namespace {

TEST(StringMap, InsertsZeroValuesAndFindsByBytes)
{
    KTL_STRING_MAP<int> map;
    EXPECT_EQ(map.bucket_count(), 61u);
    EXPECT_EQ(map.find("help"), nullptr);
    // The subscript inserts a missing key with a zero value, whereas find() reports it as null.
    EXPECT_EQ(map["help"], 0);
    map["help"] = 2;
    std::string key = "he";
    map[key] = 1;
    key += "lp";  // the map holds its own copy of each key
    EXPECT_EQ(*map.find(key), 2);
    EXPECT_EQ(*map.find("he"), 1);
    EXPECT_EQ(map.find("hel"), nullptr);
    EXPECT_EQ(map.size(), 2u);
}

TEST(StringMap, InsertOrAssignReplacesTheValue)
{
    KTL_STRING_MAP<std::string> overrides;
    overrides.insert_or_assign("tarvon_x", "1");
    overrides.insert_or_assign("tarvon_x", "2");
    EXPECT_EQ(*overrides.find("tarvon_x"), "2");
    EXPECT_EQ(overrides.size(), 1u);
}

TEST(StringMap, GrowsOnTheFiftySecondEntryAndKeepsEveryEntry)
{
    KTL_STRING_MAP<int> map;
    for (int i = 0; i < 51; ++i) {
        map["name_" + std::to_string(i)] = i;
    }
    EXPECT_EQ(map.bucket_count(), 61u);
    EXPECT_GT(map.collision_count(), 0);

    map["name_51"] = 51;
    // The sizing function gets 5/4 of the new entry count: 52 * 5 / 4 = 65 here, and 4 * 5 / 4 = 5
    // in the one-bucket test below.
    EXPECT_EQ(map.bucket_count(), ktl_hash_50_percent_increase_size(65));
    EXPECT_EQ(map.collision_count(), 0);
    for (int i = 0; i < 52; ++i) {
        const int* value = map.find("name_" + std::to_string(i));
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(*value, i);
    }
}

TEST(StringMap, CountsCollisionsUntilItGrows)
{
    KTL_STRING_MAP<int> map(1);
    map["a"] = 1;
    map["b"] = 2;
    map["c"] = 3;
    // With a single bucket the first entry finds it free and the next two collide.
    EXPECT_EQ(map.collision_count(), 2);
    EXPECT_EQ(map.bucket_count(), 1u);
    map["d"] = 4;
    EXPECT_EQ(map.bucket_count(), ktl_hash_50_percent_increase_size(5));
    EXPECT_EQ(map.collision_count(), 0);
    EXPECT_EQ(*map.find("a") + *map.find("b") + *map.find("c") + *map.find("d"), 10);
}

}  // namespace
