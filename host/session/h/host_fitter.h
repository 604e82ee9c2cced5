#pragma once
// The fitter-side host objects of a loaded design: chip database entry, compiler facade, fitter design
// with its location constraints, atom-modification rule checker, region list, fitter environment,
// hierarchy root with the partitions, placement database, row-clock state, LAB manager and placer facade. The session
// builds them from the design's records when it installs the design; the host singletons
// (FITCC_ENV::get_env, KHD_ROOT::get, PLACE_DB::get, LCHIP_ROWCLOCK_STATE::get, FMAIN_ENV::get_vpr_facade)
// answer them.

#include "host/fitcc/h/cmp_facade.h"
#include "host/fitcc/h/fitcc_atom_dup_utility.h"
#include "host/fitcc/h/fitcc_atom_mod_drc.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/fmain_xacto_region_list.h"
#include "host/misc/h/khd_root.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/hdb_option_target.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/place/h/fmain_vpr_facade.h"
#include "host/place/h/lchip_rowclock_state.h"
#include "host/place/h/place_db.h"

#include <memory>

class DEV_DEVICE;
struct HOST_DESIGN;

class HOST_FITTER
{
public:
    HOST_FITTER(HOST_DESIGN& design, const DEV_DEVICE& device);
    HOST_FITTER(const HOST_FITTER&) = delete;
    HOST_FITTER& operator=(const HOST_FITTER&) = delete;

    FITCC_ENV& env() { return m_env; }
    FITCC_ATOM_MOD_DRC& atom_mod_drc() { return m_atom_mod_drc; }
    FITCC_DESIGN& fitcc_design() { return m_fitcc_design; }
    FMAIN_XACTO_REGION_LIST& region_list() { return m_region_list; }
    AMM_ATOM_MOD_UTILITY& amm_utility() { return m_amm_utility; }
    HDB_OPTION_TARGET& option_target() { return m_option_target; }
    KHD_ROOT& hierarchy() { return m_hierarchy; }
    PLACE_DB& place_db() { return m_place_db; }
    LCHIP_ROWCLOCK_STATE& rowclocks() { return m_rowclocks; }
    FMAIN_LAB_MANAGER& lab_manager() { return m_lab_manager; }
    FMAIN_VPR_FACADE& vpr_facade() { return m_vpr_facade; }

private:
    CDB_CHIP_DB_ENTRY m_chip_db_entry;
    CMP_FACADE m_cmp;
    FITCC_DESIGN m_fitcc_design;
    FITCC_ATOM_MOD_DRC m_atom_mod_drc;
    FMAIN_XACTO_REGION_LIST m_region_list;
    AMM_ATOM_MOD_UTILITY m_amm_utility;
    FITCC_ATOM_DUP_UTILITY m_atom_dup_util;
    HDB_OPTION_TARGET m_option_target;
    FITCC_ENV m_env;
    KHD_ROOT m_hierarchy;
    PLACE_DB m_place_db;
    LCHIP_ROWCLOCK_STATE m_rowclocks;
    FMAIN_LAB_MANAGER m_lab_manager;
    FMAIN_VPR_FACADE m_vpr_facade;
};
