#pragma once
// The fitter's delay-annotation utility: the timing models the routing delays of the timing netlist are
// annotated for. The stand-in annotates every corner from the same delay estimates, so a switch changes
// no delay; the utility keeps the models it was given and the one switched to, for callers and tests.

#include <memory>
#include <vector>

class FITCC_ENV;
class TDB_TIMING_MODEL;

class FITCC_TDC_UTILITY
{
public:
    using MODEL = std::shared_ptr<const TDB_TIMING_MODEL>;

    explicit FITCC_TDC_UTILITY(std::vector<MODEL> models) : m_models(std::move(models)) {}

    // Makes `model` the annotated model of the environment's utility (created with that model alone when the
    // environment has none yet).
    static void switch_annotated_timing_model(FITCC_ENV* env, MODEL model);

    const std::vector<MODEL>& get_models() const { return m_models; }
    // The model switched to last; null before any switch.
    const MODEL& get_annotated_timing_model() const { return m_annotated; }

private:
    std::vector<MODEL> m_models;
    MODEL m_annotated;
};
