/*
 * Holds a Boolean function as a list of cubes packed into one word vector, and builds, combines
 * and simplifies such lists. A cube gives each variable a two-bit field and the cover is the OR of
 * its cubes, so no cubes means constant 0 and an all-absent cube means constant 1. from_lutmask
 * fills a cover from a LUT mask, while cofactor, split, intersect, unite and complement return new
 * covers. normalize keeps the lists small, and it recurses: removing consensus cubes splits the
 * cover, and split normalizes its parts. Each split takes one variable out, which bounds the
 * depth.
 */
#include "fitter/fenro/h/fenro_aic.h"
#include "fitter/fenro/resyn/fenro_aic_error.h"

#include <algorithm>

namespace
{

constexpr std::uint16_t ALL_ABSENT = 0xFFFF;
constexpr std::uint16_t LOW_BITS = 0x5555;

// Eight two-bit fields fill one 16-bit word: variable 9 lives in word 1 at shift 2, that is in
// bits 2 and 3.
int word_of(int var)
{
    return var / 8;
}
int shift_of(int var)
{
    return 2 * (var % 8);
}

} // namespace

void AIC_COVER::check_cube(int i) const
{
    AIC_ASSERT(i >= 0 && i < num_cubes(), "i < num_cubes()");
}

std::uint16_t AIC_COVER::cube_word(int i, int w) const
{
    check_cube(i);
    return cube(i)[w];
}

int AIC_COVER::literal_code(int i, int var) const
{
    return (cube_word(i, word_of(var)) >> shift_of(var)) & 3;
}

bool AIC_COVER::exists(int i, int var) const
{
    const int code = literal_code(i, var);
    return code == AIC_LIT_POS || code == AIC_LIT_NEG;
}

bool AIC_COVER::is_in_support(int var) const
{
    for (int i = 0; i < num_cubes(); ++i)
        if (exists(i, var))
            return true;
    return false;
}

bool AIC_COVER::is_universal_cube(int i) const
{
    check_cube(i);
    const std::uint16_t* words = cube(i);
    return std::all_of(words, words + words_per_cube(), [](std::uint16_t w) { return w == ALL_ABSENT; });
}

int AIC_COVER::add_universal_cube()
{
    m_words.insert(m_words.end(), static_cast<std::size_t>(words_per_cube()), ALL_ABSENT);
    return num_cubes() - 1;
}

// The words must not point into this same cover, because the insert may move m_words while still
// reading them. Callers here pass a cube of another cover or a separate buffer.
void AIC_COVER::append_cube(const std::uint16_t* words)
{
    m_words.insert(m_words.end(), words, words + words_per_cube());
}

void AIC_COVER::set_code(int i, int var, int code)
{
    std::uint16_t& word = cube(i)[word_of(var)];
    word = static_cast<std::uint16_t>((word & ~(3U << shift_of(var))) | (static_cast<unsigned>(code) << shift_of(var)));
}

// ANDs one literal onto the whole cover. Overwriting the field equals an AND only while the
// variable is absent from the cube, hence the second assert. An empty cover stays constant 0.
void AIC_COVER::set_literal(int var, int code)
{
    for (int i = 0; i < num_cubes(); ++i)
    {
        AIC_ASSERT(var >= 0 && var < num_vars(), "i < num_cubes() && var < num_vars()");
        AIC_ASSERT(!exists(i, var), "!exists(i, var)");
        set_code(i, var, code);
    }
}

// Fills the gap with the last cube, so order is not kept and index i may then name a cube the
// caller has not looked at. Loops that remove must test the same index again.
void AIC_COVER::remove_cube(int i)
{
    check_cube(i);
    const int last = num_cubes() - 1;
    if (i != last)
        std::copy(cube(last), cube(last) + words_per_cube(), cube(i));
    m_words.resize(m_words.size() - static_cast<std::size_t>(words_per_cube()));
}

// A 00 field allows neither value of its variable, which empties the whole cube. ORing each high
// bit onto its low bit leaves 0 only there: fields 11 01 00 give low bits 1 1 0. Unused fields of
// the last word must stay 11, or the cube would count as empty.
bool AIC_COVER::is_void_cube(int i) const
{
    const std::uint16_t* words = cube(i);
    for (int w = 0; w < words_per_cube(); ++w)
        if (((words[w] | (words[w] >> 1)) & LOW_BITS) != LOW_BITS)
            return true;
    return false;
}

// Cube `inner` lies inside cube `outer`.
bool AIC_COVER::contains(int outer, int inner) const
{
    const std::uint16_t* a = cube(inner);
    const std::uint16_t* b = cube(outer);
    for (int w = 0; w < words_per_cube(); ++w)
        if ((a[w] & b[w]) != a[w])
            return false;
    return true;
}

// x·A with ¬x·B and A inside B: x·A widens to A, which still lies inside the cover.
bool AIC_COVER::expand_distance_one(int a, int b)
{
    AIC_ASSERT(a != b, "i != j");
    int empty_fields = 0;
    int field_word = 0;
    int field_shift = 0;
    for (int w = 0; w < words_per_cube(); ++w)
    {
        // A 00 field in the AND is a variable on which the two cubes conflict. Exactly one
        // conflict is required: with two, the widened cube would reach points that neither cube
        // covers.
        const unsigned meet = cube(a)[w] & cube(b)[w];
        for (int s = 0; s < 16; s += 2)
            if (((meet >> s) & 3U) == 0)
            {
                ++empty_fields;
                field_word = w;
                field_shift = s;
            }
    }
    if (empty_fields != 1)
        return false;
    const auto inside_outside_field = [&](int inner, int outer) {
        for (int w = 0; w < words_per_cube(); ++w)
        {
            const unsigned ignore = w == field_word ? (3U << field_shift) : 0U;
            const unsigned x = cube(inner)[w] | ignore;
            const unsigned y = cube(outer)[w] | ignore;
            if ((x & y) != x)
                return false;
        }
        return true;
    };
    int widened = -1;
    if (inside_outside_field(a, b))
        widened = a;
    else if (inside_outside_field(b, a))
        widened = b;
    if (widened < 0)
        return false;
    // In x·y + ¬x, the cube x·y lies inside ¬x once x is ignored, so it becomes y and the cover
    // reads y + ¬x.
    cube(widened)[field_word] = static_cast<std::uint16_t>(cube(widened)[field_word] | (3U << field_shift));
    return true;
}

void AIC_COVER::remove_contained()
{
    for (int i = 0; i < num_cubes(); ++i)
    {
        int d = i + 1;
        while (d < num_cubes())
        {
            if (contains(d, i))
            {
                remove_cube(i);
                // The former last cube now sits at i and has not met the cubes after it, so the
                // scan starts over. Cubes before i were already compared with it.
                d = i + 1;
            }
            else if (contains(i, d))
                remove_cube(d);
            else
                ++d;
        }
    }
}

// For x·p + ¬x·n the term p·n adds nothing, so a cube equal to it can go: x·a + ¬x·b + a·b loses
// a·b.
bool AIC_COVER::remove_consensus()
{
    std::vector<int> pos;
    std::vector<int> neg;
    literal_counts(&pos, &neg, nullptr);
    bool removed = false;
    for (int k = 0; k < num_vars(); ++k)
    {
        const std::size_t kk = static_cast<std::size_t>(k);
        // The counts date from before the loop and the cover may have shrunk since, so support is
        // looked up afresh.
        if (!is_in_support(k) || pos[kk] == 0 || neg[kk] == 0)
            continue;
        const SPLIT parts = split(k);
        if (parts.positive.num_cubes() == 0 || parts.rest.num_cubes() == 0)
            continue;
        for (int p = 0; p < parts.positive.num_cubes(); ++p)
        {
            AIC_COVER left(num_vars());
            left.append_cube(parts.positive.cube(p));
            for (int n = 0; n < parts.negative.num_cubes(); ++n)
            {
                AIC_COVER right(num_vars());
                right.append_cube(parts.negative.cube(n));
                const AIC_COVER product = left.intersect(right);
                if (product.num_cubes() == 0)
                    continue;
                AIC_ASSERT(product.num_cubes() == 1, "result.num_cubes() == 1");
                // The product has no literal of k, so a match is never one of the cubes with k
                // that justify its removal; those stay in the cover.
                for (int i = 0; i < num_cubes(); ++i)
                    if (std::equal(cube(i), cube(i) + words_per_cube(), product.cube(0)))
                    {
                        remove_cube(i);
                        removed = true;
                        break;
                    }
            }
        }
    }
    return removed;
}

void AIC_COVER::normalize(bool thorough)
{
    // The counter steps by 2 against a limit of 2 or 10, so the quick mode makes one pass and the
    // thorough one at most five. A pass that changes nothing ends the loop early.
    const int limit = 2 + 8 * (thorough ? 1 : 0);
    int counter = 0;
    bool changed = true;
    while (changed && counter < limit)
    {
        changed = false;
        counter += 2;
        bool tautology = num_cubes() > 0 && num_vars() <= 0;
        // Empty cubes must go before the widening below: expand_distance_one could take a 00 field
        // for the single conflict and widen an empty cube into points the cover does not hold.
        for (int i = 0; !tautology && i < num_cubes();)
        {
            if (is_universal_cube(i))
                tautology = true;
            else if (is_void_cube(i))
                remove_cube(i);
            else
                ++i;
        }
        if (tautology)
        {
            m_words.clear();
            add_universal_cube();
            return;
        }
        // The call stands left of || so that each pair is tried even when changed is already true.
        for (int d = 0; d < num_cubes(); ++d)
            for (int e = d + 1; e < num_cubes(); ++e)
                changed = expand_distance_one(d, e) || changed;
        const int before = num_cubes();
        remove_contained();
        changed = changed || num_cubes() != before;
        changed = remove_consensus() || changed;
    }
}

AIC_COVER AIC_COVER::cofactor(int var, bool phase) const
{
    AIC_COVER result(num_vars());
    const int allowed = phase ? AIC_LIT_POS : AIC_LIT_NEG;
    for (int i = 0; i < num_cubes(); ++i)
    {
        const int code = literal_code(i, var);
        if (code != allowed && code != AIC_LIT_ABSENT)
            continue;
        result.append_cube(cube(i));
        result.set_code(result.num_cubes() - 1, var, AIC_LIT_ABSENT);
    }
    result.normalize(false);
    return result;
}

// Groups the cubes by their literal of var and strips it, so the cover equals var·positive +
// ¬var·negative + rest. It expects no empty cubes: a 00 field would land in rest and turn into
// absent.
AIC_COVER::SPLIT AIC_COVER::split(int var) const
{
    SPLIT parts{AIC_COVER(num_vars()), AIC_COVER(num_vars()), AIC_COVER(num_vars())};
    for (int i = 0; i < num_cubes(); ++i)
    {
        const int code = literal_code(i, var);
        AIC_COVER& out = code == AIC_LIT_POS ? parts.positive : code == AIC_LIT_NEG ? parts.negative : parts.rest;
        out.append_cube(cube(i));
        out.set_code(out.num_cubes() - 1, var, AIC_LIT_ABSENT);
    }
    parts.positive.normalize(false);
    parts.negative.normalize(false);
    parts.rest.normalize(false);
    return parts;
}

// ANDs each cube with each cube of rhs, so 2 cubes by 3 give 6 products before simplification.
// Opposite literals meet as 00, and normalize drops those products.
AIC_COVER AIC_COVER::intersect(const AIC_COVER& rhs) const
{
    AIC_ASSERT(num_vars() == rhs.num_vars(), "this->num_vars() == rhs.num_vars()");
    AIC_COVER result(num_vars());
    std::vector<std::uint16_t> meet(static_cast<std::size_t>(words_per_cube()));
    for (int i = 0; i < num_cubes(); ++i)
        for (int j = 0; j < rhs.num_cubes(); ++j)
        {
            for (int w = 0; w < words_per_cube(); ++w)
                meet[static_cast<std::size_t>(w)] = static_cast<std::uint16_t>(cube(i)[w] & rhs.cube(j)[w]);
            result.append_cube(meet.data());
        }
    result.normalize(false);
    return result;
}

AIC_COVER AIC_COVER::unite(const AIC_COVER& rhs) const
{
    AIC_ASSERT(num_vars() == rhs.num_vars(), "this->num_vars() == rhs.num_vars()");
    AIC_COVER result(*this);
    result.m_words.insert(result.m_words.end(), rhs.m_words.begin(), rhs.m_words.end());
    result.normalize(false);
    return result;
}

// ANDs the complements of the single cubes together: ¬(a·b + c) becomes (¬a + ¬b)·¬c, which ends
// as ¬a·¬c + ¬b·¬c.
AIC_COVER AIC_COVER::complement() const
{
    AIC_COVER result(num_vars());
    if (num_cubes() == 0)
    {
        result.add_universal_cube();
        return result;
    }
    if (is_tautology())
        return result;
    for (int i = 0; i < num_cubes(); ++i)
    {
        // The complement of one cube: one cube per literal, holding the opposite literal.
        AIC_COVER opposite(num_vars());
        for (int v = 0; v < num_vars(); ++v)
        {
            const int code = literal_code(i, v);
            if (code != AIC_LIT_POS && code != AIC_LIT_NEG)
                continue;
            const int c = opposite.add_universal_cube();
            opposite.set_code(c, v, code == AIC_LIT_POS ? AIC_LIT_NEG : AIC_LIT_POS);
        }
        // The first complement is assigned, because ANDing it with the still empty result would
        // give constant 0 for good.
        result = i == 0 ? opposite : result.intersect(opposite);
    }
    result.normalize(false);
    return result;
}

// Returns the literal total and skips null outputs. The weight of a variable sums the sizes of the
// cubes that hold it: in a·b + a·c·d, a has pos 2 and weight 2 + 3 = 5.
int AIC_COVER::literal_counts(std::vector<int>* pos, std::vector<int>* neg, std::vector<int>* weight) const
{
    const std::size_t n = static_cast<std::size_t>(std::max(num_vars(), 0));
    for (std::vector<int>* out : {pos, neg, weight})
        if (out != nullptr)
            out->assign(n, 0);
    int total = 0;
    for (int i = 0; i < num_cubes(); ++i)
    {
        int literals = 0;
        for (int v = 0; v < num_vars(); ++v)
            literals += exists(i, v) ? 1 : 0;
        total += literals;
        for (int v = 0; v < num_vars(); ++v)
        {
            const int code = literal_code(i, v);
            const std::size_t vv = static_cast<std::size_t>(v);
            if (pos != nullptr && code == AIC_LIT_POS)
                ++(*pos)[vv];
            if (neg != nullptr && code == AIC_LIT_NEG)
                ++(*neg)[vv];
            if (weight != nullptr && (code == AIC_LIT_POS || code == AIC_LIT_NEG))
                (*weight)[vv] += literals;
        }
    }
    return total;
}

// Shannon expansion on input `input` down to 0 under the assignment `prefix` of the inputs above; `table`
// receives the sub-function's truth table over the inputs below.
AIC_COVER AIC_COVER::expand_lutmask(std::uint64_t mask, bool invert_inputs, const std::vector<int>* var_id_map,
                                    int input, int prefix, std::uint64_t& table) const
{
    AIC_COVER result(num_vars());
    if (input < 0)
    {
        table = (mask >> prefix) & 1U;
        if (table != 0)
            result.add_universal_cube();
        return result;
    }
    std::uint64_t table0 = 0;
    std::uint64_t table1 = 0;
    AIC_COVER low = expand_lutmask(mask, invert_inputs, var_id_map, input - 1, prefix, table0);
    AIC_COVER high = expand_lutmask(mask, invert_inputs, var_id_map, input - 1, prefix | (1 << input), table1);
    // For a mask ending in binary 0110, input 1 gets table0 = 2 and table1 = 1, which join as (1
    // << 2) | 2 = 6.
    table = (table1 << (1U << input)) | table0;
    // Equal halves mean the function ignores this input. Returning before the map is read lets
    // such an input carry -1 there.
    if (table0 == table1)
        return low;
    int var = input;
    if (var_id_map != nullptr)
    {
        AIC_ASSERT(static_cast<std::size_t>(input) < var_id_map->size(), "!var_id_map || nvar < var_id_map->size()");
        var = (*var_id_map)[static_cast<std::size_t>(input)];
        AIC_ASSERT(var != -1, "new_var_id != -1");
    }
    // Positive literal for the 1-half, unless the inputs are read inverted.
    const auto set_high = [&](AIC_COVER& c) { invert_inputs ? c.set_neg_literal(var) : c.set_pos_literal(var); };
    const auto set_low = [&](AIC_COVER& c) { invert_inputs ? c.set_pos_literal(var) : c.set_neg_literal(var); };
    // When one half is constant 1 the other needs no literal, since x + ¬x·L equals x + L. The OR
    // of a and b thus comes out as a + b, not ¬b·a + b.
    if (high.is_tautology())
        set_high(high);
    else if (low.is_tautology())
        set_low(low);
    else
    {
        set_low(low);
        set_high(high);
    }
    return low.unite(high);
}

// Replaces the cubes the cover held and uses only its variable count. Without a map, input n is
// variable n, hence the demand for six variables.
void AIC_COVER::from_lutmask(std::uint64_t mask, bool invert_inputs, const std::vector<int>* var_id_map)
{
    AIC_ASSERT(num_vars() == 6 || var_id_map != nullptr, "this->num_vars() == 6 || var_id_map");
    std::uint64_t table = 0;
    *this = expand_lutmask(mask, invert_inputs, var_id_map, 5, 0, table);
    normalize(true);
    if (var_id_map != nullptr)
        for (const int var : *var_id_map)
            if (var != -1)
                AIC_ASSERT(is_in_support(var), "this->is_in_support(var)");
}
