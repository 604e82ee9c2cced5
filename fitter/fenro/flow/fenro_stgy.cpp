/*
 * Builds the algorithm objects for one strategy and runs them in order. build() gathers settings
 * and design data into a plan input, gets the steps from fenro_plan_list and creates an algorithm
 * for each kind it supports. add_algorithm stores each one and notes where per-domain retiming
 * starts and ends. Run() then walks the list, leaves out algorithms disabled by name and keeps a
 * verifier alive across the retiming span. build() needs a current FENRO_DESIGN, and the recorded
 * indices are valid only for the list as stored.
 */
#include "fitter/fenro/h/fenro_stgy.h"

#include <set>
#include <string_view>

#include "fitter/fenro/h/fenro_aic_infer.h"
#include "fitter/fenro/h/fenro_convex_hull.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dispatch.h"
#include "fitter/fenro/h/fenro_hold_patch.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_pr_lutopt.h"
#include "fitter/fenro/h/fenro_qdup.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_sdup.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_skew_kinds.h"
#include "fitter/fenro/h/fenro_skew_opt.h"
#include "fitter/fenro/h/fenro_wirelut_removal.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/device/h/clk_block_db.h"
#include "host/fitcc/h/fitter_substage_verifier.h"

namespace
{

// The pieces of fenro_disable_algs_list split at ','; nothing is trimmed. Pieces that name no algorithm
// are reported once per run, since they can only be mistakes.
std::set<std::string, std::less<>> read_disabled_algorithms()
{
    std::set<std::string, std::less<>> disabled;
    const std::string list = FENRO_KEYS::DISABLE_ALGS_LIST.read();
    // Without this return, an empty setting would split into one empty piece and be reported as an
    // unknown name.
    if (list.empty())
        return disabled;
    std::string_view rest = list;
    while (true)
    {
        const std::size_t comma = rest.find(',');
        // The last piece has no comma after it: npos as the length takes the whole rest. The set
        // merges repeats, so a name given twice is reported at most once.
        disabled.emplace(rest.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    for (const std::string& piece : disabled)
        if (!fenro_is_algorithm_name(piece))
            msg_post_warning("FENRO", "fenro_disable_algs_list: unknown algorithm '" + piece + "' ignored");
    return disabled;
}

} // namespace

// The no-op setting is read once, here, so a later change of the key does not affect this object.
// With no_build the algorithm list stays empty until build() is called.
FENRO_STGY::FENRO_STGY(FENRO_STRATEGY_TYPE strategy, bool no_build)
    : m_strategy(strategy), m_no_op(FENRO_KEYS::NO_OP.read()), m_name(fenro_plan_name(strategy))
{
    if (!no_build)
        build();
}

FENRO_STGY::~FENRO_STGY() = default;

void FENRO_STGY::build()
{
    m_min_success_rate = FENRO_KEYS::RTM_MIN_SUCCESS_RATE.read_float(0.3f);
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FENRO_ASSERT(design != nullptr);
    FENRO_PLAN_INPUT input{.strategy = m_strategy};
    input.unit_script = FENRO_KEYS::RUN_UNIT_SCRIPT.read();
    input.two_round_skew = FENRO_KEYS::TWO_ROUND_SKEW_OPT_FLOW.read();
    input.iterations = FENRO_KEYS::DOMAIN_MAX_ITER.read();
    input.early_interleave = FENRO_KEYS::RUN_EARLY_INTERLEAVE.read();
    input.kelo_family = fenro_is_kelo_plan_family(design->get_internal_family_enum());
    input.do_post_apl_ble_opts = design->get_options().do_post_apl_ble_opts;
    design->get_tdb()->get_wns_domains(input.domains, false);
    // Passed as a callback so that the planner asks the design for skip domains only when a plan
    // is domain-specific. It captures just the design pointer.
    input.skip_domains = [design] {
        std::set<TDC_INCR_WNS_DOMAIN> skip;
        design->GetTimingOptSkipDomains(skip);
        return skip;
    };
    FENRO_PLAN_LIST list = fenro_plan_list(input);
    // Only the steps are taken over. The plan's retime and dispatch indices are not, since steps
    // dropped below shift the positions; add_algorithm works them out again from the real list.
    m_planned_steps = std::move(list.steps);

    // A planned kind this build has no algorithm for is left out of the list and named once.
    std::set<FENRO_ALG_KIND> reported;
    // Plan order is kept, but positions may move: in a post-APL plan SDUP, REGPACK, QDUP, the
    // REGPACK step has no branch here, so QDUP goes from step 2 to index 1. The insert in the last
    // branch succeeds once per kind, which limits the message to one.
    for (const FENRO_PLAN_STEP& step : m_planned_steps)
    {
        if (step.kind == FENRO_ALG_KIND::DISPATCH)
            add_algorithm(std::make_unique<FENRO_DISPATCH>(this, step.domain));
        else if (step.kind == FENRO_ALG_KIND::CONVEX_HULL)
            add_algorithm(std::make_unique<FENRO_CONVEX_HULL>(this, step.domain));
        else if (step.kind == FENRO_ALG_KIND::RETIME)
            add_algorithm(std::make_unique<FENRO_RETIME>(this, step.domain));
        else if (step.kind == FENRO_ALG_KIND::SDUP)
            add_algorithm(std::make_unique<FENRO_SDUP>(this, step.domain, CLK::obtain_block_db()));
        else if (step.kind == FENRO_ALG_KIND::QDUP)
            add_algorithm(std::make_unique<FENRO_QDUP>(this, step.domain));
        else if (step.kind == FENRO_ALG_KIND::LUT_ROT)
            add_algorithm(std::make_unique<FENRO_LUT_ROT>(this, step.domain));
        else if (step.kind == FENRO_ALG_KIND::PR_RESYN)
            add_algorithm(std::make_unique<FENRO_PR_RESYN>(this, step.domain));
        else if (step.kind == FENRO_ALG_KIND::PR_RMINV)
            add_algorithm(std::make_unique<FENRO_PR_RMINV>(this, step.domain));
        else if (step.kind == FENRO_ALG_KIND::WIRELUT_REMOVAL)
            add_algorithm(std::make_unique<FENRO_WIRELUT_REMOVAL>(this));
        else if (step.kind == FENRO_ALG_KIND::HOLD_PATCH)
            add_algorithm(std::make_unique<FENRO_HOLD_PATCH>(this));
        else if (step.kind == FENRO_ALG_KIND::AIC)
            add_algorithm(std::make_unique<FENRO_AIC>(this));
        else if (step.kind == FENRO_ALG_KIND::IRTM)
            add_algorithm(std::make_unique<FENRO_IRTM>(this, step.domain));
        else if (step.kind == FENRO_ALG_KIND::GREEDY_SKEW)
            add_algorithm(std::make_unique<FENRO_GREEDY_SKEW>(this, step.domain));
        else if (step.kind == FENRO_ALG_KIND::GLOBAL_SKEW)
            add_algorithm(std::make_unique<FENRO_GLOBAL_SKEW>(this, step.domain));
        else if (step.kind == FENRO_ALG_KIND::SKEW_BASED_RACAD)
            add_algorithm(std::make_unique<FENRO_SKEW_BASED_RACAD>(this, step.domain));
        else if (reported.insert(step.kind).second)
            fenro_debug_printf("%s (%s) is not available; left out of the plan %s", fenro_alg_class_name(step.kind),
                               fenro_alg_name(step.kind), m_name);
    }
    // Posted only if every planned step was dropped, as with a unit script, whose sole step has no
    // branch above. A plan that was empty from the start stays silent.
    if (m_algorithms.empty() && !reported.empty())
    {
        std::string names;
        for (const FENRO_ALG_KIND kind : reported)
            names += (names.empty() ? "" : ", ") + std::string(fenro_alg_class_name(kind));
        MSG_POST().post("FENRO", m_name + ": none of the plan's algorithms is built yet (" + names +
                                     "); the phase changes nothing");
    }
}

// Takes ownership of the algorithm. Calls must come in execution order, because the position in
// the list is what Run() compares with the recorded indices.
void FENRO_STGY::add_algorithm(std::unique_ptr<FENRO_ALGORITHM_BASE> algorithm)
{
    // Per-domain retiming and dispatch form the span the retiming verifier covers.
    const bool per_domain = !(algorithm->domain() == TDC_INCR_WNS_DOMAIN{});
    // The size before the push_back is the index the algorithm is about to get.
    const int index = static_cast<int>(m_algorithms.size());
    const auto kind = static_cast<FENRO_ALG_KIND>(algorithm->GetAlgType());
    // Whole-design retiming and dispatch leave the indices alone. With SDUP at 0, per-domain
    // RETIME at 1 and 3, DISPATCH at 2 and 4, and a whole-design DISPATCH at 5, the span is 1 to
    // 4.
    if (per_domain && kind == FENRO_ALG_KIND::RETIME)
    {
        if (m_first_retime_index == -1)
            m_first_retime_index = index;
        m_last_retime_index = index;
    }
    if (per_domain && kind == FENRO_ALG_KIND::DISPATCH)
        m_last_dispatch_index = index;
    m_algorithms.push_back(std::move(algorithm));
}

// Returns true on every path, including the no-op one, so the result does not tell whether
// anything ran.
bool FENRO_STGY::Run(int pass)
{
    if (m_no_op)
    {
        fenro_debug_printf("Skipping FENRO Optimizations");
        return true;
    }
    // Verification over the whole span applies only while per-call verification is off.
    const bool verify = FENRO_KEYS::RTM_VERIFICATION.read() && !FENRO_KEYS::RTM_VERIFICATION_PER_CALL.read();
    const int stage = m_strategy == FENRO_STRATEGY_POST_ROUTE_KELO ? 5 : 2;
    // Read afresh on each run, so a changed list takes effect at the next call.
    const auto disabled = read_disabled_algorithms();
    std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER> verifier;
    for (m_cur_index = 0; m_cur_index < m_algorithms.size(); ++m_cur_index)
    {
        FENRO_ALGORITHM_BASE& algorithm = *m_algorithms[m_cur_index];
        const int index = static_cast<int>(m_cur_index);
        // One name can match several entries, as each domain and iteration has its own object. The
        // set's transparent comparison lets a string_view be looked up without building a string.
        if (!disabled.empty() && disabled.contains(std::string_view(algorithm.name())))
        {
            fenro_debug_printf("Skipping FENRO algorithm %s @ %d dom={%d,%d} because of INI settings", algorithm.name(),
                               index, algorithm.domain().src_clock, algorithm.domain().dst_clock);
            continue;
        }
        if (index == m_first_retime_index && verify)
        {
            // The old verifier must go before the new one is constructed; plain assignment would
            // have both alive for a moment.
            verifier.reset();
            verifier = std::make_unique<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER>("retime", m_name, stage);
        }
        // The pass number is set just for the duration of Execute and is back to 0 between
        // algorithms.
        m_pass = pass;
        algorithm.Execute();
        m_pass = 0;
        // Ends the verified span right after the last per-domain dispatch, so that later
        // whole-design steps fall outside it.
        if (index == m_last_dispatch_index)
            verifier.reset();
    }
    return true;
}
