/*
 * Turns the host's legality check into one report line and, for a broken routing, an exception, so
 * returning normally means the routing passed.
 */
#include "host/driver/driver_routing_check.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "host/core/h/host_input_error.h"
#include "host/session/h/fit_routing_check.h"
#include "host/session/h/host_session.h"

namespace
{

// A broken routing can break thousands of rules; the first few tell what went wrong.
constexpr std::size_t VIOLATIONS_SHOWN = 3;

} // namespace

// The session must already hold a device, netlist and routing, since all three are dereferenced
// unchecked.
void check_committed_routing(const HOST_SESSION& session, const char* step, std::ostream& out)
{
    const FIT_ROUTING_CHECK result =
        check_fit_routing(*session.get_device(), *session.get_atom_netlist(), *session.get_routing());
    out << "Routing check after " << step << ": ";
    if (result.legal())
    {
        out << "legal (" << result.trees << " nets, " << result.routing_nodes << " routing nodes, " << result.sinks
            << " sinks)\n";
        return;
    }
    const std::size_t count = result.violations.size();
    // With 5 violations this prints the first three joined by "; ", then "; ...", and the
    // exception adds "(and 4 more)".
    out << "not legal, " << count << (count == 1 ? " violation:" : " violations:");
    for (std::size_t i = 0; i < std::min(count, VIOLATIONS_SHOWN); ++i)
        out << (i == 0 ? " " : "; ") << result.violations[i];
    out << (count > VIOLATIONS_SHOWN ? "; ...\n" : "\n");
    // Thrown after the line is complete; front() needs at least one violation.
    throw HOST_INPUT_ERROR("the committed routing is not legal: " + result.violations.front() +
                           (count > 1 ? " (and " + std::to_string(count - 1) + " more)" : std::string()));
}
