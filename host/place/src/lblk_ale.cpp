/*
 * Holds the atoms proposed for a LAB with their option bytes, and examines one ALE of six
 * positions in two separate ways. LBLK_ALE::initialize judges how registers connect to the two
 * LUTs and collects the data inputs fed by the LUT of their own half. LBLK_ALE::apply groups data
 * inputs by the LEIM that the atom mapping gives them and keeps the groups that carry one signal.
 * Both set the legal flag afresh, so it reflects the call made last.
 */
#include "host/place/h/lblk_ale.h"

#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace
{
// This order differs from the LEIM positions of LAB_PORT_MAP: index 4 is leimd0 here but leimb
// there, so the two kinds of index must not be mixed.
constexpr std::array<std::string_view, 8> LEIM_PORTS = {"leima",  "leimb",  "leimc0", "leimc1",
                                                        "leimd0", "leimd1", "leime",  "leimf"};
} // namespace

// A negative slot leaves the position open, and LBLK_LAB::apply then picks one.
void LBLK_TX_ON_ATOMS::add_atom(const CDB_ATOM_NODE* atom, int slot)
{
    m_atoms.emplace_back(atom, slot);
}

void LBLK_TX_ON_ATOMS::add_half_ale(const CDB_ATOM_NODE* lut, const CDB_ATOM_NODE* reg, bool register_second)
{
    m_half_ales.push_back({lut, reg, register_second});
}

// Only slots 0..5 are covered: open or higher slots and the half-ALE pairs are left out. If two
// atoms name the same slot, the later one stays.
std::array<const CDB_ATOM_NODE*, 6> LBLK_TX_ON_ATOMS::positions() const
{
    std::array<const CDB_ATOM_NODE*, 6> positions{};
    for (const auto& [atom, slot] : m_atoms)
        if (slot >= 0 && slot < static_cast<int>(positions.size()))
            positions[static_cast<std::size_t>(slot)] = atom;
    return positions;
}

// Copying bytes lets the value start at an unaligned offset; the offset plus the value's size must
// stay within bytes.
void LBLK_OPTS::set_int32(int offset, std::int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void LBLK_OPTS::set_int16(int offset, std::int16_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

std::int16_t LBLK_OPTS::get_int16(int offset) const
{
    std::int16_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

KSYM LALE_RESULT::get_leim_ksym(int leim_index)
{
    if (leim_index < 0 || leim_index >= static_cast<int>(LEIM_PORTS.size()))
        return KSYM::NULL_VALUE;
    return KSYM::use(KSYM_NAMESPACE::CELL_PORT, LEIM_PORTS[static_cast<std::size_t>(leim_index)]);
}

void LBLK_ALE::initialize(const std::array<const CDB_ATOM_NODE*, POSITIONS>& positions)
{
    m_legal = true;
    m_dedicated.clear();
    for (int position = 0; position < POSITIONS; ++position)
    {
        const CDB_ATOM_NODE* reg = positions[static_cast<std::size_t>(position)];
        if (position % 3 == 0 || reg == nullptr || !reg->is_ff())
            continue;
        CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_IPORT_DATA_IN);
        const CDB_ATOM_OTERM* source = data != nullptr ? data->get_source() : nullptr;
        if (source == nullptr || !source->is_used_as(DB_OPORT_COMB_OUT))
            continue;
        // A register at position 4 has own_lut 3 and other_lut 0. Fed by the LUT at 3, its data
        // input is dedicated; fed by the LUT at 0, it makes the ALE illegal. A source outside the
        // ALE is neither.
        const int own_lut = position < 3 ? 0 : 3;
        const int other_lut = 3 - own_lut;
        if (source->get_my_node() == positions[static_cast<std::size_t>(own_lut)])
            m_dedicated.push_back(data);
        else if (source->get_my_node() == positions[static_cast<std::size_t>(other_lut)])
            m_legal = false;
    }
}

// The outcome lies in m_leim_sharing, which stays empty when there is no A2C_INTERFACE instance.
bool LBLK_ALE::apply(const LBLK_TX_ON_ATOMS& transaction, const LBLK_OPTS& /*options*/)
{
    m_legal = true;
    m_leim_sharing.clear();
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    if (a2c == nullptr)
        return m_legal;
    std::array<LBLK_SHARED_LEIM, LEIM_PORTS.size()> by_leim;
    for (const CDB_ATOM_NODE* atom : transaction.positions())
    {
        if (atom == nullptr)
            continue;
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        {
            // The range test relies on the data port types having consecutive values.
            if (iterm->get_port_type() < DB_IPORT_DATAA || iterm->get_port_type() > DB_IPORT_DATA_IN)
                continue;
            const A2C_MAPPING mapping = a2c->get_atom_mapping(iterm);
            // Only the first symbol of a mapping decides the LEIM.
            for (std::size_t leim = 0; leim < LEIM_PORTS.size() && !mapping.empty(); ++leim)
                if (*mapping.begin() == LALE_RESULT::get_leim_ksym(static_cast<int>(leim)))
                    by_leim[leim].iterms.push_back(iterm);
        }
    }
    for (std::size_t leim = 0; leim < by_leim.size(); ++leim)
    {
        const std::vector<const CDB_ATOM_ITERM*>& iterms = by_leim[leim].iterms;
        // all_of is true for an empty list, hence the separate empty test below. Inputs without a
        // source compare equal, so a group of them counts as one signal.
        const bool one_signal = std::all_of(iterms.begin(), iterms.end(), [&iterms](const CDB_ATOM_ITERM* iterm) {
            return iterm->get_source() == iterms.front()->get_source();
        });
        if (iterms.empty() || !one_signal)
            continue;
        by_leim[leim].leim_index = static_cast<int>(leim);
        m_leim_sharing.push_back(std::move(by_leim[leim]));
    }
    return m_legal;
}
