#pragma once
// The critical-node collection of the post-DFS pass: backward walks from every timing endpoint that keep
// the output-terminal nodes within a margin limit, sources before the nodes they feed.

#include "fitter/fenro/h/fenro_wns.h"

#include <cstdint>
#include <vector>

class FENRO_TDB_API;
class TDB_NODE;

class FENRO_CRITICAL_WALK
{
public:
    explicit FENRO_CRITICAL_WALK(FENRO_TDB_API& tdb_api) : m_tdb_api(tdb_api) {}

    // Every node met within `limit` of `map` (no limit without a map or for a limit of 0 or less), each
    // once, in post-order; with a map and a positive limit the timing is brought up to date first.
    void collect_critical_nodes(std::vector<TDB_NODE*>& out, std::int32_t limit, const FENRO_WNS_MAP* map);

private:
    FENRO_TDB_API& m_tdb_api;
};
