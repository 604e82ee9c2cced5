/*
 * Answers questions about whole truth tables, such as which variables matter, and builds simple
 * tables. Dependence is found by comparing the v = 0 and v = 1 halves, inside words for low
 * variables and between blocks of words for high ones.
 */
#include "fitter/fenro/h/fenro_truth_table_support.h"

#include <algorithm>

bool truth_table_depends_on(const FENRO_TRUTH_TABLE& table, int v)
{
    if (v < 0 || v >= TRUTH_TABLE_VARIABLES)
        return false;
    if (v < TRUTH_TABLE_WORD_VARIABLES)
    {
        const uint64_t mask = truth_table_var_mask(v);
        const unsigned shift = 1U << v;
        // Shifting lines each v = 0 entry up with its v = 1 partner; any difference under the mask
        // means v matters.
        return std::any_of(table.begin(), table.end(),
                           [&](uint64_t word) { return (word & mask) != ((word << shift) & mask); });
    }
    const std::size_t block = std::size_t{1} << (v - TRUTH_TABLE_WORD_VARIABLES);
    for (std::size_t group = 0; group < table.size(); group += 2 * block)
        for (std::size_t w = group; w < group + block; ++w)
            if (table[w] != table[w + block])
                return true;
    return false;
}

int truth_table_support_size(const FENRO_TRUTH_TABLE& table)
{
    int size = 0;
    for (int v = 0; v < TRUTH_TABLE_VARIABLES; ++v)
        size += truth_table_depends_on(table, v) ? 1 : 0;
    return size;
}

// A v outside the valid range gives constant 0, or constant 1 when complemented.
void truth_table_literal(FENRO_TRUTH_TABLE& out, int v, bool complement)
{
    out = truth_table_var_table(v);
    if (complement)
        for (uint64_t& word : out)
            word = ~word;
}

bool truth_table_is_constant(const FENRO_TRUTH_TABLE& table)
{
    const uint64_t first = table.front();
    // Equal words alone are not enough: 0xAAAAAAAAAAAAAAAA throughout still depends on variable 0.
    return (first == 0 || first == ~uint64_t{0}) &&
           std::all_of(table.begin(), table.end(), [first](uint64_t word) { return word == first; });
}

FENRO_TRUTH_TABLE truth_table_of_lutmask(std::uint64_t mask, bool high)
{
    FENRO_TRUTH_TABLE table;
    table.fill(mask);
    if (!high)
        return table;
    FENRO_TRUTH_TABLE swapped;
    for (int i = 0; i < TRUTH_TABLE_WORD_VARIABLES; ++i)
    {
        // Moves the function from variables 0 to 5 onto 6 to 11, pair by pair. The separate table
        // is needed because the swap clears its destination.
        truth_table_swap_vars(table, swapped, i, i + TRUTH_TABLE_WORD_VARIABLES);
        table = swapped;
    }
    return table;
}
