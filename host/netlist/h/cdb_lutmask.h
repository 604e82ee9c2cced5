#pragma once
// A LUT's truth table: up to six inputs, bit i of the 64-bit value being the output for table row i, where
// table variable k is bit k of i and stands for LUT input k (port type 12 + k).
//
// Rows are read active-low: variable k is 0 where input k is high, so the output for input levels c (bit k
// = level of input k) is bit c XOR (2^n - 1). A buffer of input k is therefore the complement of
// imask(6, k) and an inverter is imask(6, k) itself. A mask of n < 6 inputs uses the low 2^n bits (its
// index bits); the constant tests and the complement look at those bits only.

#include <array>
#include <cstdint>
#include <string>

class CDB_LUTMASK
{
public:
    CDB_LUTMASK() = default;
    CDB_LUTMASK(int num_inputs, std::uint64_t value) { set_value(num_inputs, value); }

    static constexpr int max_num_inputs() { return 6; }
    // Whether a row's variable k is 1 where input k is high; this host reads rows active-low.
    static constexpr bool rows_active_high() { return false; }
    // The rows of an n-input mask where variable k is 1 (input k low).
    static std::uint64_t imask(int num_inputs, int input);
    // Hexadecimal text of the index bits of an n-input mask, most significant digit first.
    static std::string get_string_value(std::uint64_t value, int num_inputs);

    // The output a cell reads from a mask for input levels (bit k: input k high), with u = levels XOR
    // (2^n - 1) the row of n inputs:
    // a plain LUT of n inputs reads bit u;
    static bool lut_output(std::uint64_t value, int num_inputs, unsigned levels);
    // an extended LUT (8 inputs, atom bit 44) reads, for u < 128, bit u mod 64 of the low 32-bit half (rows
    // 32 to 63 read 0), else bit ((u >> 3) & 12) | (u & 19) of the high half;
    static bool extended_lut_output(std::uint64_t value, unsigned levels);
    // an arithmetic cell (4 inputs) propagates bit u of the low 16 bits and generates bit u of bits 16-31.
    static bool arith_propagate(std::uint64_t value, unsigned levels);
    static bool arith_generate(std::uint64_t value, unsigned levels);

    void set_value(int num_inputs, std::uint64_t value);
    std::uint64_t get_value() const { return m_value; }
    int get_num_inputs() const { return m_num_inputs; }

    // Builds the mask of an equation over inputs A to F with !, &, | (in rising precedence order |, &, !)
    // and parentheses; parentheses still open at the end of the text close there. With `all_inputs` the mask
    // has six inputs, otherwise as many as the last input the equation names. A malformed equation is an
    // internal error naming it.
    void set_equation(const std::string& equation, bool all_inputs);

    bool is_vcc() const { return m_value == index_bits(); }
    bool is_gnd() const { return m_value == 0; }
    bool is_independent_of(int input) const;

    // Complements the output.
    void invert() { m_value ^= index_bits(); }
    // The function of the inverted input: the two halves of the input's variable change places.
    void invert_input(int input);
    // Inputs a and b change places.
    void switch_inputs(int a, int b);
    // Input `from` reads what input `to` reads; the mask no longer depends on `from`.
    void merge_input_to(int from, int to);
    // The function's input p moves to LUT input permutation[p].
    void rotate_inputs(const std::array<int, 6>& permutation);
    // The input held at a logic level (true: high); the mask no longer depends on it.
    void tie_input_to_constant(int input, bool level);
    // The 16-bit quarters selected (quarter q holds the rows where inputs 4 and 5 read q) kept in place,
    // the others cleared.
    CDB_LUTMASK get_sub_lutmask_from_4luts(bool quarter0, bool quarter1, bool quarter2, bool quarter3) const;

    friend bool operator==(const CDB_LUTMASK&, const CDB_LUTMASK&) = default;

private:
    std::uint64_t index_bits() const;
    void check_input(int input) const;

    int m_num_inputs = 0;
    std::uint64_t m_value = 0;
};
