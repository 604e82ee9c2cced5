// Turning the kelo registers an accepted chain of moves created back into ALM registers at the kelo's
// x/y, in one implement. The conversion stays only when the WNS cost is not worse and no changed register
// breaks hold; otherwise the netlist returns to the start of the batch.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_apply_post_route_soln.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_gid_location.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "fitter/fenro/h/fenro_irtm_power_up.h"
#include "fitter/fenro/h/fenro_irtm_wirelut.h"
#include "fitter/fenro/h/fenro_kelo_reschedule.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/vcm/h/vcm.h"

#include <map>
#include <vector>

namespace
{
// Sets the edit layer's disconnect flag for its life and restores it after.
class IRTM_DISCONNECT_FLAG_SCOPE
{
public:
    // The earlier value is saved and put back, not simply cleared, so a caller that had already
    // set the flag finds it unchanged.
    explicit IRTM_DISCONNECT_FLAG_SCOPE(FENRO_AMU& amu) : m_amu(amu), m_saved(amu.vcm_disconnect_option())
    {
        amu.set_vcm_disconnect_option(true);
    }
    ~IRTM_DISCONNECT_FLAG_SCOPE() { m_amu.set_vcm_disconnect_option(m_saved); }
    IRTM_DISCONNECT_FLAG_SCOPE(const IRTM_DISCONNECT_FLAG_SCOPE&) = delete;
    IRTM_DISCONNECT_FLAG_SCOPE& operator=(const IRTM_DISCONNECT_FLAG_SCOPE&) = delete;

private:
    FENRO_AMU& m_amu;
    bool m_saved;
};
} // namespace

// Replaces one kelo register with a new flop at the same x/y. On failure the edits made so far
// stay in place, so the caller must restore the checkpoint. A register that powers up high is
// refused before anything is edited.
bool IRTM_MANAGER::convert_kelo_to_alm(CDB_ATOM_NODE* kelo)
{
    const int power_up = IRTM_POWER_UP_INFO::get_power_up(kelo);
    if (power_up == IRTM_POWER_UP_HIGH)
        return false;
    FENRO_AMU& amu = *FENRO_AMU::Get();
    const FENRO_GID_LOCATION location = fenro_gid_location(*m_design.get_die_info(), kelo->get_location_index());
    // The loads are copied into a list of their own first, because giving them a new source
    // changes the fanout being read.
    std::vector<CDB_ATOM_ITERM*> loads;
    if (const CDB_ATOM_OTERM* q = kelo->get_output_term_by_type(DB_OPORT_Q))
        loads.assign(q->fanout(CDB_TRAVERSE::FLATTEN).begin(), q->fanout(CDB_TRAVERSE::FLATTEN).end());
    CDB_ATOM_OTERM* replacement = create_kelo_flop(kelo, power_up == IRTM_POWER_UP_DONT_CARE);
    if (!loads.empty())
        amu.change_iterms_src_vcm(loads, replacement);
    // Placement comes after the loads are moved and before the kelo is deleted. A result of -1
    // means that no legal site was found, and the kelo then still exists.
    if (place_on_legal_site(replacement->get_my_node(), {location.x, location.y}) == -1)
        return false;
    amu.delete_atom(kelo);
    return true;
}

bool IRTM_MANAGER::convert_kelos_to_alm(const std::vector<CDB_ATOM_NODE*>& atoms)
{
    // The cost is read before the first edit, since it is the mark the finished conversion is
    // measured against.
    const int reference = get_wns_cost();
    FENRO_AMU& amu = *FENRO_AMU::Get();
    // Lives until the method returns, so the flag also covers the implement and a restore of the
    // checkpoint.
    const IRTM_DISCONNECT_FLAG_SCOPE disconnect_flag(amu);
    std::vector<std::uint32_t> converted;
    bool ok = true;
    for (CDB_ATOM_NODE* atom : atoms)
    {
        if (!m_design.is_kelo_reg(atom))
            continue;
        // The id is noted before the conversion because the atom is deleted by it, and the id is
        // still needed afterwards to drop its register record.
        converted.push_back(atom->get_id());
        if (!convert_kelo_to_alm(atom))
        {
            fenro_debug_printf("    Failed to convert to KELO %d %s\n", atom->get_id(),
                               m_design.get_location_name(atom->get_location_index()));
            ok = false;
            break;
        }
    }
    if (ok && converted.empty())
        return true;
    VCM_RESULT result;
    if (ok)
    {
        result = amu.implement_vcm_changes(nullptr);
        if (result.status != VCM_STATUS_SUCCESS)
        {
            fenro_debug_printf("    Failed to convert to ALM: %s", fenro_vcm_status_text(result.status));
            ok = false;
        }
    }
    // A nonzero state after the implement counts as a failure, so no cost is read from that
    // timing. The state is reset here so that it does not carry over into later work.
    if (ok && sta_get_incremental_updatability() != 0)
    {
        sta_reset_incremental_updatability();
        ok = false;
    }
    if (ok)
    {
        const int cost = get_wns_cost();
        const std::map<int, const CDB_ATOM_NODE*>& changed = sta_incr_get_changed_flops();
        const int hold = changed.empty() ? 0 : m_design.get_tdb()->get_worst_hold_slack(&changed, true, 0);
        // A larger cost is better. With a reference of -120, a result of -130 is rejected, while
        // -120 or -110 goes on to the hold check. Hold is judged on its present slack and not
        // against an earlier value, so any negative slack among the changed registers rejects the
        // batch; with no changed register it counts as 0.
        if (cost < reference)
        {
            fenro_debug_printf("    cost DEGRADED during KELO conversion (%d/%d)", reference, cost);
            ok = false;
        }
        else if (hold < 0)
        {
            fenro_debug_printf("    Hold cost DEGRADED during KELO conversion %d", hold);
            ok = false;
        }
    }
    if (!ok)
    {
        amu.restore_vcm_checkpoint(0);
        return false;
    }
    // The register records are updated only once the conversion is accepted. The converted ids are
    // also checked against the netlist, so a kelo that is gone loses its record even if the result
    // does not list it as deleted. The new atoms then get records and can be used in later trials.
    const CDB_ATOM_NETLIST& netlist = *m_design.get_atom_netlist();
    for (const std::uint32_t id : result.deleted_atom_ids)
        erase_ff(id);
    for (const std::uint32_t id : converted)
        if (netlist.get_atom_by_id(id) == nullptr)
            erase_ff(id);
    for (const std::uint32_t id : result.created_atom_ids)
        get_or_create_ff(netlist.get_atom_by_id(id));
    fenro_debug_printf("    Successfully converted %zu KELO to ALM", atoms.size());
    return true;
}
