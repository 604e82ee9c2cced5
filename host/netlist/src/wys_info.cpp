/*
 * Describes the ports of each cell type in constant tables and answers queries by type: the port
 * list, its size and the cell's text name. Related types share one table. Returned spans point at
 * static storage, so callers own nothing and may keep them. A type that is not listed yields an
 * empty span and the name unknown instead of an error. The atom-level functions at the end answer
 * from the atom's kind alone or with a fixed value.
 */
#include "host/netlist/h/wys_info.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

#include <array>

namespace
{
using PORT = CDB_WYSIWYG_PORT_MAP;
constexpr std::uint16_t DEFAULT = PORT::HAS_DEFAULT;

// Builds an input row, one bit wide and without flags unless told otherwise. The flag and the
// value are independent arguments, so a row with a default must pass both. The value has one
// character per bit: 0 for the one-bit carry-in, 0000 for a four-bit bus.
constexpr PORT in(int type, std::uint16_t size = 1, std::uint16_t flags = 0, const char* value = "")
{
    return PORT{type, true, size, flags, value};
}
// Outputs take no value argument, so their default text is always empty.
constexpr PORT out(int type, std::uint16_t size = 1, std::uint16_t flags = 0)
{
    return PORT{type, false, size, flags, ""};
}

// Types 52 and 53 are the device-wide clear and power-on reset of registers.
constexpr std::array REGISTER_PORTS{
    in(DB_IPORT_CLK),
    in(DB_IPORT_DATA_IN),
    in(DB_IPORT_ENA),
    in(DB_IPORT_ACLR),
    in(DB_IPORT_SCLR),
    in(DB_IPORT_SLOAD),
    in(DB_IPORT_SDATA),
    in(52),
    in(53),
    out(DB_OPORT_Q),
};
// Carry-in is the one input here with a default, and carry-out is the only port in these tables
// flagged NOT_WRITTEN.
constexpr std::array LUT_PORTS{
    in(DB_IPORT_DATAA),
    in(DB_IPORT_DATAB),
    in(DB_IPORT_DATAC),
    in(DB_IPORT_DATAD),
    in(DB_IPORT_DATAE),
    in(DB_IPORT_DATAF),
    in(DB_IPORT_CARRY_IN, 1, DEFAULT, "0"),
    out(DB_OPORT_COMB_OUT),
    out(DB_SUM_OUT),
    out(DB_OPORT_CARRY_OUT, 1, PORT::NOT_WRITTEN),
};
// Data buses 130 (no default) and 131 (default 0000); a two-bit clear.
constexpr std::array MAC_PORTS{
    in(DB_IPORT_CLK, 3),         in(DB_IPORT_ENA, 3),
    in(DB_IPORT_ACLR, 2),        in(130, 4),
    in(131, 4, DEFAULT, "0000"), in(52),
    out(DB_OPORT_DSP_OUT0, 4),
};
// Five address bits reach 32 locations.
constexpr std::array MLAB_PORTS{
    in(DB_IPORT_MLAB_DATA), in(DB_IPORT_WADDR, 5), in(DB_IPORT_RADDR, 5),
    in(DB_IPORT_WE),        in(DB_IPORT_CLK),      out(DB_OPORT_MLAB_OUT),
};
// Eight address bits reach 256 locations. The output reuses the MLAB output type, so a port type
// alone does not tell the two memories apart.
constexpr std::array RAM_PORTS{
    in(DB_IPORT_BLOCK_CLK0), in(DB_IPORT_BLOCK_CLK1), in(DB_IPORT_DATA_IN),   in(DB_IPORT_WADDR, 8),
    in(DB_IPORT_RADDR, 8),   in(DB_IPORT_WE),         out(DB_OPORT_MLAB_OUT),
};
// Pads and clock cells reuse the LUT's DATAA and COMB_OUT types for their data input and output.
constexpr std::array IO_PORTS{in(DB_IPORT_DATAA), in(DB_IPORT_OE, 1, DEFAULT, "1"), out(DB_OPORT_COMB_OUT)};
constexpr std::array CLOCK_PORTS{in(DB_IPORT_DATAA), out(DB_OPORT_COMB_OUT)};

// get_port_map asks this before its switch, so a new flip-flop type must be added here as well as
// to the name switch.
bool is_register_primitive(CDB_WYSIWYG_TYPE type)
{
    return type == CDB_ATOM_FF || type == CDB_WYSIWYG_FF_15_54 || type == CDB_WYSIWYG_FF_52 ||
           type == CDB_WYSIWYG_FF_KELO;
}
} // namespace

std::span<const CDB_WYSIWYG_PORT_MAP> WYS_INFO::get_port_map(CDB_WYSIWYG_TYPE type, int /*physical_implementation*/)
{
    if (is_register_primitive(type))
        return REGISTER_PORTS;
    switch (type)
    {
    case CDB_ATOM_LCELL_COMB:
    case CDB_ATOM_LOGIC_MODULE: return LUT_PORTS;
    case CDB_ATOM_MAC:
    case CDB_ATOM_FP_MAC: return MAC_PORTS;
    case CDB_ATOM_LUTRAM: return MLAB_PORTS;
    case CDB_ATOM_RAM_BLOCK: return RAM_PORTS;
    case CDB_ATOM_IO_PAD: return IO_PORTS;
    case CDB_ATOM_CLKBUF:
    case CDB_ATOM_PLL:
    case CDB_ATOM_CLKCTRL: return CLOCK_PORTS;
    default: return {};
    }
}

// Taken from the same lookup, so the size cannot disagree with the table.
int WYS_INFO::get_port_map_size(CDB_WYSIWYG_TYPE type, int physical_implementation)
{
    return static_cast<int>(get_port_map(type, physical_implementation).size());
}

const char* WYS_INFO::get_wysiwyg_string_name(CDB_WYSIWYG_TYPE type, int /*family*/)
{
    switch (type)
    {
    case CDB_ATOM_FF: return "ff";
    case CDB_WYSIWYG_FF_15_54: return "dff";
    case CDB_WYSIWYG_FF_52: return "dffe";
    case CDB_WYSIWYG_FF_KELO: return "kelo_ff";
    case CDB_ATOM_LCELL_COMB: return "lcell_comb";
    case CDB_ATOM_LOGIC_MODULE: return "logic_module";
    case CDB_ATOM_MAC: return "mac";
    case CDB_ATOM_FP_MAC: return "fp_mac";
    case CDB_ATOM_LUTRAM: return "mlab_cell";
    case CDB_ATOM_RAM_BLOCK: return "ram_block";
    case CDB_ATOM_IO_PAD: return "io_pad";
    case CDB_ATOM_CLKBUF: return "clkbuf";
    case CDB_ATOM_PLL: return "pll";
    case CDB_ATOM_CLKCTRL: return "clkctrl";
    default: return "unknown";
    }
}

// Decided by cell type, not by the HAS_DEFAULT flags: MAC and pad types have flagged rows and
// still answer false.
bool WYS_INFO::has_explicit_default_values(CDB_WYSIWYG_TYPE type)
{
    return type == CDB_ATOM_LCELL_COMB || type == CDB_ATOM_LOGIC_MODULE;
}

bool cdb_atom_port_active_high(const CDB_ATOM_NODE& /*atom*/, int /*port_type*/)
{
    return true;
}

bool cdb_atom_has_output_enable(const CDB_ATOM_NODE& atom)
{
    return atom.is_io_pad();
}

// A plain cast without a range check, so basic type numbers must stay aligned with the enum.
CDB_WYSIWYG_TYPE cdb_wysiwyg_type(const CDB_ATOM_NODE& atom)
{
    return static_cast<CDB_WYSIWYG_TYPE>(atom.get_basic_type());
}
