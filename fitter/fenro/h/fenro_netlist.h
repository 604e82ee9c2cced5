#pragma once
// A small region of the atom netlist cut out for a Verilog debug dump: the atoms within a number of fan-in
// and fan-out levels of some seed atoms, split into cells (LUTs, and registers and DSP blocks on the
// region's clock) and outside atoms, with the boundary the dump needs: the driver ports that feed cells
// from outside, the cell outputs that leave the region, the reset ports and the inputs of outside atoms
// that cells drive (black-box pins). Ports are kept by value, so a later lookup finds what still exists.

#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_logical_port.h"

#include <set>
#include <vector>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

using FENRO_ATOM_SET = std::set<CDB_ATOM_NODE*, FENRO_ATOM_ID_LESS>;

class FENRO_NETLIST
{
public:
    // Builds the region anew; `clock` may be null (then every register is a cell). The clock's port
    // must feed the region (internal error otherwise).
    void build(const std::vector<CDB_ATOM_NODE*>& seeds, int depth, const CDB_ATOM_OTERM* clock);

    // The cells the dump writes, in ascending atom id: the drivers of the outputs, the cells without
    // fanout and the drivers of the black-box pins, each with its drivers inside the region.
    FENRO_ATOM_SET get_cells() const;

    const CDB_ATOM_OTERM* get_clock() const { return m_clk; }
    const FENRO_LOGICAL_PORT_SET& inputs() const { return m_inputs; }
    const FENRO_LOGICAL_PORT_SET& outputs() const { return m_outputs; }
    bool is_reset_port(const CDB_ATOM_LOGICAL_PORT& port) const { return m_reset_ports.count(port) != 0; }
    // Input ports of outside atoms driven from a cell, in the order found.
    const std::vector<CDB_ATOM_LOGICAL_PORT>& blackbox_pins() const { return m_blackbox_pins; }

private:
    bool is_cell(const CDB_ATOM_NODE* atom) const;

    bool m_boundary_set = false;
    const CDB_ATOM_OTERM* m_clk = nullptr;
    std::vector<CDB_ATOM_LOGICAL_PORT> m_blackbox_pins;
    FENRO_LOGICAL_PORT_SET m_reset_ports;
    FENRO_LOGICAL_PORT_SET m_inputs;
    FENRO_LOGICAL_PORT_SET m_outputs;
    std::vector<CDB_ATOM_NODE*> m_cells_without_fanout;
};

// The atoms within `depth` levels of `atom` towards its drivers (fan-in) or its loads (fan-out), without
// the atom itself. The walk does not go through I/O pads.
enum class FENRO_CONE_DIRECTION
{
    FANIN = 0,
    FANOUT = 1
};
FENRO_ATOM_SET fenro_collect_cone(CDB_ATOM_NODE* atom, int depth, FENRO_CONE_DIRECTION direction);

// The output terminal a logical port names, or null when its atom or terminal is gone.
CDB_ATOM_OTERM* fenro_find_oterm(const CDB_ATOM_LOGICAL_PORT& port);
