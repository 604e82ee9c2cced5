#pragma once

#include <array>
#include <cstdint>

// Truth tables of up to 12 variables: 4096 bits in 64 words. The output for the input assignment k
// (variable v = bit v of k) is bit k mod 64 of word k / 64, so variables 0 to 5 select bits within a word
// and variables 6 to 11 select words. The one-word forms do the same for variables 0 to 5.
//
// Every operation writes a fresh destination (a different buffer from the source); none allocates.

using FENRO_TRUTH_TABLE = std::array<uint64_t, 64>;

inline constexpr int TRUTH_TABLE_WORD_VARIABLES = 6;
inline constexpr int TRUTH_TABLE_VARIABLES = 12;

// The bits of one word where variable v (0 to 5) is 1; 0 for any other v.
uint64_t truth_table_var_mask(int v);

// The 64-word table that is 1 exactly where variable v (0 to 11) is 1.
FENRO_TRUTH_TABLE truth_table_var_table(int v);

// Positive (cofactor1) and negative (cofactor0) cofactors of v, replicated over both halves so the result
// no longer depends on v.
uint64_t truth_table_cofactor1(uint64_t source, int v);
uint64_t truth_table_cofactor0(uint64_t source, int v);
FENRO_TRUTH_TABLE& truth_table_cofactor1(const FENRO_TRUTH_TABLE& source, FENRO_TRUTH_TABLE& destination, int v);
FENRO_TRUTH_TABLE& truth_table_cofactor0(const FENRO_TRUTH_TABLE& source, FENRO_TRUTH_TABLE& destination, int v);

// Moves the entries where v is 0 to where v is 1 (shift_up) or back (shift_down); the vacated half is 0.
uint64_t truth_table_shift_up(uint64_t source, int v);
uint64_t truth_table_shift_down(uint64_t source, int v);
FENRO_TRUTH_TABLE& truth_table_shift_up(const FENRO_TRUTH_TABLE& source, FENRO_TRUTH_TABLE& destination, int v);
FENRO_TRUTH_TABLE& truth_table_shift_down(const FENRO_TRUTH_TABLE& source, FENRO_TRUTH_TABLE& destination, int v);

// The table with variables a and b exchanged; equal variables give the table unchanged.
uint64_t lutmask_swap_vars(uint64_t source, int a, int b);
FENRO_TRUTH_TABLE& truth_table_swap_vars(const FENRO_TRUTH_TABLE& source, FENRO_TRUTH_TABLE& destination, int a, int b);

// The function with input v inverted: the halves where v is 0 and where v is 1 exchanged.
uint64_t lutmask_invert_var(uint64_t source, int v);
FENRO_TRUTH_TABLE& truth_table_invert_var(const FENRO_TRUTH_TABLE& source, FENRO_TRUTH_TABLE& destination, int v);
