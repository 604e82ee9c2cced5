#pragma once
// A loaded design: the atom netlist with its routing records, atom-to-cell data, clocks and the
// records kept for later flows (options, constraints, regions).

#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_re_routing.h"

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
};

struct HOST_BOX
{
    int m_xl = 0;
    int m_yl = 0;
    int m_xh = 0;
    int m_yh = 0;
};

struct HOST_LOCATION_CONSTRAINT
{
    const CDB_ATOM_NODE* m_atom = nullptr;
    HOST_BOX m_box;
};

struct HOST_REGION
{
    std::string m_name;
    std::vector<HOST_BOX> m_boxes;
};

struct HOST_DESIGN
{
    HOST_DESIGN() : m_netlist(std::make_unique<CDB_ATOM_NETLIST>()),
                    m_routing(std::make_unique<CDB_RE_ROUTING>(m_netlist.get())),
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
};
