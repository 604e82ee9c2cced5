#pragma once

#include <cstddef>

#include "fitter/tarvon/h/tarvon_portmap_diff.h"
#include "host/core/h/ksym.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

// The host's side of a run through pins inside ALMs: each input terminal routed into another LUT input
// takes the port at its route's LAB_RE, and a register input's wire-LUT use follows its route.
inline std::size_t apply_sink_portmap_changes(const TARVON::PORTMAP_DIFF& diff, A2C_INTERFACE& a2c)
{
    const KSYM wirelut_key = KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "USE_WIRELUT");
    for (const auto& [iterm, change] : diff.m_sink_portmap_changes)
    {
        A2C_MAPPING mapping;
        mapping.push_back(change.port);
        a2c.set_atom_mapping(CDB_ATOM_LOGICAL_PORT(iterm), true, mapping);
        if (change.use_wirelut)
            a2c.set_atom_metadata(iterm->get_my_node(), wirelut_key,
                                  KSYM::use(KSYM_NAMESPACE::A2C_VALUE, "WIRELUT_ENABLE"));
        else if (iterm->get_my_node()->is_ff())
            a2c.delete_atom_metadata(iterm->get_my_node(), wirelut_key);
    }
    return diff.m_sink_portmap_changes.size();
}

// A LUT output the run left by other output pins of its ALM (output rotation) takes those pins.
inline std::size_t apply_lut_source_portmap_changes(const TARVON::PORTMAP_DIFF& diff, A2C_INTERFACE& a2c)
{
    for (const auto& [oterm, change] : diff.m_lut_oterm_diffs)
    {
        a2c.delete_atom_mapping(CDB_ATOM_LOGICAL_PORT(oterm), false);
        for (const KSYM port : change.mapping)
            a2c.set_atom_mapping(oterm, port, false);
    }
    return diff.m_lut_oterm_diffs.size();
}
