#pragma once
// Delays of the hops of a TDB_RE_HOP_MANAGER at one corner, and the delay accumulated from a hop tree's
// root down to any hop. Hops never annotated carry no value.

#include "host/timing/h/tdb_re_hop.h"

#include <vector>

class TDB_RE_HOP_MANAGER;

// One hop as stored: its own delay and whether it inverts what it carries.
struct TDB_RE_HOP_RECORD
{
    bool inverting = false;
    TDB_RE_HOP delay = TDB_RE_HOP::no_value();
};

class TDB_RE_HOP_DELAYS
{
public:
    void clear() { m_delays.clear(); }

    void set_re_hop_delay(int hop, const TDB_RE_HOP& delay);
    // The hop's own delay and inversion (from the manager's unateness).
    TDB_RE_HOP_RECORD get_re_hop(const TDB_RE_HOP_MANAGER& hops, int hop) const;

    // Delay from the root down to `hop`, both ends included. Walking up from `hop`, an inverting hop
    // exchanges rise and fall of what lies below it before its own delay is added. Invalid hop: internal
    // error.
    TDB_RE_HOP get_partial_sum(const TDB_RE_HOP_MANAGER& hops, int hop) const;

    // Forgets the delays of `hop` and its subtree; call before the manager deletes the subtree.
    void delete_re_subtree(const TDB_RE_HOP_MANAGER& hops, int hop);

private:
    std::vector<TDB_RE_HOP> m_delays; // by hop number
};
