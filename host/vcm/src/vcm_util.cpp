#include "host/vcm/h/vcm_util.h"

#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"

std::vector<CDB_ATOM_ITERM*> VCM_UTIL::get_shared_tlp_iterms(const CDB_ATOM_ITERM* iterm, const CDB_RE_ROUTING& routing,
                                                             const DYGR_ROUTE_INFO* /*route_info*/)
{
    std::vector<CDB_ATOM_ITERM*> shared;
    const CDB_ATOM_OTERM* driver = iterm->get_source();
    const int sink = routing.get_valid_sink_re(iterm);
    const int port = sink != -1 ? routing.get_parent_re(sink) : -1;
    if (driver == nullptr || port == -1 || !routing.is_routing_re(port))
        return shared;
    for (CDB_ATOM_ITERM* load : driver->fanout())
    {
        const int load_sink = load != iterm ? routing.get_valid_sink_re(load) : -1;
        if (load_sink != -1 && routing.get_parent_re(load_sink) == port)
            shared.push_back(load);
    }
    return shared;
}
