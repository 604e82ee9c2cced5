/*
 * Counts the marked registers that sit on a site kind the current filter settings do not allow.
 * AuditKeloFlopSites walks the netlist, finds the element kind at each placed register's location,
 * and asks IsUnexpectedKeloSite about it. The design is only read, and the outcome is a count plus
 * a limited number of debug messages.
 */
#include "fitter/fenro/h/fenro_kelo_site_audit.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "host/device/h/dev_constants.h"
#include "host/device/h/dsym.h"
#include "host/dygr/h/dygr_place.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/place/h/cut_atom_util.h"

#include <algorithm>
#include <initializer_list>

namespace
{

bool is_one_of(int element, std::initializer_list<int> kinds)
{
    return std::find(kinds.begin(), kinds.end(), element) != kinds.end();
}

// The element kind of a register's site: its routing element, or for a placement site its place block.
int site_element_of(const FENRO_DESIGN& design, int location)
{
    // Missing route or place data gives 0, which no row of allowed kinds contains, so such a
    // register is counted as unexpected.
    if (dev_is_routing_gid(location))
        return design.get_route_info() != nullptr ? design.get_route_info()->get_element_enum(location) : 0;
    const DYGR_PLACE_BLOCK* block =
        design.get_place_info() != nullptr ? design.get_place_info()->get_place_block(location) : nullptr;
    return block != nullptr ? block->get_element_enum() : 0;
}

} // namespace

bool IsUnexpectedKeloSite(int element)
{
    // The invert key flips all four filters: a filter is on when its own key differs from invert.
    // With invert set, a key left false therefore turns its filter on.
    const bool invert = FENRO_KEYS::CUT_DEV_INVERT_FILTER.read();
    const bool leims = FENRO_KEYS::CUT_DEV_FILTER_LEIMS.read() != invert;
    const bool ram_leims = FENRO_KEYS::CUT_DEV_FILTER_RAM_LEIMS.read() != invert;
    const bool long_wires = FENRO_KEYS::CUT_DEV_FILTER_JW_LONG_WIRES.read() != invert;
    const bool short_wires = FENRO_KEYS::CUT_DEV_FILTER_JW_SHORT_WIRES.read() != invert;
    // A row allows its kinds unless its filter is on.
    const bool allowed = (!leims && is_one_of(element, {281, 282, 283, 284, 285})) || (!ram_leims && element == 284) ||
                         (!long_wires && is_one_of(element, {297, 3240})) ||
                         (!short_wires && is_one_of(element, {294, 273, 274}));
    // Kind 284 stands in two rows, so it is rejected only when both the leims and ram_leims
    // filters are on. A kind in no row is always unexpected.
    return !allowed;
}

int AuditKeloFlopSites(const FENRO_DESIGN& design, const CDB_ATOM_NETLIST& netlist)
{
    int reported = 0;
    for (const CDB_ATOM_NODE* atom : netlist.nodes())
    {
        if (!CUT_ATOM_UTIL::is_kelo_marked_reg(atom) && !design.is_placer_kelo_ff(atom))
            continue;
        const int location = atom->get_location_index();
        if (location == CDB_ATOM_UNPLACED)
            continue;
        const int element = site_element_of(design, location);
        if (!IsUnexpectedKeloSite(element))
            continue;
        // The count goes on past the limit, so the return value covers every unexpected site while
        // only the first ones are printed.
        if (reported++ >= FENRO_KELO_AUDIT_MESSAGE_LIMIT)
            continue;
        if (element <= 0 || element >= DEV_ELEMENT_GENERIC)
            dsym_report_invalid_element(element);
        fenro_rtm_debug(1, "Unexpected-KELO-Flop-Type: %s", dsym_enum_to_string(element).c_str());
    }
    return reported;
}
