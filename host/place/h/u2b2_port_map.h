#pragma once
// User-to-block port mapping of placed atoms: the block ports a terminal maps to and, through them, the
// top-level routing gids where its routes start or end. The stand-in answers from the current device: the
// LAB pins of its ALM that a terminal's cell mapping names (a router commits the pins it routed through
// there), else the pin of the atom's placement (LAB_PORT_MAP), one block port per routed terminal; tests may
// inject other mappings and port-map alternatives per terminal.
//
// LUT inputs: the alternatives of a LUT's DATAC or DATAD input are its own LEIM and the twin LEIM of the
// other ALM half (C0/C1, D0/D1) when the LUT's LUT_MODE metadata is "LUT6"; every other input has its own
// port only. The extra gid of such a shared input is the twin LEIM's LAB_RE.

#include "host/core/h/ksym.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class DEV_DEVICE;

enum U2B2_PORT_MAP_TYPE_ENUM : int
{
    U2B2_PORT_MAP_TYPE_TIMING = 0, // the stand-in maps no terminal for timing
    U2B2_PORT_MAP_TYPE_ROUTING = 1,
};

// A block port; the stand-in's block ports carry their top-level routing gid.
struct U2B2_BLOCK_PORT
{
    int m_top_level_gid = -1;

    friend bool operator==(const U2B2_BLOCK_PORT&, const U2B2_BLOCK_PORT&) = default;
};

class U2B2_PORT_MAP_DB
{
public:
    // The process's database (the host keeps one per chip).
    static U2B2_PORT_MAP_DB* get_instance();

    // Block ports of a terminal for a mapping type, in database order; empty for unmapped terminals and
    // for types other than U2B2_PORT_MAP_TYPE_ROUTING.
    std::vector<U2B2_BLOCK_PORT> get(const CDB_ATOM_ITERM* iterm, int mapping_type) const;
    std::vector<U2B2_BLOCK_PORT> get(const CDB_ATOM_OTERM* oterm, int mapping_type) const;

    // The block ports given to the driver in place of those of its placement (nullopt: none given);
    // setting nullopt lets the placement decide again. The connection manager hands a driver's ports to
    // another driver this way.
    std::optional<std::vector<U2B2_BLOCK_PORT>> get_override(const CDB_ATOM_OTERM* oterm) const;
    void set_override(const CDB_ATOM_OTERM* oterm, std::optional<std::vector<U2B2_BLOCK_PORT>> ports);

    // Writes the block ports of `mapping_type` of every terminal of the design's netlist to the file: a
    // header line naming the type, then "<atom>.<port> <gid> ..." per mapped terminal (atoms in id order,
    // inputs before outputs). The stand-in's ports are those of the current device, so `device` is not
    // read. A file that cannot be written gets a warning naming it (tag "U2B2"); false then.
    bool debug_dump(const char* file_name, int mapping_type, const DEV_DEVICE* device) const;

    // ---- stand-in controls ----
    void inject_mapping(const CDB_ATOM_ITERM* iterm, std::vector<U2B2_BLOCK_PORT> ports);
    void inject_mapping(const CDB_ATOM_OTERM* oterm, std::vector<U2B2_BLOCK_PORT> ports);
    void inject_alternatives(const CDB_ATOM_ITERM* iterm, std::vector<U2B2_BLOCK_PORT> ports);
    // Forgets every injection.
    void clear_injections();

private:
    friend class U2B2_TIMING_UTIL;

    mutable std::mutex m_mutex;
    std::map<const CDB_ATOM_ITERM*, std::vector<U2B2_BLOCK_PORT>> m_iterm_mappings;
    std::map<const CDB_ATOM_OTERM*, std::vector<U2B2_BLOCK_PORT>> m_oterm_mappings;
    std::map<const CDB_ATOM_ITERM*, std::vector<U2B2_BLOCK_PORT>> m_alternatives;
};

// Port-mapping queries that depend on the atoms' cell modes.
class U2B2_TIMING_UTIL
{
public:
    // The utility of the current device; null without one.
    static std::unique_ptr<U2B2_TIMING_UTIL> create_util();

    // LUT mode of an atom (a plain symbol): its LUT_MODE metadata, "FRAC" when unset.
    KSYM get_lut_mode(const CDB_ATOM_NODE* atom) const;
    // Block ports an input may be mapped to; more than one marks a shared LUT6 input.
    std::vector<U2B2_BLOCK_PORT> get_port_map_alternatives(const U2B2_PORT_MAP_DB& db,
                                                           const CDB_ATOM_ITERM* iterm) const;
    // Top-level gid of the twin LEIM of a shared LUT6 input, -1 when it has none.
    int get_shared_lut6_extra_gid(const CDB_ATOM_ITERM* iterm) const;
    // LAB clock line ("NCLK_0" .. "NCLK_2", a plain symbol) a LAB or MLAB register's clock uses: its LAB_CLOCK
    // metadata, else the rank of its clock among the distinct clocks of the registers of its LAB in site
    // order. Null for a register without clock or site, or whose clock is a fourth one of its LAB. The LABs'
    // clocks are gathered in one walk of the netlist at the first query and kept: a util answers for the
    // placement and clocks of that moment, so one is created anew after either changes.
    KSYM get_lab_clock(const CDB_ATOM_NODE* reg) const;

private:
    // The distinct clocks of each LAB's registers in site order, by LAB column and row, of one netlist.
    struct LAB_CLOCKS
    {
        const CDB_ATOM_NETLIST* netlist = nullptr;
        std::map<std::pair<int, int>, std::vector<const CDB_ATOM_OTERM*>> by_lab;
    };
    const LAB_CLOCKS& lab_clocks_of(const CDB_ATOM_NETLIST* netlist) const;

    mutable std::mutex m_lab_clocks_mutex;
    mutable LAB_CLOCKS m_lab_clocks;
};
