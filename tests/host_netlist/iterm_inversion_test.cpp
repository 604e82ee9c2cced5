/*
 * Checks that an inversion on a LUT input can be moved into the LUT mask without changing what the
 * cell computes. The row functions model which mask bits each kind of cell reads for given input
 * levels. The main test inverts an input, lets the code under test fold the inversion, and
 * compares the new mask with the old one for every level pattern. Some folds also ask the caller
 * to exchange pairs of inputs, and the model applies that exchange before reading.
 */
#include "host/netlist/h/cdb_iterm_inversion.h"

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {
// The order matters: each value serves as a bit position in the level patterns and as an offset
// from DB_IPORT_DATAA.
enum INPUT { A, B, C, D, E, F, G, H };

unsigned bit(unsigned value, int k) { return (value >> k) & 1U; }

// Rows a cell reads for input levels (bit k: input k high); index bit k is 1 where input k is low.
std::vector<int> plain_rows(unsigned levels) { return {static_cast<int>(~levels & 63U)}; }
// An arithmetic cell reads two rows at once, 16 apart. With the four inputs A to D high, these are
// rows 0 and 16.
std::vector<int> arith_rows(unsigned levels)
{
    const int row = static_cast<int>(~levels & 15U);
    return {row, 16 + row};  // propagate, generate
}
std::vector<int> eight_input_rows(unsigned levels)
{
    const unsigned u = ~levels & 0xFFU;
    // The levels are complemented, so 0 here means H is high, and A to E select one of rows 0 to
    // 31. With H low, rows 32 to 63 are read with F in the place of C and G in the place of D,
    // which is why those pairs are twins.
    if (bit(u, H) == 0) return {static_cast<int>(u & 31U)};
    return {static_cast<int>(32 + (bit(u, A) | bit(u, B) << 1 | bit(u, F) << 2 | bit(u, G) << 3 | bit(u, E) << 4))};
}
std::vector<int> seven_input_rows(unsigned levels)
{
    const unsigned u = ~levels & 0x7FU;
    // The third index bit comes from G when E is low and from C when E is high. Inverting E
    // therefore swaps the roles of C and G.
    const unsigned third = bit(u, E) != 0 ? bit(u, G) : bit(u, C);
    const unsigned quarter = bit(u, E) | bit(u, F) << 1;
    return {static_cast<int>(quarter * 16 + (bit(u, A) | bit(u, B) << 1 | third << 2 | bit(u, D) << 3))};
}

std::vector<bool> read(std::uint64_t mask, const std::vector<int>& rows)
{
    std::vector<bool> out;
    for (const int row : rows) out.push_back(((mask >> row) & 1U) != 0);
    return out;
}

// Both levels are taken before the two positions are cleared, so neither is lost. Exchanging
// inputs 0 and 2 turns pattern 001 into 100.
unsigned exchange(unsigned levels, int a, int b)
{
    const unsigned la = bit(levels, a);
    const unsigned lb = bit(levels, b);
    return (levels & ~((1U << a) | (1U << b))) | (lb << a) | (la << b);
}

// Ties a cell form to the fold function under test, to the row model that judges it and to the
// result expected for each input.
struct FORM {
    const char* name;
    bool extended;
    bool arith;
    bool (*absorb)(CDB_ATOM_ITERM*, bool&, std::uint64_t&);
    std::vector<int> (*rows)(unsigned);
    std::vector<std::pair<int, int>> twins;
    std::vector<int> inputs_read;
    int twin_chooser;  // the input whose inversion asks for the twin exchange; -1 none
};

// For every input a form reads, on random masks: the folded mask with the twins exchanged (when asked) gives
// for every input levels what the old mask gave with that input inverted. Inputs it does not read are refused
// with nothing changed.
TEST(ItermInversion, FoldedMaskComputesTheInvertedInput)
{
    const FORM forms[] = {
        {"plain", false, false, cdb_atom_absorb_iterm_inv_jx, plain_rows, {}, {A, B, C, D, E, F}, -1},
        {"arith", false, true, cdb_atom_absorb_iterm_inv, arith_rows, {}, {A, B, C, D}, -1},
        {"eight-input",
         true,
         false,
         cdb_atom_absorb_iterm_inv_jx,
         eight_input_rows,
         {{C, F}, {D, G}},
         {A, B, C, D, E, F, G, H},
         H},
        {"seven-input", true, false, cdb_atom_absorb_iterm_inv, seven_input_rows, {{C, G}}, {A, B, C, D, E, F, G}, E},
    };
    // A fixed seed gives the same masks on each run, so a failure can be repeated.
    std::mt19937_64 random(11);
    for (const FORM& form : forms) {
        CDB_ATOM_NETLIST netlist;
        CDB_ATOM_NODE* lut = netlist.create_atom(CDB_ATOM_LCELL_COMB, "l");
        lut->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, form.extended);
        if (form.arith) lut->set_parameter(43, 1);
        for (int input = A; input <= H; ++input) {
            CDB_ATOM_ITERM* iterm = netlist.get_or_create_iterm(lut, DB_IPORT_DATAA + input, 0);
            const bool is_read =
                std::find(form.inputs_read.begin(), form.inputs_read.end(), input) != form.inputs_read.end();
            for (int trial = 0; trial < 20; ++trial) {
                const std::uint64_t old_mask = random();
                std::uint64_t mask = old_mask;
                // Starts as true so that the fold must clear it for inputs that need no exchange.
                bool swap = true;
                // A successful fold removes the mark, so later trials must set it again. The call
                // toggles, and without the test it would clear a mark that is already there.
                if (!iterm->is_inverted()) iterm->invert();
                ASSERT_EQ(form.absorb(iterm, swap, mask), is_read) << form.name << " input " << input;
                if (!is_read) {
                    EXPECT_EQ(mask, old_mask);
                    EXPECT_TRUE(iterm->is_inverted());
                    // One refusal is enough for an input the form does not read.
                    break;
                }
                EXPECT_FALSE(iterm->is_inverted());
                ASSERT_EQ(swap, input == form.twin_chooser) << form.name << " input " << input;
                for (unsigned levels = 0; levels < 256; ++levels) {
                    unsigned pins = levels;
                    if (swap)
                        for (const auto& [a, b] : form.twins) pins = exchange(pins, a, b);
                    // For the plain form and input A, all levels low read row 63 of the new mask
                    // and row 62 of the old one, so neighbouring bits must have changed places.
                    // For H of the eight-input form the two halves of the mask change places.
                    ASSERT_EQ(read(mask, form.rows(pins)), read(old_mask, form.rows(levels ^ (1U << input))))
                        << form.name << " input " << input << " levels " << levels;
                }
            }
        }
    }
}

TEST(ItermInversion, OnlyLutInputsAreFolded)
{
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* reg = netlist.create_atom(CDB_ATOM_FF, "r");
    CDB_ATOM_NODE* lut = netlist.create_atom(CDB_ATOM_LCELL_COMB, "l");
    std::uint64_t mask = 0x1234;
    bool swap = true;
    EXPECT_FALSE(cdb_atom_absorb_iterm_inv(nullptr, swap, mask));
    EXPECT_FALSE(cdb_atom_absorb_iterm_inv(netlist.get_or_create_iterm(reg, DB_IPORT_DATAA, 0), swap, mask));
    EXPECT_FALSE(cdb_atom_absorb_iterm_inv_jx(netlist.get_or_create_iterm(lut, DB_IPORT_DATAG, 0), swap, mask));
    EXPECT_EQ(mask, 0x1234U);
    // The exchange request is cleared even though the calls above refused to fold.
    EXPECT_FALSE(swap);
    // An input without an inversion mark still has its inversion folded, and stays unmarked.
    CDB_ATOM_ITERM* data_a = netlist.get_or_create_iterm(lut, DB_IPORT_DATAA, 0);
    EXPECT_TRUE(cdb_atom_absorb_iterm_inv_jx(data_a, swap, mask));
    // Folding A swaps each even bit with the odd bit above it, which turns 0x1234 into 0x2138.
    EXPECT_NE(mask, 0x1234U);
    EXPECT_FALSE(data_a->is_inverted());
    EXPECT_TRUE(cdb_get_jexor_arith_physical_lutmask());
}
}  // namespace
