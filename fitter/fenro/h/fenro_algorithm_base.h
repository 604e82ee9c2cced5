#pragma once
// One optimisation algorithm of a plan: a pre-run check, the run and a post-run step, on one timing domain
// (all ids -1: the whole design), with its own task arena.

#include "fitter/fenro/h/fenro_multithreading.h"
#include "host/timing/h/tdc_incr_domain.h"

class FENRO_STGY;

class FENRO_ALGORITHM_BASE : public FENRO_MULTITHREADING
{
public:
    // `name` is a static string: the name fenro_disable_algs_list matches.
    FENRO_ALGORITHM_BASE(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain, const char* name)
        : m_stgy(stgy), m_domain(domain), m_name(name)
    {
    }
    virtual ~FENRO_ALGORITHM_BASE() = default;

    virtual int GetAlgType() const = 0;
    virtual float GetSuccessRate() const { return 0.0f; }
    // False skips the algorithm.
    virtual bool PreRun();
    virtual bool PostRun();
    virtual bool Run() = 0;

    // PreRun; when it accepts, Run and then always PostRun. True when skipped or when both succeeded.
    bool Execute();

    FENRO_STGY* stgy() const { return m_stgy; }
    const TDC_INCR_WNS_DOMAIN& domain() const { return m_domain; }
    const char* name() const { return m_name; }

protected:
    FENRO_STGY* m_stgy;
    TDC_INCR_WNS_DOMAIN m_domain;
    const char* m_name;
};
