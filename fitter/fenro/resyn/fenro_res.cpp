// The "Re-Syn" generator: candidate tests and one engine run per driver.

#include "fitter/fenro/h/fenro_res.h"

#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dont_touch_query.h"
#include "fitter/fenro/h/fenro_dup_services.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_packed_ff.h"
#include "fitter/fenro/h/fenro_resyn_soln.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/fmain_lab_manager.h"

namespace
{

constexpr int DONT_TOUCH_OP_RESYN_ROOT = 42;

// Roots tried by every generator of the process, for the debug lines.
int s_process_attempts = 0;

// For a family not listed here the constructor leaves the engine's verbosity alone and
// is_candidate_driver refuses every driver.
bool resyn_family(DEV_FAMILY_ENUM family)
{
    switch (family)
    {
    case 8:
    case 15:
    case 28:
    case 29:
    case 44:
    case 52:
    case 54:
    case 66:
    case 67: return true;
    default: return false;
    }
}

// Applied both to the root and to a register packed with it, with the same set of checks switched
// on for each.
bool is_dont_touch_root(const CDB_ATOM_NODE* atom)
{
    FENRO_DONT_TOUCH_QUERY query;
    query.op = DONT_TOUCH_OP_RESYN_ROOT;
    query.check_placer_fixed = query.check_a2c = query.check_kelo = query.check_flag5 = query.strict_timing = true;
    return FENRO_DESIGN::Get()->is_dont_touch(atom, query, nullptr, nullptr);
}

} // namespace

// The family is looked up once and kept, since it is tested again for each driver.
FENRO_RES::FENRO_RES(int lut_limit, bool area_mode)
    : m_engine(lut_limit, area_mode), m_supported_family(resyn_family(FENRO_DESIGN::Get()->get_internal_family_enum()))
{
    if (m_supported_family)
    {
        m_verbosity = FENRO_KEYS::RESYN_VERBOSE.read();
        m_engine.set_verbosity(m_verbosity);
    }
}

// Decides from the netlist, the settings and the placement alone, before any engine work is spent
// on the driver. A null iterm is allowed and only skips the test of its global kind.
bool FENRO_RES::is_candidate_driver(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm) const
{
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    if (!m_supported_family || fenro_settings().fenro_skip_resyn || oterm == nullptr)
        return false;
    CDB_ATOM_NODE* node = oterm->get_my_node();
    if (node == nullptr || !node->is_lcell_comb() || !node->is_modifiable() ||
        FENRO_DESIGN::single_comb_out(node) == nullptr)
        return false;
    if (iterm != nullptr && iterm->get_global() != 0 && iterm->get_global() != 3)
        return false;
    if (is_lcell_part_of_a_chain(node) || is_dont_touch_root(node))
        return false;
    // Only the PRE_APL_BLE strategy can do without a location. In the others the root's
    // coordinates feed the connection estimates and are handed on to the new LUTs, so an unplaced
    // root, or one with a negative coordinate, is refused.
    if (design.get_strategy() != FENRO_STRATEGY_PRE_APL_BLE)
    {
        float x = -1.0F;
        float y = -1.0F;
        if (!node->get_eplace_location(x, y) || x < 0.0F || y < 0.0F)
            return false;
    }
    if (!design.is_atom_lab_modifiable(node))
        return false;
    if (const FMAIN_LAB_MANAGER* labs = design.get_lab_mgr(); design.has_placer() && labs != nullptr)
    {
        const int lab = labs->get_lab_of_atom(node, nullptr, nullptr);
        // A lab of -1 means that the atom sits in no LAB, so there is no LAB that could forbid the
        // change.
        if (lab != -1 && design.is_unmodifiable_lab(lab))
            return false;
    }
    if (touches_kelo_register(node) || touches_cga_flag5_register(node))
        return false;
    if (fenro_settings().fenro_resyn_skip_qfbk && fenro_has_register_feedback(node))
        return false;
    CDB_ATOM_ITERM* ff_iterm = nullptr;
    CDB_ATOM_OTERM* ff_oterm = nullptr;
    // Replacing the root takes it out of its LAB and adds the packed register there again, so the
    // register must be free to be touched as well, and must not belong to the clock network.
    if (find_packed_ff(node, &ff_iterm, &ff_oterm) && ff_oterm != nullptr)
    {
        const CDB_ATOM_NODE* reg = ff_oterm->get_my_node();
        if (is_dont_touch_root(reg) || design.get_tdb()->is_clock_network_atom(reg))
            return false;
    }
    return true;
}

// Runs the engine once on the root: delays, root test, setup, function, decomposition, then the
// verdict. Returns a solution only if the new network wins by the rule of the current mode,
// otherwise null. Nothing in the netlist changes here; the solution builds its LUTs in implement.
std::unique_ptr<FENRO_APPLY_SOLN> FENRO_RES::resynthesise(CDB_ATOM_NODE* root, const FENRO_WNS_MAP* domain_map)
{
    ++m_attempts;
    ++s_process_attempts;
    if (m_verbosity != 0)
        fenro_debug_printf("RES %d: atom_id: %d  %s", s_process_attempts, static_cast<int>(root->get_id()),
                           root->get_string_hpath());
    m_engine.init_lut_delays();
    std::unique_ptr<FENRO_SOLN> soln;
    if (m_engine.is_resyn_lut(root))
    {
        m_engine.setup(root, domain_map);
        if (m_engine.build_function(root) && m_engine.decompose())
        {
            // The handle lives in this inner block, so it is gone before cleanup frees the BDD
            // manager it belongs to.
            const BDD_QBDD function = m_engine.div()->get_cover();
            const int area = m_engine.area();
            const int margin = m_engine.new_lut_margin(function);
            // Area mode wants fewer LUTs without a negative margin: margin 0 with area -1 is good,
            // margin 5 with area 0 is not. Timing mode ignores the area and wants a strict gain:
            // with a root margin of -30, a new margin of -10 is good and -30 is not.
            const bool good = m_engine.area_mode() ? margin >= 0 && area < 0 : margin > m_engine.root_margin();
            // The variable table must still exist here, because the solution takes its inputs and
            // truth tables from it; cleanup destroys the table.
            if (good)
                soln = fenro_make_resyn_soln(*m_engine.vars(), function, m_engine.expand_nodes(), area, margin);
            if (m_verbosity != 0)
                fenro_debug_printf("%s  margin: %+d  new_luts: %d  area_cost: %+d", good ? "GOOD RESYN" : "BAD RESYN",
                                   margin - m_engine.root_margin(), m_engine.divisions(), area);
        }
        // Needed after every setup, including when build_function or decompose gave up, because
        // the engine's destructor raises an error on leftover state. A root that fails
        // is_resyn_lut never reached setup and needs none.
        m_engine.cleanup();
        if (soln != nullptr)
        {
            if (m_verbosity != 0)
                fenro_debug_printf("GOT RESYN atom_id: %d  margin: %d", static_cast<int>(root->get_id()),
                                   soln->margin());
            return soln;
        }
    }
    if (m_verbosity != 0)
        fenro_debug_printf("NO RESYN atom_id: %d", static_cast<int>(root->get_id()));
    return nullptr;
}

// Adds at most one solution for the driver and leaves the list alone when the driver is refused or
// nothing better was found. The engine's WNS map is lent to the run, which drops its pointer in
// cleanup.
void FENRO_RES::generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                         std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out)
{
    if (!is_candidate_driver(driver.m_oterm, driver.m_iterm))
        return;
    if (std::unique_ptr<FENRO_APPLY_SOLN> soln = resynthesise(driver.m_oterm->get_my_node(), &engine.m_wns_map))
        out.push_back(std::move(soln));
}
