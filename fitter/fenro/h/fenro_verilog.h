#pragma once
// Verilog debug dump of one netlist region: a self-contained structural module with the region's
// boundary as its ports (data_in, clk, reset, data_out), one instance per cell with its defparams, and the
// wires between them. Each write_module call writes a new file under "vdump"; the object remembers the
// files so that a caller can delete them again (a change that was undone).

#include "fitter/fenro/h/fenro_netlist.h"
#include "host/netlist/h/wys_info.h"
#include "kcore/h/ktl_hash_lite_sys.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_ITERM;
class FENRO_MSG_CHANNEL;
struct CUT_PARAMETER;

struct FENRO_VERILOG_WIRE
{
    std::string name;
    std::uint16_t width = 1; // bits
    std::uint16_t use_count = 0;
    bool port = false;
    bool input_port = false; // fed from data_in or reset
    bool reset_port = false;

    // "name", or "[width-1:0] name" for a bus.
    std::string get_declaration() const;
};

// Logical ports as the dump's tables key them: bucket = literal + atom id * 66049 + port id * 257 - 204221711.
struct FENRO_VERILOG_PORT_OPS
{
    static std::uint32_t hash(const CDB_ATOM_LOGICAL_PORT& port) noexcept;
    static bool equal(const CDB_ATOM_LOGICAL_PORT& a, const CDB_ATOM_LOGICAL_PORT& b) noexcept { return a == b; }
};

class FENRO_VERILOG
{
public:
    // The region within `depth` levels of the seeds. The file prefix is the id ("%010u") or, with a counter
    // other than -1, the counter and the id ("%03d_%010u"). `clock` may be null.
    FENRO_VERILOG(const std::vector<CDB_ATOM_NODE*>& seeds, int depth, unsigned id, int counter,
                  const CDB_ATOM_OTERM* clock);
    // An indexed dump: the next number of the dump counter (kept in "vdump/vdump_index.txt", which is
    // created with the folder when missing), named "%03d_<stage>_<label>".
    FENRO_VERILOG(const std::vector<CDB_ATOM_NODE*>& seeds, int depth, const std::string& stage,
                  const std::string& label, const CDB_ATOM_OTERM* clock);
    // One seed whose id is the object's id; no clock.
    FENRO_VERILOG(CDB_ATOM_NODE* atom, int depth, int counter);
    // Writes the dump index back ("vdump/vdump_index.txt") when the dump directory exists.
    ~FENRO_VERILOG();
    FENRO_VERILOG(const FENRO_VERILOG&) = delete;
    FENRO_VERILOG& operator=(const FENRO_VERILOG&) = delete;

    // Writes the region as module `module_name` to vdump/<prefix>_<suffix>.v (or the first free
    // vdump/<prefix>_<suffix>_<n>.v). A file that cannot be written is a warning naming it; false then.
    bool write_module(const char* suffix, const char* module_name, const FENRO_MSG_CHANNEL* channel);
    // Deletes every file written so far and forgets them.
    void remove_dump_files();

    const std::string& prefix() const { return m_name; }
    const std::vector<std::string>& dump_files() const { return m_dump_files; }

private:
    using PORT_WIRES = KTL_HASH_LITE<CDB_ATOM_LOGICAL_PORT, FENRO_VERILOG_WIRE*, FENRO_VERILOG_PORT_OPS>;

    void initialize(const std::vector<CDB_ATOM_NODE*>& seeds, int depth, unsigned id, int counter,
                    const CDB_ATOM_OTERM* clock);
    CDB_WYSIWYG_TYPE primitive_type(const CDB_ATOM_NODE& atom) const;

    void create_port_wires();
    FENRO_VERILOG_WIRE* get_or_create_wire(const CDB_ATOM_OTERM* oterm, bool is_port, bool is_input_port,
                                           bool is_reset_port);
    void name_blackbox_pins();
    void create_internal_wires(const FENRO_ATOM_SET& cells);
    void release_internal_wires();

    const FENRO_VERILOG_WIRE* find_wire(const CDB_ATOM_OTERM* oterm) const;
    std::string get_wire_name(const CDB_ATOM_OTERM* oterm) const;
    std::string get_wire_ref(const CDB_ATOM_OTERM* oterm) const;
    std::string get_input_connection(const CDB_ATOM_NODE& atom, int port_type, const CDB_WYSIWYG_PORT_MAP& entry,
                                     int bit) const;

    std::string module_text(const std::string& path, const char* module_name);
    void write_cell(const CDB_ATOM_NODE& atom, std::string& out) const;
    void write_defparams(const CDB_ATOM_NODE& atom, std::string& out) const;
    std::string get_instance_name(const CDB_ATOM_NODE& atom) const;

    std::string m_name;
    FENRO_NETLIST m_nl;
    int m_family = 0;
    bool m_use_dffeas = false;
    CDB_WYSIWYG_TYPE m_ff_type = 0;
    KTL_HASH_LITE<CDB_ATOM_LOGICAL_PORT, FENRO_VERILOG_WIRE, FENRO_VERILOG_PORT_OPS> m_blackbox_pins;
    PORT_WIRES m_port_wires;
    PORT_WIRES m_internal_wires;
    std::unique_ptr<FENRO_VERILOG_WIRE> m_clock_wire;
    // Every wire but the clock, by name in byte order.
    std::map<std::string, std::unique_ptr<FENRO_VERILOG_WIRE>> m_wires;
    std::vector<std::string> m_dump_files;
};

// The value text of a defparam line: "64'h<digits>" for the LUT mask, else by the parameter's type.
std::string fenro_verilog_parameter_value(const CUT_PARAMETER& parameter);
