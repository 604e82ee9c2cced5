/*
 * Records the call, fetches the environment's timing utility for the requested model, and stores
 * that model in it as the annotated one.
 */
#include "host/fitcc/h/fitcc_tdc_utility.h"

#include "host/core/h/host_call_log.h"
#include "host/fitcc/h/fitcc_env.h"

void FITCC_TDC_UTILITY::switch_annotated_timing_model(FITCC_ENV* env, MODEL model)
{
    host_call_log_record("FITCC_TDC_UTILITY::switch_annotated_timing_model");
    FITCC_TDC_UTILITY* utility =
        env->get_tdc_utility_or_create_if_necessary(0, 0, {model}, false, false, false, false, false, false);
    // The braced list above copied model, so it can still be moved from here.
    utility->m_annotated = std::move(model);
}
