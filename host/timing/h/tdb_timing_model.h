#pragma once
// Timing models as the delay services take them: which device model (0 slow, 1 fast), which corner
// and which speed grade. The synthetic device has one model per corner, so the model enum and the
// corner agree.

#include "host/device/h/dev_constants.h"

#include <memory>

class CMP_FACADE;

class TBLD_TIMING_MODEL
{
public:
    TBLD_TIMING_MODEL(DEV_TIMING_MODEL_ENUM model, DEV_SPEED_ENUM speed_grade);
    virtual ~TBLD_TIMING_MODEL();

    DEV_TIMING_MODEL_ENUM get_timing_model_enum() const { return m_model; }
    // Operating corner of the model: 0 slow, 1 fast (FDI_CORNER).
    int get_corner() const { return m_model; }
    DEV_SPEED_ENUM get_speed_grade() const { return m_speed_grade; }

private:
    DEV_TIMING_MODEL_ENUM m_model;
    DEV_SPEED_ENUM m_speed_grade;
};

class TDB_TIMING_MODEL : public TBLD_TIMING_MODEL
{
public:
    using TBLD_TIMING_MODEL::TBLD_TIMING_MODEL;

    // The model of kind 0 (slow) or 1 (fast; any other kind reads as slow) for the current device,
    // with the current part's speed grade (0 without a device). The compiler facade and the flag are
    // not consulted.
    static std::shared_ptr<const TDB_TIMING_MODEL> create_default_timing_model(const CMP_FACADE* cmp, int kind,
                                                                               bool flag);
};
