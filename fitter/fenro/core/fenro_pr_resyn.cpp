// Post-route resynthesis of a LUT pair: lut B drives the critical input c of lut A; the late input V of
// lut B trades places with an input P of lut A that is symmetric with it in the pair's combined function.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_pr_lutopt.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_truth_table.h"
#include "fitter/fenro/h/fenro_vars.h"
#include "host/fitcc/h/kpr_wireluts.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>

namespace
{

FENRO_LUTOPT_SETTINGS pr_resyn_settings()
{
    return FENRO_LUTOPT_SETTINGS{.passes = FENRO_KEYS::PR_RESYN_PASSES.read(),
                                 .near_critical = FENRO_KEYS::PR_RESYN_NEAR_CRITICAL.read(),
                                 .margin = FENRO_KEYS::PR_RESYN_MARGIN.read(),
                                 .hold_margin = FENRO_KEYS::PR_RESYN_HOLD_MARGIN.read(),
                                 .exit_on_no_improvement = FENRO_KEYS::PR_RESYN_NONIMPROVE_EXIT.read(),
                                 .avoid_kelos = FENRO_KEYS::PR_RESYN_AVOID_KELOS.read(),
                                 .fake_taint = FENRO_KEYS::PR_RESYN_FAKE_TAINT.read(),
                                 .max_non_critical_ops = FENRO_KEYS::PR_RESYN_MAX_NON_CRITICAL_OPS.read()};
}

// The index must be a real position in sources; the negative codes for constant or unused ports
// have to be filtered out before the call.
bool is_kelo_driver(const FENRO_LUT_SOURCES& sources, int index)
{
    return CUT_ATOM_UTIL::is_kelo_marked_reg(sources[index].source->get_my_node());
}

// Rewrites the mask with its input `port` inverted, or (fake taint) with the same mask so that timing sees
// the LUT as changed.
void rewrite_mask(FENRO_AMU& amu, CDB_ATOM_NODE* lut, bool invert, int port, bool fake_taint)
{
    if (invert)
        amu.set_lutmask(lut, lutmask_invert_var(lut->get_lutmask(), port));
    else if (fake_taint)
        amu.set_lutmask(lut, lut->get_lutmask());
}

// A quiet refusal of the pair, with its reason.
bool refuse(const char* reason)
{
    fenro_debug_printf("%s", reason);
    return false;
}

} // namespace

FENRO_PR_RESYN::FENRO_PR_RESYN(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain)
    : FENRO_PR_LUTOPT(stgy, domain, "fenro_pr_resyn", pr_resyn_settings())
{
}

// Filters the lut A side of a pair; lut B is checked later in optimize_lut. The parallel scan
// calls this from several threads, so it only reads. An input without a driver is accepted, but
// one driven by an atom that is not modifiable rules the LUT out.
bool FENRO_PR_RESYN::is_candidate(const CDB_ATOM_NODE* atom) const
{
    if (atom == nullptr || !atom->is_lcell_comb() || !atom->is_modifiable())
        return false;
    const FENRO_DONT_TOUCH_QUERY query{.op = 42, .strict_timing = true};
    if (FENRO_DESIGN::Get()->is_dont_touch(atom, query, nullptr, nullptr))
        return false;
    for (const CDB_ATOM_ITERM* input : atom->iterms())
    {
        if (input->is_global() || input->get_port_type() < DB_IPORT_DATAA || input->get_port_type() > DB_IPORT_DATAH)
            return false;
        const CDB_ATOM_OTERM* driver = input->get_source(CDB_TRAVERSE::FLATTEN);
        if (driver != nullptr && !driver->get_my_node()->is_modifiable())
            return false;
    }
    for (const CDB_ATOM_OTERM* output : atom->oterms())
        if (output->get_any_usage_as() != DB_OPORT_COMB_OUT)
            return false;
    return true;
}

// Builds the pair's combined function h and tests, for each usable port p of lut A, whether V and
// P can trade places without changing it. Variables 0 to 5 are lut A's ports and 6 to 11 those of
// lut B, so port 2 of lut B is variable 8. Both masks must be plain six-input ones, which is why
// the caller turns away extended mode first.
std::vector<FENRO_PR_RESYN::SYMMETRY> FENRO_PR_RESYN::find_symmetries(const FENRO_LUT_ANALYSIS& a, int c,
                                                                      const FENRO_LUT_ANALYSIS& b, int v,
                                                                      int skip_source)
{
    const FENRO_TRUTH_TABLE ta = fenro_expand_lutmask(a.mask, {0, 1, 2, 3, 4, 5});
    const FENRO_TRUTH_TABLE tb = fenro_expand_lutmask(b.mask, {6, 7, 8, 9, 10, 11});
    FENRO_TRUTH_TABLE cof0;
    FENRO_TRUTH_TABLE cof1;
    truth_table_cofactor0(ta, cof0, c);
    truth_table_cofactor1(ta, cof1, c);
    // Rows are read active-low: lut B's output 1 is variable value 0 at lut A's port c.
    FENRO_TRUTH_TABLE h;
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = (tb[i] & cof0[i]) | (~tb[i] & cof1[i]);

    std::vector<SYMMETRY> found;
    FENRO_TRUTH_TABLE swapped;
    FENRO_TRUTH_TABLE step;
    FENRO_TRUTH_TABLE inverted;
    for (int p = 0; p < TRUTH_TABLE_WORD_VARIABLES; ++p)
    {
        // Port c is fed by lut B itself, a negative src is a port without a listed driver, and a
        // port already fed by V's own driver would gain nothing from the swap.
        if (p == c || a.src[p] < 0 || a.src[p] == skip_source)
            continue;
        truth_table_swap_vars(h, swapped, v + TRUTH_TABLE_WORD_VARIABLES, p);
        if (swapped == h)
        {
            fenro_debug_printf("VM Debug: regular symmetry found (%d, %d)", v, p);
            found.push_back({p, false});
            continue;
        }
        // The second chance is a swap with both signals inverted. For h = V and not P, the swap
        // gives P and not V, which differs; inverting both then gives V and not P again, so the
        // trade works if each LUT also inverts its new input in the mask. A plain symmetry is
        // taken first as it needs no mask change.
        truth_table_invert_var(truth_table_invert_var(swapped, step, v + TRUTH_TABLE_WORD_VARIABLES), inverted, p);
        if (inverted == h)
        {
            fenro_debug_printf("VM Debug: inverted symmetry found (%d, %d)", v, p);
            found.push_back({p, true});
        }
        else
            fenro_debug_printf("VM Debug: no symmetry found (%d, %d)", v, p);
    }
    return found;
}

// Analyses lut A, follows its critical input to lut B, finds the exchangeable ports and tries them
// until one is accepted. False means that no trial was kept, whether the pair was refused early or
// each swap was rejected.
bool FENRO_PR_RESYN::optimize_lut(CDB_ATOM_OTERM* output)
{
    CDB_ATOM_NODE* lut_a = output->get_my_node();
    if (lut_a == nullptr)
        return false;
    // Both LUTs are analysed into this one list, so a.src and b.src index the same drivers and can
    // be compared directly.
    m_sources.clear();
    FENRO_LUT_ANALYSIS a;
    const unsigned hash_a = analyze_lut_inputs(lut_a, a, 654321, m_sources);
    if (a.extended_mode())
        return refuse("VM Debug: lut A is in extended mode");
    print_lut("  lutA", a, m_sources);
    const int c = a.critical_port(m_sources);
    if (c < 0)
        return refuse("VM Debug: cannot find min var on lut A");
    const FENRO_LUT_SOURCE driver_b = m_sources[a.src[c]];
    CDB_ATOM_NODE* lut_b = driver_b.source->get_my_node();
    if (lut_b == nullptr)
        return false;
    if (!is_modifiable_lut(lut_b))
        return refuse("VM Debug: min src not LUT");
    if (KPR::WIRELUTS::is_pr_input_wirelut(lut_b) || KPR::WIRELUTS::is_pr_output_wirelut(lut_b))
        return refuse("min src is a PR wirelut");
    // The swap changes the function of lut B on its own and only the pair as a whole stays equal,
    // so another load of lut B would see a wrong signal.
    if (driver_b.source->get_number_of_fanout_nodes() > 1)
        return refuse("VM Debug: min src fanout > 1");
    fenro_debug_printf("VM Debug: expand min aid%u ", lut_b->get_id());

    FENRO_LUT_ANALYSIS b;
    const unsigned hash = analyze_lut_inputs(lut_b, b, hash_a, m_sources);
    if (b.extended_mode())
        return refuse("VM Debug: lut B is in extended mode");
    // The key covers both atoms and their input slacks, so a pair is tried again only when one of
    // these has changed. It is stored before the trials, which keeps later passes from repeating a
    // rejected pair.
    if (!m_tried_configs.insert(hash).second)
        return false;
    print_lut("  lutB", b, m_sources);
    const int v = b.critical_port(m_sources);
    if (v < 0)
        return refuse("VM Debug: cannot find min var on lut B");
    const int t = b.src[v];
    if (m_settings.avoid_kelos && is_kelo_driver(m_sources, t))
        return false;

    std::vector<SYMMETRY> candidates = find_symmetries(a, c, b, v, t);
    if (m_settings.avoid_kelos)
        std::erase_if(candidates, [&](const SYMMETRY& s) { return is_kelo_driver(m_sources, a.src[s.port]); });
    // The port with the most slack comes first, since its signal can best afford the longer way
    // through lut B.
    std::sort(candidates.begin(), candidates.end(), [&](const SYMMETRY& x, const SYMMETRY& y) {
        return m_sources[a.src[x.port]].slack > m_sources[a.src[y.port]].slack;
    });

    FENRO_AMU& amu = *FENRO_AMU::Get();
    for (const SYMMETRY& candidate : candidates)
    {
        const int p = candidate.port;
        fenro_debug_printf("VM Debug:   swapping lutB %d lutA %d", v, p);
        // P must have more slack than V by at least the margin. With V at -80 and a margin of 20,
        // a P at -50 passes, as -80 is not above -70, while a P at -70 is skipped, as -80 is above
        // -90.
        if (m_sources[t].slack > m_sources[a.src[p]].slack - m_settings.margin)
            continue;
        // Each swap gets its own checkpoint, the state to which accept_or_reject returns when it
        // turns the swap down.
        save_checkpoint();
        CDB_ATOM_ITERM* b_input = lut_port_iterm(lut_b, v);
        CDB_ATOM_ITERM* a_input = lut_port_iterm(lut_a, p);
        // Both pins are freed before either is reconnected. x and y keep describing lut B's port v
        // and lut A's port p; only source and inversion are exchanged, so each signal carries its
        // inversion flag along to its new pin.
        VCM_CONNECTION x = amu.disconnect_iterm_vcm(b_input);
        VCM_CONNECTION y = amu.disconnect_iterm_vcm(a_input);
        x.set_source(m_sources[a.src[p]].source);
        x.set_inverted(a.inverted[p]);
        amu.connect_iterm_vcm(x);
        rewrite_mask(amu, lut_b, candidate.inverted, v, m_settings.fake_taint);
        y.set_source(m_sources[t].source);
        y.set_inverted(b.inverted[v]);
        amu.connect_iterm_vcm(y);
        rewrite_mask(amu, lut_a, candidate.inverted, p, m_settings.fake_taint);
        // V now enters at lut A's port p, so the costing record has to judge that pin. The former
        // pin is put back after a rejection, ready for the next candidate.
        const CDB_ATOM_ITERM* saved_input = m_costing.m_iterm;
        m_costing.m_iterm = a_input;
        if (accept_or_reject(nullptr))
            return true;
        m_costing.m_iterm = saved_input;
    }
    return false;
}
