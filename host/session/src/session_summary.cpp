/*
 * Prints a plain-text report of a session: first the device's size and its routing elements by
 * type, then the design's atoms by kind and its placement and routing progress. It only reads the
 * session, and a part that is not loaded is left out.
 */
#include "host/session/h/session_summary.h"

#include "host/device/h/dev_device.h"
#include "host/session/h/host_session.h"

#include <map>
#include <ostream>

namespace
{
// A net is routed when every one of its inputs has a live routing element.
bool is_routed(const CDB_RE_ROUTING& routing, const CDB_ATOM_OTERM* oterm)
{
    // A net without inputs passes the loop and counts as routed.
    for (const CDB_ATOM_ITERM* iterm : oterm->fanout())
        if (routing.get_valid_sink_re(iterm) == -1)
            return false;
    return true;
}
} // namespace

void print_session_summary(const HOST_SESSION& session, std::ostream& out)
{
    if (const DEV_DEVICE* device = session.get_device())
    {
        const DEVICE_FABRIC& fabric = device->get_fabric();
        out << "device " << device->get_basic_info()->get_device_name() << ": " << fabric.nx << " x " << fabric.ny
            << " tiles, " << fabric.num_route_elements() << " routing elements, " << fabric.num_place_blocks()
            << " placement sites\n";
        // The ordered map fixes the print order by element number, so equal devices give equal
        // reports.
        std::map<DEV_ELEMENT_ENUM, int> per_type;
        for (const auto element : fabric.route_element)
            ++per_type[element];
        for (const auto& [element, count] : per_type)
        {
            // A type without a name is printed as its number.
            const std::string_view name = dev_element_name(element);
            out << "  " << (name.empty() ? std::to_string(element) : std::string(name)) << ' ' << count << '\n';
        }
    }
    const HOST_DESIGN* design = session.get_design();
    if (design == nullptr)
        return;
    std::map<std::string, int> per_kind;
    int placed = 0;
    for (const CDB_ATOM_NODE* atom : design->m_netlist->nodes())
    {
        ++per_kind[atom->get_type_name()];
        // Counts atoms by location index alone, so one that has only a floating position is not
        // counted as placed.
        placed += atom->get_location_index() != CDB_ATOM_UNPLACED ? 1 : 0;
    }
    out << "design " << design->m_name << ": " << design->m_netlist->size() << " atoms";
    for (const auto& [kind, count] : per_kind)
        out << ", " << count << ' ' << kind;
    int nets = 0;
    int routed = 0;
    for (const CDB_ATOM_OTERM* oterm : design->m_netlist->driving_oterms())
    {
        ++nets;
        routed += is_routed(*design->m_routing, oterm) ? 1 : 0;
    }
    out << "\n  placed atoms " << placed << "\n  nets " << nets << "\n  routed nets " << routed << "\n  clocks "
        << design->m_clocks.size() << '\n';
}
