#pragma once
// Which variables a 12-variable truth table depends on, literals, constants, and a LUT's mask as a table:
// the queries the late-arrival resynthesis of a LUT pair computes with.

#include "fitter/fenro/h/fenro_truth_table.h"

#include <cstdint>

// The two cofactors of variable v (0 to 11) differ.
bool truth_table_depends_on(const FENRO_TRUTH_TABLE& table, int v);
// The number of variables the table depends on (0 to 12).
int truth_table_support_size(const FENRO_TRUTH_TABLE& table);
// The table of variable v, or of its complement.
void truth_table_literal(FENRO_TRUTH_TABLE& out, int v, bool complement);
// Every word all zeros, or every word all ones.
bool truth_table_is_constant(const FENRO_TRUTH_TABLE& table);
// A six-input LUT mask as a table: placed low, LUT input i is variable i; placed high, variable i + 6.
FENRO_TRUTH_TABLE truth_table_of_lutmask(std::uint64_t mask, bool high);
