#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "kcore/h/ktl_internal_error.h"

namespace KGL {

inline constexpr std::int64_t INVALID_ID = -1;

// Index-based directed graph: nodes and edges live in flat arrays, ids are array indices, and each
// node's outgoing and incoming edges form doubly linked chains threaded through per-edge index
// arrays. finalize() drops the construction-only arrays (last, prev), leaving a compact read-only
// graph of four arrays.
template <typename PAYLOAD>
class ADJACENCY_LIST {
public:
    struct EDGE {
        std::int64_t from;
        std::int64_t to;
    };
    struct LINKS {
        std::int64_t out;
        std::int64_t in;
    };

    explicit ADJACENCY_LIST(std::int64_t num_nodes = 0, const PAYLOAD& payload = PAYLOAD())
    {
        KTL_ASSERT(num_nodes >= 0, "TARVON");
        m_nodes.assign(static_cast<std::size_t>(num_nodes), payload);
        m_first.assign(static_cast<std::size_t>(num_nodes), UNLINKED);
        m_last.assign(static_cast<std::size_t>(num_nodes), UNLINKED);
    }

    bool is_finalized() const noexcept { return !m_first.empty() && m_last.empty(); }

    // Number of node slots (removed slots included).
    std::int64_t num_nodes() const noexcept { return static_cast<std::int64_t>(m_first.size()); }
    std::int64_t num_edge_slots() const noexcept { return static_cast<std::int64_t>(m_edges.size()); }

    PAYLOAD& node(std::int64_t v) { return m_nodes[index(v)]; }
    const PAYLOAD& node(std::int64_t v) const { return m_nodes[index(v)]; }
    const EDGE& edge(std::int64_t e) const { return m_edges[index(e)]; }

    // A removed node slot waiting for reuse; node visits skip it.
    bool is_free_node(std::int64_t v) const { return m_first[index(v)].out <= FREE_NODE_MARK; }

    // Chain walks: first/next edge out of (into) a node, INVALID_ID at the end; insertion order.
    std::int64_t first_out_edge(std::int64_t v) const { return m_first[index(v)].out; }
    std::int64_t first_in_edge(std::int64_t v) const { return m_first[index(v)].in; }
    std::int64_t next_out_edge(std::int64_t e) const { return m_next[index(e)].out; }
    std::int64_t next_in_edge(std::int64_t e) const { return m_next[index(e)].in; }

    std::int64_t add_node(const PAYLOAD& payload)
    {
        KTL_ASSERT(!is_finalized(), "TARVON");
        if (m_free_node_head == INVALID_ID) {
            m_nodes.push_back(payload);
            m_first.push_back(UNLINKED);
            m_last.push_back(UNLINKED);
            return num_nodes() - 1;
        }
        const std::int64_t v = m_free_node_head;
        m_nodes[index(v)] = payload;
        m_free_node_head = m_last[index(v)].out;
        m_last[index(v)] = UNLINKED;
        m_first[index(v)] = UNLINKED;
        return v;
    }

    // Links the new edge at the tail of from's out-chain and of to's in-chain.
    std::int64_t add_edge(std::int64_t from, std::int64_t to)
    {
        KTL_ASSERT(!is_finalized(), "TARVON");
        std::int64_t e;
        if (m_free_edge_head == INVALID_ID) {
            e = num_edge_slots();
            m_edges.push_back({from, to});
            m_prev.push_back(UNLINKED);
            m_next.push_back(UNLINKED);
        } else {
            e = m_free_edge_head;
            m_free_edge_head = m_prev[index(e)].out;
            m_edges[index(e)] = {from, to};
            m_prev[index(e)] = UNLINKED;
            m_next[index(e)] = UNLINKED;
        }
        link_at_tail(e, from, &LINKS::out);
        link_at_tail(e, to, &LINKS::in);
        return e;
    }

    // Unlinks an edge from both chains; its slot is reused by the next add_edge.
    void remove_edge(std::int64_t e)
    {
        KTL_ASSERT(!is_finalized(), "TARVON");
        unlink(e, m_edges[index(e)].from, &LINKS::out);
        unlink(e, m_edges[index(e)].to, &LINKS::in);
        m_edges[index(e)] = {INVALID_ID, INVALID_ID};
        m_next[index(e)] = UNLINKED;
        m_prev[index(e)] = {m_free_edge_head, INVALID_ID};
        m_free_edge_head = e;
    }

    // Removes a node with all its edges; its slot is reused by the next add_node.
    void remove_node(std::int64_t v)
    {
        KTL_ASSERT(!is_finalized(), "TARVON");
        while (m_first[index(v)].out != INVALID_ID) remove_edge(m_first[index(v)].out);
        while (m_first[index(v)].in != INVALID_ID) remove_edge(m_first[index(v)].in);
        m_first[index(v)] = {FREE_NODE_MARK, FREE_NODE_MARK};
        m_last[index(v)] = {m_free_node_head, INVALID_ID};
        m_free_node_head = v;
    }

    // Targets of v's outgoing edges (sources of its incoming edges), in insertion order.
    // ID is the caller's node id type, made from the integer id.
    template <class ID>
    void fanouts(std::int64_t v, std::vector<ID>& out) const
    {
        collect(v, &LINKS::out, &EDGE::to, out);
    }
    template <class ID>
    void fanins(std::int64_t v, std::vector<ID>& out) const
    {
        collect(v, &LINKS::in, &EDGE::from, out);
    }

    // Releases the construction arrays and shrinks the others; afterwards the graph is read-only.
    void finalize()
    {
        if (is_finalized()) return;
        m_nodes.shrink_to_fit();
        m_edges.shrink_to_fit();
        m_first.shrink_to_fit();
        m_next.shrink_to_fit();
        std::vector<LINKS>().swap(m_last);
        std::vector<LINKS>().swap(m_prev);
    }

private:
    static constexpr LINKS UNLINKED{INVALID_ID, INVALID_ID};
    static constexpr std::int64_t FREE_NODE_MARK = -2;

    static std::size_t index(std::int64_t id) noexcept { return static_cast<std::size_t>(id); }

    void link_at_tail(std::int64_t e, std::int64_t v, std::int64_t LINKS::*side)
    {
        const std::int64_t tail = m_last[index(v)].*side;
        if (tail == INVALID_ID)
            m_first[index(v)].*side = e;
        else
            m_next[index(tail)].*side = e;
        m_last[index(v)].*side = e;
        m_prev[index(e)].*side = tail;
        m_next[index(e)].*side = INVALID_ID;
    }

    void unlink(std::int64_t e, std::int64_t v, std::int64_t LINKS::*side)
    {
        const std::int64_t before = m_prev[index(e)].*side;
        const std::int64_t after = m_next[index(e)].*side;
        (before == INVALID_ID ? m_first[index(v)].*side : m_next[index(before)].*side) = after;
        (after == INVALID_ID ? m_last[index(v)].*side : m_prev[index(after)].*side) = before;
    }

    template <class ID>
    void collect(std::int64_t v, std::int64_t LINKS::*side, std::int64_t EDGE::*end, std::vector<ID>& out) const
    {
        std::size_t count = 0;
        for (std::int64_t e = m_first[index(v)].*side; e != INVALID_ID; e = m_next[index(e)].*side) ++count;
        out.resize(count);
        std::size_t k = 0;
        for (std::int64_t e = m_first[index(v)].*side; e != INVALID_ID; e = m_next[index(e)].*side)
            out[k++] = ID(m_edges[index(e)].*end);
    }

    std::vector<PAYLOAD> m_nodes;
    std::vector<EDGE> m_edges;
    std::vector<LINKS> m_first;
    std::vector<LINKS> m_next;
    std::vector<LINKS> m_last;
    std::vector<LINKS> m_prev;
    std::int64_t m_free_node_head = INVALID_ID;
    std::int64_t m_free_edge_head = INVALID_ID;
};

}  // namespace KGL
