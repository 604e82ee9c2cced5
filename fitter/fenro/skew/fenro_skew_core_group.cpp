/*
 * Orders groups with candidates first, then by smaller margin, larger imbalance and smaller atom
 * id.
 */
#include "fitter/fenro/h/fenro_skew_core_group.h"

#include "host/netlist/h/cdb_atom_node.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

bool SKEW_CORE_GROUP_LESS::operator()(const SKEW_CORE_GROUP& a, const SKEW_CORE_GROUP& b) const
{
    if (a.is_candidate() != b.is_candidate())
        return a.is_candidate();
    // With use_min_margin, margins of 50 and -10 sort as -10; without it, the input margin alone
    // counts.
    const int key_a = use_min_margin ? std::min(a.input_margin, a.output_margin) : a.input_margin;
    const int key_b = use_min_margin ? std::min(b.input_margin, b.output_margin) : b.input_margin;
    if (key_a != key_b)
        return key_a < key_b;
    // The margins may be INT_MAX: the imbalance is taken in 64 bits.
    const std::int64_t imbalance_a = std::llabs(std::int64_t{a.input_margin} - a.output_margin);
    const std::int64_t imbalance_b = std::llabs(std::int64_t{b.input_margin} - b.output_margin);
    if (imbalance_a != imbalance_b)
        return imbalance_a > imbalance_b;
    // The id makes ties repeatable. A null atom counts as id 0, so two such groups with equal
    // margins are equivalent.
    const auto id = [](const SKEW_CORE_GROUP& g) { return g.atom != nullptr ? g.atom->get_id() : 0U; };
    return id(a) < id(b);
}
