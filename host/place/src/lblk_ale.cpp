#include "host/place/h/lblk_ale.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

void LBLK_ALE::initialize(const std::array<CDB_ATOM_NODE*, POSITIONS>& positions)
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
        const int own_lut = position < 3 ? 0 : 3;
        const int other_lut = 3 - own_lut;
        if (source->get_my_node() == positions[static_cast<std::size_t>(own_lut)])
            m_dedicated.push_back(data);
        else if (source->get_my_node() == positions[static_cast<std::size_t>(other_lut)])
            m_legal = false;
    }
}
