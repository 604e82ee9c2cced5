#pragma once

#include <array>
#include <vector>

#include "fitter/tarvon/h/tarvon_delay_budget.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

namespace TARVON {

// One connection the router tore up on its own, handed to the host's rip-up callback. The router sets the
// two terminals; the callback fills the arcs (none: one arc to the input terminal), the delay budgets and
// the criticality with which the connection is routed again.
struct TARVON_ITERM_INFO {
    const CDB_ATOM_OTERM* m_oterm = nullptr;
    const CDB_ATOM_ITERM* m_iterm = nullptr;
    std::vector<CONNECTION_ARC> m_arcs;
    std::vector<DELAY_BUDGET> m_delay_budgets;
    float m_criticality = 0.0f;
    // Kept for the host's connection manager; the router neither sets nor reads them.
    std::array<bool, 2> m_host_flags{};
};

}  // namespace TARVON
