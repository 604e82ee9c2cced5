#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/session/h/host_session.h"
#include "tests/support/pipe_design_session.h"

namespace IR_ENTRY_TEST {

// The least of the host's connection manager that the router needs: it builds the router on the session's
// routing records as the optimiser's client, and hands connections over with its defaults (one undefined
// budget per arc, criticality 0.6) after asking whether they can be rerouted at all.
class STANDIN_CONNECTION_MANAGER {
public:
    static constexpr float DEFAULT_CRITICALITY = 0.6f;

    explicit STANDIN_CONNECTION_MANAGER(HOST_SESSION& session, const TARVON::INCREMENTAL_ROUTER::OPTIONS& options = {})
        : m_router(std::make_unique<TARVON::INCREMENTAL_ROUTER>(session.get_routing(),
                                                                TEST_SUPPORT::main_route_graph(session), "fenro",
                                                                options, [](const CDB_ATOM_ITERM*) { return false; }))
    {
    }

    TARVON::INCREMENTAL_ROUTER& router() { return *m_router; }

    // Hands over every fanout of the nets that can be rerouted; answers how many the router took. The
    // fanouts it refused are listed in `refused`.
    int reroute_nets(const std::vector<CDB_ATOM_OTERM*>& nets, std::vector<const CDB_ATOM_ITERM*>& refused)
    {
        int added = 0;
        for (const CDB_ATOM_OTERM* oterm : nets) {
            for (const CDB_ATOM_ITERM* iterm : oterm->fanout()) {
                if (!m_router->can_route_connection(oterm, iterm)) continue;
                const std::vector<TARVON::CONNECTION_ARC> arcs{{iterm, -1}};
                const std::vector<TARVON::DELAY_BUDGET> budgets(arcs.size());
                if (m_router->add_connection(oterm, arcs, budgets, DEFAULT_CRITICALITY))
                    ++added;
                else
                    refused.push_back(iterm);
            }
        }
        return added;
    }

private:
    std::unique_ptr<TARVON::INCREMENTAL_ROUTER> m_router;
};

}  // namespace IR_ENTRY_TEST
