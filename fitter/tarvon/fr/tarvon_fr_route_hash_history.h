#pragma once

#include <cstdint>
#include <optional>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "kcore/h/ktl_dense_hash.h"

namespace FIT_ROUTER {

// The hash of each connection's latest route, counted by routing iteration: the routes of the current iteration,
// and for the iterations before it the latest route of each connection, merged in when the next iteration starts.
// A connection left alone for many iterations is found by two lookups, not one per iteration. The earlier routes
// stay as they are while the current iteration's grow, so another thread may read them meanwhile.
class FR_ROUTE_HASH_HISTORY {
public:
    using TABLE = KTL::DENSE_HASH<TARVON::CONNECTION_ID, std::uint32_t>;

    // The routes recorded so far become the earlier iterations' ones.
    void start_iteration()
    {
        for (const auto& [connection, hash] : m_current) m_earlier[connection] = hash;
        m_current.clear_keeping_capacity();
        ++m_iterations;
    }
    // Forgets the current iteration's routes.
    void forget_current_iteration() { m_current.clear_keeping_capacity(); }

    // Iterations started.
    std::int32_t iterations() const { return m_iterations; }

    // Internal error "!m_route_hashes.empty()" before the first iteration.
    void record(TARVON::CONNECTION_ID connection, std::uint32_t hash)
    {
        if (m_iterations == 0) TARVON_INTERNAL_ERROR("!m_route_hashes.empty()");
        m_current[connection] = hash;
    }

    // Starts loading what latest and record read of the connection, for a route found a search later.
    void prefetch(TARVON::CONNECTION_ID connection) const
    {
        m_current.prefetch(connection);
        m_earlier.prefetch(connection);
    }

    // The hash of the connection's latest route, or none.
    std::optional<std::uint32_t> latest(TARVON::CONNECTION_ID connection) const
    {
        if (const auto found = m_current.find(connection); found != m_current.end()) return found->second;
        return before_current_iteration(connection);
    }
    // The hash of the connection's latest route in the iterations before the current one, or none.
    std::optional<std::uint32_t> before_current_iteration(TARVON::CONNECTION_ID connection) const
    {
        if (const auto found = m_earlier.find(connection); found != m_earlier.end()) return found->second;
        return std::nullopt;
    }

private:
    TABLE m_current;
    TABLE m_earlier;
    std::int32_t m_iterations = 0;
};

}  // namespace FIT_ROUTER
