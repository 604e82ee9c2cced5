/*
 * Stores the data of one atom and answers queries about it: type, location, option bits,
 * parameters and terminals. The netlist creates the terminals and links them; the node only
 * searches its views of them. A missing terminal is reported as nullptr, and a missing location or
 * parameter as false.
 */
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_notifier.h"

#include <algorithm>

bool CDB_ATOM_NODE::is_modifiable() const
{
    // A node without a netlist counts as modifiable.
    return m_netlist == nullptr || m_netlist->is_modifiable();
}

CDB_ATOM_NODE::CDB_ATOM_NODE(CDB_ATOM_NETLIST* netlist, std::uint32_t id, CDB_ATOM_BASIC_TYPE type, std::string hpath)
    : m_netlist(netlist), m_id(id), m_type(type), m_name(std::move(hpath))
{
}

const char* cdb_atom_basic_type_name(CDB_ATOM_BASIC_TYPE type)
{
    switch (type)
    {
    case CDB_ATOM_BLACKBOX: return "BLACKBOX";
    case CDB_ATOM_IO_PAD: return "IO";
    case CDB_ATOM_PORT: return "PORT";
    case CDB_ATOM_CLKBUF: return "CLKBUF";
    case CDB_ATOM_PLL: return "PLL";
    case CDB_ATOM_CLKCTRL: return "CLKCTRL";
    case CDB_ATOM_FF: return "FF";
    case CDB_ATOM_LCELL_COMB: return "LUT";
    case CDB_ATOM_LOGIC_MODULE: return "AIC";
    case CDB_ATOM_LUTRAM: return "MLAB";
    case CDB_ATOM_MAC: return "DSP";
    case CDB_ATOM_FP_MAC: return "FPDSP";
    case CDB_ATOM_RAM_BLOCK: return "RAM";
    }
    // A value outside the cases above ends here, so the result is never null.
    return "UNKNOWN";
}

const char* CDB_ATOM_NODE::get_type_name() const
{
    return cdb_atom_basic_type_name(m_type);
}

bool CDB_ATOM_NODE::get_eplace_location(float& x, float& y) const
{
    // Both values are written even if no location is set, so callers must test the result before
    // using them.
    x = m_eplace_x;
    y = m_eplace_y;
    return m_has_eplace;
}

bool CDB_ATOM_NODE::get_eplace_location(int& x, int& y) const
{
    // The cast cuts toward zero: 3.9 becomes 3.
    x = static_cast<int>(m_eplace_x);
    y = static_cast<int>(m_eplace_y);
    return m_has_eplace;
}

void CDB_ATOM_NODE::set_eplace_location(float x, float y)
{
    m_eplace_x = x;
    m_eplace_y = y;
    m_has_eplace = true;
}

void CDB_ATOM_NODE::clear_eplace_location()
{
    m_eplace_x = -1.0f;
    m_eplace_y = -1.0f;
    m_has_eplace = false;
}

void CDB_ATOM_NODE::set_bit(int bit, bool value)
{
    // An illegal bit number is ignored without notice.
    if (bit_is_legal(bit))
        m_bits.set(static_cast<std::size_t>(bit), value);
}

CDB_ATOM_ITERM* CDB_ATOM_NODE::get_input_term_by_type(int port_type, int index) const
{
    // A linear search that returns the first match on both type and index.
    const auto it = std::find_if(m_iterm_view.begin(), m_iterm_view.end(), [&](const CDB_ATOM_ITERM* iterm) {
        return iterm->get_port_type() == port_type && iterm->get_port_index() == index;
    });
    return it == m_iterm_view.end() ? nullptr : *it;
}

CDB_ATOM_OTERM* CDB_ATOM_NODE::get_output_term_by_type(int port_type, int index) const
{
    const auto it = std::find_if(m_oterm_view.begin(), m_oterm_view.end(), [&](const CDB_ATOM_OTERM* oterm) {
        return oterm->get_port_type() == port_type && oterm->get_port_index() == index;
    });
    return it == m_oterm_view.end() ? nullptr : *it;
}

CDB_ATOM_OTERM* CDB_ATOM_NODE::get_single_oterm(bool /*traverse*/) const
{
    // An atom with no output, or with more than one, gives nullptr.
    return m_oterm_view.size() == 1 ? m_oterm_view.front() : nullptr;
}

int CDB_ATOM_NODE::get_number_of_non_constant_fanin() const
{
    // Counts terminals, not drivers: one source feeding two inputs counts twice. An input that is
    // connected and also tied to a constant isn't counted.
    return static_cast<int>(std::count_if(m_iterm_view.begin(), m_iterm_view.end(), [](const CDB_ATOM_ITERM* iterm) {
        return iterm->is_connected() && !iterm->is_vcc_or_gnd();
    }));
}

bool CDB_ATOM_NODE::get_parameter(int id, long long& value) const
{
    const auto it = m_parameters.find(id);
    // value stays untouched on a miss, so a default set by the caller survives.
    if (it == m_parameters.end())
        return false;
    value = it->second;
    return true;
}

CDB_ATOM_NOTIFIER& CDB_ATOM_NODE::get_notifier()
{
    // One notifier serves the nodes of all netlists; it is built on first use.
    static CDB_ATOM_NOTIFIER s_notifier;
    return s_notifier;
}

bool CDB_ATOM_NODE::can_set_inversion(int port_type) const
{
    // Only flip-flop inputs qualify, and the clock input is excluded.
    return is_ff() && port_type != DB_IPORT_CLK;
}
