/*
 * Fills in a delay for each valid hop of a set of route trees. Each hop pays for the switch from
 * its parent and for its own wire, plus a share for load when the parent wire branches. The step
 * and load figures come from the wrapped routing annotator, so delays injected there show up here
 * too.
 */
#include "host/timing/h/pti_local_routing_annotator.h"

#include "host/device/h/dev_constants.h"
#include "host/timing/h/tdb_re_hop_delays.h"
#include "host/timing/h/tdb_re_hop_manager.h"

#include <vector>

namespace
{
// A null model gives an empty list, so the annotator keeps its default corner.
std::vector<std::shared_ptr<const TDB_TIMING_MODEL>> models_of(std::shared_ptr<const TDB_TIMING_MODEL> model)
{
    std::vector<std::shared_ptr<const TDB_TIMING_MODEL>> models;
    if (model)
        models.push_back(std::move(model));
    return models;
}

// The routing gid of a hop's parent, -1 when the parent is no routing hop.
int parent_routing_gid(const TDB_RE_HOP_MANAGER& hops, int hop)
{
    const int parent = hops.get_parent(hop);
    if (parent == -1 || !dev_is_routing_gid(hops.get_id(parent)))
        return DEV_ILLEGAL_GLOBAL_ID;
    return hops.get_id(parent);
}
} // namespace

PTI_LOCAL_ROUTING_ANNOTATOR::PTI_LOCAL_ROUTING_ANNOTATOR(const CDB_CHIP_DB_ENTRY* chip,
                                                         std::shared_ptr<const TDB_TIMING_MODEL> model,
                                                         const CMP_FACADE* cmp)
    : m_annotator(chip, models_of(std::move(model)), cmp, PTI_ROUTING_ANNOTATOR_FLAGS{})
{
}

TDB_RE_HOP PTI_LOCAL_ROUTING_ANNOTATOR::compute_hop_delay(const TDB_RE_HOP_MANAGER& hops, int hop) const
{
    // A tree's root is its driver, also one sitting on a wire (whose wire its data input's route paid for).
    const int gid = hops.get_id(hop);
    if (!dev_is_routing_gid(gid) || hops.get_parent(hop) == -1)
        return {};
    // A parent that is no routing hop yields DEV_ILLEGAL_GLOBAL_ID, for which the annotator
    // normally charges no switch.
    const int source_gid = parent_routing_gid(hops, hop);
    TDB_RE_HOP hop_a;
    TDB_RE_HOP hop_b;
    m_annotator.get_gid_to_gid_delay(hop_a, hop_b, source_gid, gid, -1);
    TDB_RE_HOP delay = hop_a;
    delay += hop_b;
    if (source_gid == DEV_ILLEGAL_GLOBAL_ID)
        return delay;

    // The list covers all routing children of the parent, including this hop, so a size of 1 means
    // an only branch and no extra load.
    std::vector<PTI_FANOUT_INFO> infos;
    for (int sibling = hops.get_first_child(hops.get_parent(hop)); sibling != -1;
         sibling = hops.get_next_sibling(sibling))
        if (dev_is_routing_gid(hops.get_id(sibling)))
            infos.push_back(m_annotator.make_fanout_info(source_gid, hops.get_id(sibling)));
    if (infos.size() < 2)
        return delay;
    TDB_RE_HOP increase;
    // The load depends on the parent's wire class, since the parent drives the branches.
    m_annotator.get_fanout_delay_increase(increase, infos, m_annotator.get_wire_class(source_gid, -1),
                                          m_annotator.make_fanout_info(source_gid, gid).fanout_index);
    delay += increase;
    return delay;
}

void PTI_LOCAL_ROUTING_ANNOTATOR::compute_local_routing_delays(const TDB_RE_HOP_MANAGER& hops,
                                                               TDB_RE_HOP_DELAYS& delays, bool, bool) const
{
    // Hop ids can have gaps below the bound. Each delay is computed from the tree alone, so the
    // visiting order does not matter.
    for (int hop = 0; hop < hops.get_re_hop_bound(); ++hop)
        if (hops.is_valid(hop))
            delays.set_re_hop_delay(hop, compute_hop_delay(hops, hop));
}
