/*
 * Checks copying and assignment of the hash tables inside the router inputs. Both tests compare
 * contents through ordered maps, so slot order does not matter, and then probe single keys to show
 * that lookups work in the resulting table too.
 */
#include <map>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_fit_router_inputs.h"

namespace {

template <typename TABLE>
std::map<typename TABLE::key_type, typename TABLE::mapped_type> entries_of(const TABLE& table)
{
    std::map<typename TABLE::key_type, typename TABLE::mapped_type> entries;
    for (const auto& entry : table) entries.emplace(entry.first, entry.second);
    return entries;
}

}  // namespace

TEST(FitContainers, TerminalTablesCopyWithoutTheirTombstones)
{
    FIT_ROUTER::EXTRA_ITERM_TABLE table;
    for (std::uint32_t node = 0; node < 64; ++node)
        table[FIT::make_iterm(node, 12, 0)] = {FIT::make_iterm(node + 100, 13, 1)};
    for (std::uint32_t node = 0; node < 64; node += 2) table.erase(FIT::make_iterm(node, 12, 0));
    // Erasing the even nodes removes 32 of 64 entries. The test needs deleted slots to make up at
    // least 1/32 of the capacity; with 32 of them, 32 * 32 = 1024, so this holds up to a capacity
    // of 1024.
    ASSERT_GE(std::uint64_t{table.deleted_count()} * 32, table.capacity());

    const FIT_ROUTER::EXTRA_ITERM_TABLE copy = table;
    EXPECT_EQ(copy.deleted_count(), 0u);
    EXPECT_EQ(copy.capacity(), table.capacity());
    EXPECT_EQ(entries_of(copy), entries_of(table));
    EXPECT_EQ(copy.at(FIT::make_iterm(1, 12, 0)), std::vector<FIT::ITERM>{FIT::make_iterm(101, 13, 1)});
    EXPECT_FALSE(copy.contains(FIT::make_iterm(2, 12, 0)));
}

TEST(FitContainers, MaskTableAssignedOverOneOfTheSameCapacityHoldsExactlyTheSource)
{
    FIT_ROUTER::ALM_MASKS source;
    FIT_ROUTER::ALM_MASKS target;
    for (int alm = 0; alm < 10; ++alm) {
        source[{1, 2, alm}].reset(static_cast<std::int16_t>(alm));
        target[{3, 4, alm}].reset(static_cast<std::int16_t>(alm + 20));
    }
    // Equal capacities are required for the case under test, and the keys are disjoint, so any old
    // entry that survived the assignment would show up.
    ASSERT_EQ(source.capacity(), target.capacity());
    target = source;
    EXPECT_EQ(entries_of(target), entries_of(source));
    EXPECT_FALSE(target.contains(std::tuple{3, 4, 0}));
    EXPECT_FALSE(target.at(std::tuple{1, 2, 7}).test(7));
}
