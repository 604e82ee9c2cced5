/*
 * Routes the design's connections with the fit router and commits the answer to the host's chip
 * database. Construction gathers the architecture, the route graph and the options and, if asked,
 * loads a table of delay budgets; run() then checks the host objects, moves timing to the slow
 * corner, obtains a result by one of two roads and commits it only if it succeeded. The input
 * builder reaches the slack allocator through a small adapter that it creates and runs by
 * callback. Two file-level debug flags, set by run() before routing starts, are shared by the
 * later steps.
 */
#include "fitter/tarvon/h/tarvon_fit_router_shell.h"

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "fitter/tarvon/fr/tarvon_fit_connection_extraction.h"
#include "fitter/tarvon/fr/tarvon_fit_exchange_files.h"
#include "fitter/tarvon/fr/tarvon_fit_router_input_builder.h"
#include "fitter/tarvon/fr/tarvon_fit_router_shell_error.h"
#include "fitter/tarvon/fr/tarvon_fr_slack_allocator.h"
#include "fitter/tarvon/h/tarvon_fit_router_commit.h"
#include "fitter/tarvon/h/tarvon_fit_router_inputs.h"
#include "fitter/tarvon/h/tarvon_fit_router_result.h"
#include "fitter/tarvon/h/tarvon_fit_routing_text.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "host/core/h/host_input_error.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/fitcc_tdc_utility.h"
#include "host/fitcore/h/fit_ki.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/cdb_re_routing_modifier.h"
#include "host/place/h/dbcm_bundle.h"
#include "host/place/h/u2b2_port_map.h"
#include "host/timing/h/tdb_corner_manager.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_timing_model.h"
#include "host/timing/h/tdc_accessories.h"

namespace {

// Read at the start of every run and kept afterwards; every operation of the fit-router road reads them.
bool s_debug_commit = false;
bool s_debug_a2c_directives = false;

// Needs a loaded device: without one the flow ends in an internal error instead of falling back to
// a default family.
DEV_FAMILY_ENUM current_family()
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) FIT_SHELL_INTERNAL_ERROR("device != nullptr");
    return device->get_basic_info()->get_family_enum();
}

// Reads the current device without testing it, so a device must be loaded. A device without a die,
// without die routing data or without route info gives null, which the caller has to expect.
const DYGR_ROUTE_GRAPH* current_route_graph()
{
    DEV_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_die_info();
    const DYGR_DIE_INFO* dygr_die = die != nullptr ? die->get_dygr_die_info() : nullptr;
    if (dygr_die == nullptr || dygr_die->get_route_info() == nullptr) return nullptr;
    return dygr_die->get_route_info()->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
}

// A host object the run cannot go without; its absence ends the flow with the object's name.
template <class OBJECT>
OBJECT* checked(OBJECT* object, const char* text)
{
    if (object == nullptr) FIT_SHELL_INTERNAL_ERROR(text);
    return object;
}

// The slack allocator as the input builder runs it. A host without a timing netlist has nothing to time, and a
// design the minimum-delay route cannot route has no delays to time: the connections then keep their default
// budgets.
class SHELL_SLACK_ALLOCATION final : public FIT_ROUTER::SLACK_ALLOCATION {
public:
    SHELL_SLACK_ALLOCATION(const CDB_RE_ROUTING* routing, TARVON::DEVICE_GRAPH* graph, const FIT_ROUTER_SHELL* shell)
        : m_allocator(routing, graph, shell)
    {
    }

    void run(const FIT_ROUTER::FIT_ROUTER_INPUTS& inputs) override
    {
        const TDC_ACCESSORIES* accessories = tdc_get_accessories();
        if (accessories == nullptr || accessories->get_tdb_netlist() == nullptr) {
            TARVON::tarvon_debug_print("%s", "fit router: no timing netlist; connections keep their default budgets");
            return;
        }
        // The inputs arrive const, so the allocator works on an object of its own and the
        // builder's inputs stay as they were.
        FIT_ROUTER::FIT_ROUTER_INPUTS copy(inputs);
        try {
            // Only a host input error is turned into a debug message; any other exception leaves
            // run() and stops the flow.
            m_allocator.run(copy);
        } catch (const HOST_INPUT_ERROR& error) {
            // A connection without any path: the route itself then names the design as unroutable, with the
            // report of its iterations.
            TARVON::tarvon_debug_print("fit router: no budgets: %s", error.what());
        }
    }

    std::optional<FIT_ROUTER::SLACK_RESULT> result(const FIT_ROUTER::LOGICAL_PORT_KEY& port) const override
    {
        // An empty result means that the allocator holds no budget for this port, which is also
        // the outcome when run() returned early for lack of a timing netlist.
        if (!m_allocator.has_delay_budget(port)) return std::nullopt;
        const TARVON_FR_DELAY_BUDGET budget = m_allocator.get_delay_budget(port);
        // The aggregate is filled by position: criticality first, then the maximum, then the
        // minimum delay budget. Swapping the last two would still compile.
        return FIT_ROUTER::SLACK_RESULT{budget.criticality, budget.max_db, budget.min_db};
    }

private:
    TARVON_FR_SLACK_ALLOCATOR m_allocator;
};

}  // namespace

bool FIT_ROUTER_SHELL::is_debug_commit_on() { return s_debug_commit; }

bool FIT_ROUTER_SHELL::is_debug_a2c_directives_on() { return s_debug_a2c_directives; }

// Without the read-in switch the budget table stays empty. With it the table must come from the
// exchange file, and a missing file is an input error, because silently routing without the
// requested budgets would hide the mistake.
FIT_ROUTER_SHELL::FIT_ROUTER_SHELL()
    : m_arch(FIT::KI::gather_arch(current_family())), m_route_graph(current_route_graph()),
      m_setup(FIT_ROUTER::FIT_ROUTER_SETUP_OPTIONS::read())
{
    if (m_setup.read_in_db_and_crit) {
        TARVON::tarvon_debug_print("start derserializing m_logical_port_to_db_and_crit");
        std::optional<FIT_ROUTER::DB_AND_CRIT_TABLE> deserialized = FIT_ROUTER::read_db_and_crit_file();
        if (!deserialized)
            throw HOST_INPUT_ERROR(std::string(FIT_ROUTER::DB_AND_CRIT_FILE) +
                                   ": delay budgets and criticalities: the file does not exist (the ini switch "
                                   "fit_router_read_in_db_and_crit asks for it)");
        // The table is moved out of the optional, so only the member may be used from here on, as
        // the count below does.
        m_logical_port_to_db_and_crit = std::move(*deserialized);
        TARVON::tarvon_debug_print("deserialized successfully, m_logical_port_to_db_and_crit has %d entries",
                                   static_cast<int>(m_logical_port_to_db_and_crit.size()));
    }
}

// Returns true or throws; there is no false result. The host objects are checked before anything
// is changed, so a missing one ends the run with timing, routing and the pending flag untouched.
bool FIT_ROUTER_SHELL::run()
{
    FITCC_ENV* environment = checked(FITCC_ENV::get_env(), "env");
    CDB_CHIP_DB_ENTRY* chip_entry = environment->get_chip_db_entry();
    // A null chip entry is turned into a null routing here, so both cases are reported under the
    // routing's name.
    CDB_RE_ROUTING* previous_routing =
        checked(chip_entry != nullptr ? chip_entry->get_routing() : nullptr, "previous_cdb_routing");
    const CDB_ATOM_NETLIST* atom_netlist = checked(environment->get_atom_netlist(), "const_atom_netlist");
    const std::unique_ptr<U2B2_TIMING_UTIL> timing_util = U2B2_TIMING_UTIL::create_util();
    checked(timing_util.get(), "u2b2_timing_util");
    checked(A2C_INTERFACE::get_instance(), "a2c_iface");
    checked(chip_entry, "chip_entry != nullptr");
    DBCM_BUNDLE* bundle = checked(DBCM_BUNDLE_SINGLETON::get_bundle(), "bundle != nullptr");
    checked(bundle->get_device(), "device != nullptr");
    checked(bundle->get_port_map_db(), "port_map_db != nullptr");

    const DEV_FAMILY_ENUM family = current_family();
    // Copied before routing because the accessors above return these flags, not the setup's
    // fields, and the input preparation asks them. Before the first run both read false.
    s_debug_commit = m_setup.debug_commit;
    s_debug_a2c_directives = m_setup.debug_a2c_directives;
    // Timing is switched ahead of the choice of road below, so both roads start from the slow
    // corner.
    change_default_dat_to_slow_corner(*environment, m_setup.slack_allocator_multi_corner);

    m_run_statistics.clear();
    const FIT_ROUTER::RESULT result =
        m_setup.run_outside_ostrel ? run_outside_ostrel(previous_routing, atom_netlist, timing_util.get(), family)
                                   : run_in_ostrel_with_dygr(previous_routing, atom_netlist, timing_util.get(), family);
    // Thrown before the commit, so an incomplete result never reaches the chip database and the
    // fit routing stays pending.
    if (!result.success)
        throw HOST_INPUT_ERROR(std::string(FIT_ROUTER::RESULT_FILE) +
                               ": FIT_ROUTER failed to route all connections! (the outside run's result says so)");
    TARVON::tarvon_debug_print("FIT_ROUTER routed all connections successfully!");

    // This dump shows the router's result before the commit; the outgoing dump further down shows
    // the host's routing after it. Comparing the two tells on which side of the commit a
    // difference arose.
    if (s_debug_commit) {
        std::ostringstream post_merge;
        FIT_ROUTER::print_fit_routing_text(post_merge, result.routing, KTL::TIE_PRINT_OPTIONS{50, 2, 0, true});
        post_merge << "\n";
        host_write_text_file_or_warn("TARVON", "post_merge", post_merge.str(), "merged routing dump");
    }
    // The commit's routing modifier stays open until the routing is dumped.
    const std::unique_ptr<CDB_RE_ROUTING_MODIFIER> modifier =
        FIT_ROUTER::commit_fit_result(result, m_arch, FIT_ROUTER::COMMIT_DEBUG{s_debug_commit, s_debug_a2c_directives});
    TARVON::tarvon_debug_print("FIT router commit sucessfully!");
    // The object dumped is the routing fetched at the start of the run, read again now that the
    // commit has been made. Debugging the commit forces this dump even when its own switch is off.
    if (m_setup.dump_outgoing_routing || s_debug_commit) {
        std::ostringstream outgoing;
        previous_routing->debug_dump(outgoing);
        host_write_text_file_or_warn("TARVON", "fit_router_outgoing_routing", outgoing.str(), "outgoing routing dump");
    }
    // Cleared last: an exception in any step above leaves the flag as it was.
    environment->set_fit_routing_pending(false);
    return true;
}

// Makes the slow model the annotated one and, unless several corners are wanted, removes the fast
// corner from the timing netlist. The two models differ only in the second argument of their
// creation, 0 for slow and 1 for fast.
void FIT_ROUTER_SHELL::change_default_dat_to_slow_corner(FITCC_ENV& environment, bool multi_corner)
{
    TARVON::tarvon_debug_print("change_default_dat_to_slow_corner");
    const CMP_FACADE* cmp = environment.get_cmp();
    const FITCC_TDC_UTILITY::MODEL slow = TDB_TIMING_MODEL::create_default_timing_model(cmp, 0, false);
    // The timing utility is fetched or created with the slow model before the switch to that model
    // on the next line.
    environment.get_tdc_utility_or_create_if_necessary(0, 2, {slow}, false, false, false, false, true, false);
    FITCC_TDC_UTILITY::switch_annotated_timing_model(&environment, slow);
    // A multi-corner slack allocation needs the fast corner too, so it is left in place.
    if (multi_corner) return;
    const FITCC_TDC_UTILITY::MODEL fast = TDB_TIMING_MODEL::create_default_timing_model(cmp, 1, false);
    // Without a timing netlist there is no corner to drop.
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    // The fast corner goes only after the switch to the slow model, so the annotated model is not
    // the one being erased.
    if (accessories != nullptr && accessories->get_tdb_netlist() != nullptr)
        accessories->get_tdb_netlist()->get_corner_manager().erase_corner(*fast);
}

// Bundles the shell's state into the builder's settings. The architecture and the budget table are
// passed as pointers to members, so the shell must outlive the settings. The family parameter is
// unnamed because the architecture gathered at construction already depends on it.
FIT_ROUTER::FIT_ROUTER_INPUTS FIT_ROUTER_SHELL::prepare_input_to_fit_router(const CDB_RE_ROUTING* previous_routing,
                                                                            const CDB_ATOM_NETLIST* atom_netlist,
                                                                            const U2B2_TIMING_UTIL* timing_util,
                                                                            DEV_FAMILY_ENUM,
                                                                            TARVON::DEVICE_GRAPH* graph) const
{
    return FIT_ROUTER::build_fit_router_inputs(
        FIT_ROUTER::FIT_INPUT_SETTINGS{&m_arch, is_debug_commit_on(), m_setup.read_in_db_and_crit,
                                       m_setup.run_slack_allocator, m_setup.dump_incoming_routing,
                                       &m_logical_port_to_db_and_crit,
                                       [this](const CDB_RE_ROUTING* routing, TARVON::DEVICE_GRAPH* rr_graph) {
                                           // Runs only when the builder calls it, with the routing
                                           // and graph the builder supplies. It captures the shell
                                           // by pointer, so it must not be kept beyond the shell's
                                           // life.
                                           return std::make_unique<SHELL_SLACK_ALLOCATION>(routing, rr_graph, this);
                                       }},
        previous_routing, atom_netlist, timing_util, graph);
}

bool FIT_ROUTER_SHELL::is_sixlut(const FIT::ITERM& iterm, const CDB_ATOM_NETLIST* atom_netlist,
                                 const U2B2_TIMING_UTIL* timing_util) const
{
    return FIT_ROUTER::is_sixlut(m_arch, iterm, atom_netlist, timing_util);
}
