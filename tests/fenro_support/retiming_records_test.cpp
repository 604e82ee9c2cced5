/*
 * Checks the printed form of a LUT's retiming failure record and the stepping of an iterator over
 * tagged list words. A word may hold the address of a vector of entries, and an advance then moves
 * to the next entry whose low bits match the iterator's mode.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "fitter/fenro/h/fenro_rtm_lut_info.h"
#include "fitter/fenro/h/fenro_tagged_list_iter.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_netlist.h"

namespace {

// The record's text carries its own line break, so each print line is followed by an empty line.
TEST(RetimingRecords, LutInfoAttributePrintsItsOwnLine)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* lut = netlist.create_atom(CDB_ATOM_LCELL_COMB, "lut");
    AMM_ATOM_ATTR_SPARSE<RTM_LUT_INFO> failures("Forward Retime Failure Info", nullptr);
    const auto printed = [&] {
        std::ostringstream out;
        failures.print(out, lut);
        return out.str();
    };
    EXPECT_EQ(printed(), "Forward Retime Failure Info : NA\n");
    failures.set(lut, RTM_LUT_INFO{});
    // A default record holds 2147483647, the largest 32-bit signed value, in both numbers and 0 in
    // the flag.
    EXPECT_EQ(printed(), "Forward Retime Failure Info : { 2147483647, 2147483647, 0 }\n\n");
    failures.set(lut, RTM_LUT_INFO{-3, 12, true, false});
    EXPECT_EQ(printed(), "Forward Retime Failure Info : { -3, 12, 1 }\n\n");
    // Setting the fourth field replaces the numbers with the failure text.
    failures.set(lut, RTM_LUT_INFO{-3, 12, true, true});
    EXPECT_EQ(printed(), "Forward Retime Failure Info : Move Failed!\n\n");
}

// Positions visited by repeated advances until the vector's end.
std::vector<std::size_t> walk(const std::uint64_t& word, int mode)
{
    // The iterator keeps the address of the word, not a copy, so the word must outlive it.
    FENRO_TAGGED_LIST_ITER iter{&word, 0, mode, true};
    std::vector<std::size_t> positions;
    const auto* entries = reinterpret_cast<const FENRO_TAGGED_LIST*>(static_cast<std::uintptr_t>(word));
    // The loop ends on the position because valid does not mark a vector's end: the empty list
    // below steps to position 1 with valid still true.
    for (fenro_tagged_list_iter_next(iter); iter.position < entries->size(); fenro_tagged_list_iter_next(iter))
        positions.push_back(iter.position);
    return positions;
}

TEST(RetimingRecords, TaggedListAdvancesToEntriesOfItsMode)
{
    FENRO_TAGGED_LIST entries;
    // The low three bits are 001, 010, 100, 011 and 110. 0x43 has two of them set and so is found
    // by modes 1 and 0 alike.
    for (const std::uint64_t value : {0x11u, 0x22u, 0x34u, 0x43u, 0x56u}) entries.push_back(value);
    const auto word = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&entries));
    EXPECT_EQ(walk(word, 1), (std::vector<std::size_t>{3}));        // bit value 1, after the start entry
    EXPECT_EQ(walk(word, 0), (std::vector<std::size_t>{1, 3, 4}));  // bit value 2
    EXPECT_EQ(walk(word, 7), (std::vector<std::size_t>{2, 4}));     // bit value 4

    const FENRO_TAGGED_LIST empty;
    const auto empty_word = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&empty));
    FENRO_TAGGED_LIST_ITER at_empty{&empty_word, 0, 1, true};
    fenro_tagged_list_iter_next(at_empty);
    EXPECT_EQ(at_empty.position, 1u);
    EXPECT_TRUE(at_empty.valid);

    // Neither word holds a vector's address; the advance then clears valid and leaves the position
    // at 0.
    for (const std::uint64_t single : {std::uint64_t{0}, std::uint64_t{0x45}}) {
        FENRO_TAGGED_LIST_ITER iter{&single, 0, 1, true};
        fenro_tagged_list_iter_next(iter);
        EXPECT_FALSE(iter.valid);
        EXPECT_EQ(iter.position, 0u);
    }
}

}  // namespace
