#include "host/driver/driver_fenro.h"

#include <cstdio>
#include <iomanip>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "fitter/fenro/h/fenro_apply_stats.h"
#include "fitter/fenro/h/fenro_entry.h"
#include "fitter/fenro/h/fenro_plan_list.h"
#include "host/core/h/cfg.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_place.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/place/h/aic_module_placement.h"
#include "host/session/h/host_design.h"
#include "host/session/h/host_fitter.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/sta_report.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"

namespace
{

using DOMAIN_SUMMARIES = std::map<TDC_INCR_WNS_DOMAIN, STA_DOMAIN_SUMMARY>;

// The design's timing as the host sees it, from a fresh timing netlist, which the optimiser then works on: the
// figures before and after a phase come from the same delay model, whatever the optimiser annotated meanwhile.
// Null when the design cannot be timed (the reason in `errors`).
TDB_NETLIST* time_design(const HOST_SESSION& session, DOMAIN_SUMMARIES& summaries, std::ostream& errors)
{
    TDB_MANAGER::get()->delete_tdb_netlist();
    try
    {
        TDB_NETLIST* timing = create_session_timing_netlist(session);
        summaries = sta_domain_summaries(*timing);
        return timing;
    }
    catch (const TDB_ERROR& error)
    {
        errors << "design " << session.get_design()->m_name << ": timing: " << error.what() << '\n';
        return nullptr;
    }
}

std::string picoseconds(int value)
{
    return std::to_string(value) + " ps";
}

std::string failing(const STA_DOMAIN_SUMMARY& summary)
{
    return std::to_string(summary.failing_endpoints) + " of " + std::to_string(summary.endpoints);
}

// One short table per domain; a domain that exists on one side only shows "-" on the other.
void print_domain_tables(const DOMAIN_SUMMARIES& before, const DOMAIN_SUMMARIES& after, std::ostream& out)
{
    DOMAIN_SUMMARIES domains = before;
    domains.insert(after.begin(), after.end());
    if (domains.empty())
        out << "Timing: no constrained paths\n";
    for (const auto& [domain, any] : domains)
    {
        const auto was = before.find(domain);
        const auto now = after.find(domain);
        const auto cell = [](const DOMAIN_SUMMARIES::const_iterator& it, const DOMAIN_SUMMARIES& side, auto field) {
            return it == side.end() ? std::string("-") : field(it->second);
        };
        const auto row = [&](const char* label, auto field) {
            out << "  " << std::left << std::setw(18) << label << std::right << std::setw(14)
                << cell(was, before, field) << std::setw(14) << cell(now, after, field) << '\n';
        };
        out << "Timing domain " << any.name << ":\n"
            << "  " << std::left << std::setw(18) << "" << std::right << std::setw(14) << "before" << std::setw(14)
            << "after" << '\n';
        row("WNS", [](const STA_DOMAIN_SUMMARY& s) { return picoseconds(s.wns); });
        row("TNS", [](const STA_DOMAIN_SUMMARY& s) { return picoseconds(s.tns); });
        row("failing endpoints", failing);
    }
}

void print_algorithm_lines(const FENRO_APPLY_STATS& statistics, std::ostream& out)
{
    if (statistics.empty())
    {
        out << "Algorithms: none tried a solution\n";
        return;
    }
    for (const auto& [name, counts] : statistics)
    {
        std::ostringstream seconds;
        seconds << std::fixed << std::setprecision(3) << counts.seconds;
        out << "Algorithm " << name << ": " << counts.tried << " solutions tried, " << counts.accepted << " accepted, "
            << counts.rejected << " rejected, " << seconds.str() << " s\n";
    }
}

// The place fix-up flag is the host's process-wide switch: set for the call only, also when it throws.
class PLACE_FIXUP_SCOPE
{
public:
    explicit PLACE_FIXUP_SCOPE(bool on) : m_saved(RAPID_RECOMPILE_OP::is_recompile_place_fixup_fenro())
    {
        RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(on);
    }
    ~PLACE_FIXUP_SCOPE() { RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(m_saved); }
    PLACE_FIXUP_SCOPE(const PLACE_FIXUP_SCOPE&) = delete;
    PLACE_FIXUP_SCOPE& operator=(const PLACE_FIXUP_SCOPE&) = delete;

private:
    bool m_saved;
};

// The timing netlist lives for one phase.
struct TIMING_NETLIST_SCOPE
{
    ~TIMING_NETLIST_SCOPE() { TDB_MANAGER::get()->delete_tdb_netlist(); }
};

// What the placer does with the LAB view a placement-time optimiser call leaves: every LUT and register of a LAB
// position takes the site of that position at the LAB's location (atoms the call moved or copied included).
// Answers the number of atoms whose site changed.
int commit_lab_placement(const HOST_SESSION& session)
{
    HOST_FITTER* fitter = session.get_fitter();
    const DYGR_PLACE_INFO* place = session.get_device()->get_dygr_die_info()->get_place_info();
    if (fitter == nullptr || place == nullptr)
        return 0;
    const FMAIN_LAB_MANAGER& labs = fitter->lab_manager();
    int moved = 0;
    for (int lab = 0; lab < labs.num_labs(); ++lab)
    {
        float fx = 0.0f;
        float fy = 0.0f;
        if (!labs.get_lab_location(lab, fx, fy))
            continue;
        const std::vector<CDB_ATOM_NODE*>& slots = labs.get_lab_atoms(lab);
        for (std::size_t slot = 0; slot < slots.size(); ++slot)
        {
            CDB_ATOM_NODE* atom = slots[slot];
            if (atom == nullptr || !(atom->is_lcell_comb() || atom->is_ff()))
                continue;
            const int site = place->get_location_index(static_cast<int>(fx + 0.5f), static_cast<int>(fy + 0.5f),
                                                       static_cast<int>(slot));
            if (site >= 0 && site != atom->get_location_index())
            {
                atom->set_location(site);
                ++moved;
            }
        }
    }
    return moved;
}

// What the fitter asks of an optimiser call. The stand-in fitter has no flow of its own that would decide it, so a
// run asks for the Post APL-BLE options pass (retiming, shift registers, convex-hull placement) through the ini.
FENRO_OPTIONS call_options()
{
    FENRO_OPTIONS options;
    options.do_post_apl_ble_opts = cfg_is_on("driver_post_apl_ble_opts", false);
    return options;
}

} // namespace

bool run_optimiser_phase(HOST_SESSION& session, const DRIVER_PHASE_INFO& phase, std::ostream& out, std::ostream& errors)
{
    const TIMING_NETLIST_SCOPE timing_scope;
    DOMAIN_SUMMARIES before;
    const TDB_NETLIST* timing = time_design(session, before, errors);
    if (timing == nullptr)
        return false;
    const int hold_before = timing->get_sta().get_worst_hold_slack_of_design();
    const bool estimated = session.get_routing()->size() == 0;
    out << "Optimiser phase: " << fenro_plan_name(phase.strategy) << (phase.place_fixup ? ", place fix-up" : "")
        << (estimated ? " (estimated delays)" : "") << '\n';
    out.flush();
    fenro_reset_apply_stats();
    bool ran = false;
    {
        const PLACE_FIXUP_SCOPE fixup(phase.place_fixup);
        // The phase's own lines (its plan, its debug lines at the levels the ini asks for) reach standard output
        // through the messages' echo while it runs.
        ran = fenro(phase.strategy, call_options());
        std::fflush(stdout);
    }
    out << "Optimiser call " << (ran ? "succeeded" : "failed") << '\n';
    if (estimated && !phase.place_fixup)
    {
        out << "LAB placement committed: " << commit_lab_placement(session) << " atoms on new sites\n";
        // AIC logic modules the call made take the AIC sites of free ALMs (only devices with AIC sites have any).
        if (const int modules = place_aic_modules(*session.get_design()->m_netlist, *session.get_device()); modules > 0)
            out << "AIC logic modules placed: " << modules << '\n';
    }
    // The call (a place fix-up's included) may have moved atoms between sites: the router reads the index.
    if (estimated && session.get_fitter() != nullptr)
        session.get_fitter()->place_db().update(false);
    DOMAIN_SUMMARIES after;
    timing = time_design(session, after, errors);
    if (timing == nullptr)
        return false;
    print_domain_tables(before, after, out);
    out << "Worst hold slack: " << picoseconds(hold_before) << " before, "
        << picoseconds(timing->get_sta().get_worst_hold_slack_of_design()) << " after\n";
    print_algorithm_lines(fenro_apply_stats(), out);
    return ran;
}
