#pragma once
// The hop tree of routed connections: one hop per routing element of a net's routing, a root hop at the
// driving atom and leaf hops at the sinks. A hop carries an identity (routing gid, or the atom's location
// index at the root and leaves), an unateness and its parent. Hop delays live apart, per corner, in
// TDB_RE_HOP_DELAYS, which reads this tree.

#include <cstdint>
#include <unordered_map>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class TDB_CORNER_MANAGER;

// Unateness of a hop: 0 passes transitions on, 1 inverts them, 2 neither (root and leaf hops).
constexpr int TDB_RE_HOP_POS_UNATE = 0;
constexpr int TDB_RE_HOP_NEG_UNATE = 1;
constexpr int TDB_RE_HOP_NON_UNATE = 2;

class TDB_RE_HOP_MANAGER
{
public:
    // Forgets every hop and terminal attachment; the state flag stays.
    void clear();

    // A new hop under `parent` (-1: a root), appended after its siblings. Freed hop numbers are reused
    // lowest first. A parent that is no live hop is an internal error.
    int create_re_hop(int id, int unateness, int parent);
    // Removes `hop` and everything below it, with their terminal attachments. The corner manager and the
    // flag are not consulted. An invalid hop is an internal error.
    void delete_re_subtree(int hop, const TDB_CORNER_MANAGER* corner_manager = nullptr, bool flag = false);

    void set_oterm_for_re_hop(const CDB_ATOM_OTERM* oterm, int hop);
    void set_re_hop_for_iterm(const CDB_ATOM_ITERM* iterm, int hop);
    // -1 when the terminal has no hop.
    int get_re_hop_for_iterm(const CDB_ATOM_ITERM* iterm) const;
    int get_re_hop_for_oterm(const CDB_ATOM_OTERM* oterm) const;
    // The input terminal attached to a hop, null when none (only leaf hops carry one).
    const CDB_ATOM_ITERM* get_iterm_of_re_hop(int hop) const;

    bool is_valid(int hop) const;
    int get_id(int hop) const { return record(hop).id; }
    int get_unateness(int hop) const { return record(hop).unateness; }
    bool is_inverting(int hop) const { return record(hop).unateness == TDB_RE_HOP_NEG_UNATE; }
    // -1 for a root.
    int get_parent(int hop) const { return record(hop).parent; }
    // Children in creation order: first child, then next siblings; -1 ends.
    int get_first_child(int hop) const { return record(hop).first_child; }
    int get_next_sibling(int hop) const { return record(hop).next_sibling; }
    int get_num_children(int hop) const;

    // Live hops, and the bound of hop numbers (every live hop is below it).
    int get_num_re_hops() const { return m_live; }
    int get_re_hop_bound() const { return static_cast<int>(m_hops.size()); }

    // One byte of state owned by the timing netlist: set while the hop delays do not reflect the routing.
    std::uint8_t get_state_flag() const { return m_state_flag; }
    void set_state_flag(std::uint8_t flag) { m_state_flag = flag; }

private:
    struct HOP
    {
        int id = 0;
        int unateness = TDB_RE_HOP_NON_UNATE;
        int parent = -1;
        int first_child = -1;
        int last_child = -1;
        int next_sibling = -1;
        int previous_sibling = -1;
        bool live = false;
        const CDB_ATOM_ITERM* iterm = nullptr;
        const CDB_ATOM_OTERM* oterm = nullptr;
    };

    const HOP& record(int hop) const;
    void unlink(int hop);
    int take_free_number();

    std::vector<HOP> m_hops;
    std::vector<int> m_free; // min-heap of freed numbers
    int m_live = 0;
    std::unordered_map<const CDB_ATOM_ITERM*, int> m_iterm_hops;
    std::unordered_map<const CDB_ATOM_OTERM*, int> m_oterm_hops;
    std::uint8_t m_state_flag = 0;
};
