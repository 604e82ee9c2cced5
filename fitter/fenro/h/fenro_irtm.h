#pragma once
// Post-route incremental retiming as an algorithm of the post-route plan: one run of the manager over
// every timing domain.

#include "fitter/fenro/h/fenro_algorithm_base.h"

class FENRO_IRTM final : public FENRO_ALGORITHM_BASE
{
public:
    static constexpr int TYPE_ID = 19;

    // Enabled by fenro_irtm; by default on device families 28, 29, 52 and 67.
    FENRO_IRTM(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain);

    int GetAlgType() const override { return TYPE_ID; }
    bool PostRun() override { return true; }
    // Always true.
    bool Run() override;

    bool enabled() const { return m_enabled; }
    // The families the algorithm runs on unless fenro_irtm says otherwise.
    static bool on_by_default(int family);

private:
    bool m_enabled;
};
