#pragma once
// Delays of a whole hop tree (TDB_RE_HOP_MANAGER) at one timing model's corner, priced exactly as the
// router prices a search step: a routing hop costs the routing annotator's switch (hop A, from its
// parent routing hop; none under the root) and element delay (hop B), plus the fanout load when its
// parent routing hop drives several routing hops. Root and leaf hops (atom locations) cost nothing.

#include "host/timing/h/pti_routing_annotator.h"

#include <memory>

class CDB_CHIP_DB_ENTRY;
class CMP_FACADE;
class TDB_RE_HOP_DELAYS;
class TDB_RE_HOP_MANAGER;

class PTI_LOCAL_ROUTING_ANNOTATOR
{
public:
    // Reads the current device at the model's corner (slow without a model). The chip entry and the
    // compiler facade are not consulted.
    PTI_LOCAL_ROUTING_ANNOTATOR(const CDB_CHIP_DB_ENTRY* chip, std::shared_ptr<const TDB_TIMING_MODEL> model,
                                const CMP_FACADE* cmp);

    // Writes the delay of every live hop into `delays`. The two flags are not consulted. Thread-safe for
    // distinct hop trees.
    void compute_local_routing_delays(const TDB_RE_HOP_MANAGER& hops, TDB_RE_HOP_DELAYS& delays, bool flag0 = true,
                                      bool flag1 = false) const;

    // The delay of one hop, as compute_local_routing_delays writes it.
    TDB_RE_HOP compute_hop_delay(const TDB_RE_HOP_MANAGER& hops, int hop) const;

    const PTI_ROUTING_ANNOTATOR& get_routing_annotator() const { return m_annotator; }

private:
    PTI_ROUTING_ANNOTATOR m_annotator;
};
