// The power-up port check of a retiming move: a kelo register of the move that needs a power-up the
// device's kelo registers do not take can stand only where its neighbouring outputs can carry the change.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

#include <algorithm>

int IRTM_MANAGER::get_register_class(const CDB_ATOM_NODE* atom)
{
    if (!atom->is_ff())
        FENRO_INTERNAL_ERROR("atom->is_ff()");
    bool high = false;
    if (FENRO_AMU::Get()->get_power_up(atom, high))
        return 2;
    return high ? 1 : 0;
}

bool IRTM_MANAGER::check_move_ports(IRTM_MOVE& move)
{
    if (m_kelo_power_up == 2)
        return true;
    const CDB_ATOM_NETLIST& netlist = *m_design.get_atom_netlist();
    const IRTM_KELO_UTIL& util = *irtm_util();
    PORT_SET data_inputs;
    std::vector<CDB_ATOM_LOGICAL_PORT> outputs;
    const auto add_output = [&outputs](const CDB_ATOM_LOGICAL_PORT& port) {
        if (std::find(outputs.begin(), outputs.end(), port) == outputs.end())
            outputs.push_back(port);
    };
    for (const int id : move.created_ids)
    {
        const CDB_ATOM_NODE* atom = netlist.get_atom_by_id(static_cast<std::uint32_t>(id));
        if (atom == nullptr || !util.is_kelo_gid(atom->get_location_index()))
            continue;
        const int power_up = get_register_class(atom);
        if (power_up == 2 || power_up == m_kelo_power_up)
            continue;
        if (const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_IPORT_DATA_IN))
        {
            data_inputs.insert(CDB_ATOM_LOGICAL_PORT(data));
            if (const CDB_ATOM_OTERM* source = data->get_source(CDB_TRAVERSE::LOCAL))
                add_output(CDB_ATOM_LOGICAL_PORT(source));
        }
        if (const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q))
            add_output(CDB_ATOM_LOGICAL_PORT(q));
    }
    // In the order the registers were met: the first output that cannot carry the move is reported.
    for (const CDB_ATOM_LOGICAL_PORT& port : outputs)
    {
        CDB_ATOM_OTERM* output = cdb_find_oterm(netlist, port);
        if (output != nullptr && m_output_fanout_check && m_output_fanout_check(*output, data_inputs, move))
            continue;
        move.fail_reason = IRTM_FAIL_POWER_UP;
        move.fail_port = port;
        return false;
    }
    return true;
}
