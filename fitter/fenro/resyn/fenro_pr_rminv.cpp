// Post-route inverter removal: the fanouts of a critical inverter LUT move to its driver with their
// inversion toggled, and the LUT goes once nothing is left on it.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_pr_lutopt.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/vcm/h/vcm.h"

namespace
{

// More fanouts than this leave an inverter in place.
constexpr int RMINV_MAX_FANOUT = 8;

constexpr FENRO_DONT_TOUCH_QUERY RMINV_DONT_TOUCH{.op = 42, .strict_timing = true};

// The keys are read when the constructor runs, so a key changed afterwards has no effect on an
// existing pass.
FENRO_LUTOPT_SETTINGS pr_rminv_settings()
{
    return FENRO_LUTOPT_SETTINGS{.passes = FENRO_KEYS::PR_RMINV_PASSES.read(),
                                 .near_critical = FENRO_KEYS::PR_RMINV_NEAR_CRITICAL.read(),
                                 .margin = FENRO_KEYS::PR_RMINV_MARGIN.read(),
                                 .hold_margin = FENRO_KEYS::PR_RMINV_HOLD_MARGIN.read(),
                                 .exit_on_no_improvement = FENRO_KEYS::PR_RMINV_NONIMPROVE_EXIT.read(),
                                 .avoid_kelos = false,
                                 .fake_taint = false,
                                 .max_non_critical_ops = FENRO_KEYS::PR_RMINV_MAX_NON_CRITICAL_OPS.read()};
}

bool is_dont_touch_atom(const CDB_ATOM_NODE* atom)
{
    return FENRO_DESIGN::Get()->is_dont_touch(atom, RMINV_DONT_TOUCH, nullptr, nullptr);
}

} // namespace

FENRO_PR_RMINV::FENRO_PR_RMINV(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain)
    : FENRO_PR_LUTOPT(stgy, domain, "fenro_pr_rminv", pr_rminv_settings())
{
}

// Accepts a modifiable LUT that is a plain inverter with at most RMINV_MAX_FANOUT loads: a fanout
// of 8 passes, 9 does not. A LUT without a combinational output is refused.
bool FENRO_PR_RMINV::is_candidate(const CDB_ATOM_NODE* atom) const
{
    if (atom == nullptr || !atom->is_lcell_comb() || !atom->is_modifiable() || is_dont_touch_atom(atom) ||
        !fenro_rtm_is_inverter_lut(atom))
        return false;
    const CDB_ATOM_OTERM* output = atom->get_output_term_by_type(DB_OPORT_COMB_OUT);
    return output != nullptr && output->get_number_of_fanout() <= RMINV_MAX_FANOUT;
}

// Moves the loads it can to the LUT's driver, has accept_or_reject judge the result, and returns
// true only if the move was kept. Loads that must stay keep the LUT alive, so a partial move is
// possible. A false before the checkpoint means that the netlist was not touched.
bool FENRO_PR_RMINV::optimize_lut(CDB_ATOM_OTERM* output)
{
    CDB_ATOM_NODE* lut = output->get_my_node();
    int port_type = 0;
    if (!get_single_lut_data_input(lut, &port_type))
        FENRO_INTERNAL_ERROR("0");
    const CDB_ATOM_ITERM* input = lut->get_input_term_by_type(port_type);
    // A LUT whose input an earlier removal inverted is a buffer now: it is bypassed without inversions. A
    // programmable inversion on the LUT's own input counts too; any other function is left alone.
    const bool inverter_mask = fenro_rtm_is_inverter_lut(lut);
    if (!inverter_mask && !fenro_rtm_is_buffer_lut(lut))
        return false;
    // Two inversions cancel: an inverter mask behind an inverted input passes the signal
    // unchanged, so its loads move without a toggle. An inverter mask with a plain input, or a
    // buffer mask with an inverted one, gives true.
    const bool inverting = inverter_mask != input->is_inverted();
    // Taken before any edit and used to recognise the critical load: with s0 = -40, a load whose
    // own slack is -40 becomes crit.
    const int s0 = oterm_domain_slack(output, true);
    FENRO_AMU& amu = *FENRO_AMU::Get();
    // Loads are gathered first because moving one changes the fanout that the loop below is
    // walking.
    std::vector<CDB_ATOM_ITERM*> movable;
    CDB_ATOM_ITERM* crit = nullptr;
    for (CDB_ATOM_ITERM* load : output->fanout())
    {
        // The driver carries the opposite polarity of an inverting LUT, so a load that cannot
        // absorb the inversion has to stay behind.
        if (is_dont_touch_atom(load->get_my_node()) || (inverting && !amu.can_invert_iterm(load)))
            continue;
        movable.push_back(load);
        if (iterm_domain_slack(load) == s0)
            crit = load;
    }
    if (movable.empty())
        return false;
    CDB_ATOM_OTERM* driver = input->get_source();

    // The costing is aimed at the driver and the critical load for the trial. The old pair is kept
    // because a rejected trial leaves the LUT in place and must restore the former view.
    CDB_ATOM_OTERM* saved_pin = m_costing.m_oterm;
    const CDB_ATOM_ITERM* saved_input = m_costing.m_iterm;
    m_costing.m_iterm = crit;
    m_costing.m_oterm = driver;
    // Has to precede the first disconnect, so that a rejected trial can return to the untouched
    // netlist.
    save_checkpoint();
    for (CDB_ATOM_ITERM* load : movable)
    {
        VCM_CONNECTION connection = amu.disconnect_iterm_vcm(load);
        connection.set_source(driver);
        amu.connect_iterm_vcm(connection);
        // can_invert_iterm already agreed for each load in movable, so a refusal here is an
        // internal error.
        if (inverting && !amu.invert_iterm(load))
            FENRO_INTERNAL_ERROR("0");
    }
    if (!output->has_fanout())
        amu.delete_atom(lut);
    if (accept_or_reject(nullptr))
        return true;
    m_costing.m_oterm = saved_pin;
    m_costing.m_iterm = saved_input;
    return false;
}
