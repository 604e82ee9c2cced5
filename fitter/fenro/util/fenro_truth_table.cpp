/*
 * Boolean function operations on truth tables, both for a single 64-bit word and for a table of
 * such words. The bit index within a word supplies variables 0 to 5 and the word index supplies
 * variables 6 to 11. Most table operations therefore go through one helper, which runs the word
 * version on each word for a low variable and moves whole blocks of words for a high one. Swapping
 * and inverting variables are built from masks and shifts. Source and destination must be
 * different tables, because the destination is cleared before the source is read.
 */
#include "fitter/fenro/h/fenro_truth_table.h"

#include <algorithm>

namespace
{

// Bit i of entry v is set when bit v of i is 1, so each entry is the truth table of variable v
// itself. For v = 1 the low byte is 0xCC: bits 2, 3, 6 and 7.
constexpr uint64_t s_var_masks[TRUTH_TABLE_WORD_VARIABLES] = {
    0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
    0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull,
};

bool is_word_variable(int v)
{
    return v >= 0 && v < TRUTH_TABLE_WORD_VARIABLES;
}

// Words in each half of a group for a word-selecting variable v (6 to 11).
size_t block_words(int v)
{
    return size_t{1} << (v - TRUTH_TABLE_WORD_VARIABLES);
}

// Distance in bits between two entries that differ only in variable v: 1 for v = 0, 32 for v = 5.
unsigned shift_of(int v)
{
    return 1u << v;
}

// Applies `word_op` to each word for v below 6, else `block_op(group_start, block)` to each group of
// 2 * block words of the cleared destination.
template <class WORD_OP, class BLOCK_OP>
FENRO_TRUTH_TABLE& apply(const FENRO_TRUTH_TABLE& source, FENRO_TRUTH_TABLE& destination, int v, WORD_OP word_op,
                         BLOCK_OP block_op)
{
    // Clearing first means a v outside the valid range yields an all-zero table, and a block_op
    // that writes only half of each group leaves zeros in the other half.
    destination.fill(0);
    if (is_word_variable(v))
    {
        std::transform(source.begin(), source.end(), destination.begin(), word_op);
        return destination;
    }
    if (v < TRUTH_TABLE_WORD_VARIABLES || v >= TRUTH_TABLE_VARIABLES)
        return destination;
    const size_t block = block_words(v);
    // For v = 7 a block is 2 words and a group 4, so groups start at words 0, 4, 8 and so on, with
    // v = 0 in the first two words of each.
    for (size_t group = 0; group < source.size(); group += 2 * block)
        block_op(group, block);
    return destination;
}

// Copies `block` words of the source from `from` to `to` in the destination.
void copy_block(const FENRO_TRUTH_TABLE& source, FENRO_TRUTH_TABLE& destination, size_t from, size_t to, size_t block)
{
    std::copy_n(source.begin() + static_cast<long>(from), block, destination.begin() + static_cast<long>(to));
}

FENRO_TRUTH_TABLE bitwise_and(const FENRO_TRUTH_TABLE& a, const FENRO_TRUTH_TABLE& b)
{
    FENRO_TRUTH_TABLE result;
    std::transform(a.begin(), a.end(), b.begin(), result.begin(), [](uint64_t x, uint64_t y) { return x & y; });
    return result;
}

FENRO_TRUTH_TABLE complement(const FENRO_TRUTH_TABLE& table)
{
    FENRO_TRUTH_TABLE result;
    std::transform(table.begin(), table.end(), result.begin(), [](uint64_t x) { return ~x; });
    return result;
}

} // namespace

// Gives 0 for variables outside 0 to 5, since those do not vary within a word.
uint64_t truth_table_var_mask(int v)
{
    return is_word_variable(v) ? s_var_masks[v] : 0;
}

FENRO_TRUTH_TABLE truth_table_var_table(int v)
{
    FENRO_TRUTH_TABLE table{};
    for (size_t i = 0; i < table.size(); ++i)
    {
        // A low variable has the same pattern in each word. A high one is constant within a word:
        // for v = 7, words 0 and 1 are all zeros, words 2 and 3 all ones, and so on.
        if (is_word_variable(v))
            table[i] = s_var_masks[v];
        else if (v >= TRUTH_TABLE_WORD_VARIABLES && v < TRUTH_TABLE_VARIABLES)
            table[i] = (i >> (v - TRUTH_TABLE_WORD_VARIABLES)) & 1 ? ~uint64_t{0} : 0;
    }
    return table;
}

uint64_t truth_table_cofactor1(uint64_t w, int v)
{
    if (!is_word_variable(v))
        return 0;
    const uint64_t high = w & s_var_masks[v];
    // Copies the v = 1 half over the v = 0 half, so the result no longer depends on v. With v = 0,
    // the pattern 0x8 (variable 0 and variable 1) becomes 0xC, which is variable 1 alone.
    return high | (high >> shift_of(v));
}

uint64_t truth_table_cofactor0(uint64_t w, int v)
{
    if (!is_word_variable(v))
        return 0;
    const uint64_t low = w & ~s_var_masks[v];
    // Mirror case, keeping the v = 0 half: with v = 0, 0xE (variable 0 or variable 1) keeps 0x4
    // and becomes 0xC.
    return low | (low << shift_of(v));
}

uint64_t truth_table_shift_up(uint64_t w, int v)
{
    // Shifts the whole word without masking, so entries that already have v = 1 spill into the
    // next group: 0x3 with v = 0 becomes 0x6. Callers that want only one half moved mask it first.
    return is_word_variable(v) ? w << shift_of(v) : 0;
}
uint64_t truth_table_shift_down(uint64_t w, int v)
{
    return is_word_variable(v) ? w >> shift_of(v) : 0;
}

FENRO_TRUTH_TABLE& truth_table_cofactor1(const FENRO_TRUTH_TABLE& source, FENRO_TRUTH_TABLE& destination, int v)
{
    return apply(
        source, destination, v, [v](uint64_t w) { return truth_table_cofactor1(w, v); },
        [&](size_t group, size_t block) {
            copy_block(source, destination, group + block, group, block);
            copy_block(source, destination, group + block, group + block, block);
        });
}

FENRO_TRUTH_TABLE& truth_table_cofactor0(const FENRO_TRUTH_TABLE& source, FENRO_TRUTH_TABLE& destination, int v)
{
    return apply(
        source, destination, v, [v](uint64_t w) { return truth_table_cofactor0(w, v); },
        [&](size_t group, size_t block) {
            copy_block(source, destination, group, group, block);
            copy_block(source, destination, group, group + block, block);
        });
}

// For v of 6 and above only the v = 0 block moves up and the other half stays zero, so nothing
// spills into the next group as it can within a word.
FENRO_TRUTH_TABLE& truth_table_shift_up(const FENRO_TRUTH_TABLE& source, FENRO_TRUTH_TABLE& destination, int v)
{
    return apply(
        source, destination, v, [v](uint64_t w) { return truth_table_shift_up(w, v); },
        [&](size_t group, size_t block) { copy_block(source, destination, group, group + block, block); });
}

FENRO_TRUTH_TABLE& truth_table_shift_down(const FENRO_TRUTH_TABLE& source, FENRO_TRUTH_TABLE& destination, int v)
{
    return apply(
        source, destination, v, [v](uint64_t w) { return truth_table_shift_down(w, v); },
        [&](size_t group, size_t block) { copy_block(source, destination, group + block, group, block); });
}

// Entries where a and b differ trade places and the rest stay. With a = 0 and b = 1, source 0x2 (a
// = 1, b = 0) is shifted down to 0x1, then up by two to 0x4, which is a = 0, b = 1. Passing a
// equal to b returns the source unchanged for variables 0 to 5.
uint64_t lutmask_swap_vars(uint64_t source, int a, int b)
{
    const uint64_t a1 = truth_table_var_mask(a);
    const uint64_t b1 = truth_table_var_mask(b);
    const uint64_t moved_up = truth_table_shift_down(truth_table_shift_up(source & ~a1, a) & b1, b);
    const uint64_t moved_down = truth_table_shift_up(truth_table_shift_down(source & a1, a) & ~b1, b);
    return (source & ~(a1 ^ b1)) | moved_down | moved_up;
}

FENRO_TRUTH_TABLE& truth_table_swap_vars(const FENRO_TRUTH_TABLE& source, FENRO_TRUTH_TABLE& destination, int a, int b)
{
    const FENRO_TRUTH_TABLE a1 = truth_table_var_table(a);
    const FENRO_TRUTH_TABLE b1 = truth_table_var_table(b);
    const FENRO_TRUTH_TABLE a0 = complement(a1);
    const FENRO_TRUTH_TABLE b0 = complement(b1);
    FENRO_TRUTH_TABLE step;
    FENRO_TRUTH_TABLE moved_up;   // entries with a = 0, b = 1 placed where a = 1, b = 0
    FENRO_TRUTH_TABLE moved_down; // entries with a = 1, b = 0 placed where a = 0, b = 1
    // The inner call returns step, and bitwise_and copies the masked result out of it, so step is
    // free for reuse on the next line. Masking with a0 before the shift stops spill for low
    // variables.
    truth_table_shift_down(bitwise_and(truth_table_shift_up(bitwise_and(source, a0), step, a), b1), moved_up, b);
    truth_table_shift_up(bitwise_and(truth_table_shift_down(bitwise_and(source, a1), step, a), b0), moved_down, b);
    destination.fill(0);
    for (size_t i = 0; i < destination.size(); ++i)
    {
        const uint64_t same = source[i] & (a0[i] ^ b1[i]); // where a equals b nothing moves
        destination[i] = same | moved_down[i] | moved_up[i];
    }
    return destination;
}

uint64_t lutmask_invert_var(uint64_t source, int v)
{
    const uint64_t high = truth_table_var_mask(v);
    // Each half is isolated before it is shifted, so the two results cannot overlap: with v = 0,
    // 0x1 becomes 0x2 and 0x2 becomes 0x1.
    return truth_table_shift_down(source & high, v) | truth_table_shift_up(source & ~high, v);
}

FENRO_TRUTH_TABLE& truth_table_invert_var(const FENRO_TRUTH_TABLE& source, FENRO_TRUTH_TABLE& destination, int v)
{
    return apply(
        source, destination, v, [v](uint64_t w) { return lutmask_invert_var(w, v); },
        [&](size_t group, size_t block) {
            copy_block(source, destination, group, group + block, block);
            copy_block(source, destination, group + block, group, block);
        });
}
