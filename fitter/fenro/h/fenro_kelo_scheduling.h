#pragma once
// Moves of one register stage along the routing-register tree of a net: backward from a register input
// into the kelo site above it (or into the driver's ALM when none lies between), forward from a register
// output into the kelo sites below it (or across the LUTs of one ALE into ALM registers). The moves only
// make connection-manager edits; the solution that calls them judges and keeps or undoes the change.

#include "fitter/fenro/h/fenro_re_tree.h"

#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

class FENRO_KELO_SCHEDULING : public FENRO_RE_TREE
{
public:
    // Merges every register fed by the sink's driver below the kelo site nearest the sink into one kelo
    // register at that site. False, with nothing changed, when a register below refuses.
    bool schedule_backward(CDB_ATOM_ITERM* sink);
    // With no kelo site above the sink: the stage moves into the driver's ALM, the kelo registers fed by the
    // driver leave. False when refused (a LUT driver without a free register site rolls its edits back).
    bool schedule_backward_to_alm(CDB_ATOM_ITERM* sink);

    // Gives every kelo site just below the driver a register stage fed like the driving register, which
    // leaves the path (a kelo register moves into the first site, an ALM register passes through). On the
    // fixed-power-up families an ALM register whose power-up matters moves with inverted logic around it.
    // `new_regs` (may be null) receives the registers holding the stage. False, with nothing changed, when
    // refused.
    bool schedule_forward(CDB_ATOM_OTERM* driver, std::vector<CDB_ATOM_NODE*>* new_regs);
    // With a load directly below the driver: the stage moves across the LUTs of one ALE into ALM registers,
    // removing the kelo registers that feed them. False when refused (a refusal after the first edit rolls
    // the edits back).
    bool schedule_forward_to_alm(CDB_ATOM_OTERM* driver, std::vector<CDB_ATOM_NODE*>* new_regs);

private:
    // The state of one forward move.
    struct FORWARD_MOVE
    {
        CDB_ATOM_OTERM* crit = nullptr;
        CDB_ATOM_NODE* reg = nullptr;
        CDB_ATOM_OTERM* new_driver = nullptr;
        bool power_up = false;
        bool dont_care = false;
        std::vector<CDB_ATOM_NODE*>* new_regs = nullptr;
    };
    // A new kelo register at the site `re` re-drives the leaves below it.
    void move_stage_to(const FORWARD_MOVE& move, int re);
    // The register's data input is inverted (the driving LUT, or an inverter LUT in its ALE); false, with
    // nothing changed, when neither can be.
    bool invert_register_input(const FORWARD_MOVE& move);
};
