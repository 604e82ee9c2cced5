// The apply engine's construction and the services the passes and generators call.

#include "fitter/fenro/h/fenro_apply.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_soln_dumper.h"
#include "fitter/fenro/h/fenro_soln_generator.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/tdb_node.h"

#include <algorithm>

// Builds the apply engine from its settings and supplies the helpers its passes share, which turn
// critical timing nodes into driver records and drivers into candidate solutions.
// add_drivers_of_timing_node picks the terminals, add_driver lets the current generator take or
// decline each one, and generate_solutions later asks that generator for proposals on a kept
// driver. These helpers read m_generator and m_marked without setting them, so both must be in
// place before drivers are collected.
std::int32_t fenro_try_count = 0;

namespace
{
// The memo's first size: the next prime above 60.
constexpr std::uint32_t TRIED_PINS_FIRST_BUCKETS = 61;

bool is_post_route_kelo(const FENRO_DESIGN& design)
{
    return design.get_strategy() == FENRO_STRATEGY_POST_ROUTE_KELO;
}

// The window of recent tries watches only the Post Route phase.
std::uint64_t window_size_setting(const FENRO_DESIGN& design)
{
    if (!is_post_route_kelo(design))
        return 0;
    return static_cast<std::uint64_t>(FENRO_KEYS::APPLY_WNS_WINDOW_SIZE.read());
}
} // namespace

// Many initialisers dereference m_design, so it has to be declared ahead of those members in the
// class: C++ initialises in declaration order, whatever the order written here. m_max_bob falls
// back to 8 during place fixup and to 0 otherwise, and apply_generator takes 0 as no cap.
FENRO_APPLY::FENRO_APPLY()
    : m_design(FENRO_DESIGN::Get()), m_tdb_api(m_design->get_tdb()),
      m_max_bob(FENRO_KEYS::APPLY_MAX_BOB.read_or(m_design->is_place_fixup() ? 8 : 0)),
      m_cfi_check(FENRO_KEYS::APPLY_CFI_CHECK.read()), m_track_lab(FENRO_KEYS::APPLY_TRACK_LAB.read()),
      m_tns_only_neg(FENRO_KEYS::TNS_ONLY_NEG.read()), m_dfs_fix(FENRO_KEYS::APPLY_DFS_FIX.read()),
      m_use_racad(!is_post_route_kelo(*m_design) && fenro_is_alm_family(m_design->get_internal_family_enum()) &&
                  FENRO_KEYS::APPLY_USE_RACAD.read()),
      m_dup_incremental(FENRO_KEYS::DUP_INCREMENTAL.read()),
      m_use_bump_blacklist(FENRO_KEYS::USE_BUMP_BLACKLIST.read()),
      m_check_slack_start(FENRO_KEYS::APPLY_CHECK_SLACK_START.read()),
      m_check_hold_slack(FENRO_KEYS::APPLY_CHECK_HOLD_SLACK.read()),
      m_check_slack_mod(FENRO_KEYS::APPLY_CHECK_SLACK_MOD.read()),
      m_check_slack_ie(FENRO_KEYS::APPLY_CHECK_SLACK_IE.read()), m_check_slack(FENRO_KEYS::APPLY_CHECK_SLACK.read()),
      m_max_accept(FENRO_KEYS::APPLY_MAX_ACCEPT.read()),
      m_min_window_gain(FENRO_KEYS::APPLY_MIN_WNS_WINDOW_GAIN.read()), m_window_size(window_size_setting(*m_design)),
      m_ml(*m_design)
{
    m_tried_pins.rehash(TRIED_PINS_FIRST_BUCKETS);
    // Outside the post-route strategy, or with the setting off, no dumper is made and
    // m_soln_dumper stays null, so its users have to test it.
    if (is_post_route_kelo(*m_design) && FENRO_KEYS::SOLN_DUMP_VERILOG.read())
        m_soln_dumper = std::make_unique<FENRO_SOLN_DUMPER>(FENRO_KEYS::SOLN_VERILOG_DEPTH.read());
}

FENRO_APPLY::~FENRO_APPLY() = default;

void FENRO_APPLY::add_driver(CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    if (atom == nullptr || !atom->get_parent_netlist()->is_modifiable())
        return;
    // A null result is the generator declining this terminal, and nothing is recorded then.
    std::unique_ptr<FENRO_APPLY_DRIVER> driver = m_generator->visit_driver(*this, oterm, iterm);
    if (driver == nullptr)
        return;
    driver->m_oterm = oterm;
    driver->m_iterm = iterm;
    // The index is the position at the time of adding, so the third driver kept gets 2.
    // collect_drivers sorts the list afterwards, so it is no subscript into the sorted m_drivers.
    driver->m_index = static_cast<std::int32_t>(m_drivers.size());
    m_drivers.push_back(std::move(driver));
}

// One input pin can give two drivers: the output of the register it feeds, and the terminal that
// drives it. Only the second is checked against seen.
void FENRO_APPLY::add_drivers_of_timing_node(const TDB_NODE* node, AMM_ATOM_ATTR<int>& seen)
{
    const CDB_ATOM_ITERM* iterm = node->get_iterm();
    if (iterm == nullptr)
        return;
    const CDB_ATOM_NODE* load = iterm->get_my_node();
    if (load->is_ff() && !is_marked(load))
        if (CDB_ATOM_OTERM* output = m_design->single_oterm(load))
            add_driver(output, iterm);
    CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    const CDB_ATOM_NODE* source_atom = source != nullptr ? source->get_my_node() : nullptr;
    if (source_atom == nullptr || is_marked(source_atom))
        return;
    int already = 0;
    if (seen.get(source_atom, already) && already != 0)
        return;
    add_driver(source, iterm);
    // Set even when the generator declined the source, so a source feeding three critical pins is
    // offered once, with the first of them.
    seen.set(source_atom, 1);
}

void FENRO_APPLY::generate_solutions(const FENRO_APPLY_DRIVER* driver)
{
    if (driver == nullptr)
        return;
    const FMAIN_LAB_MANAGER* labs = m_design->get_lab_mgr();
    // Looked up once, so all proposals of this driver carry the same lab; -1 means there is no lab
    // manager.
    const int lab = labs != nullptr ? labs->get_lab_of_atom(driver->m_oterm->get_my_node(), nullptr, nullptr) : -1;
    std::vector<std::unique_ptr<FENRO_APPLY_SOLN>> proposed;
    m_generator->generate(*this, *driver, proposed);
    for (std::unique_ptr<FENRO_APPLY_SOLN>& soln : proposed)
    {
        soln->m_oterm = driver->m_oterm;
        soln->m_iterm = driver->m_iterm;
        soln->m_apply = this;
        soln->m_src_lab_id = lab;
        m_solutions.push_back(std::move(soln));
    }
}

// An atom with no stored value counts as unmarked, the same as one holding 0.
bool FENRO_APPLY::is_marked(const CDB_ATOM_NODE* atom) const
{
    if (m_marked == nullptr)
        FENRO_INTERNAL_ERROR("m_marked");
    int value = 0;
    return m_marked->get(atom, value) && value != 0;
}

// A marked atom is passed over by add_drivers_of_timing_node, both as the register being fed and
// as the source.
void FENRO_APPLY::mark(const CDB_ATOM_NODE* atom)
{
    if (m_marked == nullptr)
        FENRO_INTERNAL_ERROR("m_marked");
    m_marked->set(atom, 1);
}

// The map is made on the first atom listed, so m_bump_blacklist can still be null, and stays so
// through this method while the setting is off.
void FENRO_APPLY::blacklist_atom(const CDB_ATOM_NODE* atom)
{
    if (!m_use_bump_blacklist)
        return;
    if (m_bump_blacklist == nullptr)
        m_bump_blacklist = std::make_unique<AMM_ATOM_ATTR_SPARSE<int>>("bump_blacklist", m_design->get_amu_util());
    m_bump_blacklist->set(atom, 1);
}

// Goes back through the owning atom by port type and index, which yields a non-const terminal from
// a const one.
CDB_ATOM_OTERM* FENRO_APPLY::driver_oterm(const CDB_ATOM_OTERM* oterm)
{
    return oterm->get_my_node()->get_output_term_by_type(oterm->get_port_type(), oterm->get_port_index());
}

// Entries are nulled, not erased, so size and positions hold: forgetting A in (A, B, A) leaves
// (null, B, null). Loops over m_tns_oterms must expect nulls.
void FENRO_APPLY::forget_oterm(const CDB_ATOM_OTERM* oterm)
{
    std::replace_if(
        m_tns_oterms.begin(), m_tns_oterms.end(), [oterm](const CDB_ATOM_OTERM* kept) { return kept == oterm; },
        nullptr);
}
