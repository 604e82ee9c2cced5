#pragma once
// Depth-first walks that cross design hierarchy: over the loads of an output and over the atoms of a
// netlist. The traversal mode decides what is yielded:
//   LOCAL   the terminals (atoms) of one list, nothing entered;
//   FLATTEN only leaves: hierarchy ports and blackboxes with contents are entered, never yielded;
//   LEAVES_AND_CROSSINGS the same leaves, and each crossing point after its contents;
//   RAW     every element of one list in storage order, nothing skipped.
// Terminals and atoms carrying the skip mark are passed over unless include_marked is set (not in RAW).

#include <cstddef>
#include <iterator>
#include <vector>

#include "host/netlist/h/cdb_atom_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_ATOM_NODE;
class CDB_ATOM_NETLIST;

class CDB_ATOM_FANOUT_ITERATOR
{
public:
    using value_type = CDB_ATOM_ITERM*;
    using difference_type = std::ptrdiff_t;

    CDB_ATOM_FANOUT_ITERATOR() = default;
    // At the first yielded load of `oterm`.
    CDB_ATOM_FANOUT_ITERATOR(const CDB_ATOM_OTERM* oterm, CDB_TRAVERSE mode, bool include_marked = false);

    CDB_ATOM_ITERM* operator*() const;
    CDB_ATOM_FANOUT_ITERATOR& operator++();
    CDB_ATOM_FANOUT_ITERATOR operator++(int)
    {
        CDB_ATOM_FANOUT_ITERATOR before = *this;
        ++*this;
        return before;
    }
    bool at_end() const;
    friend bool operator==(const CDB_ATOM_FANOUT_ITERATOR& it, std::default_sentinel_t) { return it.at_end(); }
    // Two positions of one walk: the same load reached through the same hierarchy ports.
    friend bool operator==(const CDB_ATOM_FANOUT_ITERATOR& a, const CDB_ATOM_FANOUT_ITERATOR& b)
    {
        return a.m_current == b.m_current && a.m_stack == b.m_stack;
    }

private:
    // A position in the raw fanout list of one output; index == list size is that list's end.
    struct POSITION
    {
        const CDB_ATOM_OTERM* oterm = nullptr;
        std::size_t index = 0;
        bool operator==(const POSITION&) const = default;
    };

    bool at_list_end() const;
    bool crosses_hierarchy() const;
    void step();
    void settle();
    void skip_to_yield();

    POSITION m_current;
    std::vector<POSITION> m_stack; // one per hierarchy port entered, innermost last
    CDB_TRAVERSE m_mode = CDB_TRAVERSE::LOCAL;
    bool m_include_marked = false;
};

class CDB_ATOM_ITERATOR
{
public:
    using value_type = CDB_ATOM_NODE*;
    using difference_type = std::ptrdiff_t;

    CDB_ATOM_ITERATOR() = default;
    // At the first yielded atom of `netlist`. With blackboxes_only, a netlist that is not modifiable is
    // walked through its blackbox list instead of its node list.
    CDB_ATOM_ITERATOR(const CDB_ATOM_NETLIST* netlist, CDB_TRAVERSE mode, bool blackboxes_only = false,
                      bool include_marked = false);

    CDB_ATOM_NODE* operator*() const;
    CDB_ATOM_ITERATOR& operator++();
    bool at_end() const;
    friend bool operator==(const CDB_ATOM_ITERATOR& it, std::default_sentinel_t) { return it.at_end(); }

private:
    struct POSITION
    {
        const CDB_ATOM_NETLIST* netlist = nullptr;
        std::size_t index = 0;
    };

    const std::vector<CDB_ATOM_NODE*>& atom_list(const CDB_ATOM_NETLIST* netlist) const;
    bool at_list_end() const;
    bool is_yielded(const CDB_ATOM_NODE* atom) const;
    void descend();
    void skip_to_yield();

    POSITION m_current;
    std::vector<POSITION> m_stack; // one per blackbox entered, innermost last
    CDB_TRAVERSE m_mode = CDB_TRAVERSE::LOCAL;
    bool m_blackboxes_only = false;
    bool m_include_marked = false;
};

// Range-for helpers over the two walks.
template <class ITERATOR>
struct CDB_WALK
{
    ITERATOR first;
    ITERATOR begin() const { return first; }
    std::default_sentinel_t end() const { return {}; }
};

inline CDB_WALK<CDB_ATOM_FANOUT_ITERATOR> cdb_fanout_walk(const CDB_ATOM_OTERM* oterm, CDB_TRAVERSE mode,
                                                          bool include_marked = false)
{
    return {CDB_ATOM_FANOUT_ITERATOR(oterm, mode, include_marked)};
}

inline CDB_WALK<CDB_ATOM_ITERATOR> cdb_atom_walk(const CDB_ATOM_NETLIST* netlist, CDB_TRAVERSE mode,
                                                 bool blackboxes_only = false, bool include_marked = false)
{
    return {CDB_ATOM_ITERATOR(netlist, mode, blackboxes_only, include_marked)};
}
