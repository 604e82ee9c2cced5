/*
 * Folds two chained LUTs into one: the candidate's function is substituted for its output inside
 * the RTMUX's function, and the result becomes the mask of a new six-input LUT that takes over the
 * RTMUX's loads. The checks and the BDD work come first and may end with null while the netlist is
 * still unchanged; editing starts with the creation of the LUT. On success the RTMUX is deleted,
 * so the caller must drop its pointer, while the candidate is left in place.
 */
#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_rtm_flop.h"
#include "fitter/fenro/h/fenro_vars.h"
#include "host/bdd/h/bdd_qbdd.h"
#include "host/fitcc/h/rtm_fv_hint_manager.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"

#include <vector>

namespace
{

// Six inputs give 2^6 = 64 truth table rows, which exactly fill the 64-bit mask.
constexpr int MERGED_LUT_INPUTS = 6;
// The BDD manager of one merge: variables, node table and cache sizes.
constexpr int NUM_VARS = 100;
constexpr int NODE_COUNT = 50000;
constexpr int CACHE_SIZE = 1000;

// The variable table reads plain data inputs only: an inverted one, or a LUT without any driven input,
// cannot be merged.
bool mergeable_inputs(const CDB_ATOM_NODE* lut)
{
    bool driven = false;
    for (int k = 0; k < MERGED_LUT_INPUTS; ++k)
    {
        const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(DB_IPORT_DATAA + k);
        if (iterm && iterm->is_inverted())
            return false;
        driven = driven || (iterm && iterm->get_source());
    }
    return driven;
}

} // namespace

CDB_ATOM_NODE* FENRO_RTM_FLOP::BuildMergeLut(CDB_ATOM_NODE* candidate, CDB_ATOM_NODE* rtmux, int driver_id, int domain,
                                             const std::shared_ptr<FITTER::FFV::RTM_FV_HINT_MANAGER>& hints)
{
    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    // Both stay at -1 under the PRE_APL_BLE strategy, where the location is not asked for.
    int x = -1;
    int y = -1;
    if (design->get_strategy() != FENRO_STRATEGY_PRE_APL_BLE && !candidate->get_eplace_location(x, y))
        FENRO_INTERNAL_ERROR("found");
    const int lab = (design->get_vpr_facade() && design->get_lab_mgr())
                        ? design->get_lab_mgr()->get_lab_of_atom(candidate, nullptr, nullptr)
                        : -1;
    // Zero means there is no count to carry over and skips the update near the end.
    const int ccycle = (design->ccycle_report() && domain >= 0) ? design->get_ccycle(candidate, domain) : 0;

    CDB_ATOM_OTERM* candidate_output = candidate->get_output_term_by_type(DB_OPORT_COMB_OUT);
    CDB_ATOM_OTERM* rtmux_output = rtmux->get_output_term_by_type(DB_OPORT_COMB_OUT);
    if (!candidate_output || !rtmux_output)
        return nullptr;
    if (!mergeable_inputs(candidate) || !mergeable_inputs(rtmux))
        return nullptr;
    std::uint64_t mask = 0;
    std::vector<CDB_ATOM_OTERM*> sources;
    {
        BDD_QBDD_MGR mgr(NUM_VARS, NODE_COUNT, CACHE_SIZE);
        mgr.disable_reorder();
        FENRO_VARS vars(nullptr, &mgr, 0, 0);
        const BDD_QBDD candidate_function = vars.get_node_bdd(candidate);
        // With a candidate a & b and an RTMUX s ? c : d that reads it at c, the composed function
        // is s ? (a & b) : d, with the support a, b, d and s.
        BDD_QBDD merged = vars.get_node_bdd(rtmux);
        // The RTMUX reads the candidate's output: put the candidate's function in its place.
        if (const FENRO_RESYN_VAR* output_var = vars.find_var(candidate_output))
            merged = mgr.compose(merged, candidate_function, output_var->id);
        std::vector<int> support;
        mgr.build_support(merged, support);
        // The limit applies to the composed function, so the candidate's output no longer takes up
        // an input.
        if (support.size() > MERGED_LUT_INPUTS)
            return nullptr;
        // The position in the support is the input number: source j is wired to port DATAA + j
        // below, so this order must stay the one passed to the truth table. The terminals are
        // copied out because the variables end with this scope.
        for (const int var : support)
            sources.push_back(vars.var(var)->oterm);
        fenro_bdd_to_truth_table(vars, merged, support, 0, mask, 0);
    }

    FENRO_AMU* amu = FENRO_AMU::Get();
    CDB_ATOM_NODE* lut = amu->create_lut(candidate, fenro_rtm_new_atom_name(candidate, "MERGE"),
                                         CDB_LUTMASK(MERGED_LUT_INPUTS, mask), true);
    for (std::size_t j = 0; j < sources.size(); ++j)
    {
        FENRO_AMU_CONNECTION connection;
        connection.oterm = sources[j];
        connection.driver_atom = sources[j]->get_my_node();
        connection.driver_port_type = sources[j]->get_port_type();
        connection.driver_port_index = static_cast<std::uint16_t>(sources[j]->get_port_index());
        connection.load_atom = lut;
        connection.load_port_type = DB_IPORT_DATAA + static_cast<int>(j);
        connection.iterm = lut->get_input_term_by_type(DB_IPORT_DATAA + static_cast<int>(j));
        amu->connect_iterm(connection, true);
    }
    // Changing the driver moves these loads off the RTMUX's output, so the list is copied first.
    const std::vector<CDB_ATOM_ITERM*> loads(rtmux_output->fanout().begin(), rtmux_output->fanout().end());
    amu->change_iterms_driver(loads, lut->get_output_term_by_type(DB_OPORT_COMB_OUT));
    // Its loads have a new driver by now; rtmux_output must not be used after this.
    amu->delete_atom(rtmux);
    if (lab == -1)
        design->set_atom_xy(lut, x, y, false);
    else
    {
        amu->set_location(lut, -1, static_cast<float>(x), static_cast<float>(y), true);
        amu->add_atom_to_lab(lut, lab, -1, -1);
    }
    if (ccycle != 0)
        design->update_ccycle_count(lut, domain, ccycle, false);
    if (hints && hints->is_enabled())
        hints->update_merged_demux_ff_driver(driver_id, candidate, lut);
    return lut;
}
