#pragma once
// A loaded design: the atom netlist with its routing records, atom-to-cell data, clocks and the
// records kept for later flows (options, constraints, regions).

#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_re_routing.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct HOST_CLOCK
{
    std::string m_name;
    int m_period_ps = 0;
    const CDB_ATOM_NODE* m_pin = nullptr; // null when the clock names no pin
};

struct HOST_OPTION
{
    std::string m_instance;
    int m_id = 0;
    std::string m_value;
    std::map<int, std::string> m_info_arguments{}; // by argument index
};

struct HOST_BOX
{
    int m_xl = 0;
    int m_yl = 0;
    int m_xh = 0;
    int m_yh = 0;
};

// A location constraint: a box, or (with a region name) membership of a region.
struct HOST_LOCATION_CONSTRAINT
{
    const CDB_ATOM_NODE* m_atom = nullptr;
    HOST_BOX m_box;
    std::string m_region;
};

struct HOST_REGION
{
    std::string m_name;
    std::vector<HOST_BOX> m_boxes;
    bool m_floating = false;
};

// A design partition: the instances whose path starts with the prefix (every instance for "").
struct HOST_PARTITION
{
    std::string m_name;
    std::string m_prefix;
    bool m_partial_reconfiguration = false;
};

// Atoms the placer holds: fixed in its LAB model, or fixed by the placer itself.
enum class HOST_FIXED_KIND
{
    LAB,
    PLACER
};

struct HOST_FIXED_ATOM
{
    const CDB_ATOM_NODE* m_atom = nullptr;
    HOST_FIXED_KIND m_kind = HOST_FIXED_KIND::LAB;
};

// Flags the atom-modification rule checker raises for an output terminal.
struct HOST_DRC_FLAGS
{
    const CDB_ATOM_OTERM* m_oterm = nullptr;
    std::uint64_t m_flags = 0;
};

struct HOST_DESIGN
{
    HOST_DESIGN()
        : m_netlist(std::make_unique<CDB_ATOM_NETLIST>()), m_routing(std::make_unique<CDB_RE_ROUTING>(m_netlist.get())),
          m_a2c(std::make_unique<A2C_INTERFACE>())
    {
    }

    std::string m_name;
    std::unique_ptr<CDB_ATOM_NETLIST> m_netlist;
    std::unique_ptr<CDB_RE_ROUTING> m_routing;
    std::unique_ptr<A2C_INTERFACE> m_a2c;
    std::vector<HOST_CLOCK> m_clocks;
    std::vector<HOST_OPTION> m_options;
    std::vector<HOST_LOCATION_CONSTRAINT> m_constraints;
    std::vector<HOST_REGION> m_regions;
    std::vector<HOST_PARTITION> m_partitions;
    std::vector<HOST_FIXED_ATOM> m_fixed_atoms;
    std::vector<HOST_DRC_FLAGS> m_drc_flags;
};
