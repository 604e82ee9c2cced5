// LUT input rotation: the most critical input of a critical LUT moves to a higher-numbered port, the mask
// following so that the LUT computes the same function.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_pr_lutopt.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_truth_table.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/place/h/cut_atom_util.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>
#include <climits>

namespace
{

constexpr std::uint64_t LOW_HALF = 0x00000000FFFFFFFFull;

FENRO_LUTOPT_SETTINGS lut_rot_settings()
{
    return FENRO_LUTOPT_SETTINGS{.passes = FENRO_KEYS::LUT_ROT_PASSES.read(),
                                 .near_critical = FENRO_KEYS::LUT_ROT_NEAR_CRITICAL.read(),
                                 .margin = FENRO_KEYS::LUT_ROT_MARGIN.read(),
                                 .hold_margin = FENRO_KEYS::LUT_ROT_HOLD_MARGIN.read(),
                                 .exit_on_no_improvement = FENRO_KEYS::LUT_ROT_NONIMPROVE_EXIT.read(),
                                 .avoid_kelos = FENRO_KEYS::LUT_ROT_AVOID_KELOS.read(),
                                 .fake_taint = false,
                                 .max_non_critical_ops = FENRO_KEYS::LUT_ROT_MAX_NON_CRITICAL_OPS.read()};
}

// A negative index means the port has no source, and it is answered before the array is read.
bool is_kelo_source(const FENRO_LUT_SOURCES& sources, int index)
{
    return index >= 0 && CUT_ATOM_UTIL::is_kelo_marked_reg(sources[index].source->get_my_node());
}

} // namespace

FENRO_LUT_ROT::FENRO_LUT_ROT(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain)
    : FENRO_PR_LUTOPT(stgy, domain, "fenro_lut_rot", lut_rot_settings())
{
}

// In normal mode the targets run upwards from e: for e = 0 they are 1 to 5 with port 5 in use, and
// 2 to 4 without. Port 4 has none when port 5 is unused. Extended mode has a fixed table, and
// ports missing from it give no targets.
std::vector<int> FENRO_LUT_ROT::target_ports(const FENRO_LUT_ANALYSIS& lut, int e)
{
    std::vector<int> targets;
    if (lut.extended_mode())
    {
        switch (e)
        {
        case 0: targets = {1, 4}; break;
        case 1: targets = {4}; break;
        case 2: targets = {3}; break;
        case 5: targets = {6}; break;
        default: break;
        }
        return targets;
    }
    const bool port5_used = lut.src[5] != FENRO_LUT_PORT_UNUSED;
    const int first = port5_used ? e + 1 : std::max(e + 1, 2);
    const int last = port5_used ? 5 : 4;
    for (int t = first; t <= last; ++t)
        targets.push_back(t);
    return targets;
}

// Expects t from target_ports() for the same e. In extended mode ports 0 and 1 swap across the
// whole mask, while port 2 changes only the lower half. Port 5 changes only the upper half, where
// it acts as variable 2; its target 6 becomes variable 3, hence t - 3.
std::uint64_t FENRO_LUT_ROT::rotated_mask(const FENRO_LUT_ANALYSIS& lut, int e, int t)
{
    if (!lut.extended_mode() || e == 0 || e == 1)
        return lutmask_swap_vars(lut.mask, e, t);
    if (e == 2)
        return (lutmask_swap_vars(truth_table_cofactor0(lut.mask, 5), 2, t) & LOW_HALF) |
               (truth_table_cofactor1(lut.mask, 5) & ~LOW_HALF);
    return (truth_table_cofactor0(lut.mask, 5) & LOW_HALF) |
           (lutmask_swap_vars(truth_table_cofactor1(lut.mask, 5), 2, t - 3) & ~LOW_HALF);
}

// Tries the targets one by one and returns true at the first accepted swap. Every try starts from
// the single analysis in lut, so a rejected swap has to be undone before the next target.
bool FENRO_LUT_ROT::optimize_lut(CDB_ATOM_OTERM* output)
{
    CDB_ATOM_NODE* atom = output->get_my_node();
    if (atom == nullptr)
        return false;
    m_sources.clear();
    FENRO_LUT_ANALYSIS lut;
    const unsigned hash = analyze_lut_inputs(atom, lut, 123456, m_sources);
    // A configuration hash seen before ends the attempt, so the same arrangement is not worked
    // through again.
    if (!m_tried_configs.insert(hash).second)
        return false;
    print_lut("  ", lut, m_sources);
    const int e = lut.critical_port(m_sources);
    if (e < 0)
        return false;
    const int d = lut.src[e];
    if (m_settings.avoid_kelos && is_kelo_source(m_sources, d))
        return false;
    std::vector<int> targets = target_ports(lut, e);
    if (targets.empty())
        return false;
    // Ports without a source sort first as INT_MAX, followed by those whose source has the most
    // slack.
    const auto key = [&](int t) { return lut.src[t] < 0 ? INT_MAX : m_sources[lut.src[t]].slack; };
    std::sort(targets.begin(), targets.end(), [&](int a, int b) { return key(a) > key(b); });

    FENRO_AMU& amu = *FENRO_AMU::Get();
    for (const int t : targets)
    {
        if (m_settings.avoid_kelos && is_kelo_source(m_sources, lut.src[t]))
            continue;
        // The target's source needs at least the margin more slack than the critical one. With the
        // critical slack at -200 and a margin of 50, a target at -120 is tried and one at -180 is
        // skipped.
        if (lut.src[t] >= 0 && m_sources[d].slack > m_sources[lut.src[t]].slack - m_settings.margin)
            continue;
        save_checkpoint();
        fenro_debug_printf("VM Debug:   swapping %d %d", e, t);
        CDB_ATOM_ITERM* critical_iterm = lut_port_iterm(atom, e);
        CDB_ATOM_ITERM* target_iterm = lut_port_iterm(atom, t);
        if (target_iterm == nullptr)
            target_iterm = atom->get_parent_netlist()->get_or_create_iterm(atom, lut_port_symbol(t), 0);
        // In a swap both connections come off before either goes back, so neither port has to hold
        // two at once.
        VCM_CONNECTION a = amu.disconnect_iterm_vcm(critical_iterm);
        if (lut.src[t] == FENRO_LUT_PORT_UNUSED)
        {
            a.set_dest(target_iterm);
            fenro_debug_printf("VM Debug:   swapping into unused port %d", t);
        }
        else
        {
            VCM_CONNECTION b = amu.disconnect_iterm_vcm(target_iterm);
            b.set_dest(critical_iterm);
            amu.connect_iterm_vcm(b);
            a.set_dest(target_iterm);
        }
        amu.connect_iterm_vcm(a);
        amu.set_lutmask(atom, rotated_mask(lut, e, t));
        const CDB_ATOM_ITERM* saved_input = m_costing.m_iterm;
        // Costing has to follow the critical signal to its new port before the swap is judged. The
        // old pin is put back only after a rejection.
        m_costing.m_iterm = lut_port_iterm(atom, t);
        if (accept_or_reject(nullptr))
            return true;
        m_costing.m_iterm = saved_input;
    }
    return false;
}
