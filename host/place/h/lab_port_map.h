#pragma once
// Stand-in port map of placed atoms: the routing element (top-level port, a LAB_RE or an I/O port)
// where a terminal's route starts or ends, and the LAB input cell port it reaches.
//
// In ALM a of a LAB (sub-location s = z mod 6, half h = s / 3):
// - LUT (s = 0, 3): data input k enters through the LEIM of the ALM half: A, B, C<h>, D<h>, E, F
//   (positions 3, 4, 2/5, 1/6, 0, 7; LAB_RE index 8a + position); COMBOUT leaves on LABOUT 4a + 2h + 1.
// - Register (s = 3h + 1 + j): D enters through the LEIM wired straight to it (A in the top half, B in the
//   bottom one; C0 and D0 on base 44; base 52 wires only FF1 and FF4), else through its half's wire-LUT;
//   Q leaves on LABOUT 4a + 2h + j.
// - AIC logic module (devices with AIC sites; its site z = 12A + a serves ALM a): module input k enters through
//   the ALM's LEIM at position k; the eight-input function and the first four-input one leave on LABOUT
//   4a + 1 (the first half's LUT output), the second four-input function on LABOUT 4a + 3.
// - I/O pad at z: its output leaves on VIO_TO_CORE index z, its input enters on IO_DATAIN index z.
// - RAM and DSP block: its k-th routed input (non-global inputs ordered by port type and index) enters on block
//   port k (MEDIUM_EAB_RE or MAC_RE index k < 16), its k-th output leaves on block port 16 + k (k < 8).
// Other terminals (clocks and LAB-wide controls, block terminals past the block's ports) have no port here: they
// are not routed. Nor has a global input: the global network feeds it, and that network reaches no LAB pin of the
// device.

#include "host/core/h/ksym.h"

#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class DEV_DEVICE;

class LAB_PORT_MAP
{
public:
    explicit LAB_PORT_MAP(const DEV_DEVICE& device);

    // Routing gid of the terminal's top-level port, -1 when it has none.
    int get_iterm_tlp(const CDB_ATOM_ITERM* iterm) const;
    int get_oterm_tlp(const CDB_ATOM_OTERM* oterm) const;
    // LEIM cell port an input reaches ("leima", or "m_lab_to_rt_leima" on base 44); null when none.
    KSYM get_iterm_cell_port(const CDB_ATOM_ITERM* iterm) const;
    // Cell port of an ALM's LAB_RE: its LEIM name for an ALM input ("leimc1", prefixed as above), its output
    // name for an ALM output ("b0leout[0]", "b0leout[1]", "b1leout[0]", "b1leout[1]", and "lut5out" or
    // "lut6out" for the further outputs of bases 29 and 44); null for any other gid.
    KSYM get_lab_re_cell_port(int gid) const;

    // LAB_RE gid of the cell port `cell_port` (a name as above) in the ALM of `node`'s site; -1 for a name the ALM
    // has no pin of, an unplaced node or one outside a LAB.
    int get_cell_port_tlp(const CDB_ATOM_NODE* node, KSYM cell_port) const;

    // LAB_RE gids of the LEIMs that feed the wire-LUT of a register's half, in the order the register takes them
    // when its own LEIM carries another signal; empty for any other input.
    std::vector<int> get_register_wirelut_tlps(const CDB_ATOM_ITERM* iterm) const;
    // LAB_RE gid of the LEIM wired straight to a register's data input; -1 for a register wired to none (it takes
    // its half's wire-LUT) and for any other input.
    int get_register_direct_tlp(const CDB_ATOM_ITERM* iterm) const;

    // LEIM position (0..7) an input of a LUT or register at an ALM sub-location enters by on the base
    // family, -1 when none: a register's data enters by the LEIM wired straight to it where it has one.
    static int leim_position(bool is_lut, int sub_location, int port_type, int base_family);

private:
    struct SITE
    {
        int x = 0;
        int y = 0;
        int z = 0;
        int element = 0;
    };
    bool site_of(int location, SITE& site) const;
    // The site of the register whose data input `iterm` is, when it sits in an ALM; false for any other input.
    bool register_data_site(const CDB_ATOM_ITERM* iterm, SITE& site) const;
    // The ALM of a LAB-tile site: z / 6 for the ALM's cells and registers, a for its AIC site; -1 when unknown.
    int alm_of(const SITE& site) const;
    KSYM leim_cell_port(int position) const;
    KSYM lab_index_cell_port(int index) const;
    int lab_re_gid(const SITE& site, int lab_index) const;
    // Block port gid of the `ordinal`-th routed input (or output) of a RAM or DSP block at `site`; -1 past its ports.
    int block_port_gid(const SITE& site, int ordinal, bool output) const;

    const DEV_DEVICE& m_device;
    int m_base_family;
};
