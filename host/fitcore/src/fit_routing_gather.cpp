/*
 * Copies the host's routing trees into a fitter forest, one root per atom output that has a valid
 * source element. The root takes the output terminal, payload_of translates the elements below it,
 * and copy_subtree walks them with its own stack instead of recursion. The terminal caches come
 * from the ROUTING constructor.
 */
#include "host/fitcore/h/fit_ki.h"

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_re_routing.h"

namespace FIT::KI
{

namespace
{

ROUTING_NODE payload_of(const CDB_RE_ROUTING& routing, const ARCH& arch, int re)
{
    const std::int32_t value = routing.get_re_value(re);
    // Going through 32 bits keeps bit 31 and leaves the upper half zero: -2 becomes 4294967294,
    // not a sign-extended 64-bit value.
    if (value < -1)
        return RE(static_cast<std::uint32_t>(value));
    if (value == -1)
        return ROUTE_REQ{};
    const CDB_RE_PORT_RECORD& record = routing.get_port_record(re);
    // Values from 0 up are ports; a record without an input terminal must have an output terminal,
    // since to_oterm dereferences it.
    if (record.m_iterm != nullptr)
        return to_iterm(arch, record.m_iterm);
    return to_oterm(arch, record.m_oterm);
}

// Copies the host tree below host_parent under parent, children in sibling order.
void copy_subtree(const CDB_RE_ROUTING& routing, const ARCH& arch, int host_parent, std::int32_t parent,
                  ROUTING_FOREST& forest)
{
    struct PENDING
    {
        int host_child;
        std::int32_t parent;
    };
    std::vector<PENDING> pending{{routing.get_first_child_re(host_parent), parent}};
    while (!pending.empty())
    {
        PENDING& top = pending.back();
        const int host_child = top.host_child;
        if (host_child == -1)
        {
            pending.pop_back();
            continue;
        }
        // Advance to the next sibling before the push below, which may reallocate the stack and
        // invalidate top. A child's subtree is finished before its next sibling is taken.
        top.host_child = routing.get_next_sibling_re(host_child);
        const std::int32_t copy = forest.append_child(top.parent, payload_of(routing, arch, host_child));
        pending.push_back({routing.get_first_child_re(host_child), copy});
    }
}

} // namespace

ROUTING gather_routing(const CDB_RE_ROUTING* routing, const CDB_ATOM_NETLIST* atom_netlist, const ARCH& arch)
{
    ROUTING_FOREST forest;
    if (routing != nullptr && atom_netlist != nullptr)
    {
        for (const CDB_ATOM_NODE* atom : atom_netlist->nodes())
        {
            for (const CDB_ATOM_OTERM* oterm : atom->oterms())
            {
                const int source = routing->get_valid_source_re(oterm);
                if (source == -1)
                    continue;
                const std::int32_t root = forest.add_root(to_oterm(arch, oterm));
                copy_subtree(*routing, arch, source, root, forest);
            }
        }
    }
    return ROUTING(std::move(forest), {}, {});
}

} // namespace FIT::KI
