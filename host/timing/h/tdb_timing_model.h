#pragma once
// Timing models as the delay services take them: which device model (0 slow, 1 fast), which corner
// and which speed grade. The synthetic device has one model per corner, so the model enum and the
// corner agree.

#include "host/device/h/dev_constants.h"

#include <memory>
#include <string>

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

    // Every stand-in model is complete once built.
    bool is_initialized() const { return true; }
    // "model <m> speed <s>".
    std::string get_debug_string() const;
    // Models are equal, and ordered, by model enum and speed grade.
    friend bool operator==(const TDB_TIMING_MODEL& a, const TDB_TIMING_MODEL& b)
    {
        return a.get_timing_model_enum() == b.get_timing_model_enum() && a.get_speed_grade() == b.get_speed_grade();
    }
    friend bool operator<(const TDB_TIMING_MODEL& a, const TDB_TIMING_MODEL& b)
    {
        return a.get_timing_model_enum() != b.get_timing_model_enum()
                   ? a.get_timing_model_enum() < b.get_timing_model_enum()
                   : a.get_speed_grade() < b.get_speed_grade();
    }

    // The model of kind 0 (slow) or 1 (fast; any other kind reads as slow) for the current device,
    // with the current part's speed grade (0 without a device). The compiler facade and the flag are
    // not consulted.
    static std::shared_ptr<const TDB_TIMING_MODEL> create_default_timing_model(const CMP_FACADE* cmp, int kind,
                                                                               bool flag);
};
