#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_rtm_flop.h"
#include "host/bdd/h/bdd_qbdd.h"
#include "host/fitcc/h/rtm_fv_hint_manager.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"

#include <algorithm>
#include <vector>

namespace
{

constexpr int MERGED_LUT_INPUTS = 6;
// Variables of the BDD manager: one per distinct signal read by the two LUTs, and one for the candidate's
// output while the RTMUX still reads it.
constexpr int NUM_VARS = 100;
constexpr int CANDIDATE_OUTPUT_VAR = NUM_VARS - 1;
constexpr int NODE_COUNT = 50000;
constexpr int CACHE_SIZE = 1000;

// The signals both LUTs read, numbered in order of first sight; the candidate's output is not one of them.
class MERGE_VARIABLES
{
public:
    explicit MERGE_VARIABLES(const CDB_ATOM_OTERM* candidate_output) : m_candidate_output(candidate_output) {}

    int var_of(CDB_ATOM_OTERM* source)
    {
        if (source == m_candidate_output)
            return CANDIDATE_OUTPUT_VAR;
        const auto found = std::find(m_sources.begin(), m_sources.end(), source);
        if (found != m_sources.end())
            return static_cast<int>(found - m_sources.begin());
        m_sources.push_back(source);
        return static_cast<int>(m_sources.size()) - 1;
    }
    CDB_ATOM_OTERM* source_of(int var) const { return m_sources[static_cast<std::size_t>(var)]; }
    std::size_t size() const { return m_sources.size(); }

private:
    const CDB_ATOM_OTERM* m_candidate_output;
    std::vector<CDB_ATOM_OTERM*> m_sources;
};

// The function of a plain LUT over the manager's variables. An input with no signal reads its constant,
// else low (the mask's row variable 1); rows of the mask are active-low (variable k = 1 where input k is low).
BDD_QBDD lut_function(const BDD_QBDD_MGR& mgr, const CDB_ATOM_NODE* lut, MERGE_VARIABLES& vars)
{
    BDD_QBDD level[MERGED_LUT_INPUTS];
    for (int k = 0; k < MERGED_LUT_INPUTS; ++k)
    {
        const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(DB_IPORT_DATAA + k);
        if (iterm && iterm->get_source())
        {
            const BDD_QBDD signal = mgr.ithvar(vars.var_of(iterm->get_source()));
            level[k] = iterm->is_inverted() ? !signal : signal;
        }
        else
            level[k] = (iterm && iterm->is_logical_vcc()) ? mgr.true_bdd() : mgr.false_bdd();
    }
    const std::uint64_t mask = lut->get_lutmask();
    BDD_QBDD function = mgr.false_bdd();
    for (unsigned row = 0; row < 64; ++row)
    {
        if (((mask >> row) & 1U) == 0)
            continue;
        BDD_QBDD cube = mgr.true_bdd();
        for (int k = 0; k < MERGED_LUT_INPUTS; ++k)
            cube = cube & ((((row >> k) & 1U) != 0) ? !level[k] : level[k]);
        function = function | cube;
    }
    return function;
}

} // namespace

CDB_ATOM_NODE* FENRO_RTM_FLOP::BuildMergeLut(CDB_ATOM_NODE* candidate, CDB_ATOM_NODE* rtmux, int driver_id, int domain,
                                             const std::shared_ptr<FITTER::FFV::RTM_FV_HINT_MANAGER>& hints)
{
    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    int x = -1;
    int y = -1;
    if (design->get_strategy() != FENRO_STRATEGY_PRE_APL_BLE && !candidate->get_eplace_location(x, y))
        FENRO_INTERNAL_ERROR("found");
    const int lab = (design->get_vpr_facade() && design->get_lab_mgr())
                        ? design->get_lab_mgr()->get_lab_of_atom(candidate, nullptr, nullptr)
                        : -1;
    const int ccycle = (design->ccycle_report() && domain >= 0) ? design->get_ccycle(candidate, domain) : 0;

    CDB_ATOM_OTERM* candidate_output = candidate->get_output_term_by_type(DB_OPORT_COMB_OUT);
    CDB_ATOM_OTERM* rtmux_output = rtmux->get_output_term_by_type(DB_OPORT_COMB_OUT);
    if (!candidate_output || !rtmux_output)
        return nullptr;
    std::uint64_t mask = 0;
    std::vector<CDB_ATOM_OTERM*> sources;
    {
        BDD_QBDD_MGR mgr(NUM_VARS, NODE_COUNT, CACHE_SIZE);
        mgr.disable_reorder();
        MERGE_VARIABLES vars(candidate_output);
        const BDD_QBDD candidate_function = lut_function(mgr, candidate, vars);
        const BDD_QBDD merged = mgr.compose(lut_function(mgr, rtmux, vars), candidate_function, CANDIDATE_OUTPUT_VAR);
        std::vector<int> support;
        mgr.build_support(merged, support);
        if (support.size() > MERGED_LUT_INPUTS)
            return nullptr;
        for (const int var : support)
            sources.push_back(vars.source_of(var));
        for (unsigned row = 0; row < 64; ++row)
        {
            std::uint64_t assignment = 0;
            for (std::size_t j = 0; j < support.size(); ++j)
                if (((row >> j) & 1U) == 0) // active-low rows: variable 0 is a high input
                    assignment |= std::uint64_t{1} << support[j];
            if (merged.evaluate(assignment))
                mask |= std::uint64_t{1} << row;
        }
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
    const std::vector<CDB_ATOM_ITERM*> loads(rtmux_output->fanout().begin(), rtmux_output->fanout().end());
    amu->change_iterms_driver(loads, lut->get_output_term_by_type(DB_OPORT_COMB_OUT));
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
