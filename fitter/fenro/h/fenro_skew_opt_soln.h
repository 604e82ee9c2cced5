#pragma once
// The post-route solution "Incr-Skew-Opt" of the trick word skew_opt: it hands the atom of its driver to the
// incremental skew core, which re-runs its register loop on it, and counts as implemented when a skew was
// kept. Its generator proposes one such solution per driver whose sink can take a skew.

#include "fitter/fenro/h/fenro_apply_post_route_soln.h"
#include "fitter/fenro/h/fenro_soln_generator.h"

class FENRO_SKEW_OPT_SOLN final : public FENRO_APPLY_POST_ROUTE_SOLN
{
public:
    static constexpr const char* NAME = "Incr-Skew-Opt";

    const char* name() const override { return NAME; }
    std::int32_t type_id() const override { return FENRO_SOLN_SKEW_OPT; }
    // False for a kelo register on a kelo carry position; otherwise the driver's atom joins the incremental
    // set and the answer is that of the incremental run.
    bool implement() override;
};

class FENRO_SKEW_OPT_SOLN_GENERATOR final : public FENRO_SOLN_GENERATOR
{
public:
    // `enabled`: the trick's skew_opt switch (fenro_skew_opt_trick on the kelo families).
    explicit FENRO_SKEW_OPT_SOLN_GENERATOR(bool enabled) : m_enabled(enabled) {}

    const char* name() const override { return FENRO_SKEW_OPT_SOLN::NAME; }
    // One solution while enabled.
    void generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                  std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out) override;
    // Null unless the sink's atom is another, modifiable atom that can take a skew: a LAB- or kelo-marked
    // register (not a bypass register with an undriven clock enable), or a RAM, LUT-RAM, DSP or
    // floating-point MAC block.
    std::unique_ptr<FENRO_APPLY_DRIVER> visit_driver(FENRO_APPLY& engine, CDB_ATOM_OTERM* oterm,
                                                     const CDB_ATOM_ITERM* iterm) override;

private:
    bool m_enabled;
};
