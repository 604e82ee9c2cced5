// The power-up port check of a retiming move: a kelo register of the move that needs a power-up the
// device's kelo registers do not take can stand only where its neighbouring outputs can carry the change.

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

#include <algorithm>

bool IRTM_MANAGER::check_move_ports(IRTM_MOVE& move)
{
    const int kelo_power_up = m_power_up.kelo_power_up();
    if (kelo_power_up == IRTM_POWER_UP_DONT_CARE)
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
        const int power_up = IRTM_POWER_UP_INFO::get_power_up(atom);
        if (power_up == IRTM_POWER_UP_DONT_CARE || power_up == kelo_power_up)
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
        if (output != nullptr && check_output_fanout(*output, data_inputs, move))
            continue;
        move.fail_reason = IRTM_FAIL_POWER_UP;
        move.fail_port = port;
        return false;
    }
    return true;
}

bool IRTM_MANAGER::check_output_fanout(CDB_ATOM_OTERM& output, const PORT_SET& data_inputs, IRTM_MOVE& move)
{
    // A register that flips itself holds the inverted value, so every load of its output must be inverted back:
    // that is what an inversion without listed loads does. A listed load there would need its value as it now
    // is while the others are inverted, which no inversion gives, so the move is given up. On any other output
    // the listed registers must see the inverted value and the other loads their own: every load is listed, or
    // the driver side is inverted and the other loads are inverted back.
    const auto listed = [&data_inputs](const CDB_ATOM_ITERM* iterm) {
        return data_inputs.contains(CDB_ATOM_LOGICAL_PORT(iterm));
    };
    const std::vector<CDB_ATOM_ITERM*>& loads = output.fanout(CDB_TRAVERSE::FLATTEN);
    const CDB_ATOM_NODE* driver = output.get_my_node();
    const CDB_ATOM_ITERM* driver_data = driver->is_ff() ? driver->get_input_term_by_type(DB_IPORT_DATA_IN) : nullptr;
    const bool flipped_register_output = driver_data != nullptr && listed(driver_data);
    const bool some_listed = std::any_of(loads.begin(), loads.end(), listed);
    const IRTM_NET_INVERSION plan = plan_net_inversion(&output, data_inputs);
    const bool keeps_values =
        flipped_register_output
            ? !some_listed
            : some_listed && (plan.only_registers_inverted || std::all_of(loads.begin(), loads.end(), listed));
    return keeps_values && apply_net_inversion(plan, move);
}
