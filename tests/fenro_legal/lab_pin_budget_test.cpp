/*
 * Tests when the signals of one ALE, LUT inputs and routed register data together, no longer fit
 * its pins. A table of small arrangements draws on one shared set of outside signals; each is
 * handed to the LAB check as a transaction, and the reasons the check leaves behind are compared
 * with the expected answer. Several cases differ from a neighbour by one signal or one position,
 * which shows where the limit lies.
 */
#include "tests/fenro_legal/legal_fixture.h"

#include "host/place/h/lblk_lab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

namespace {
// The LAB check on one ALE whose atoms stand at fixed positions (0 and 3 LUTs, 1, 2, 4, 5 registers): an
// arrangement whose signals cannot all reach their pins through the ALE's LEIMs is refused as too many LUT
// inputs, one they can reach is legal.
class LabPinBudget : public LabLegality {
protected:
    using ALE = std::array<CDB_ATOM_NODE*, 6>;

    // Returns whether the input reason was recorded, not whether the ALE was legal. A refusal for
    // another reason therefore returns false, and the expectation inside fails as well.
    static bool refused_for_inputs(const ALE& ale)
    {
        LBLK_TX_ON_ATOMS transaction;
        // The array index is the ALE position, so the order of each braced list is the placement;
        // a null entry leaves its position empty.
        for (int position = 0; position < 6; ++position)
            if (ale[static_cast<std::size_t>(position)] != nullptr)
                transaction.add_atom(ale[static_cast<std::size_t>(position)], position);
        LBLK_OPTS options;
        options.set_int16(LBLK_OPTS::LAB_LINE_LIMIT_OFFSET, -1);
        LBLK_LAB lab;
        const bool legal = lab.apply(transaction, options);
        const std::vector<int>& reasons = lab.get_illegality_reasons();
        const bool inputs = std::find(reasons.begin(), reasons.end(), LBLK_REASON_LUT_INPUTS) != reasons.end();
        EXPECT_EQ(legal, !inputs) << "no other rule is involved";
        return inputs;
    }
    static CDB_ATOM_OTERM* q(const CDB_ATOM_NODE* reg) { return reg->get_output_term_by_type(DB_OPORT_Q); }
};

TEST_F(LabPinBudget, RoutedRegisterSignalsMustFindAFreeLeim)
{
    // Reusing an index shares a signal between atoms, while a new index adds one to the ALE's
    // demand.
    const std::vector<CDB_ATOM_OTERM*> s = sources(9);
    struct CASE {
        const char* what;
        // Deferred, so a case's atoms are made only when its turn comes; every call makes new
        // ones.
        std::function<ALE()> ale;
        bool refused;
    };
    const CASE cases[] = {
        // A six-input LUT leaves one pin for routed register signals; a register's output is routed too.
        {"six-input LUT, a register fed by another register of the ALE",
         [&] {
             // Two signals are routed to registers here, s[6] and this register's own output,
             // where only one pin is left.
             CDB_ATOM_NODE* first = new_reg(s[6]);
             return ALE{
                 new_lut({s[0], s[1], s[2], s[3], s[4], s[5]}), first, nullptr, nullptr, new_reg(q(first)), nullptr};
         },
         true},
        {"six-input LUT, one of its signals routed and a register fed by the LUT",
         [&] {
             // s[0] is already one of the LUT's six signals and position 2 is fed by the LUT
             // itself, so no seventh outside signal appears.
             CDB_ATOM_NODE* lut = new_lut({s[0], s[1], s[2], s[3], s[4], s[5]});
             return ALE{lut, new_reg(s[0]), new_reg(comb(lut)), nullptr, new_reg(s[0]), nullptr};
         },
         false},
        {"six-input LUT, a seventh signal routed",
         [&] {
             return ALE{
                 new_lut({s[0], s[1], s[2], s[3], s[4], s[5]}), new_reg(s[6]), nullptr, nullptr, nullptr, nullptr};
         },
         true},
        // A half whose LUT is used reaches its registers through its bypass LEIM alone.
        {"LUT half, two registers with different routed signals",
         [&] {
             // Only four different signals in all, yet refused: s[2] and s[3] compete for the same
             // bypass LEIM.
             return ALE{new_lut({s[0], s[1]}), new_reg(s[2]), new_reg(s[3]), nullptr, nullptr, nullptr};
         },
         true},
        {"LUT half, two registers sharing one routed signal",
         [&] {
             return ALE{new_lut({s[0], s[1]}), new_reg(s[2]), new_reg(s[2]), nullptr, nullptr, nullptr};
         },
         false},
        {"LUT half, one routed register beside one fed by the LUT",
         [&] {
             CDB_ATOM_NODE* lut = new_lut({s[0], s[1]});
             return ALE{lut, new_reg(s[2]), new_reg(comb(lut)), nullptr, nullptr, nullptr};
         },
         false},
        {"second LUT half, two registers with different routed signals",
         [&] { return ALE{nullptr, nullptr, nullptr, new_lut({s[0]}), new_reg(s[2]), new_reg(s[3])}; }, true},
        {"half without its LUT keeps its wire-LUT for a second routed signal",
         [&] {
             // The same four signals as in the refused LUT half, but with the LUT at position 3
             // the registers' half has two ways in.
             return ALE{nullptr, new_reg(s[2]), new_reg(s[3]), new_lut({s[0], s[1]}), nullptr, nullptr};
         },
         false},
        // Routed register signals take LEIMs the LUTs could have used.
        {"eight LUT signals and a ninth routed to a register",
         [&] {
             // The LUTs use 5 + 3 = 8 signals and s[8] is the ninth.
             return ALE{new_lut({s[0], s[1], s[2], s[3], s[4]}),
                        new_reg(s[8]),
                        nullptr,
                        new_lut({s[5], s[6], s[7]}),
                        nullptr,
                        nullptr};
         },
         true},
        {"eight LUT signals, a register routed one of them",
         [&] {
             return ALE{new_lut({s[0], s[1], s[2], s[3], s[4]}),
                        new_reg(s[0]),
                        nullptr,
                        new_lut({s[5], s[6], s[7]}),
                        nullptr,
                        nullptr};
         },
         false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refused_for_inputs(c.ale()), c.refused);
    }
}
}  // namespace
