#pragma once

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "tests/fenro_design/design_fixture.h"
#include "tests/support/netlist_snapshot.h"

// The model design with the optimiser's design (Post Quench) and its atom-modification layer.
class EditLayer : public DesignModel
{
protected:
    EditLayer()
    {
        create(FENRO_STRATEGY_POST_QUENCH);
        amu = FENRO_AMU::create(true);
    }
    ~EditLayer() override
    {
        FENRO_AMU::destroy();
        RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(false);
        RAPID_RECOMPILE_OP::clear_routing_preservation_vetoes();
    }

    // The netlist image plus the atoms whose deletion waits for its record.
    std::string snapshot()
    {
        std::string image = TEST_SUPPORT::netlist_snapshot(*session.get_atom_netlist(), labs()) + "deleted";
        for (const CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes())
            if (amu->is_deleted_node(node))
                image += ' ' + std::to_string(node->get_id());
        return image;
    }
    FMAIN_LAB_MANAGER* labs() { return FENRO_DESIGN::Get()->get_lab_mgr(); }
    FENRO_CTREE& tree() { return *amu->ctree(); }

    FENRO_AMU* amu = nullptr;
};
