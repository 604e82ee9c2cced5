#pragma once
// The two further kinds of the clock-skew optimiser besides the greedy one: the global kind (strategy 512,
// and on demand the incremental core), which runs only when the flow asks for global or enhanced skew, and
// the skew-based RACAD kind (strategy 1024), whose finish writes no settings: its skews are for the RACAD
// analysis. Both kinds run on ideal clock edges (saved at the preparation, collected at the RACAD finish),
// but the register loop applies discrete settings only, so the plans leave them out.

#include "fitter/fenro/h/fenro_skew_opt.h"

class FENRO_GLOBAL_SKEW final : public FENRO_SKEW_OPT
{
public:
    static constexpr int TYPE_ID = 9;
    FENRO_GLOBAL_SKEW(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain);
    int GetAlgType() const override { return TYPE_ID; }
    // Nothing unless the flow asks for global skew and ShouldRun agrees. Always true.
    bool Run() override;
    // flow_call_global_skew_opt or flow_call_enhance_skew_opt at construction.
    bool run_flag() const { return m_run_flag; }

private:
    bool m_run_flag;
};

class FENRO_SKEW_BASED_RACAD final : public FENRO_SKEW_OPT
{
public:
    static constexpr int TYPE_ID = 11;
    FENRO_SKEW_BASED_RACAD(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain);
    int GetAlgType() const override { return TYPE_ID; }
    // Nothing unless ShouldRun agrees. Always true.
    bool Run() override;
};
