// The critical-path passes of the apply engine: domain by domain, each generator works on the drivers of
// the domain's most critical nodes until it stops finding changes worth keeping.

#include "fitter/fenro/apply/fenro_apply_pass_scope.h"
#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_apply_order.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_entry.h"
#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_soln_generator.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/amm_atom_attr.h"

#include <algorithm>
#include <set>

// Works through timing domains in nested loops, repeating each level while the one below still
// gets changes accepted and no limit is hit. apply_crit_paths sets up the RACAD request and the
// skew core around the whole run, apply_domains chooses the domains, apply_domain repeats the
// generator list, and apply_generator collects drivers, has solutions generated and applies them.
// Drivers and solutions travel between these steps in the shared members m_drivers and
// m_solutions, so the order collect, generate, apply, clear must be kept.
std::int32_t fenro_racad_mode = 5;

namespace
{
// The WNS-cost iterations of one domain stop after this many that did not raise it (over the whole call).
constexpr int MAX_UNIMPROVED_ITERATIONS = 5;
constexpr std::uint32_t TRIED_PINS_DOMAIN_BUCKETS = 61;
constexpr int RACAD_MODE_DEFAULT = 3;
} // namespace

// The comma expression opens the bin first and then stores the name, by which the destructor
// closes it; the bin therefore spans the object's lifetime.
FENRO_APPLY_PROFILE_BIN::FENRO_APPLY_PROFILE_BIN(const char* name, const char* group)
    : m_on(false), m_name((GEN_PROFILE_BINS::open_with_tag("FENRO", name, 0x7fffffff, group), name)),
      m_gate(FENRO_KEYS::DISABLE_PROFILE_BINS.read_or(fenro_disable_profile_bins_default()))
{
}

FENRO_APPLY_PROFILE_BIN::~FENRO_APPLY_PROFILE_BIN()
{
    GEN_PROFILE_BINS::close(m_name);
}

void FENRO_APPLY::apply_crit_paths(const FENRO_GENERATOR_LIST& generators, const TDC_INCR_WNS_DOMAIN* domain)
{
    refresh_wns_map();
    // Only a request made here is removed here: a removal without one would close a request of the caller.
    const bool flow = FENRO_KEYS::FLOW_CALL_GLOBAL_SKEW_OPT.read();
    bool requested = true;
    // With the flow setting on and the mode at its initial 5, mode 5 is requested. If the mode has
    // been set to 3, this branch is skipped and m_use_racad alone decides.
    if (flow && fenro_racad_mode != RACAD_MODE_DEFAULT)
        FENRO_RACAD_MGR::request_racad(true, fenro_racad_mode);
    else if (m_use_racad)
        FENRO_RACAD_MGR::request_racad(false, RACAD_MODE_DEFAULT);
    else
        requested = false;
    refresh_wns_map();
    m_tdb_api->show_fmax("Before FENRO_APPLY::apply_crit_paths");
    CreateSkewCore(domain, true);
    check_slack(true);
    apply_domains(generators, domain);
    ReleaseSkewCore();
    m_tdb_api->update_timing();
    m_tdb_api->show_fmax("After FENRO_APPLY::apply_crit_paths");
    if (requested)
        FENRO_RACAD_MGR::remove_racad();
}

void FENRO_APPLY::apply_crit_paths_one(FENRO_SOLN_GENERATOR* generator, const TDC_INCR_WNS_DOMAIN* domain)
{
    apply_crit_paths(FENRO_GENERATOR_LIST{generator}, domain);
}

void FENRO_APPLY::apply_domains(const FENRO_GENERATOR_LIST& generators, const TDC_INCR_WNS_DOMAIN* domain)
{
    const FENRO_APPLY_PROFILE_BIN bin("fenro_apply_domains", "fenro_opto");
    // A domain named by the caller is worked on even if it is in the skip set; null means all
    // reported domains except the skipped ones.
    if (domain != nullptr)
    {
        apply_domain(generators, *domain);
        return;
    }
    std::set<TDC_INCR_WNS_DOMAIN> skip;
    m_design->GetTimingOptSkipDomains(skip);
    std::vector<TDC_INCR_WNS_DOMAIN> domains;
    m_tdb_api->get_wns_domains(domains, false);
    for (const TDC_INCR_WNS_DOMAIN& each : domains)
        if (skip.count(each) == 0)
            apply_domain(generators, each);
}

bool FENRO_APPLY::apply_domain(const FENRO_GENERATOR_LIST& generators, const TDC_INCR_WNS_DOMAIN& domain)
{
    // The registers a kept post-route change touches get their clock skews re-optimised on this domain.
    CreateSkewCore(&domain, true);
    // Starting with an empty memo keeps pins tried for one domain from counting as tried in the
    // next.
    m_tried_pins.clear();
    m_tried_pins.rehash(TRIED_PINS_DOMAIN_BUCKETS);
    // Points at the caller's object, so it has to be reset to null before this method returns.
    m_pass_context = &domain;
    bool accepted_in_call = false;
    int unimproved = 0;
    for (;;)
    {
        const int before = FENRO_TDB_API::get_wns_cost(m_wns_map);
        bool accepted = false;
        // The call stands left of the || so that each generator runs even after an earlier one had
        // a change accepted; the other way round, short-circuiting would skip it.
        for (FENRO_SOLN_GENERATOR* generator : generators)
            accepted = apply_generator(generator, domain) || accepted;
        accepted_in_call = accepted_in_call || accepted;
        if (!accepted)
            break;
        // A higher cost value is the better one here. Going from 10 to 12 counts nothing, while
        // staying at 12 adds one; a later gain does not reset the count, and the fifth such
        // iteration ends the loop.
        if (FENRO_TDB_API::get_wns_cost(m_wns_map) <= before && ++unimproved >= MAX_UNIMPROVED_ITERATIONS)
            break;
    }
    ReleaseSkewCore();
    m_pass_context = nullptr;
    return accepted_in_call;
}

bool FENRO_APPLY::apply_generator(FENRO_SOLN_GENERATOR* generator, const TDC_INCR_WNS_DOMAIN& domain)
{
    const int max_iterations = generator->m_ma_value;
    const int max_drivers = fenro_settings().fenro_max_driver_count;
    // Has to be opened before the loop, since collecting drivers reads m_generator and m_marked,
    // and is named so that it lasts until the return.
    const PASS_SCOPE pass(*this, generator, PASS_SCOPE::WITH_MARKS, PASS_SCOPE::DROP_BLACKLIST);
    bool result = false;
    for (int iteration = 1;; ++iteration)
    {
        collect_drivers(domain);
        // Too many critical drivers: the domain is not worth trying driver by driver.
        if (max_drivers > 0 && m_drivers.size() > static_cast<std::size_t>(max_drivers))
        {
            // With a limit of 200, 200 drivers go on and 201 stop here. A true result from earlier
            // iterations is still returned.
            clear_drivers();
            break;
        }
        bool progress = false;
        for (const std::unique_ptr<FENRO_APPLY_DRIVER>& driver : m_drivers)
        {
            generate_solutions(driver.get());
            if (generator->m_apply_per_driver)
            {
                // The next iteration collects the drivers afresh, so the new critical ones come first.
                if (apply_solutions(false))
                {
                    progress = true;
                    break;
                }
            }
            else if (m_max_bob > 0 && m_solutions.size() > static_cast<std::size_t>(m_max_bob))
                break;
        }
        // In this mode solutions of several drivers pile up before one joint apply. The cap is
        // tested after a whole driver, so with a cap of 8, 7 held and 4 added give 11 before
        // collecting stops.
        if (!generator->m_apply_per_driver)
        {
            // Being stable, the sort leaves equally ranked solutions in the order of their
            // drivers.
            std::stable_sort(m_solutions.begin(), m_solutions.end(),
                             [](const std::unique_ptr<FENRO_APPLY_SOLN>& a,
                                const std::unique_ptr<FENRO_APPLY_SOLN>& b) { return fenro_soln_order(*a, *b); });
            progress = apply_solutions(false);
        }
        clear_drivers();
        if (!progress)
            break;
        result = true;
        // Only iterations that made progress get here, so a limit of 3 ends the pass after the
        // third success; 0 means no limit.
        if (max_iterations > 0 && iteration == max_iterations)
            break;
    }
    return result;
}

// Appends to m_drivers, so the list must be empty on entry, which apply_generator ensures by
// clearing it after each iteration. The seen map is new on each call, so sources offered last time
// are offered again.
void FENRO_APPLY::collect_drivers(const TDC_INCR_WNS_DOMAIN& domain)
{
    AMM_ATOM_ATTR_SPARSE<int> seen("seen", m_design->get_amu_util());
    std::vector<TDB_NODE*> nodes;
    m_tdb_api->get_min_margin_nodes(nodes, domain, 0);
    for (const TDB_NODE* node : nodes)
        add_drivers_of_timing_node(node, seen);
    std::stable_sort(m_drivers.begin(), m_drivers.end(),
                     [](const std::unique_ptr<FENRO_APPLY_DRIVER>& a, const std::unique_ptr<FENRO_APPLY_DRIVER>& b) {
                         return fenro_driver_order(*a, *b);
                     });
}
