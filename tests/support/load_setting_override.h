#pragma once
// Sets one of the optimiser's load-time settings for the life of the object and restores it afterwards.

#include "fitter/fenro/h/fenro_settings.h"

namespace TEST_SUPPORT {
template <class T>
class LOAD_SETTING_OVERRIDE {
public:
    LOAD_SETTING_OVERRIDE(T FENRO_LOAD_SETTINGS::*member, T value) : m_field(fenro_settings().*member), m_saved(m_field)
    {
        m_field = value;
    }
    ~LOAD_SETTING_OVERRIDE() { m_field = m_saved; }
    LOAD_SETTING_OVERRIDE(const LOAD_SETTING_OVERRIDE&) = delete;
    LOAD_SETTING_OVERRIDE& operator=(const LOAD_SETTING_OVERRIDE&) = delete;

private:
    T& m_field;
    T m_saved;
};
}  // namespace TEST_SUPPORT
