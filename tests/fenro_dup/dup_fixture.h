#pragma once

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_loc_eval.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/place/h/fmain_lab_manager.h"
#include "tests/fenro_apply/apply_fixture.h"

// The model design in Post Quench at a 300 ps clock (critical path sync1.Q -> lut_b.DATAC -> reg_b.D), without
// the cell-port mappings a routed design carries, so that its atoms may move and be copied.
class DupModel : public ApplyStep {
protected:
    DupModel()
    {
        for (const CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes())
            for (const CDB_ATOM_ITERM* iterm : node->iterms())
                session.get_a2c()->delete_atom_mapping(CDB_ATOM_LOGICAL_PORT(iterm), true);
    }

    // sync1.Q also drives reg_c.D at (3, 5): two timed loads.
    void give_sync1_a_second_load()
    {
        amu->change_iterms_driver({in("reg_c", DB_IPORT_DATA_IN)}, out("sync1", DB_OPORT_Q));
        tdb->update_timing_netlist();
        sta_full_update_timing();
        engine->m_wns_map = tdb->get_wns_map();
    }

    static int lab_of(const CDB_ATOM_NODE* atom)
    {
        return FENRO_DESIGN::Get()->get_lab_mgr()->get_lab_of_atom(atom, nullptr, nullptr);
    }

    FENRO_LOC_EVAL eval(const char* name, int port, bool move_only = false)
    {
        return FENRO_LOC_EVAL(out(name, port), engine->m_wns_map, move_only, false);
    }
};
