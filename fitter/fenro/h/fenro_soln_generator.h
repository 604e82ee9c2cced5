#pragma once
// A generator ("trick"): picks the drivers worth working on and proposes solutions for each, and tells the
// apply step how strictly to judge them. Owned by the flow that runs it; the engine only points at it for
// a pass.

#include "fitter/fenro/h/fenro_apply_driver.h"
#include "fitter/fenro/h/fenro_apply_soln.h"

#include <cstdint>
#include <memory>
#include <vector>

class FENRO_SOLN_GENERATOR
{
public:
    virtual ~FENRO_SOLN_GENERATOR() = default;

    // An unchanged local WNS cost passes the local-gain test.
    virtual bool accepts_without_local_gain() const { return false; }
    // The driver atom is marked before its solution is tried (else only after a rejection).
    virtual bool marks_before_try() const { return true; }
    // Without a local gain, a pin min-margin gain may still pass a solution of non-negative area.
    virtual bool needs_margin_gain() const { return false; }
    virtual const char* name() const = 0;
    // Appends the solutions proposed for the driver.
    virtual void generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                          std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out) = 0;
    // A new driver for the output and its load, or null to skip it; the default takes every driver.
    virtual std::unique_ptr<FENRO_APPLY_DRIVER> visit_driver(FENRO_APPLY& engine, CDB_ATOM_OTERM* oterm,
                                                             const CDB_ATOM_ITERM* iterm);

    std::int32_t m_min_margin_gain = 0; // "-mi": pin min-margin gain an accepted solution must reach
    bool m_apply_per_driver = true;     // false with "-bob": solutions of several drivers tried as one batch
    std::int32_t m_ma_value = 0;        // "-ma": iteration limit of the per-domain pass
};
