#pragma once
// An edge of the timing graph: a cell arc inside an atom or the interconnect from an output node to an input
// node. Delays are kept per corner as {max rise, min rise, max fall, min fall} picoseconds.

#include "host/timing/h/tdb_constants.h"

#include <array>

class CDB_ATOM_ITERM;
class TDB_NETLIST;
class TDB_NODE;

class TDB_EDGE
{
public:
    TDB_EDGE() = default;
    TDB_EDGE(int id, TDB_NETLIST* netlist, int src, int dst, std::uint32_t flags, int fanin_type)
        : m_id(id), m_netlist(netlist), m_src(src), m_dst(dst), m_flags(flags), m_fanin_type(fanin_type)
    {
    }

    int get_id() const { return m_id; }
    int get_src_id() const { return m_src; }
    int get_dst_id() const { return m_dst; }
    TDB_NODE* get_src_node() const;
    TDB_NODE* get_dst_node() const;

    std::uint32_t get_flags() const { return m_flags; }
    int get_unateness() const
    {
        return static_cast<int>((m_flags & TDB_EDGE_UNATENESS_MASK) >> TDB_EDGE_UNATENESS_SHIFT);
    }
    int get_edge_type() const { return static_cast<int>((m_flags & TDB_EDGE_TYPE_MASK) >> TDB_EDGE_TYPE_SHIFT); }
    bool is_ic() const { return get_edge_type() == TDB_EDGE_TYPE_IC; }
    bool is_clock_edge() const { return m_fanin_type == TDB_EDGE_FANIN_TYPE_CLOCK; }
    // TDB_EDGE_FANIN_TYPE_CLOCK, _DATA or _NON_CLOCK (an asynchronous input); _ALL for edges into non-keepers.
    int get_fanin_type() const { return m_fanin_type; }
    // Whether the edge counts under a fanin type asked of its destination.
    bool matches_fanin_type(int fanin_type) const;

    // The input terminal an interconnect edge ends at; null for cell edges.
    const CDB_ATOM_ITERM* get_iterm() const { return m_iterm; }
    bool is_for_tdc() const { return is_ic(); }
    bool is_used_for_analysis() const { return (m_flags & TDB_EDGE_IGNORED) != TDB_EDGE_IGNORED; }
    // True while the interconnect delay is an estimate (the connection is not routed).
    bool is_estimate() const { return m_estimate; }

    // {max rise, min rise, max fall, min fall} at a corner (-1: the current one).
    std::array<int, 4> get_4_delays(int corner = -1) const;
    // Writes the delays at a corner (-1: every corner) and tells the analysis, unless its edge-delay
    // callback is off.
    void set_4_delays(int max_rise, int min_rise, int max_fall, int min_fall, int corner = -1);
    // TDB_MAX / TDB_MIN of TDB_RISE, TDB_FALL or TDB_RISE_AND_FALL (the larger maximum, the smaller minimum).
    int get_delay(int maxmin, int edge, int corner = -1) const;
    int get_max_delay(int corner = -1) const { return get_delay(TDB_MAX, TDB_RISE_AND_FALL, corner); }
    int get_min_delay(int corner = -1) const { return get_delay(TDB_MIN, TDB_RISE_AND_FALL, corner); }
    // One value for maximum or minimum of a transition (TDB_RISE_AND_FALL: both) at every corner.
    void set_delay(int delay, int maxmin, int edge);

    // Worst setup slack through the edge at its destination (CDB_MAX_TSM_DELAY when none).
    int get_wc_slack() const;
    float get_slack_ratio() const { return m_slack_ratio; }
    void set_slack_ratio(float ratio) { m_slack_ratio = ratio; }

private:
    friend class TDB_NETLIST;

    int m_id = -1;
    TDB_NETLIST* m_netlist = nullptr;
    int m_src = -1;
    int m_dst = -1;
    std::uint32_t m_flags = 0;
    int m_fanin_type = TDB_EDGE_FANIN_TYPE_ALL;
    const CDB_ATOM_ITERM* m_iterm = nullptr;
    bool m_estimate = false;
    float m_slack_ratio = 0.0f;
    std::array<std::array<int, 4>, TDB_NUM_CORNERS> m_delays{};
};
