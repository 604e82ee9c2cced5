#pragma once
// One phase's plan: the ordered algorithms a strategy runs, owned by the plan, and the settings the
// algorithms read back through it. Runs on the calling thread, one algorithm at a time.

#include <memory>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_algorithm_base.h"
#include "fitter/fenro/h/fenro_plan_list.h"
#include "fitter/fenro/h/fenro_strategy.h"

class FENRO_STGY
{
public:
    // With no_build the plan is empty and owns only what add_algorithm hands it; else the strategy's list is
    // built from the design singleton (timing domains, device family, options) and the configuration.
    FENRO_STGY(FENRO_STRATEGY_TYPE strategy, bool no_build);
    ~FENRO_STGY();
    FENRO_STGY(const FENRO_STGY&) = delete;
    FENRO_STGY& operator=(const FENRO_STGY&) = delete;

    // pass: 1 the first or only run of a phase, 0 an intermediate repetition, 2 the last one. Always true:
    // an algorithm that fails ends only its own execution.
    bool Run(int pass);

    // Appends an algorithm the plan then owns; per-domain retiming and dispatch algorithms extend the span
    // the retiming verifier covers.
    void add_algorithm(std::unique_ptr<FENRO_ALGORITHM_BASE> algorithm);

    FENRO_STRATEGY_TYPE stgy() const { return m_strategy; }
    float min_success_rate() const { return m_min_success_rate; }
    int pass() const { return m_pass; }
    // The index of the running algorithm in algorithms().
    unsigned cur_index() const { return m_cur_index; }
    const std::string& name() const { return m_name; }
    const std::vector<std::unique_ptr<FENRO_ALGORITHM_BASE>>& algorithms() const { return m_algorithms; }
    // The strategy's full list, including the steps whose algorithm is not available yet.
    const std::vector<FENRO_PLAN_STEP>& planned_steps() const { return m_planned_steps; }
    int first_retime_index() const { return m_first_retime_index; }
    int last_retime_index() const { return m_last_retime_index; }
    int last_dispatch_index() const { return m_last_dispatch_index; }

private:
    void build();

    FENRO_STRATEGY_TYPE m_strategy;
    bool m_no_op;
    float m_min_success_rate = 0.3f;
    unsigned m_cur_index = 0;
    int m_first_retime_index = -1;
    int m_last_dispatch_index = -1;
    int m_last_retime_index = -1;
    std::string m_name;
    std::vector<std::unique_ptr<FENRO_ALGORITHM_BASE>> m_algorithms;
    int m_pass = 0;
    std::vector<FENRO_PLAN_STEP> m_planned_steps;
};
