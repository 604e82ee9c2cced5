#pragma once
// The placer facade of the fitter and the environment that hands it out.

#include <map>

class CDB_ATOM_NODE;
class FMAIN_LAB_MANAGER;

// What the placer keeps of one atom beyond its location (its packing slot and legalisation hint).
struct FMAIN_ATOM_PLACER_DATA
{
    int slot = -1;
    int hint = -1;
    friend bool operator==(const FMAIN_ATOM_PLACER_DATA&, const FMAIN_ATOM_PLACER_DATA&) = default;
};

class FMAIN_VPR_FACADE
{
public:
    explicit FMAIN_VPR_FACADE(FMAIN_LAB_MANAGER* lab_manager) : m_lab_manager(lab_manager) {}

    FMAIN_LAB_MANAGER* get_lab_manager() const;

    // The placer's own data of an atom. Rebuilding an atom's timing may drop it, so editors that rebuild save
    // it before and restore it after.
    bool has_placer_data(const CDB_ATOM_NODE* atom) const { return m_placer_data.contains(atom); }
    FMAIN_ATOM_PLACER_DATA save_placer_data(const CDB_ATOM_NODE* atom) const;
    void restore_placer_data(const CDB_ATOM_NODE* atom, const FMAIN_ATOM_PLACER_DATA& data);

private:
    FMAIN_LAB_MANAGER* m_lab_manager;
    std::map<const CDB_ATOM_NODE*, FMAIN_ATOM_PLACER_DATA> m_placer_data;
};

struct FMAIN_ENV
{
    // The session's placer facade; null without a loaded design.
    static FMAIN_VPR_FACADE* get_vpr_facade();
};
