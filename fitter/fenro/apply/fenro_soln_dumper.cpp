// Verilog dumps of the solutions the apply loop tries.

#include "fitter/fenro/h/fenro_soln_dumper.h"

#include "fitter/fenro/h/fenro_apply_soln.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/fenro/h/fenro_verilog.h"
#include "host/device/h/dev_constants.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/timing/h/sta.h"

namespace
{
// A location on a routing element (a routing-register site); unplaced is not one.
bool on_routing(int location)
{
    // The sentinel is tested first so that an unplaced value does not reach the device lookup.
    return location != CDB_ATOM_UNPLACED && dev_is_routing_gid(location);
}

// A kelo-marked register outside the regular placement sites: part of a routing-register chain.
bool is_chain_register(const CDB_ATOM_NODE* atom)
{
    const int location = atom->get_location_index();
    return CUT_ATOM_UTIL::is_kelo_marked_reg(atom) && (location == CDB_ATOM_UNPLACED || dev_is_routing_gid(location));
}
} // namespace

FENRO_SOLN_DUMPER::FENRO_SOLN_DUMPER(bool depth) : m_channel("Apply"), m_depth(depth)
{
}

FENRO_SOLN_DUMPER::~FENRO_SOLN_DUMPER() = default;

// The first atom that yields a clock source fixes m_clock for the region; later atoms are only
// appended. Within that one atom the loop goes on, so its last clock-network input with a source
// wins.
void FENRO_SOLN_DUMPER::add_atom(CDB_ATOM_NODE* atom)
{
    m_region.push_back(atom);
    if (m_clock != nullptr || atom->is_lcell_comb())
        return;
    const FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        const TDB_NODE* node = tdb->get_tdb_node_from_iterm(iterm);
        if (node != nullptr && sta_is_node_in_clock_network(node))
            if (const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL))
                m_clock = source;
    }
}

// Adds the routing-register chains that feed the atom's non-clock inputs. Each walk ends at the
// first driver that is not a chain register, and that driver is left out of the region.
void FENRO_SOLN_DUMPER::add_fanin_chains(const CDB_ATOM_NODE* atom)
{
    m_scratch.clear();
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        if (iterm->get_port_type() == DB_IPORT_CLK)
            continue;
        const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL);
        CDB_ATOM_NODE* source_atom = source != nullptr ? source->get_my_node() : nullptr;
        if (source_atom == nullptr || !on_routing(source_atom->get_location_index()))
            continue;
        // Backwards through the chain's data inputs while the registers sit on routing.
        for (CDB_ATOM_NODE* reg = source_atom; reg != nullptr && is_chain_register(reg);)
        {
            m_scratch.push_back(reg);
            const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_IPORT_DATA_IN);
            const CDB_ATOM_OTERM* feed = data != nullptr ? data->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
            reg = feed != nullptr ? feed->get_my_node() : nullptr;
        }
    }
    for (CDB_ATOM_NODE* reg : m_scratch)
        add_atom(reg);
}

// Starts a dump and must be paired with finish(), since a writer still open here raises an
// internal error. The region is gathered before anything is written, and the writer is kept so
// that finish() can write the second module with it.
void FENRO_SOLN_DUMPER::dump_golden(const FENRO_APPLY_SOLN& soln)
{
    if (m_vlog != nullptr)
        FENRO_INTERNAL_ERROR("!m_vlog");
    m_region.clear();
    m_scratch.clear();
    m_clock = nullptr;
    CDB_ATOM_NODE* driver = soln.m_oterm->get_my_node();
    add_atom(driver);
    // A solution without an input pin leaves pin_atom null, which differs from the driver, so the
    // fanout chains are collected. They are left out only when the pin sits on the driver atom
    // itself.
    const CDB_ATOM_NODE* pin_atom = soln.m_iterm != nullptr ? soln.m_iterm->get_my_node() : nullptr;
    if (pin_atom != driver)
    {
        std::vector<CDB_ATOM_NODE*> chain;
        for (const CDB_ATOM_ITERM* load : soln.m_oterm->fanout(CDB_TRAVERSE::FLATTEN))
        {
            chain.clear();
            FENRO_DESIGN::Get()->collect_kelo_chain_atoms(load, chain);
            for (CDB_ATOM_NODE* atom : chain)
                add_atom(atom);
        }
    }
    if (driver->is_ff() || driver->is_lcell_comb() || driver->is_mac())
        add_fanin_chains(driver);
    m_vlog = std::make_unique<FENRO_VERILOG>(m_region, m_depth ? 1 : 0, "apply", "finalize", m_clock);
    m_vlog->write_module("soln_golden", "golden", &m_channel);
}

// Closes the dump: an accepted solution adds the improved module to the golden one, a rejected one
// has its files removed. Without an open dump it does nothing, and the reset lets the next
// dump_golden() start.
void FENRO_SOLN_DUMPER::finish(bool accepted)
{
    if (m_vlog == nullptr)
        return;
    if (accepted)
        m_vlog->write_module("soln_improved", "improved", &m_channel);
    else
        m_vlog->remove_dump_files();
    m_vlog.reset();
}
