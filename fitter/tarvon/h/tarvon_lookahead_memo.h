#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"
#include "fitter/tarvon/h/tarvon_node_memo.h"

namespace TARVON {

// The lookahead estimates of one search toward its sink, each asked of the manager once: a search prices a
// node once per parent it reaches the node from, and the estimate depends on the node and the sink alone
// while the sink's fan-in cone stays as explored. Only the thread that started the search keeps estimates;
// a worker pricing for the same search, and a request toward another sink, ask the manager each time.
// The per-node slots of the estimates also hold the caller's own per-search values of the COMPANIONS types, one
// lane each: a search that reads a node's estimate and its other values pays one slot miss, not one per table.
template <class... COMPANIONS>
class BASIC_LOOKAHEAD_MEMO {
    using ESTIMATES = NODE_MEMOS<MINMAX_DELAY, COMPANIONS...>;

public:
    // Forgets every estimate and starts a search toward `sink` on the calling thread. Without `keep`
    // (an estimate that may change during the search, or one whose breakdown is printed) every request goes
    // to the manager.
    void start_search(NODE_ID sink, bool keep)
    {
        m_estimates.clear();
        const bool kept = keep && sink != INVALID_NODE_ID;
        m_sink = kept ? sink : INVALID_NODE_ID;
        m_target_resolved = false;
        m_search_thread = kept ? calling_thread() : nullptr;
    }

    // Every later request goes to the manager until the next search starts.
    void end_search()
    {
        m_sink = INVALID_NODE_ID;
        m_search_thread = nullptr;
    }

    // Always inlined into the caller's pricing, which asks for every priced child: called, the estimate came back
    // through memory.
    [[gnu::always_inline]] MINMAX_DELAY get_lookahead(const LOOKAHEAD_MANAGER& manager, NODE_ID node, NODE_ID sink)
    {
        if (!keeps(sink)) return manager.get_lookahead(node, sink);
        return m_estimates.get_or_compute(
            node, [&] { return manager.get_resolved_lookahead(node, resolved_target(manager)); });
    }

    // manager.is_reachable(node, sink), toward the kept search's sink from its resolved target. A manager of a final
    // type answers without a virtual call; always inlined, as the search asks for nearly every fanout. `node_facts`,
    // what the caller has already read of the node, go to the manager's resolved test, which then need not read them.
    template <class MANAGER, class... NODE_FACTS>
    [[gnu::always_inline]] bool is_reachable(const MANAGER& manager, NODE_ID node, NODE_ID sink,
                                             const NODE_FACTS&... node_facts)
    {
        if (!keeps(sink)) return manager.is_reachable(node, sink);
        return is_kept_reachable(manager, node, node_facts...);
    }

    // The estimate already kept for the node toward `sink`: null unless asked on the search thread of a search
    // toward `sink` that keeps estimates and the node's was asked for before.
    const MINMAX_DELAY* find_kept(NODE_ID node, NODE_ID sink) const { return keeps(sink) ? find_kept(node) : nullptr; }

    // Requests toward `sink` on the calling thread are kept. A caller with several questions about one node asks
    // this once and then the two below, which answer for a kept search only.
    bool keeps(NODE_ID sink) const { return sink == m_sink && keeps_on_calling_thread(); }
    template <class MANAGER, class... NODE_FACTS>
    [[gnu::always_inline]] bool is_kept_reachable(const MANAGER& manager, NODE_ID node, const NODE_FACTS&... node_facts)
    {
        return manager.is_resolved_reachable(node, node_facts..., resolved_target(manager));
    }
    [[gnu::always_inline]] const MINMAX_DELAY* find_kept(NODE_ID node) const { return m_estimates.find(node); }

    // Forgets every estimate and companion value and gives the ids 0 .. node_count - 1 a per-node slot each;
    // between searches.
    void size_slots(std::int64_t node_count) { m_estimates.size_slots(node_count); }

    // The lane of the I-th companion type: the caller records, reads and clears it; the memo only sizes it.
    template <std::size_t I>
    NODE_MEMO_LANE<ESTIMATES, I + 1> companion()
    {
        return NODE_MEMO_LANE<ESTIMATES, I + 1>(m_estimates);
    }
    template <std::size_t I>
    NODE_MEMO_LANE<const ESTIMATES, I + 1> companion() const
    {
        return NODE_MEMO_LANE<const ESTIMATES, I + 1>(m_estimates);
    }

    // Starts loading what requests for the estimates of a fanout list's nodes read; on the search thread only,
    // the one whose requests the memo keeps. The thread is checked once for the whole list.
    void prefetch(const LOOKAHEAD_MANAGER& manager, std::span<const std::uint32_t> nodes) const
    {
        if (!keeps_on_calling_thread()) return;
        for (const std::uint32_t node : nodes) m_estimates.prefetch(NODE_ID{node});
        manager.prefetch_nodes(nodes, known_target());
    }
    void prefetch(const LOOKAHEAD_MANAGER& manager, std::span<const NODE_ID> nodes) const
    {
        if (!keeps_on_calling_thread()) return;
        for (const NODE_ID node : nodes) {
            m_estimates.prefetch(node);
            manager.prefetch_node(node, known_target());
        }
    }

    std::uint64_t get_bytes_held() const { return m_estimates.get_bytes_held(); }

private:
    // Every request is asked for each priced child, so the calling thread is told by the address of a byte in
    // the static thread-local block, which needs no call, rather than by its thread id.
    static const void* calling_thread() { return &s_thread_token; }
    [[gnu::tls_model("initial-exec")]] static inline thread_local char s_thread_token = 0;

    // Only a search that keeps its requests has a search thread; while none does it is null, no calling thread.
    bool keeps_on_calling_thread() const { return calling_thread() == m_search_thread; }
    // The target is known from the search's first estimate on.
    LOOKAHEAD_TARGET known_target() const { return m_target_resolved ? m_target : LOOKAHEAD_TARGET{}; }

    // The target is looked up at the first request, not at the start: a search that prices nothing looks
    // nothing up. The test is always inlined and the look-up never: the reachability of nearly every fanout and
    // every estimate ask, and with a test for each kind of manager the compiler made the whole a call.
    [[gnu::always_inline]] const LOOKAHEAD_TARGET& resolved_target(const LOOKAHEAD_MANAGER& manager)
    {
        if (!m_target_resolved) [[unlikely]]
            resolve_target(manager);
        return m_target;
    }
    [[gnu::noinline]] void resolve_target(const LOOKAHEAD_MANAGER& manager)
    {
        m_target = manager.resolve_target(m_sink);
        m_target_resolved = true;
    }

    // The estimates in lane 0, the companions' values in the lanes after.
    ESTIMATES m_estimates;
    NODE_ID m_sink = INVALID_NODE_ID;
    // The kept search's target as its manager resolved it, once per search.
    LOOKAHEAD_TARGET m_target;
    bool m_target_resolved = false;
    // The thread of the search whose requests are kept; null while no search keeps them.
    const void* m_search_thread = nullptr;
};

using LOOKAHEAD_MEMO = BASIC_LOOKAHEAD_MEMO<>;

}  // namespace TARVON
