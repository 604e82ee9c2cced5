#pragma once

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "tests/fenro_design/design_fixture.h"
#include "tests/support/netlist_snapshot.h"

#include <functional>
#include <string>

// The model design with the optimiser's design (Post Quench) and its atom-modification layer.
class EditLayer : public DesignModel {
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
            if (amu->is_deleted_node(node)) image += ' ' + std::to_string(node->get_id());
        return image;
    }
    // The design and layer again, with the timing facade noting edits for its next update.
    void restart_in_taint_mode() { restart_with("fenro_use_tdc_taint", "on"); }
    // The design and layer again, with one setting changed.
    void restart_with(const char* key, const char* value)
    {
        FENRO_AMU::destroy();
        fenro_delete_design();
        cfg_set_value(key, value);
        create(FENRO_STRATEGY_POST_QUENCH);
        amu = FENRO_AMU::create(true);
    }
    FMAIN_LAB_MANAGER* labs() { return FENRO_DESIGN::Get()->get_lab_mgr(); }
    CDB_ATOM_ITERM* in(const std::string& name, int port) { return atom(name)->get_input_term_by_type(port); }
    CDB_ATOM_OTERM* out(const std::string& name, int port) { return atom(name)->get_output_term_by_type(port); }

    // The edit under a marker must change the netlist as `check` expects, and rolling back to the marker
    // must restore the netlist exactly and leave no record behind.
    void edit_and_undo(const std::string& name, const std::function<void()>& edit, const std::function<void()>& check)
    {
        SCOPED_TRACE(name);
        const std::string start = snapshot();
        FENRO_CTREE_MARKER* marker = tree().get_marker();
        edit();
        check();
        EXPECT_NE(snapshot(), start);
        tree().goto_marker(marker);
        tree().free_marker(marker);
        EXPECT_EQ(snapshot(), start);
        EXPECT_TRUE(tree().is_empty());
    }
    FENRO_CTREE& tree() { return *amu->ctree(); }

    FENRO_AMU* amu = nullptr;
};
