#pragma once
// The generator "LUT Roller" (trick "roll"): one ROLL solution for every visited driver that is a LUT. It
// owns the roller engine its solutions use, so they must not outlive it.

#include "fitter/fenro/h/fenro_soln_generator.h"

#include <memory>

class FENRO_ROLL2;

class FENRO_ROLLER final : public FENRO_SOLN_GENERATOR
{
public:
    // Reads fenro_roll_verbose and fenro_roll_verify (load-time settings).
    FENRO_ROLLER();
    ~FENRO_ROLLER() override;

    bool accepts_without_local_gain() const override { return true; }
    const char* name() const override { return "LUT Roller"; }
    void generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                  std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out) override;

    bool verify() const { return m_verify; }

private:
    std::unique_ptr<FENRO_ROLL2> m_roll;
    bool m_verify;
};
