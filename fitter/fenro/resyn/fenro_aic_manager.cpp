/*
 * Turns a six-input LUT mask into a small tree of two-input AND and NAND gates and works out the
 * truth table and physical inputs of that tree. A mask becomes a cover, the cover becomes
 * structurally hashed gates, the gates are rebalanced for depth, and a tree of at most three
 * levels is read out as a 256-bit table. The manager owns the shared gates, so callers hold plain
 * pointers that live as long as it does. Variables have to be registered before the first gate,
 * because ids double as indices into the gate list.
 */
#include "fitter/fenro/h/fenro_aic.h"
#include "fitter/fenro/h/fenro_truth_table.h"
#include "fitter/fenro/resyn/fenro_aic_error.h"

#include <algorithm>
#include <queue>
#include <set>

namespace
{

// Three levels of two-input gates: eight physical inputs.
constexpr int AIC_MAX_DEPTH = 3;

AIC_TRUTH_TABLE table_not(const AIC_TRUTH_TABLE& t)
{
    return {~t[0], ~t[1], ~t[2], ~t[3]};
}

AIC_TRUTH_TABLE table_and(const AIC_TRUTH_TABLE& a, const AIC_TRUTH_TABLE& b)
{
    return {a[0] & b[0], a[1] & b[1], a[2] & b[2], a[3] & b[3]};
}

} // namespace

AIC_MANAGER::AIC_MANAGER()
{
    m_vcc.m_inverted = true;
    // Eight variables span the space collapse_pair works in; a single six-input mask uses the
    // first six.
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"})
        add_var(name);
}

AIC_MANAGER::~AIC_MANAGER() = default;

AIC* AIC_MANAGER::gate(std::size_t index) const
{
    AIC_ASSERT(index < m_gates.size(), "index < m_gates.size()");
    return m_gates[index].get();
}

AIC* AIC_MANAGER::add_var(const std::string& name)
{
    // Variable v owns ids 2v (negative) and 2v + 1 (positive), so "c" with v = 2 gets !c = 4 and c
    // = 5. These ids match positions in m_gates only while no AND gate has been appended.
    const std::int32_t v = static_cast<std::int32_t>(m_var_names.size());
    for (const bool inverted : {true, false})
    {
        auto literal = std::make_unique<AIC>();
        literal->m_type = AIC::LITERAL;
        literal->m_inverted = inverted;
        literal->m_id = 2 * v + (inverted ? 0 : 1);
        m_gates.push_back(std::move(literal));
    }
    AIC* positive = m_gates.back().get();
    m_var_names.push_back(name);
    m_name_map[name] = positive;
    return positive;
}

AIC* AIC_MANAGER::pos_literal_of(const AIC* a) const
{
    AIC_ASSERT(a->is_var(), "a->is_var()");
    // Setting the low bit maps either polarity to the positive literal: ids 4 and 5 both give 5.
    return gate(static_cast<std::size_t>(a->m_id | 1));
}

int AIC_MANAGER::var_index(const AIC* a) const
{
    AIC_ASSERT(a->is_var(), "a->is_var()");
    return a->m_id / 2;
}

AIC* AIC_MANAGER::literal_of_var(int v) const
{
    AIC* a = gate(static_cast<std::size_t>(2 * v + 1));
    // Catches an index that has run past the variables and landed on an AND gate.
    AIC_ASSERT(a->is_var() && a == pos_literal_of(a), "a->is_var() && a == pos_literal_of(a)");
    return a;
}

// Complements without adding an inverter node: a literal moves to its neighbouring id, a constant
// swaps, and an AND becomes the gate with the same children and the opposite output flag. Applying
// it twice gives back the same pointer, because gates are hashed.
AIC* AIC_MANAGER::make_not(AIC* a)
{
    if (a->is_var())
        return a->m_inverted ? pos_literal_of(a) : gate(static_cast<std::size_t>(a->m_id & ~1));
    if (a->is_const())
        return a->is_vcc() ? gnd() : vcc();
    return find_or_add_gate(a->m_child0, a->m_child1, !a->m_inverted);
}

AIC* AIC_MANAGER::find_or_add_gate(AIC* a, AIC* b, bool inverted)
{
    // Ordering the two ids makes a&b and b&a share one node. The node keeps the child order of its
    // first creation, and that order later decides the order of the physical inputs.
    const auto key = std::make_tuple(inverted, std::max(a->m_id, b->m_id), std::min(a->m_id, b->m_id));
    const auto found = m_strash.find(key);
    if (found != m_strash.end())
        return m_gates[found->second].get();
    auto node = std::make_unique<AIC>();
    node->m_type = AIC::AND;
    node->m_inverted = inverted;
    node->m_id = static_cast<std::int32_t>(m_gates.size());
    node->m_child0 = a;
    node->m_child1 = b;
    m_strash.emplace(key, m_gates.size());
    m_gates.push_back(std::move(node));
    return m_gates.back().get();
}

// Folds constants, equal operands and complementary operands before a gate is created, so stored
// gates have no constant child. collect_leaves and apply_inversion_mask rely on this. With
// inverted set the result is the NAND, so a and !a give VCC instead of GND.
AIC* AIC_MANAGER::make_and(AIC* a, AIC* b, bool inverted)
{
    AIC* result = inverted ? vcc() : gnd();
    if (a->is_vcc())
        return inverted ? make_not(b) : b;
    if (b->is_vcc())
        return inverted ? make_not(a) : a;
    if (a->is_gnd() || b->is_gnd())
        return result;
    if (a == b)
        return inverted ? make_not(a) : a;
    if (a->m_inverted != b->m_inverted && a->m_type == b->m_type)
    {
        if (a->is_and())
        {
            // Two gates are complements when they have the same pair of children and opposite
            // flags. The children are compared by id, since their stored order depends on which
            // gate was built first.
            const auto smaller = [](const AIC* n) {
                return n->m_child0->m_id < n->m_child1->m_id ? n->m_child0 : n->m_child1;
            };
            const auto larger = [](const AIC* n) {
                return n->m_child0->m_id < n->m_child1->m_id ? n->m_child1 : n->m_child0;
            };
            if (smaller(a) == smaller(b) && larger(a) == larger(b))
                return result;
        }
        else if (a->is_var())
        {
            if (var_index(a) == var_index(b))
                return result;
        }
        else
            AIC_INTERNAL_ERROR("a->is_const() && b->is_const()");
    }
    return find_or_add_gate(a, b, inverted);
}

// Builds the AND of one cube's literals by halving the variable range lo..hi, which keeps the tree
// shallow: 0..7 splits into 0..3 and 4..7. An absent literal yields VCC, which make_and then
// drops.
AIC* AIC_MANAGER::cube_to_aic(const AIC_COVER& cover, int cube, int lo, int hi)
{
    if (lo == hi)
    {
        switch (cover.literal_code(cube, lo))
        {
        case AIC_LIT_POS: return literal_of_var(lo);
        case AIC_LIT_NEG: return make_not(literal_of_var(lo));
        case AIC_LIT_ABSENT: return vcc();
        default: AIC_INTERNAL_ERROR("0");
        }
    }
    const int mid = (lo + hi) / 2;
    // The lower half is built first, so node ids follow the variable order.
    AIC* low = cube_to_aic(cover, cube, lo, mid);
    return make_and(low, cube_to_aic(cover, cube, mid + 1, hi), false);
}

// Factors the cover around its most frequent variable and recurses on the parts. The cube range
// matters for the fallback that halves the cube list; the factoring applies when the range spans
// the whole cover.
AIC* AIC_MANAGER::cover_to_aic(const AIC_COVER& cover, int first_cube, int last_cube)
{
    // Has to come before the range check, because an empty cover is passed with last_cube = -1.
    if (cover.num_cubes() == 0)
        return gnd();
    if (cover.is_tautology())
        return vcc();
    AIC_ASSERT(first_cube <= last_cube, "first_cube <= last_cube");
    if (first_cube == last_cube)
        return cube_to_aic(cover, first_cube, 0, cover.num_vars() - 1);
    if (first_cube == 0 && last_cube == cover.num_cubes() - 1)
    {
        std::vector<int> pos;
        std::vector<int> neg;
        std::vector<int> weight;
        cover.literal_counts(&pos, &neg, &weight);
        int chosen = -1;
        for (int v = 0; v < cover.num_vars(); ++v)
        {
            const std::size_t k = static_cast<std::size_t>(v);
            const int count = pos[k] + neg[k];
            if (count == 0)
                continue;
            if (chosen < 0)
            {
                chosen = v;
                continue;
            }
            const std::size_t c = static_cast<std::size_t>(chosen);
            const int best = pos[c] + neg[c];
            // The variable with the most literals of either polarity wins, then the one with the
            // larger weight, then the lower index. Counts of 3 and 3 with weights 5 and 7 choose
            // the second.
            if (count > best || (count == best && weight[k] > weight[c]))
                chosen = v;
        }
        if (chosen >= 0)
        {
            const AIC_COVER::SPLIT parts = cover.split(chosen);
            const auto whole = [this](const AIC_COVER& c) { return cover_to_aic(c, 0, c.num_cubes() - 1); };
            // The parts are built in a fixed order because creation order sets node ids, and
            // balance breaks ties by id.
            AIC* r = whole(parts.positive);
            AIC* n = whole(parts.negative);
            AIC* q = whole(parts.rest);
            AIC* w = literal_of_var(chosen);
            // (w & R) | (!w & N) | Q, each OR a NAND of complements.
            AIC* b = make_and(r, w, false);
            AIC* c = make_not(make_and(n, make_not(w), false));
            AIC* e = make_and(make_not(b), c, true);
            return make_and(make_not(e), make_not(q), true);
        }
    }
    const int mid = (first_cube + last_cube) / 2;
    AIC* left = cover_to_aic(cover, first_cube, mid);
    AIC* right = cover_to_aic(cover, mid + 1, last_cube);
    return make_and(make_not(left), make_not(right), true);
}

AIC* AIC_MANAGER::apply_inversion_mask(AIC* node, std::uint64_t mask, int position)
{
    // No bit is set at this position or beyond, and descendants have higher positions, so the
    // subtree keeps its own inversions. The test on 64 also keeps the shift within the width of
    // the mask.
    if (position >= 64 || (mask >> position) == 0)
        return node;
    // Positions number the tree like a heap, with children of p at 2p + 1 and 2p + 2. Mask 1 turns
    // the root into a NAND and leaves both children alone, while mask 0 returns the node
    // untouched.
    const bool bit = ((mask >> position) & 1U) != 0;
    if (node->is_const())
        AIC_INTERNAL_ERROR("0");
    if (node->is_var())
        return bit != node->m_inverted ? make_not(node) : node;
    AIC* child0 = apply_inversion_mask(node->m_child0, mask, 2 * position + 1);
    AIC* child1 = apply_inversion_mask(node->m_child1, mask, 2 * position + 2);
    return make_and(child0, child1, bit);
}

// Flattens nested plain ANDs into one wide AND. An inverted gate ends the flattening, since its
// inputs cannot be merged through the inversion: (a&b)&!(c&d) gives the leaves a, b and !(c&d).
void AIC_MANAGER::collect_leaves(AIC* node, std::vector<AIC*>& leaves)
{
    for (AIC* child : {node->m_child0, node->m_child1})
    {
        if (child->is_var() || child->m_inverted)
            leaves.push_back(child);
        else if (child->is_and())
            collect_leaves(child, leaves);
        else
            AIC_INTERNAL_ERROR("0");
    }
}

// Rebuilds the tree with low depth by repeatedly joining the two shallowest operands. Four
// literals go 0+0 to 1, 0+0 to 1, then 1+1 to 2, where a chain would need depth 3. Inverted gates
// among the leaves are balanced first as trees of their own.
std::pair<AIC*, int> AIC_MANAGER::balance(AIC* node)
{
    if (node->is_var())
        return {node, 0};
    if (node->is_const())
        AIC_INTERNAL_ERROR("0");
    std::vector<AIC*> leaves;
    collect_leaves(node, leaves);
    using ENTRY = std::pair<AIC*, int>;
    // The shallowest comes out first; among equal depths the larger node id.
    const auto later = [](const ENTRY& x, const ENTRY& y) {
        return x.second != y.second ? x.second > y.second : x.first->m_id < y.first->m_id;
    };
    std::priority_queue<ENTRY, std::vector<ENTRY>, decltype(later)> queue(later);
    for (AIC* leaf : leaves)
        queue.push(balance(leaf));
    while (queue.size() > 1)
    {
        const ENTRY x = queue.top();
        queue.pop();
        const ENTRY y = queue.top();
        queue.pop();
        // The root's inversion belongs on the last join alone; on an earlier one it would change
        // the function. An AND has at least two leaves, so a last join takes place.
        const bool inverted = queue.empty() && node->m_inverted;
        // The depth kept here is an upper bound, since make_and may fold the pair without adding a
        // level.
        queue.push({make_and(x.first, y.first, inverted), std::max(x.second, y.second) + 1});
    }
    return queue.top();
}

int AIC_MANAGER::aic_depth(const AIC* node)
{
    if (!node->is_and())
        return 0;
    return 1 + std::max(aic_depth(node->m_child0), aic_depth(node->m_child1));
}

// Counts occurrences, not distinct variables: !(a&b)&!(!a&!b) has four leaves although
// support_size gives two. Shared gates are counted once per path, as each use needs its own
// physical input.
int AIC_MANAGER::num_leaves(const AIC* node)
{
    if (node->is_const())
        return 0;
    if (node->is_var())
        return 1;
    return num_leaves(node->m_child0) + num_leaves(node->m_child1);
}

int AIC_MANAGER::support_size(const AIC* node)
{
    std::set<int> vars;
    // Remembering visited gates keeps shared logic from being walked again.
    std::set<const AIC*> visited;
    std::vector<const AIC*> stack{node};
    while (!stack.empty())
    {
        const AIC* n = stack.back();
        stack.pop_back();
        if (n->is_var())
            vars.insert(n->m_id / 2);
        else if (n->is_and() && visited.insert(n).second)
        {
            stack.push_back(n->m_child0);
            stack.push_back(n->m_child1);
        }
    }
    return static_cast<int>(vars.size());
}

// Low inputs repeat a pattern inside every 64-bit word, while higher ones are constant within a
// word and follow the word index. With six inputs per word, input 6 fills words 1 and 3, and input
// 7 fills words 2 and 3.
AIC_TRUTH_TABLE AIC_MANAGER::elementary_table(int k)
{
    AIC_TRUTH_TABLE table{};
    for (std::size_t j = 0; j < table.size(); ++j)
        table[j] = k < TRUTH_TABLE_WORD_VARIABLES
                       ? truth_table_var_mask(k)
                       : (((j >> (k - TRUTH_TABLE_WORD_VARIABLES)) & 1U) != 0 ? ~std::uint64_t{0} : 0);
    return table;
}

// Reads the tree as if it were a full binary tree of max_depth levels, giving each leaf position
// the next physical input number. A variable used twice therefore takes two inputs. For (a&b)&c at
// depth 2 the inputs are a, b, c and a VCC pad.
AIC_TRUTH_TABLE AIC_MANAGER::walk_table(const AIC* node, int depth, int max_depth, std::vector<const AIC*>& leaves)
{
    if (node->is_and())
    {
        AIC_ASSERT(depth < max_depth, "depth < max_depth");
        // Leaves are collected left to right: the first input is walked first.
        const AIC_TRUTH_TABLE left = walk_table(node->m_child0, depth + 1, max_depth, leaves);
        const AIC_TRUTH_TABLE t = table_and(left, walk_table(node->m_child1, depth + 1, max_depth, leaves));
        return node->m_inverted ? table_not(t) : t;
    }
    if (depth < max_depth)
    {
        // A shallow leaf takes the leftmost input of its subtree; VCC pads fill the rest.
        const AIC_TRUTH_TABLE t = walk_table(node, depth + 1, max_depth, leaves);
        // Called for its effect on leaves; the table it returns is dropped, so the result does not
        // depend on the pads.
        walk_table(vcc(), depth + 1, max_depth, leaves);
        return t;
    }
    AIC_ASSERT(node->is_var() || node->is_vcc(), "aic->is_var() || aic->is_vcc()");
    const AIC_TRUTH_TABLE t = elementary_table(static_cast<int>(leaves.size()));
    leaves.push_back(node);
    // The networks read complemented inputs: a positive literal stands for the inverted signal.
    const bool negative_literal = node->is_var() && node->m_inverted;
    return negative_literal ? t : table_not(t);
}

AIC_TRUTH_TABLE AIC_MANAGER::truth_table_of(const AIC* node, std::vector<const AIC*>& inputs)
{
    inputs.clear();
    const int max_depth = aic_depth(node);
    // The 256-bit table holds eight physical inputs.
    AIC_ASSERT(max_depth <= AIC_MAX_DEPTH, "depth < max_depth");
    const AIC_TRUTH_TABLE table = walk_table(node, 0, max_depth, inputs);
    // Padding has to fill the tree completely, so depth 3 gives exactly eight entries.
    AIC_ASSERT(inputs.size() == (std::size_t{1} << max_depth), "max_inputs == inputs.size()");
    return table;
}

std::string AIC_MANAGER::to_string(const AIC* node, std::optional<std::uint64_t> mask, int position) const
{
    if (node->is_const())
        return node->is_vcc() ? "1" : "0";
    // A mask overrides the stored inversions by heap position, and positions from 64 on print as
    // not inverted.
    const bool inverted = mask ? (position < 64 && ((*mask >> position) & 1U) != 0) : node->m_inverted;
    std::string text = inverted ? "!" : "";
    if (node->is_var())
        return text + m_var_names[static_cast<std::size_t>(node->m_id / 2)];
    return text + "(" + to_string(node->m_child0, mask, 2 * position + 1) + "&" +
           to_string(node->m_child1, mask, 2 * position + 2) + ")";
}

// Constants return before the complement is taken, so both polarities give the same node for them.
// Otherwise invert_output builds the complement and negates its root: the function is unchanged
// but the network may be smaller.
AIC* AIC_MANAGER::build_aic(std::uint64_t mask, bool invert_output)
{
    AIC_COVER cover(6);
    cover.from_lutmask(mask, true, nullptr);
    if (cover.num_cubes() == 0)
        return gnd();
    if (cover.is_tautology())
        return vcc();
    if (invert_output)
        cover = cover.complement();
    AIC* network = cover_to_aic(cover, 0, cover.num_cubes() - 1);
    return invert_output ? make_not(network) : network;
}

// Fills info even when it returns false for a tree that is too deep, and get_aic_info still
// compares the support in that case. The table and the input list then stay empty.
bool AIC_MANAGER::compute_aic_info(std::uint64_t mask, int max_depth, bool invert_output, AIC_INFO& info)
{
    AIC* p = apply_inversion_mask(build_aic(mask, invert_output), 0, 0);
    // Constant 0 cannot be laid on any input: the LUT is simply not mapped.
    if (p->is_gnd())
    {
        info = AIC_INFO{};
        return false;
    }
    AIC* tree = p->is_and() ? balance(p).first : p;
    info.m_num_supp = support_size(tree);
    // Rebalancing must keep the set of variables; losing one would mean the function had changed.
    AIC_ASSERT(info.m_num_supp == support_size(p), "ainfo->m_num_supp == num_supp");
    info.m_nin = num_leaves(tree);
    info.m_depth = aic_depth(tree);
    AIC_ASSERT(info.m_nin <= (1 << info.m_depth), "ainfo->m_nin <= (1 << ainfo->m_depth)");
    info.m_inputs.clear();
    info.m_tt = AIC_TRUTH_TABLE{};
    // A tree deeper than the module has more than eight inputs: it has no 256-bit table and does not fit.
    if (info.m_depth > AIC_MAX_DEPTH)
        return false;
    std::vector<const AIC*> leaves;
    info.m_tt = truth_table_of(tree, leaves);
    // Inputs are stored by variable number in physical order, with -1 for a pad.
    for (const AIC* leaf : leaves)
    {
        if (leaf->is_var())
            info.m_inputs.push_back(leaf->m_id / 2);
        else if (leaf->is_vcc())
            info.m_inputs.push_back(-1);
        else
            AIC_INTERNAL_ERROR("0");
    }
    return max_depth >= info.m_depth;
}

// Tries both polarities and keeps the one with fewer leaves, with a tie going to the plain form.
// Failures are cached too. They are told apart by m_nin, so a default AIC_INFO has to hold a
// negative value there.
bool AIC_MANAGER::get_aic_info(std::uint64_t mask, AIC_INFO& info)
{
    const auto cached = m_info_cache.find(mask);
    if (cached != m_info_cache.end())
    {
        info = cached->second;
        return info.m_nin >= 0;
    }
    AIC_INFO plain;
    AIC_INFO inverted;
    const bool plain_fits = compute_aic_info(mask, AIC_MAX_DEPTH, false, plain);
    const bool inverted_fits = compute_aic_info(mask, AIC_MAX_DEPTH, true, inverted);
    AIC_ASSERT(plain.m_num_supp == inverted.m_num_supp, "ainfo1.m_num_supp == ainfo2.m_num_supp");
    AIC_INFO chosen;
    if (plain_fits && inverted_fits)
        chosen = inverted.m_nin < plain.m_nin ? inverted : plain;
    else if (plain_fits)
        chosen = plain;
    else if (inverted_fits)
        chosen = inverted;
    m_info_cache.emplace(mask, chosen);
    info = chosen;
    return info.m_nin >= 0;
}

// Substitutes the driver's function for variable var of the load and returns the merged tree, or
// nullptr if it needs more than three levels. The maps translate LUT input positions into the
// shared eight variables, with -1 for an unused input. A merge that reduces to a constant returns
// the constant node, not nullptr.
AIC* AIC_MANAGER::collapse_pair(std::uint64_t load_mask, const std::vector<int>& load_map, std::uint64_t driver_mask,
                                const std::vector<int>& driver_map, int var)
{
    // A mapped input the mask ignores would not be in the cover's support: not collapsible.
    const auto ignores_mapped_input = [](std::uint64_t mask, const std::vector<int>& map) {
        // Equal cofactors mean the input has no influence on the mask.
        for (std::size_t i = 0; i < map.size() && i < 6; ++i)
            if (map[i] != -1 &&
                truth_table_cofactor0(mask, static_cast<int>(i)) == truth_table_cofactor1(mask, static_cast<int>(i)))
                return true;
        return false;
    };
    if (ignores_mapped_input(load_mask, load_map) || ignores_mapped_input(driver_mask, driver_map))
        return nullptr;
    AIC_COVER load(8);
    load.from_lutmask(load_mask, true, &load_map);
    AIC_COVER driver(8);
    driver.from_lutmask(driver_mask, true, &driver_map);
    // Inputs are read complemented, so the load's variable takes the value !G.
    const AIC_COVER composed =
        load.cofactor(var, false).intersect(driver).unite(load.cofactor(var, true).intersect(driver.complement()));
    AIC* tree = apply_inversion_mask(cover_to_aic(composed, 0, composed.num_cubes() - 1), 0, 0);
    if (tree->is_and())
        tree = balance(tree).first;
    const int depth = tree->is_and() ? 1 + std::max(aic_depth(tree->m_child0), aic_depth(tree->m_child1)) : 0;
    return depth < 4 ? tree : nullptr;
}
