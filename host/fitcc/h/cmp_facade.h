#pragma once
// The compiler facade: what the fitter knows of the compilation, here the device family and the report.

#include "host/device/h/dev_constants.h"
#include "host/misc/h/rdb_report.h"

class CMP_FACADE
{
public:
    explicit CMP_FACADE(DEV_FAMILY_ENUM family) : m_family(family) {}

    // The device's family code, which is also the internal family of the optimiser.
    DEV_FAMILY_ENUM get_device_family_code() const { return m_family; }
    // Tests: a family code the device generator cannot make (the device itself stays as it is).
    void set_device_family_code(DEV_FAMILY_ENUM family) { m_family = family; }
    // The compilation's report (never null).
    RDB_REPORT* get_report() { return &m_report; }

private:
    DEV_FAMILY_ENUM m_family;
    RDB_REPORT m_report;
};
