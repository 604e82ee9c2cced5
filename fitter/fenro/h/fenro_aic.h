#pragma once
// The AIC logic engine: functions of up to eight inputs in two-level form (cube covers) and as trees of
// two-input AND gates with inversions, the form of the device's AIC logic modules (at most three levels,
// eight leaves). Covers are plain values; the manager owns every gate node and caches per LUT mask what
// the module makes of it.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Literal codes of a variable in a cube: the set of values the variable may take (low bit: 1, high bit: 0).
enum AIC_LITERAL : int
{
    AIC_LIT_EMPTY = 0,
    AIC_LIT_POS = 1,
    AIC_LIT_NEG = 2,
    AIC_LIT_ABSENT = 3,
};

// A sum of products. Every variable takes a 2-bit field; a 16-bit word holds eight, so with up to eight
// variables a cube is one word and intersection, containment and the void test are word operations.
// Stored covers hold no void cube: every operation that can make one normalises.
class AIC_COVER
{
public:
    explicit AIC_COVER(int num_vars) : m_num_vars(num_vars) {}

    int num_vars() const { return m_num_vars; }
    // At least one word, so that a cover without variables still counts its cubes.
    int words_per_cube() const { return m_num_vars <= 0 ? 1 : (2 * m_num_vars + 15) / 16; }
    int num_cubes() const { return static_cast<int>(m_words.size()) / words_per_cube(); }
    std::uint16_t cube_word(int i, int w) const;
    int literal_code(int i, int var) const;
    bool exists(int i, int var) const;
    bool is_in_support(int var) const;
    bool is_universal_cube(int i) const;
    bool is_tautology() const { return num_cubes() == 1 && is_universal_cube(0); }

    int add_universal_cube();
    // Writes the literal of var into every cube; no cube may hold a literal of var yet.
    void set_pos_literal(int var) { set_literal(var, AIC_LIT_POS); }
    void set_neg_literal(int var) { set_literal(var, AIC_LIT_NEG); }
    // The last cube takes the place of cube i.
    void remove_cube(int i);
    // Light minimisation: void, contained and consensus-equal cubes go, distance-one pairs widen. One pass,
    // or up to five when thorough.
    void normalize(bool thorough);

    // The cubes compatible with var = phase, var removed.
    AIC_COVER cofactor(int var, bool phase) const;
    struct SPLIT;
    // Cubes with the positive literal of var, with the negative one, and the rest; var removed.
    SPLIT split(int var) const;
    AIC_COVER intersect(const AIC_COVER& rhs) const;
    AIC_COVER unite(const AIC_COVER& rhs) const;
    AIC_COVER complement() const;
    // Per variable: cubes holding its positive (negative) literal, and the summed literal counts of the cubes
    // holding it; null outputs are skipped. Returns the total number of literals.
    int literal_counts(std::vector<int>* pos, std::vector<int>* neg, std::vector<int>* weight) const;

    // The cover of a six-input LUT mask (bit k: the output for the assignment whose input i is bit i of k).
    // `var_id_map` sends LUT input i to a cover variable (-1: none); every mapped input must be one the
    // function depends on. With invert_inputs the cover is that of f(!x).
    void from_lutmask(std::uint64_t mask, bool invert_inputs, const std::vector<int>* var_id_map);

private:
    std::uint16_t* cube(int i) { return m_words.data() + static_cast<std::ptrdiff_t>(i) * words_per_cube(); }
    const std::uint16_t* cube(int i) const
    {
        return m_words.data() + static_cast<std::ptrdiff_t>(i) * words_per_cube();
    }
    void check_cube(int i) const;
    void set_literal(int var, int code);
    void set_code(int i, int var, int code);
    void append_cube(const std::uint16_t* words);
    bool is_void_cube(int i) const;
    bool contains(int outer, int inner) const;
    bool expand_distance_one(int a, int b);
    void remove_contained();
    bool remove_consensus();
    AIC_COVER expand_lutmask(std::uint64_t mask, bool invert_inputs, const std::vector<int>* var_id_map, int input,
                             int prefix, std::uint64_t& table) const;

    int m_num_vars;
    std::vector<std::uint16_t> m_words;
};

struct AIC_COVER::SPLIT
{
    AIC_COVER positive;
    AIC_COVER negative;
    AIC_COVER rest;
};

// One node of a gate network: a constant (GND, or VCC when inverted), a literal (positive, or negative when
// inverted) or a two-input AND (a NAND when inverted).
struct AIC
{
    enum TYPE : std::int32_t
    {
        CONST = 0,
        LITERAL = 1,
        AND = 2,
    };
    std::int32_t m_type = CONST;
    bool m_inverted = false;
    std::int32_t m_id = -1; // index in the manager's gates; -1 for the constants
    AIC* m_child0 = nullptr;
    AIC* m_child1 = nullptr;

    bool is_const() const { return m_type == CONST; }
    bool is_var() const { return m_type == LITERAL; }
    bool is_and() const { return m_type == AND; }
    bool is_vcc() const { return is_const() && m_inverted; }
    bool is_gnd() const { return is_const() && !m_inverted; }
};

using AIC_TRUTH_TABLE = std::array<std::uint64_t, 4>;

// What a module makes of a LUT mask: counts -1 when the mask is not mappable.
struct AIC_INFO
{
    std::int32_t m_nin = -1;            // literal leaves of the tree
    std::int32_t m_num_supp = -1;       // distinct variables
    std::int32_t m_depth = -1;          // AND depth
    std::vector<std::int32_t> m_inputs; // per physical input its variable, -1 unused (2^depth entries)
    AIC_TRUTH_TABLE m_tt{};             // over the physical inputs
};

class AIC_MANAGER
{
public:
    // Starts with the constants and the variables "a" to "h".
    AIC_MANAGER();
    AIC_MANAGER(const AIC_MANAGER&) = delete;
    AIC_MANAGER& operator=(const AIC_MANAGER&) = delete;
    ~AIC_MANAGER();

    AIC* vcc() { return &m_vcc; }
    AIC* gnd() { return &m_gnd; }
    AIC* gate(std::size_t index) const;
    AIC* add_var(const std::string& name);
    AIC* literal_of_var(int v) const;
    AIC* pos_literal_of(const AIC* a) const;
    int var_index(const AIC* a) const;

    AIC* make_not(AIC* a);
    // The AND node of exactly these inputs and inversion; the inputs commute in the lookup.
    AIC* find_or_add_gate(AIC* a, AIC* b, bool inverted);
    // AND with constant, idempotence and complement simplification.
    AIC* make_and(AIC* a, AIC* b, bool inverted);
    AIC* cube_to_aic(const AIC_COVER& cover, int cube, int lo, int hi);
    AIC* cover_to_aic(const AIC_COVER& cover, int first_cube, int last_cube);
    // Positions are heap-ordered (root 0, inputs of p at 2p + 1 and 2p + 2); bit p is the wanted inversion.
    AIC* apply_inversion_mask(AIC* node, std::uint64_t mask, int position);
    // The minimum-depth regrouping of an AND tree, with its depth.
    std::pair<AIC*, int> balance(AIC* node);

    static int aic_depth(const AIC* node);
    static int num_leaves(const AIC* node);
    static int support_size(const AIC* node);
    // The table over the physical inputs of the tree laid on a complete tree of its depth (at most three).
    AIC_TRUTH_TABLE truth_table_of(const AIC* node, std::vector<const AIC*>& inputs);
    // Infix text; with a mask its bits give the inversions instead of the nodes' flags.
    std::string to_string(const AIC* node, std::optional<std::uint64_t> mask = {}, int position = 0) const;

    AIC* build_aic(std::uint64_t mask, bool invert_output);
    bool compute_aic_info(std::uint64_t mask, int max_depth, bool invert_output, AIC_INFO& info);
    // Cached per mask; true when the mask fits three levels.
    bool get_aic_info(std::uint64_t mask, AIC_INFO& info);
    // The load LUT with the driver LUT substituted for variable var (both numbered into eight variables);
    // null when it does not fit three levels or a mapped input is one its mask ignores.
    AIC* collapse_pair(std::uint64_t load_mask, const std::vector<int>& load_map, std::uint64_t driver_mask,
                       const std::vector<int>& driver_map, int var);

    // The 256-bit table of physical input k (0 to 7).
    static AIC_TRUTH_TABLE elementary_table(int k);

private:
    void collect_leaves(AIC* node, std::vector<AIC*>& leaves);
    AIC_TRUTH_TABLE walk_table(const AIC* node, int depth, int max_depth, std::vector<const AIC*>& leaves);

    AIC m_vcc;
    AIC m_gnd;
    std::vector<std::unique_ptr<AIC>> m_gates;
    std::vector<std::string> m_var_names;
    std::map<std::tuple<bool, std::int32_t, std::int32_t>, std::size_t> m_strash;
    std::map<std::string, AIC*> m_name_map;
    std::map<std::uint64_t, AIC_INFO> m_info_cache;
};
