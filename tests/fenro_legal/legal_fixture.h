/*
 * Gives the LAB tests a common base: it builds unplaced atoms straight in the netlist, looks up
 * LABs and slots, and counts captured debug messages. Settings are copied before a test body runs
 * and put back afterwards, so a test may change them freely.
 */
#pragma once

#include "fitter/fenro/h/fenro_packer.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "tests/fenro_edit/edit_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

// The model design in Post Quench with helpers that make unplaced LUTs and registers for LAB vectors.
class LabLegality : public EditLayer {
protected:
    LabLegality() { msg_set_tag_level("FENRO", 2); }
    ~LabLegality() override { fenro_settings() = saved_settings; }

    CDB_ATOM_NETLIST& netlist() { return *session.get_atom_netlist(); }
    // A LUT fed on DATAA, DATAB, ... by the given outputs.
    CDB_ATOM_NODE* new_lut(const std::vector<CDB_ATOM_OTERM*>& inputs)
    {
        // LUTs and registers share one counter, so names never repeat within a test (new_lut1,
        // new_reg2); the "new_" prefix also lets a test find its own atoms again.
        CDB_ATOM_NODE* lut = netlist().create_atom(CDB_ATOM_LCELL_COMB, "new_lut" + std::to_string(++made));
        netlist().get_or_create_oterm(lut, DB_OPORT_COMB_OUT, 0);
        // Input i goes to port DATAA + i, so the order of the list selects the pins; an empty list
        // gives a LUT with an output only.
        for (int i = 0; i < static_cast<int>(inputs.size()); ++i)
            netlist().connect(inputs[static_cast<std::size_t>(i)],
                              netlist().get_or_create_iterm(lut, DB_IPORT_DATAA + i, 0));
        return lut;
    }
    CDB_ATOM_NODE* new_reg(CDB_ATOM_OTERM* data)
    {
        CDB_ATOM_NODE* reg = netlist().create_atom(CDB_ATOM_FF, "new_reg" + std::to_string(++made));
        netlist().get_or_create_oterm(reg, DB_OPORT_Q, 0);
        netlist().connect(data, netlist().get_or_create_iterm(reg, DB_IPORT_DATA_IN, 0));
        return reg;
    }
    static CDB_ATOM_OTERM* comb(const CDB_ATOM_NODE* lut) { return lut->get_output_term_by_type(DB_OPORT_COMB_OUT); }
    // Outputs of LUTs outside every LAB.
    std::vector<CDB_ATOM_OTERM*> sources(int count)
    {
        std::vector<CDB_ATOM_OTERM*> outputs;
        for (int i = 0; i < count; ++i) outputs.push_back(comb(new_lut({})));
        return outputs;
    }
    // The result is ALE * 6 + position, so ALE 4, position 3 is slot 27; -1 means the atom is not
    // in the list.
    static int slot_of(const std::vector<CDB_ATOM_NODE*>& slots, const CDB_ATOM_NODE* atom)
    {
        const auto found = std::find(slots.begin(), slots.end(), atom);
        return found == slots.end() ? -1 : static_cast<int>(found - slots.begin());
    }
    int lab_at(int x, int y) { return labs()->fetch_lab_id_at_location(x, y); }
    // Matches the start of the text only: "LAB 7 LEGAL" also counts "LAB 7 LEGAL (has lutram)".
    // Messages add up until the capture is cleared.
    static int count(const std::string& prefix)
    {
        const auto records = msg_captured(MSG_KIND::DEBUG, "FENRO");
        return static_cast<int>(std::count_if(records.begin(), records.end(), [&](const MSG_RECORD& record) {
            return record.text.rfind(prefix, 0) == 0;
        }));
    }

    // Initialised after the base fixture's constructor, so settings made there belong to the
    // restored state.
    FENRO_LOAD_SETTINGS saved_settings = fenro_settings();
    int made = 0;
};
