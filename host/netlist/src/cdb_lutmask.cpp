/*
 * Builds, evaluates and transforms LUT truth tables of up to 64 rows held in one integer. Rows are
 * active-low: a row bit of 0 means that input is high, so all inputs high selects row 0. Equations
 * are parsed once per row to fill the table, while the input operations rearrange or copy halves
 * of it using the per-variable row masks. The member operations that take an input check its
 * number first, because it indexes those masks and sets shift widths.
 */
#include "host/netlist/h/cdb_lutmask.h"

#include "host/core/h/msg_internal_error.h"

#include <cstdio>

namespace
{
// Entry v has a one in each row whose bit v is 1; for v = 0 those are rows 1, 3, 5 and so on.
constexpr std::array<std::uint64_t, 6> VARIABLE_ROWS = {
    0xAAAAAAAAAAAAAAAAULL, 0xCCCCCCCCCCCCCCCCULL, 0xF0F0F0F0F0F0F0F0ULL,
    0xFF00FF00FF00FF00ULL, 0xFFFF0000FFFF0000ULL, 0xFFFFFFFF00000000ULL,
};

// Three inputs give (1 << 8) - 1 = 0xFF. Six are handled apart because shifting a 64-bit value by
// 64 is undefined.
std::uint64_t index_bits_of(int num_inputs)
{
    return num_inputs >= 6 ? ~std::uint64_t{0} : (std::uint64_t{1} << (1U << num_inputs)) - 1;
}

// The half where the variable is 0 (cofactor0) or 1 (cofactor1), copied over the other half.
std::uint64_t cofactor0(std::uint64_t value, int variable)
{
    const std::uint64_t low = value & ~VARIABLE_ROWS[variable];
    return low | (low << (1U << variable));
}

// For value 0x4 and variable 1, row 2 is kept and copied down to row 0, giving 0x5.
std::uint64_t cofactor1(std::uint64_t value, int variable)
{
    const std::uint64_t high = value & VARIABLE_ROWS[variable];
    return high | (high >> (1U << variable));
}

// Recursive-descent evaluation of an equation for one table row.
class EQUATION
{
public:
    // Only a reference to the text is kept, so the string must outlive the object.
    EQUATION(const std::string& text, int row, int num_inputs) : m_text(text), m_row(row), m_num_inputs(num_inputs) {}

    bool evaluate()
    {
        const bool value = parse_or();
        skip_blanks();
        // Text left after a full expression, such as the B in "A B", is malformed.
        if (m_at < m_text.size())
            fail();
        return value;
    }

    // The highest input the text names, -1 for none.
    static int last_input(const std::string& text)
    {
        int last = -1;
        for (const char c : text)
            if (c >= 'A' && c <= 'F')
                last = std::max(last, c - 'A');
        return last;
    }

private:
    // Precedence comes from the call chain: OR calls AND, which calls NOT, so "!" binds tightest.
    // The right operand is parsed before the old value is tested; the other order would let
    // short-circuiting skip the parse and leave m_at behind.
    bool parse_or()
    {
        bool value = parse_and();
        while (accept('|'))
            value = parse_and() || value;
        return value;
    }

    bool parse_and()
    {
        bool value = parse_not();
        while (accept('&'))
            value = parse_not() && value;
        return value;
    }

    bool parse_not()
    {
        if (accept('!'))
            return !parse_not();
        if (accept('('))
        {
            const bool value = parse_or();
            // A missing closing parenthesis is accepted at the end of the text but fails anywhere
            // else.
            if (!accept(')'))
            {
                skip_blanks();
                if (m_at < m_text.size())
                    fail();
            }
            return value;
        }
        skip_blanks();
        if (m_at < m_text.size() && m_text[m_at] >= 'A' && m_text[m_at] < 'A' + m_num_inputs)
        {
            const int input = m_text[m_at++] - 'A';
            return ((m_row >> input) & 1) == 0; // active-low rows: variable 0 is the input high
        }
        fail();
    }

    bool accept(char c)
    {
        skip_blanks();
        if (m_at < m_text.size() && m_text[m_at] == c)
        {
            ++m_at;
            return true;
        }
        return false;
    }

    void skip_blanks()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t'))
            ++m_at;
    }

    [[noreturn]] void fail() const
    {
        MSG_INTERNAL_ERROR::report("Malformed LUT equation \"" + m_text + "\" at character " + std::to_string(m_at + 1),
                                   "CDB", __FILE__, __LINE__);
    }

    const std::string& m_text;
    std::size_t m_at = 0;
    int m_row;
    int m_num_inputs;
};
} // namespace

std::uint64_t CDB_LUTMASK::imask(int num_inputs, int input)
{
    return VARIABLE_ROWS[static_cast<std::size_t>(input)] & index_bits_of(num_inputs);
}

// Each hex digit covers four rows, so three inputs print 2 digits and six print 16, which with the
// terminator fills the 17-byte buffer.
std::string CDB_LUTMASK::get_string_value(std::uint64_t value, int num_inputs)
{
    const int digits = num_inputs <= 2 ? 1 : 1 << (num_inputs - 2);
    char text[17];
    std::snprintf(text, sizeof(text), "%0*llX", digits,
                  static_cast<unsigned long long>(value & index_bits_of(num_inputs)));
    return text;
}

bool CDB_LUTMASK::lut_output(std::uint64_t value, int num_inputs, unsigned levels)
{
    // Flipping the levels turns them into an active-low row: with two inputs, levels 3 reads row 0
    // and levels 1 reads row 2.
    const unsigned row = (levels ^ ((1U << num_inputs) - 1)) & ((1U << num_inputs) - 1);
    return ((value >> row) & 1) != 0;
}

bool CDB_LUTMASK::extended_lut_output(std::uint64_t value, unsigned levels)
{
    const unsigned row = (levels ^ 255U) & 255U;
    if (row < 128)
    {
        const unsigned bit = row % 64;
        return bit < 32 && ((value >> bit) & 1) != 0;
    }
    // Row bits 5 and 6 move down to bits 2 and 3 beside bits 0, 1 and 4, and 32 selects the high
    // half. Levels 0x1F give row 0xE0 and so mask bit 44.
    return ((value >> (32 + (((row >> 3) & 12) | (row & 19)))) & 1) != 0;
}

bool CDB_LUTMASK::arith_propagate(std::uint64_t value, unsigned levels)
{
    return lut_output(value & 0xFFFF, 4, levels);
}

bool CDB_LUTMASK::arith_generate(std::uint64_t value, unsigned levels)
{
    return lut_output((value >> 16) & 0xFFFF, 4, levels);
}

void CDB_LUTMASK::set_value(int num_inputs, std::uint64_t value)
{
    if (num_inputs < 0 || num_inputs > max_num_inputs())
        MSG_INTERNAL_ERROR::report("LUT mask of " + std::to_string(num_inputs) + " inputs", "CDB", __FILE__, __LINE__);
    m_num_inputs = num_inputs;
    m_value = value & index_bits_of(num_inputs);
}

// Without all_inputs the size follows the highest letter, so an equation naming only C still has
// three inputs. "A&B" is true only in row 0 and yields 0x1.
void CDB_LUTMASK::set_equation(const std::string& equation, bool all_inputs)
{
    const int num_inputs = all_inputs ? max_num_inputs() : EQUATION::last_input(equation) + 1;
    std::uint64_t value = 0;
    for (int row = 0; row < (1 << num_inputs); ++row)
        if (EQUATION(equation, row, num_inputs).evaluate())
            value |= std::uint64_t{1} << row;
    set_value(num_inputs, value);
}

std::uint64_t CDB_LUTMASK::index_bits() const
{
    return index_bits_of(m_num_inputs);
}

void CDB_LUTMASK::check_input(int input) const
{
    if (input < 0 || input >= max_num_inputs())
        MSG_INTERNAL_ERROR::report("LUT mask input " + std::to_string(input), "CDB", __FILE__, __LINE__);
}

bool CDB_LUTMASK::is_independent_of(int input) const
{
    check_input(input);
    return cofactor0(m_value, input) == cofactor1(m_value, input);
}

// Swaps the two halves of the variable: 0x5 on two inputs becomes 0xA when input 0 is inverted.
void CDB_LUTMASK::invert_input(int input)
{
    check_input(input);
    const unsigned shift = 1U << input;
    m_value = ((m_value & VARIABLE_ROWS[input]) >> shift) | ((m_value & ~VARIABLE_ROWS[input]) << shift);
    m_value &= index_bits();
}

void CDB_LUTMASK::switch_inputs(int a, int b)
{
    check_input(a);
    check_input(b);
    if (a == b)
        return;
    if (a > b)
        std::swap(a, b);
    // Rows where a is 1 and b is 0 trade places with the rows where a is 0 and b is 1.
    const std::uint64_t moving = VARIABLE_ROWS[a] & ~VARIABLE_ROWS[b];
    // Needs a < b to be positive. For inputs 0 and 2 the distance is 4 - 1 = 3, which pairs row 1
    // with row 4.
    const unsigned shift = (1U << b) - (1U << a);
    m_value = (m_value & ~(moving | (moving << shift))) | ((m_value & moving) << shift) | ((m_value >> shift) & moving);
}

void CDB_LUTMASK::merge_input_to(int from, int to)
{
    check_input(from);
    check_input(to);
    if (from == to)
        return;
    // Makes the table read `to` wherever it read `from`. Merging A into B turns A&B, 0x1, into B
    // alone, 0x3.
    m_value = (cofactor0(m_value, from) & ~VARIABLE_ROWS[to]) | (cofactor1(m_value, from) & VARIABLE_ROWS[to]);
    m_value &= index_bits();
}

void CDB_LUTMASK::rotate_inputs(const std::array<int, 6>& permutation)
{
    for (const int target : permutation)
        check_input(target);
    std::uint64_t rotated = 0;
    for (int row = 0; row < 64; ++row)
    {
        int source = 0;
        // Old input p is now read from position permutation[p]. With inputs 0 and 1 exchanged, new
        // row 1 takes its value from old row 2.
        for (int p = 0; p < 6; ++p)
            source |= ((row >> permutation[static_cast<std::size_t>(p)]) & 1) << p;
        rotated |= ((m_value >> source) & 1) << row;
    }
    m_value = rotated & index_bits();
}

void CDB_LUTMASK::tie_input_to_constant(int input, bool level)
{
    check_input(input);
    // A high level picks cofactor0 because rows are active-low; tying A high in 0x1 leaves 0x3.
    m_value = (level ? cofactor0(m_value, input) : cofactor1(m_value, input)) & index_bits();
}

// Quarters are 16 rows each, counted from the low end; those not selected become zero and the
// input count stays the same.
CDB_LUTMASK CDB_LUTMASK::get_sub_lutmask_from_4luts(bool quarter0, bool quarter1, bool quarter2, bool quarter3) const
{
    std::uint64_t kept = 0;
    const bool selected[4] = {quarter0, quarter1, quarter2, quarter3};
    for (int q = 0; q < 4; ++q)
        if (selected[q])
            kept |= std::uint64_t{0xFFFF} << (16 * q);
    return CDB_LUTMASK(m_num_inputs, m_value & kept);
}
