// The shared run of the post-route LUT optimisations: passes over a domain's critical LUTs, one trial per
// LUT through the connection manager, judged and kept or undone at once.

#include "fitter/fenro/h/fenro_pr_lutopt.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_entry.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_channel.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_plan_list.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/fenro/h/fenro_verilog.h"
#include "fitter/fenro/h/fenro_wns.h"
#include "host/core/h/gen_profile.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/kpr_wireluts.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <memory>
#include <string>

namespace
{

FENRO_TDB_API& lutopt_timing()
{
    return *FENRO_DESIGN::Get()->get_tdb();
}

// The families the optimisations run on unless their enable key says otherwise.
bool lutopt_on_by_default()
{
    const int family = static_cast<int>(FENRO_DESIGN::Get()->get_internal_family_enum());
    return fenro_is_kelo_plan_family(family) || family == 52;
}

// One xorshift step over h ^ v. Each step feeds the next, so the result depends on the order of
// the values as well as on the values themselves: h = 1, v = 0 gives 8193 after the first shift
// and 270369 at the end.
unsigned lutopt_mix(unsigned h, unsigned v)
{
    h ^= v;
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    return h;
}

// A profiling bin open for the scope, with sub-bins as fenro_disable_profile_bins says.
class LUTOPT_PROFILE_BIN
{
public:
    LUTOPT_PROFILE_BIN(std::string name, const char* group) : m_name(std::move(name))
    {
        GEN_PROFILE_BINS::open_with_tag("FENRO", m_name.c_str(), 0x7fffffff, group);
        m_sub_bins_off = FENRO_KEYS::DISABLE_PROFILE_BINS.read_or(fenro_disable_profile_bins_default());
    }
    ~LUTOPT_PROFILE_BIN() { GEN_PROFILE_BINS::close(m_name); }
    // The destructor closes the bin by name, so a copy would close the same bin twice.
    LUTOPT_PROFILE_BIN(const LUTOPT_PROFILE_BIN&) = delete;
    LUTOPT_PROFILE_BIN& operator=(const LUTOPT_PROFILE_BIN&) = delete;

private:
    std::string m_name;
    bool m_sub_bins_off = false;
};

// The debug channel of the Verilog dumps of tried LUTs.
const FENRO_MSG_CHANNEL& lutopt_channel()
{
    static const FENRO_MSG_CHANNEL channel("lutopt");
    return channel;
}

// The default state, a null output, marks a LUT the scan passed over; the slack only means
// something beside a non-null output.
struct LUTOPT_CANDIDATE
{
    CDB_ATOM_OTERM* output = nullptr;
    int slack = 0;
};

} // namespace

// Picks the driven port with the least slack, or -1 when no port has a listed driver. Constant and
// unused ports have negative src values and are skipped. The comparison is strict, so on a tie the
// lowest port wins: slacks of -40, -90 and -90 on ports 0, 1 and 2 give port 1.
int FENRO_LUT_ANALYSIS::critical_port(const FENRO_LUT_SOURCES& sources) const
{
    int best = -1;
    for (int p = 0; p < FENRO_LUT_PORTS; ++p)
        if (src[p] >= 0 && (best == -1 || sources[src[p]].slack < sources[src[best]].slack))
            best = p;
    return best;
}

FENRO_PR_LUTOPT::FENRO_PR_LUTOPT(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain, const char* name,
                                 const FENRO_LUTOPT_SETTINGS& settings)
    : FENRO_ALGORITHM_BASE(stgy, domain, name), m_settings(settings)
{
}

// A disabled optimisation answers true, the same as a finished one, so the result does not tell
// whether anything was changed.
bool FENRO_PR_LUTOPT::Run()
{
    if (!FENRO_SWITCH_KEY{name(), false}.read_or(lutopt_on_by_default()))
        return true;
    const LUTOPT_PROFILE_BIN bin("Post Route LUT Optimization", "FENRO LutOpt");
    FENRO_TDB_API& tdb = lutopt_timing();
    // Tracking is switched off at the end only if this call switched it on; a caller that already
    // had it running keeps it. The window is reset both before and after the domain is worked on,
    // so changes from this run do not mix with those around it.
    const bool started_tracking = !tdb.track_changed_flops();
    if (started_tracking)
        tdb.set_changed_flop_tracking(true, true);
    tdb.reset_changed_flop_window();
    const int type = GetAlgType();
    if (type < FENRO_LUT_ROT::TYPE_ID || type > FENRO_PR_RMINV::TYPE_ID)
        FENRO_INTERNAL_ERROR("0");
    const bool result = optimize_domain();
    tdb.reset_changed_flop_window();
    if (started_tracking)
        tdb.set_changed_flop_tracking(false, false);
    return result;
}

bool FENRO_PR_LUTOPT::optimize_domain()
{
    if (fenro_settings().fenro_disable_lut_rotation && GetAlgType() == FENRO_LUT_ROT::TYPE_ID)
        return true;
    m_num_tries = m_num_better = m_num_worse = m_num_fail = 0;
    FENRO_TDB_API& tdb = lutopt_timing();
    if (get_num_runs() == 0)
        fenro_debug_printf("VM Debug: starting wns cost %d", FENRO_TDB_API::get_slack_sum(tdb.get_wns_map()));
    FENRO_AMU& amu = *FENRO_AMU::Get();
    // The option belongs to the shared edit layer and not to this object, so its old value has to
    // be put back on each path out from here on, the early return for a domain without negative
    // slack included.
    const bool saved_disconnect = amu.vcm_disconnect_option();
    amu.set_vcm_disconnect_option(true);
    int wns = get_domain_wns(tdb, m_domain);
    fenro_debug_printf("VM Debug: domain wns = %d", wns);
    if (wns >= 0)
    {
        amu.set_vcm_disconnect_option(saved_disconnect);
        return true;
    }
    {
        const LUTOPT_PROFILE_BIN bin(std::string("Post-Route ") + name(), "FENRO");
        // The loop ends after the configured passes, after a pass that accepts nothing or, if the
        // setting asks for it, after a pass that leaves the domain no better. wns only ever rises:
        // from -120, a pass reaching -100 updates it, while a later pass ending at -105 leaves it
        // at -100. Once it is 0 or more, the next pass returns 0 at once and ends the loop.
        for (int pass = 1; pass <= m_settings.passes; ++pass)
        {
            const int accepted = optimize_domain_critical_luts(wns);
            fenro_debug_printf("VM Debug: %s pass %d num ops = %d", name(), pass, accepted);
            if (accepted == 0)
                break;
            const int now = get_domain_wns(tdb, m_domain);
            if (now > wns)
            {
                fenro_debug_printf("VM Debug: new domain wns = %d", now);
                wns = now;
            }
            else if (m_settings.exit_on_no_improvement)
                break;
        }
    }
    amu.set_vcm_disconnect_option(saved_disconnect);
    fenro_debug_printf("VM Debug: implement %s(%d) stats tries %d better %d worse %d fail %d", name(), get_num_runs(),
                       m_num_tries, m_num_better, m_num_worse, m_num_fail);
    increment_num_runs();
    return true;
}

// One pass: collects the critical LUTs in parallel, then tries them one after another, worst
// first. Trials must be serial because each edits the shared netlist, routing and timing, and the
// next one builds on what was kept. Returns the number of accepted trials, which may include some
// that did not raise the domain's worst slack.
int FENRO_PR_LUTOPT::optimize_domain_critical_luts(int domain_wns)
{
    if (domain_wns >= 0)
        return 0;
    FENRO_TDB_API& tdb = lutopt_timing();
    std::vector<CDB_ATOM_NODE*> luts;
    for (CDB_ATOM_NODE* atom : FENRO_DESIGN::Get()->get_atom_netlist()->nodes())
        if (atom->is_lcell_comb())
            luts.push_back(atom);
    // The window reaches near_critical above the worst slack but never past zero. With a worst
    // slack of -100, a setting of 30 gives a threshold of -70, while 150 would give 50 and is cut
    // to 0, so LUTs that already meet timing are left alone.
    const int threshold = std::min(0, domain_wns + m_settings.near_critical);

    // Timing is brought up to date here because the parallel scan below asks for slacks with
    // update set to false, and would otherwise select LUTs by values from before the last edits.
    tdb.update_timing_netlist();
    if (fenro_settings().fenro_sync_taint_mgr_after_manual_netlist_updates)
        tdc_get_atom_netlist_taint_manager()->indicate_tdc_reflects_atom_netlist_exactly();
    sta_increm_update_timing();

    std::vector<LUTOPT_CANDIDATE> slots(luts.size());
    // Each index writes only its own slot, so the scan needs no lock, and compacting the slots
    // afterwards gives the same list whatever the thread timing. is_candidate runs on several
    // threads here, so an override must not change shared state.
    FenroParallelTask(
        [&](std::size_t i) {
            const CDB_ATOM_NODE* lut = luts[i];
            if (!is_candidate(lut))
                return;
            CDB_ATOM_OTERM* output = lut->get_output_term_by_type(DB_OPORT_COMB_OUT);
            if (output == nullptr)
                return;
            const int slack = oterm_domain_slack(output, false);
            if (slack == SLACK_UNDEFINED || slack >= threshold)
                return;
            slots[i] = {output, slack};
        },
        luts.size());
    std::vector<LUTOPT_CANDIDATE> candidates;
    for (const LUTOPT_CANDIDATE& slot : slots)
        if (slot.output != nullptr)
            candidates.push_back(slot);
    // Most negative slack first, so the worst paths get their trial before the limit on
    // non-improving operations can end the pass. The slacks are those of the scan and are not
    // refreshed as trials are accepted.
    std::sort(candidates.begin(), candidates.end(),
              [](const LUTOPT_CANDIDATE& a, const LUTOPT_CANDIDATE& b) { return a.slack < b.slack; });

    // A default-constructed domain stands for no particular domain, and the costing record is then
    // given none to watch.
    if (!(m_domain == TDC_INCR_WNS_DOMAIN{}))
        m_costing.m_watch_domain = m_domain;
    m_costing.m_require_local_gain = false;
    m_costing.m_kelo_device = false;

    FENRO_AMU& amu = *FENRO_AMU::Get();
    int best = domain_wns;
    int accepted = 0;
    int non_improving = 0;
    for (const LUTOPT_CANDIDATE& candidate : candidates)
    {
        tdb.reset_changed_flop_window();
        CDB_ATOM_NODE* lut = candidate.output->get_my_node();
        std::unique_ptr<FENRO_VERILOG> dump;
        if (fenro_settings().fenro_lutopt_dump_verilog)
        {
            dump = std::make_unique<FENRO_VERILOG>(std::vector<CDB_ATOM_NODE*>{lut},
                                                   fenro_settings().fenro_lutopt_dump_verilog_depth, "finalize",
                                                   "lutopt", nullptr);
            dump->write_module("golden", "lutopt_golden", &lutopt_channel());
        }
        // A trial has to start with no pending connection changes and no open checkpoint;
        // otherwise undoing it could also take back edits that are not its own.
        if (tdb.has_vcm_pending_changes())
            FENRO_INTERNAL_ERROR("!m_tdb_api->has_vcm_pending_changes()");
        if (amu.get_vcm_checkpoint() != 0)
            FENRO_INTERNAL_ERROR("FENRO_AMU::Get()->get_vcm_checkpoint() == 0");

        m_costing.m_oterm = candidate.output;
        // Looks for the input on the LUT's critical path: the first driven one whose slack equals
        // the slack of the output. If none matches, m_iterm stays null. It is cleared for each
        // candidate so that a pin of the previous LUT is not carried over.
        m_costing.m_iterm = nullptr;
        for (CDB_ATOM_ITERM* input : lut->iterms())
            if (input->get_source() != nullptr && iterm_domain_slack(input) == candidate.slack)
            {
                m_costing.m_iterm = input;
                break;
            }
        save_checkpoint();
        fenro_debug_printf("TRY %s %d (dom %d->%d  Local wns %+d) Atom: %u", name(), accepted, m_domain.src_clock,
                           m_domain.dst_clock, oterm_domain_slack(candidate.output, true), lut->get_id());
        const bool ok = optimize_lut(candidate.output);
        if (ok)
        {
            ++accepted;
            // Only a rise of the domain's worst slack counts as progress; other accepted trials
            // use up the allowance, which an improvement does not refill. The limit is tested
            // before the count goes up, so with a maximum of 2 the third such trial ends the pass.
            // That trial stays in the netlist and is included in the returned count.
            const int now = get_domain_wns(tdb, m_domain);
            if (now > best)
                best = now;
            else if (non_improving >= m_settings.max_non_critical_ops)
            {
                fenro_debug_printf("VM Debug: Quiting %s, reached max non_critical_ops (%d)", name(), non_improving);
                if (dump)
                    dump->remove_dump_files();
                break;
            }
            else
                ++non_improving;
        }
        if (dump && ok)
            dump->write_module("improved", "lutopt_improved", &lutopt_channel());
        else if (dump)
            dump->remove_dump_files();
    }
    // A trial that ended before its check leaves the edit layer's mode byte as the checkpoint set it.
    if (m_costing.m_amu_mode_saved)
        amu.set_mode(m_costing.m_saved_amu_mode);
    return accepted;
}

// Final step of a trial: the subclass makes its edits after save_checkpoint and then calls this to
// have them timed. On true the edits stay and the checkpoint data is dropped, so the next trial
// can start from a clean state. The costs from before the trial are copied first because they are
// needed for the log lines after the check.
bool FENRO_PR_LUTOPT::accept_or_reject(const VCM_IMPLEMENT_ARGS* args)
{
    ++m_num_tries;
    const int local_before = m_costing.m_domain_wns_before;
    const int global_before = m_costing.m_global_cost_before;
    // Without soft-fail flags the costing record undoes a trial that does not pass itself, so the netlist,
    // routing and timing are back at the checkpoint whenever this answers false.
    if (m_costing.check_timing_cost(args, nullptr, nullptr))
    {
        const int local =
            m_domain == TDC_INCR_WNS_DOMAIN{} ? SLACK_UNDEFINED : oterm_domain_slack(m_costing.m_oterm, true);
        const int global = FENRO_TDB_API::get_wns_cost(lutopt_timing().get_wns_map());
        FENRO_AMU::Get()->clear_vcm_checkpoint_data();
        ++m_num_better;
        fenro_debug_printf("%s %s  Local wns: %d (%+d)  Global wns: %d (%+d)", "ACCEPT", name(), local,
                           local - local_before, global, global - global_before);
        return true;
    }
    // A rejected trial whose connection step succeeded was turned down on its timing and counts as
    // worse; one whose connection step did not succeed counts as failed.
    if (m_costing.m_vcm_status == VCM_STATUS_SUCCESS)
        ++m_num_worse;
    else
        ++m_num_fail;
    fenro_debug_printf("%s %s  Local wns: %d (%+d)  Global wns: %d (%+d)", "REJECT", name(), local_before, 0,
                       global_before, 0);
    return false;
}

// Fills lut with the mask, drivers and inversions by port, and merges the drivers into sources.
// That list may already hold entries from another LUT: since a driver appears once, equal indices
// in two analyses mean the same signal. The returned hash covers the seed, the atom id and the
// slacks of the driven inputs, so passing one result as the next seed yields a key for a chain of
// LUTs.
unsigned FENRO_PR_LUTOPT::analyze_lut_inputs(const CDB_ATOM_NODE* atom, FENRO_LUT_ANALYSIS& lut, unsigned seed,
                                             FENRO_LUT_SOURCES& sources) const
{
    lut.mask = atom->get_lutmask();
    lut.src.fill(FENRO_LUT_PORT_UNUSED);
    lut.inverted.fill(false);
    unsigned h = lutopt_mix(seed, atom->get_id());
    for (const CDB_ATOM_ITERM* input : atom->iterms())
    {
        // Constant inputs must get past this test even when not reported as connected, because
        // they still fix the value of a port; only truly open ports keep the unused mark.
        if (!input->is_connected(false) && !input->is_vcc_or_gnd())
            continue;
        const int p = input->get_port_type() - DB_IPORT_DATAA;
        if (p < 0 || p >= FENRO_LUT_PORTS)
            FENRO_INTERNAL_ERROR("iidx >= 0 && iidx <= 7");
        lut.inverted[p] = input->is_inverted();
        if (input->is_vcc_or_gnd())
        {
            lut.src[p] = input->is_vcc() ? FENRO_LUT_PORT_VCC : FENRO_LUT_PORT_GND;
            continue;
        }
        CDB_ATOM_OTERM* driver = input->get_source();
        if (driver == nullptr)
            FENRO_INTERNAL_ERROR("src");
        // An input without a path in this domain becomes INT_MAX, so it ranks as least critical
        // and loses every comparison with a real slack.
        int slack = iterm_domain_slack(input);
        if (slack == SLACK_UNDEFINED)
            slack = INT_MAX;
        const auto known = std::find_if(sources.begin(), sources.end(),
                                        [driver](const FENRO_LUT_SOURCE& s) { return s.source == driver; });
        if (known != sources.end())
        {
            // A driver seen on several pins keeps its worst slack: pins at -30 and -75 leave one
            // entry with -75, and both ports then point to it.
            known->slack = std::min(known->slack, slack);
            lut.src[p] = static_cast<int>(known - sources.begin());
        }
        else
        {
            lut.src[p] = static_cast<int>(sources.size());
            sources.push_back({driver, slack});
        }
        // The pin's own slack is mixed in, not the merged one. Constants are skipped above and
        // leave the hash unchanged.
        h = lutopt_mix(h, static_cast<unsigned>(slack));
    }
    return h;
}

void FENRO_PR_LUTOPT::print_lut(const char* prefix, const FENRO_LUT_ANALYSIS& lut, const FENRO_LUT_SOURCES& sources)
{
    fenro_debug_printf("VM Debug: %s mask 64'h%016" PRIx64, prefix, lut.mask);
    if (!fenro_msg_debug_enabled(3))
        return;
    for (int p = 0; p < FENRO_LUT_PORTS; ++p)
    {
        const char* relation = lut.inverted[p] ? "!=" : "==";
        if (lut.src[p] < 0)
            fenro_msg_debug(3, "VM Debug: %s input %d %s %d", prefix, p, relation, lut.src[p]);
        else
        {
            const FENRO_LUT_SOURCE& source = sources[lut.src[p]];
            fenro_msg_debug(3, "VM Debug: %s input %d %s aid%u %d", prefix, p, relation,
                            source.source->get_my_node()->get_id(), source.slack);
        }
    }
}

// Tells whether a LUT's mask and inputs may be rewritten: it must be a modifiable combinational
// cell whose inputs all sit on data ports A to H and are not global, and whose outputs are used
// only as the combinational output. Any other use would depend on more than the mask.
bool FENRO_PR_LUTOPT::is_modifiable_lut(const CDB_ATOM_NODE* atom)
{
    if (atom == nullptr || !atom->is_lcell_comb() || !atom->is_modifiable())
        return false;
    for (const CDB_ATOM_ITERM* input : atom->iterms())
        if (input->is_global() || input->get_port_type() < DB_IPORT_DATAA || input->get_port_type() > DB_IPORT_DATAH)
            return false;
    // A wire LUT of this kind also depends on what drives it, so its drivers are checked through a
    // flattened traversal. An input without a driver is no obstacle.
    if (KPR::WIRELUTS::is_pr_input_wirelut(atom))
        for (const CDB_ATOM_ITERM* input : atom->iterms())
        {
            const CDB_ATOM_OTERM* driver = input->get_source(CDB_TRAVERSE::FLATTEN);
            if (driver == nullptr)
                continue;
            const CDB_ATOM_NODE* source = driver->get_my_node();
            if (!source->is_modifiable())
                return false;
            if (KPR::WIRELUTS::is_pr_output_wirelut(source) &&
                !FITCC_ENV::get_env()->get_atom_netlist()->is_modifiable())
                return false;
        }
    for (const CDB_ATOM_OTERM* output : atom->oterms())
        if (output->get_any_usage_as() != DB_OPORT_COMB_OUT)
            return false;
    return true;
}

int FENRO_PR_LUTOPT::lut_port_symbol(int port)
{
    if (port < 0 || port >= FENRO_LUT_PORTS)
        FENRO_INTERNAL_ERROR("idx >= 0 && idx <= 7");
    return DB_IPORT_DATAA + port;
}

CDB_ATOM_ITERM* FENRO_PR_LUTOPT::lut_port_iterm(const CDB_ATOM_NODE* lut, int port)
{
    return lut->get_input_term_by_type(lut_port_symbol(port));
}

// A domain missing from the map gives INT_MAX, which callers read as nothing to fix because it is
// not negative.
int FENRO_PR_LUTOPT::get_domain_wns(FENRO_TDB_API& tdb, const TDC_INCR_WNS_DOMAIN& domain)
{
    const FENRO_WNS_MAP map = tdb.get_wns_map();
    const auto entry = map.find(domain);
    return entry == map.end() ? INT_MAX : entry->second.first;
}

int FENRO_PR_LUTOPT::iterm_domain_slack(const CDB_ATOM_ITERM* iterm) const
{
    return get_node_domain_wns(lutopt_timing().get_tdb_node_from_iterm(iterm), m_domain, true);
}

int FENRO_PR_LUTOPT::oterm_domain_slack(const CDB_ATOM_OTERM* oterm, bool update) const
{
    return lutopt_timing().get_oterm_domain_wns(oterm, m_domain, update);
}
