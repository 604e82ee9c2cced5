// Forward move of a kelo register stage across the LUTs of one ALE into ALM registers.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_kelo_reschedule.h"
#include "fitter/fenro/h/fenro_kelo_scheduling.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/place/h/place_db.h"
#include "host/vcm/h/vcm.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>

namespace
{
// More loads than this keep the register where it is.
constexpr int MAX_FORWARD_LOADS = 6;

// Two elements are stored inline; longer lists go to the heap and still work.
template <class T>
using SMALL = boost::container::small_vector<T, 2>;

template <class CONTAINER, class T>
bool cluster_holds(const CONTAINER& container, const T& value)
{
    return std::find(container.begin(), container.end(), value) != container.end();
}

// No other input than data and clock is driven.
bool only_data_and_clock_driven(const CDB_ATOM_NODE* reg)
{
    // Looser than has_only_clock_and_data: it does not ask that clock and data be driven, and it
    // looks at the direct source without crossing the hierarchy.
    return std::all_of(reg->iterms().begin(), reg->iterms().end(), [](const CDB_ATOM_ITERM* iterm) {
        return iterm->get_source() == nullptr || iterm->is_used_as(FENRO_PORT_REG_DATA) ||
               iterm->is_used_as(FENRO_PORT_REG_CLK);
    });
}

} // namespace

// Decides whether the stage can pass over an atom. A LUT qualifies unless it belongs to a chain. A
// register qualifies only with the flag set and the same clock as the driver's register, because
// it will take over the stage itself. Other kinds of atom are refused.
bool is_movable(const CDB_ATOM_OTERM* driver, const CDB_ATOM_NODE* atom)
{
    if (atom->is_lcell_comb())
    {
        if (is_lcell_part_of_a_chain(atom))
            return false;
    }
    else if (!atom->is_ff() || !ff_cga_flag5(atom) ||
             !same_input_source(atom, driver->get_my_node(), FENRO_PORT_REG_CLK))
        return false;
    return atom->is_modifiable() && !is_dont_touch_for_reschedule(atom, true);
}

// Takes the kelo registers off the inputs of a group of atoms and puts registers on the outputs
// instead. The group starts with the driver's loads and grows until each driven non-clock input
// comes from a kelo register that can be removed. Up to the checkpoint nothing is edited; after
// it, a failure goes through give_up.
bool FENRO_KELO_SCHEDULING::schedule_forward_to_alm(CDB_ATOM_OTERM* driver, std::vector<CDB_ATOM_NODE*>* new_regs)
{
    if (!fenro_reschedule_to_alm_enabled())
        return false;
    if (!driver->has_fanout() || driver->get_number_of_fanout() > MAX_FORWARD_LOADS)
        return false;
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    FENRO_AMU& amu = *FENRO_AMU::Get();
    CDB_ATOM_NODE* crit_reg = driver->get_my_node();

    SMALL<CDB_ATOM_NODE*> cluster;
    for (const CDB_ATOM_ITERM* m : driver->fanout())
    {
        CDB_ATOM_NODE* a = m->get_my_node();
        // A driver that feeds a clock pin cannot hand its stage to that register.
        if (!is_movable(driver, a) || (a->is_ff() && m->is_used_as(FENRO_PORT_REG_CLK)))
            return false;
        cluster.push_back(a);
    }
    SMALL<CDB_ATOM_NODE*> worklist(cluster.begin(), cluster.end());
    std::vector<CDB_ATOM_ITERM*> kelo_inputs;
    std::vector<CDB_ATOM_NODE*> dead_kelos;
    while (!worklist.empty())
    {
        const CDB_ATOM_NODE* a = worklist.back();
        worklist.pop_back();
        for (CDB_ATOM_ITERM* t : a->iterms())
        {
            CDB_ATOM_OTERM* k_out = t->get_source();
            if (t->is_used_as(FENRO_PORT_REG_CLK) || k_out == nullptr)
                continue;
            CDB_ATOM_NODE* k = k_out->get_my_node();
            // An input that does not come from a kelo register has no stage to give up, yet a
            // register on the output would delay it by one cycle.
            if (!design.is_kelo_reg(k))
                return false;
            LAB::LAB_SUBLOCATION_INFO info;
            if (k->get_location_index() >= 0 && amu.get_gid_sublocation_info(k->get_location_index(), info) &&
                info.type == LAB::LAB_LOCATION_KELO_CARRY)
                return false;
            bool high = false;
            // The start value of the new registers would have to be worked out through the LUT
            // logic. Requiring don't-care avoids this, and the new registers are created as
            // don't-care too.
            if (!amu.get_power_up(k, high))
                return false;
            // The removed registers collapse into stages modelled on the critical one, so clock
            // and power-up must match it.
            if (!can_merge_register(crit_reg, k->get_input_term_by_type(FENRO_PORT_REG_DATA)) ||
                is_dont_touch_for_reschedule(k, true))
                return false;
            const std::vector<CDB_ATOM_NODE*> ale = PLACE_DB::get()->get_ale_atoms_of(cluster.back());
            for (const CDB_ATOM_ITERM* u : k_out->fanout())
            {
                CDB_ATOM_NODE* b = u->get_my_node();
                // Every load of a removed register has to move with it, and the group must stay
                // within one ALE, so a single load elsewhere ends the attempt.
                if (!cluster_holds(ale, b))
                    return false;
                if (cluster_holds(cluster, b))
                    continue;
                if (!is_movable(driver, b) || (a->is_ff() && u->is_used_as(FENRO_PORT_REG_CLK)))
                    return false;
                // A new member may bring inputs from further kelo registers, so it goes on the
                // worklist and has its own inputs checked as well.
                worklist.push_back(b);
                cluster.push_back(b);
            }
            kelo_inputs.push_back(t);
            // One kelo register may feed several inputs of the group but may be deleted only once.
            if (!cluster_holds(dead_kelos, k))
                dead_kelos.push_back(k);
        }
    }

    const bool saved_flag = amu.vcm_disconnect_option();
    amu.set_vcm_disconnect_option(false);
    if (design.get_tdb()->has_vcm_pending_changes())
        FENRO_INTERNAL_ERROR("!m_tdb_api->has_vcm_pending_changes()");
    const std::uint64_t cp = amu.get_vcm()->get_checkpoint_id();
    // Rolls back the netlist edits and the disconnect option together, so each failure below needs
    // only this call.
    const auto give_up = [&] {
        amu.restore_vcm_checkpoint(cp);
        amu.set_vcm_disconnect_option(saved_flag);
        return false;
    };
    // Each input now reads what its kelo register was reading, which takes the old stage out of
    // the path. The registers themselves stay until the end.
    for (CDB_ATOM_ITERM* t : kelo_inputs)
        fenro_redrive(t, t->get_source()->get_my_node()->get_input_term_by_type(FENRO_PORT_REG_DATA)->get_source());

    const CDB_RE_ROUTING& routing = *design.get_chip_db_entry()->get_routing();
    SMALL<CDB_ATOM_NODE*> new_stage;
    for (CDB_ATOM_NODE* a : cluster)
    {
        if (a->is_ff())
        {
            // This register already receives its data directly after the loop above, so switching
            // the bypass off makes it hold the stage.
            set_register_bypass(a, false);
            if (new_regs != nullptr)
                new_regs->push_back(a);
            continue;
        }
        CDB_ATOM_OTERM* lut_out = a->get_output_term_by_type(FENRO_PORT_LUT_OUT);
        if (lut_out == nullptr)
            continue;
        amu.set_vcm_disconnect_option(true);
        CDB_ATOM_OTERM* q = nullptr;
        // A copy is needed because re-driving a load changes the LUT's fanout while it is being
        // walked.
        const std::vector<CDB_ATOM_ITERM*> loads(lut_out->fanout().begin(), lut_out->fanout().end());
        for (CDB_ATOM_ITERM* u : loads)
        {
            CDB_ATOM_NODE* b = u->get_my_node();
            if (b->is_ff())
            {
                // A register load can hold the stage only if its input has no routing element, the
                // flag is set and nothing besides data and clock is driven.
                if (routing.get_sink_re(u) != -1 || !ff_cga_flag5(b) || !only_data_and_clock_driven(b))
                    return give_up();
                set_register_bypass(b, false);
                new_stage.push_back(b);
                continue;
            }
            // The other loads share one new register, made when the first of them turns up. A LUT
            // feeding a flagged register b and inputs u1 and u2 ends with b's bypass off and one
            // new register driving u1 and u2.
            if (q == nullptr)
            {
                q = create_kelo_flop(crit_reg, true);
                CDB_ATOM_NODE* made = q->get_my_node();
                CDB_ATOM_ITERM* d_in = made->get_input_term_by_type(FENRO_PORT_REG_DATA);
                // create_kelo_flop wired the data input to the critical register's own source;
                // here it has to take the LUT's output.
                amu.disconnect_iterm_vcm(d_in);
                VCM_CONNECTION connection;
                connection.set_source(lut_out);
                connection.set_dest(d_in);
                amu.connect_iterm_vcm(connection);
                new_stage.push_back(made);
            }
            fenro_redrive(u, q);
        }
        if (q != nullptr)
        {
            // The register needs a site next to its LUT. If there is none, the whole move is
            // undone, including LUTs handled earlier.
            const int gid = find_alm_ff_location(a, q->get_my_node());
            if (gid == -1)
                return give_up();
            amu.set_gid(q->get_my_node(), gid, false);
        }
    }
    if (new_regs != nullptr)
        new_regs->insert(new_regs->end(), new_stage.begin(), new_stage.end());
    // Deletion waits until here because the critical register served as the template for each new
    // register. By now the loads have been re-driven, and a remaining one raises an internal
    // error.
    for (CDB_ATOM_NODE* k : dead_kelos)
    {
        if (k->get_output_term_by_type(FENRO_PORT_REG_Q)->has_fanout(true))
            FENRO_INTERNAL_ERROR("!q->has_fanout(CDB_TRAVERSE::FLATTEN)");
        amu.delete_atom(k);
    }
    amu.set_vcm_disconnect_option(saved_flag);
    return true;
}
