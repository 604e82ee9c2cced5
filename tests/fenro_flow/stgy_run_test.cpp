/*
 * Runs FENRO_STGY plans filled by hand with tracing algorithms, to check the runner apart from the
 * real optimisations. Each algorithm appends its name and the current pass to a vector and its
 * name to the host call log. The vector shows which entries ran, in which order and pass; the log
 * also shows where the verifier opens and closes between them. Tests add algorithms first, then
 * set configuration values and call Run, so one plan can be run again under other settings.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_stgy.h"
#include "host/core/h/cfg.h"
#include "host/core/h/host_call_log.h"
#include "tests/fenro_flow/flow_fixture.h"

namespace STGY_RUN_CASES {

// The default value stands for the whole design; the skip message prints it as {-1,-1}, while D1
// prints as {1,1}.
constexpr TDC_INCR_WNS_DOMAIN WHOLE{};
constexpr TDC_INCR_WNS_DOMAIN D1{1, 1, 1, 1};

// Logs "<name>@<pass>" in the shared trace at every run; its type id picks its place in the plan.
class TRACE_ALGORITHM : public FENRO_ALGORITHM_BASE {
public:
    // The reported name comes from the kind, so the disable list and the logs treat this class
    // like the real algorithm of that kind.
    TRACE_ALGORITHM(FENRO_STGY* plan, FENRO_ALG_KIND kind, const TDC_INCR_WNS_DOMAIN& domain,
                    std::vector<std::string>& trace)
        : FENRO_ALGORITHM_BASE(plan, domain, fenro_alg_name(kind)), m_kind(kind), m_trace(trace)
    {
    }
    int GetAlgType() const override { return static_cast<int>(m_kind); }
    bool Run() override
    {
        // Writing to the same log as the verifier is what lets a test see their relative order.
        host_call_log_record(m_name);
        m_trace.push_back(std::string(m_name) + "@" + std::to_string(m_stgy->pass()));
        // The tests still expect the plan's own Run to return true, so false here does not mean
        // failure of the plan.
        return false;
    }

private:
    FENRO_ALG_KIND m_kind;
    // Held by reference: the vector must stay alive for as long as the plan may be run.
    std::vector<std::string>& m_trace;
};

class STGY_RUN_TEST : public FENRO_FLOW_TEST {
protected:
    void add(FENRO_ALG_KIND kind, const TDC_INCR_WNS_DOMAIN& domain = WHOLE)
    {
        plan.add_algorithm(std::make_unique<TRACE_ALGORITHM>(&plan, kind, domain, trace));
    }
    // With true as second argument the plan starts empty, so the indices the tests check are those
    // of the entries they add.
    FENRO_STGY plan{FENRO_STRATEGY_POST_ROUTE_KELO, true};
    std::vector<std::string> trace;
};

TEST_F(STGY_RUN_TEST, RunsEveryAlgorithmWithThePassAndSkipsDisabledNames)
{
    add(FENRO_ALG_KIND::SDUP);
    add(FENRO_ALG_KIND::GREEDY_SKEW, D1);
    add(FENRO_ALG_KIND::RETIME);
    add(FENRO_ALG_KIND::GREEDY_SKEW, D1);
    add(FENRO_ALG_KIND::AIC);
    EXPECT_EQ(plan.name(), "FENRO::Post Route (KeLo Device)");

    EXPECT_TRUE(plan.Run(2));
    EXPECT_EQ(trace, (std::vector<std::string>{"fenro_sdup@2", "fenro_useful_skew_opt@2", "fenro_retime@2",
                                               "fenro_useful_skew_opt@2", "aic@2"}));
    // The pass number holds only during Run and is 0 again afterwards.
    EXPECT_EQ(plan.pass(), 0);

    // Both records accumulate over runs, so they are emptied before the second one.
    trace.clear();
    msg_clear_captured();
    // One listed name disables every entry that bears it, here both skew entries. A name that
    // matches no algorithm gives a warning.
    cfg_set_value("fenro_disable_algs_list", "fenro_useful_skew_opt,fenro_retime,no_such_alg");
    EXPECT_TRUE(plan.Run(1));
    EXPECT_EQ(trace, (std::vector<std::string>{"fenro_sdup@1", "aic@1"}));
    // The number after @ is the entry's position in the plan, not the pass: the pass is 1 in all
    // three lines.
    EXPECT_EQ(fenro_debug_texts(),
              (std::vector<std::string>{
                  "Skipping FENRO algorithm fenro_useful_skew_opt @ 1 dom={1,1} because of INI settings",
                  "Skipping FENRO algorithm fenro_retime @ 2 dom={-1,-1} because of INI settings",
                  "Skipping FENRO algorithm fenro_useful_skew_opt @ 3 dom={1,1} because of INI settings"}));
    const auto warnings = msg_captured(MSG_KIND::WARNING, "FENRO");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].text.find("'no_such_alg'"), std::string::npos);
}

TEST_F(STGY_RUN_TEST, NoOpRunsNothing)
{
    cfg_set_value("fenro_no_op", "on");
    FENRO_STGY no_op(FENRO_STRATEGY_PRE_APL_BLE, true);
    // An algorithm is added so that the empty trace proves something; Run still reports true.
    no_op.add_algorithm(std::make_unique<TRACE_ALGORITHM>(&no_op, FENRO_ALG_KIND::SDUP, WHOLE, trace));
    EXPECT_TRUE(no_op.Run(1));
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(fenro_debug_texts(), std::vector<std::string>{"Skipping FENRO Optimizations"});
}

TEST_F(STGY_RUN_TEST, RetimingVerifierCoversThePerDomainRetimeDispatchSpan)
{
    add(FENRO_ALG_KIND::SDUP);
    add(FENRO_ALG_KIND::RETIME, D1);
    add(FENRO_ALG_KIND::DISPATCH, D1);
    add(FENRO_ALG_KIND::DISPATCH);
    EXPECT_EQ(plan.first_retime_index(), 1);
    EXPECT_EQ(plan.last_retime_index(), 1);
    // The whole-design dispatcher at index 3 is not counted; the span ends at the domain's
    // dispatcher at index 2.
    EXPECT_EQ(plan.last_dispatch_index(), 2);

    host_call_log_enable(true);
    host_call_log_clear();
    // The baseline: the same four entries without the verifier's lines.
    cfg_set_value("fenro_rtm_verification", "off");
    plan.Run(1);
    EXPECT_EQ(host_call_log(),
              (std::vector<std::string>{"fenro_sdup", "fenro_retime", "Flow Dispatch", "Flow Dispatch"}));
    // Verification is on by default.
    cfg_set_value("fenro_rtm_verification", "");
    host_call_log_clear();
    plan.Run(1);
    // Open comes right before index 1 and close right after index 2, leaving the sector copies and
    // the last dispatcher outside.
    EXPECT_EQ(host_call_log(),
              (std::vector<std::string>{"fenro_sdup", "FITTER_SUBSTAGE_VERIFIER::open", "fenro_retime", "Flow Dispatch",
                                        "FITTER_SUBSTAGE_VERIFIER::close", "Flow Dispatch"}));
    // The log is shared by the whole process, so it is switched off again for the tests that
    // follow.
    host_call_log_enable(false);
}

}  // namespace STGY_RUN_CASES
