#pragma once
// The compiler facade: what the fitter knows of the compilation, here the device family.

#include "host/device/h/dev_constants.h"

class CMP_FACADE
{
public:
    explicit CMP_FACADE(DEV_FAMILY_ENUM family) : m_family(family) {}

    // The device's family code, which is also the internal family of the optimiser.
    DEV_FAMILY_ENUM get_device_family_code() const { return m_family; }

private:
    DEV_FAMILY_ENUM m_family;
};
