#pragma once
// The loads that share a load's routing, and their rerouting together with it: a rerouting move that
// disturbs one load's route reroutes the loads whose routes share its top-level port or its LAB line.

#include "fitter/fenro/h/fenro_tdb_api.h"

#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;

// The other loads of the terminal's driver routed through the same top-level port; empty without routing.
std::vector<CDB_ATOM_ITERM*> fenro_shared_tlp_iterms(const CDB_ATOM_ITERM* iterm);
// The other loads of the terminal's driver routed through the LAB line it enters its LAB by.
std::vector<CDB_ATOM_ITERM*> fenro_shared_lab_line_iterms(const CDB_ATOM_ITERM* iterm);

// How far fenro_reroute_with_shared_iterms reaches beyond the terminal.
enum class FENRO_SHARED_REROUTE
{
    TERMINAL_ONLY = 0,
    TLP_SHARING = 1,      // the loads sharing its top-level port (each given the terminal's budgets)
    LAB_LINE_SHARING = 2, // the loads sharing its LAB line (the top-level sharers still get the budgets)
};
// Marks the listed sharing loads, then the terminal, for rerouting at the next implement, and tells the
// timing facade that changes wait. With `budgets`, the terminal's budget list (created empty when absent)
// is copied to each top-level sharer. A null terminal reroutes nothing.
void fenro_reroute_with_shared_iterms(CDB_ATOM_ITERM* iterm, FENRO_SHARED_REROUTE mode,
                                      FENRO_DELAY_BUDGET_TABLE* budgets);

// The atom's input terminal of the port type, made (unconnected) when the atom has none yet; timing learns
// of it when the connection to it is implemented. A made terminal stays when the change is undone, as an
// input the edit layer disconnects stays.
CDB_ATOM_ITERM* fenro_input_terminal(CDB_ATOM_NODE* atom, int port_type);

// The terminal itself, reached through its atom: the apply engine hands the pin over read-only, and a
// reroute edits through it.
CDB_ATOM_ITERM* fenro_editable_iterm(const CDB_ATOM_ITERM* iterm);
