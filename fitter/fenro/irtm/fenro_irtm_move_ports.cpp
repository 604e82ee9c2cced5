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
    // invert_net makes the loads see the inverted value (all of them, or only the listed registers when it
    // inverts the driver) and flips the listed registers. That keeps the function in two cases: the output of
    // a register that flips itself (no listed register among its loads), and a net that feeds only listed
    // registers. Any other net would hand some load the wrong value, so the move is given up there.
    const auto listed = [&data_inputs](const CDB_ATOM_ITERM* iterm) {
        return data_inputs.contains(CDB_ATOM_LOGICAL_PORT(iterm));
    };
    const std::vector<CDB_ATOM_ITERM*>& loads = output.fanout(CDB_TRAVERSE::FLATTEN);
    const CDB_ATOM_NODE* driver = output.get_my_node();
    const CDB_ATOM_ITERM* driver_data = driver->is_ff() ? driver->get_input_term_by_type(DB_IPORT_DATA_IN) : nullptr;
    const bool flipped_register_output =
        driver_data != nullptr && listed(driver_data) && std::none_of(loads.begin(), loads.end(), listed);
    const bool only_listed_loads = !loads.empty() && std::all_of(loads.begin(), loads.end(), listed);
    return (flipped_register_output || only_listed_loads) && invert_net(&output, data_inputs, move);
}
