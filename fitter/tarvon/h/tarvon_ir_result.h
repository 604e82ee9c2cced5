#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_connection_result.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "kcore/h/ktl_dense_hash_set.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

namespace TARVON {

class IR_RESULT_CONTENTS;
struct PORTMAP_DIFF;

// What one routing run of the incremental router produced. A cheap handle: every copy shares the
// contents, which own everything the batch left behind and are deleted with the last copy.
class IR_RESULT {
public:
    explicit IR_RESULT(std::unique_ptr<IR_RESULT_CONTENTS> contents);

    // The run ended without failure.
    bool routing_succeeded() const;
    // Every connection of the run ended with an acceptable route.
    bool routing_acceptable() const;
    // The routing was written into the routing records (seen by every copy).
    bool routing_committed() const;

    // Delays of the route of the connection from `oterm` to `iterm`; the default record when none.
    CONNECTION_RESULT get_delay_estimate(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm) const;
    // Routing gid of the node of each kelo of the connection, 0xFFFFFFFF for one left unplaced; empty
    // for a connection without kelos.
    std::vector<std::uint32_t> get_kelo_placements(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm) const;
    // One input terminal per connection that found no route, in the order of get_no_routed_conn.
    std::vector<const CDB_ATOM_ITERM*> get_tarvon_no_routed_iterms() const;
    // The output terminals whose routing the run tore up on its own; shared, not copied.
    std::shared_ptr<std::vector<const CDB_ATOM_OTERM*>> get_tarvon_rerouted_oterms() const;
    // The connections (net, sink index) that found no route.
    std::vector<std::pair<NET_ID, std::int32_t>> get_no_routed_conn() const;
    KTL::DENSE_HASH_SET<NET_ID> get_autonomously_ripped_up_nets() const;
    std::set<NET_ID> get_congested_nets() const;
    // The port-map changes of an acceptable run through pins inside ALMs; null otherwise. Valid while
    // any copy of the result lives.
    const PORTMAP_DIFF* get_portmap_diff() const;

    IR_RESULT_CONTENTS& contents() const { return *m_contents; }

private:
    std::shared_ptr<IR_RESULT_CONTENTS> m_contents;
};

}  // namespace TARVON
