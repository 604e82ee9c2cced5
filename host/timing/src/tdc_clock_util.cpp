/*
 * Answers clock queries by index into the current timing netlist's clock list. The netlist is
 * looked up again on each such call, so the shared utility keeps no clock data of its own. The
 * per-node query instead goes through the netlist that the node belongs to.
 */
#include "host/timing/h/tdc_clock_util.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_manager.h"

namespace
{
// Does the bounds check for the name and period getters. Null covers both a missing netlist and an
// index outside the list, which the getters turn into an empty name or a period of 0.
const TDB_CLOCK_DEFINITION* clock_definition(int clock)
{
    const TDB_NETLIST* netlist = TDB_MANAGER::get()->get_tdb_netlist();
    if (netlist == nullptr || clock < 0 || clock >= static_cast<int>(netlist->get_clocks().size()))
        return nullptr;
    return &netlist->get_clocks()[static_cast<std::size_t>(clock)];
}
} // namespace

std::vector<TDC_CLOCK_RECORD> TDC_CLOCK_UTIL::get_clocks(int, bool, bool) const
{
    std::vector<TDC_CLOCK_RECORD> records;
    const TDB_NETLIST* netlist = TDB_MANAGER::get()->get_tdb_netlist();
    if (netlist == nullptr)
        return records;
    for (int clock = 0; clock < static_cast<int>(netlist->get_clocks().size()); ++clock)
    {
        const TDB_CLOCK_DEFINITION& definition = netlist->get_clocks()[static_cast<std::size_t>(clock)];
        // The record's id is the clock's position in the list, and a clock without a source node
        // gets -1 as its source id.
        records.push_back({clock,
                           definition.source != nullptr ? static_cast<std::int32_t>(definition.source->get_id()) : -1,
                           definition.period_ps});
    }
    return records;
}

std::string TDC_CLOCK_UTIL::get_clock_name(int clock) const
{
    const TDB_CLOCK_DEFINITION* definition = clock_definition(clock);
    return definition != nullptr ? definition->name : std::string();
}

int TDC_CLOCK_UTIL::get_period(int clock) const
{
    const TDB_CLOCK_DEFINITION* definition = clock_definition(clock);
    return definition != nullptr ? definition->period_ps : 0;
}

// Searches in list order, so the first of several clocks with the same name wins. An unknown name
// gives -1.
int TDC_CLOCK_UTIL::find_clock(const std::string& name) const
{
    for (const TDC_CLOCK_RECORD& record : get_clocks())
        if (get_clock_name(record.id) == name)
            return record.id;
    return -1;
}

// A missing netlist throws here, whereas the getters fall back to a default, so a period change
// cannot be lost unnoticed for that reason.
void TDC_CLOCK_UTIL::set_period(int clock, int period_ps) const
{
    TDB_NETLIST* netlist = TDB_MANAGER::get()->get_tdb_netlist();
    if (netlist == nullptr)
        throw TDB_ERROR("no timing netlist");
    netlist->set_clock_period(clock, period_ps);
}

// A clock counts as reaching the node if the late arrival at index 0 or 1 differs from the
// NONE_LATE marker; one of the two is enough. A null node gives an empty list.
std::vector<int> TDC_CLOCK_UTIL::get_clocks_of_node(const TDB_NODE* node) const
{
    std::vector<int> clocks;
    if (node == nullptr)
        return clocks;
    const STA_ENGINE& sta = node->get_netlist()->get_sta();
    for (int clock = 0; clock < sta.num_clocks(); ++clock)
        if (sta.get_arrival(node->get_id(), clock, 0, true) != STA_ENGINE::NONE_LATE ||
            sta.get_arrival(node->get_id(), clock, 1, true) != STA_ENGINE::NONE_LATE)
            clocks.push_back(clock);
    return clocks;
}

TDC_CLOCK_UTIL* tdc_get_clock_util()
{
    static TDC_CLOCK_UTIL util;
    return &util;
}
