#pragma once
// The placer facade of the fitter and the environment that hands it out.

class FMAIN_LAB_MANAGER;

class FMAIN_VPR_FACADE
{
public:
    explicit FMAIN_VPR_FACADE(FMAIN_LAB_MANAGER* lab_manager) : m_lab_manager(lab_manager) {}

    FMAIN_LAB_MANAGER* get_lab_manager() const;

private:
    FMAIN_LAB_MANAGER* m_lab_manager;
};

struct FMAIN_ENV
{
    // The session's placer facade; null without a loaded design.
    static FMAIN_VPR_FACADE* get_vpr_facade();
};
