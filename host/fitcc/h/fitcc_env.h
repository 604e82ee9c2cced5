#pragma once
// The fitter environment: the contexts a fitter algorithm reaches through the host (chip database entry,
// compiler facade, fitter design, rule checker, region list, family codes). The session builds one per
// loaded design; FITCC_ENV::get_env answers it, null without a design.

#include "host/device/h/dev_constants.h"
#include "host/fitcc/h/fitcc_tdc_utility.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class AMM_ATOM_MOD_UTILITY;
class CDB_ATOM_NETLIST;
class CDB_CHIP_DB_ENTRY;
class CMP_FACADE;
class FITCC_ATOM_DUP_UTILITY;
class FITCC_ATOM_MOD_DRC;
class CDB_RE_ROUTING_INCREMENTAL_DB;
class FITCC_DESIGN;
class FMAIN_XACTO_REGION_LIST;
class TDC_ATOM_NETLIST_TAINT_MANAGER;

struct FITCC_ENV_CONTEXTS
{
    CDB_CHIP_DB_ENTRY* chip_db_entry = nullptr;
    CMP_FACADE* cmp = nullptr;
    FITCC_DESIGN* design = nullptr;
    FITCC_ATOM_MOD_DRC* atom_mod_drc = nullptr;
    FMAIN_XACTO_REGION_LIST* region_list = nullptr;
    DEV_FAMILY_ENUM base_family = DEV_FAMILY_INVALID;
    DEV_FAMILY_ENUM internal_family = DEV_FAMILY_INVALID;
    AMM_ATOM_MOD_UTILITY* amm_utility = nullptr;
    FITCC_ATOM_DUP_UTILITY* atom_dup_util = nullptr;
};

class FITCC_ENV
{
public:
    explicit FITCC_ENV(const FITCC_ENV_CONTEXTS& contexts) : m_contexts(contexts) {}

    static FITCC_ENV* get_env();

    CDB_CHIP_DB_ENTRY* get_chip_db_entry() const;
    CDB_ATOM_NETLIST* get_atom_netlist() const;
    CMP_FACADE* get_cmp() const;
    FITCC_DESIGN* get_design() const;
    FITCC_ATOM_MOD_DRC* get_atom_mod_drc() const { return m_contexts.atom_mod_drc; }
    FMAIN_XACTO_REGION_LIST* get_xacto_region_list() const { return m_contexts.region_list; }
    DEV_FAMILY_ENUM get_base_family_code() const;
    DEV_FAMILY_ENUM get_internal_family_code() const { return m_contexts.internal_family; }
    // The algorithm-independent atom-modification utility over the design's netlist.
    AMM_ATOM_MOD_UTILITY* get_algorithm_independent_amu() const;
    // Which atoms may be duplicated.
    FITCC_ATOM_DUP_UTILITY* get_atom_dup_util() const { return m_contexts.atom_dup_util; }

    // Whether edits taint the timing netlist for a later rebuild (on unless switched off).
    bool is_tdc_tainting_enabled() const { return m_tdc_tainting; }
    void set_tdc_tainting_enabled(bool on) { m_tdc_tainting = on; }

    // Incremental port mapping of edited atoms. The stand-in device has no port-mapping step, so the passes
    // add no atoms and change nothing; they are logged for tests of call order.
    void run_u2b2(TDC_ATOM_NETLIST_TAINT_MANAGER* taint_manager);
    void run_u2b2(bool enhanced, const std::set<std::uint32_t>& changed_locations,
                  const std::set<std::uint32_t>& removed_atom_ids, CDB_RE_ROUTING_INCREMENTAL_DB* routing_db,
                  std::set<std::uint32_t>& atom_ids, void* reserved, bool incremental);
    void run_u2b2_postfit();

    // The delay-annotation utility, created on first request with `models`; a later request returns it
    // unchanged. The request type, invoke mode and the six flags select host behaviour the stand-in does not
    // model; they are accepted and ignored.
    FITCC_TDC_UTILITY* get_tdc_utility_or_create_if_necessary(int request_type, int invoke_mode,
                                                              const std::vector<FITCC_TDC_UTILITY::MODEL>& models, bool,
                                                              bool, bool, bool, bool, bool);
    FITCC_TDC_UTILITY* get_tdc_utility() const { return m_tdc_utility.get(); }

    // Set while the design still waits for the fit router's routing; the fit router clears it once its
    // routing is committed.
    bool is_fit_routing_pending() const { return m_fit_routing_pending; }
    void set_fit_routing_pending(bool pending) { m_fit_routing_pending = pending; }

private:
    FITCC_ENV_CONTEXTS m_contexts;
    bool m_tdc_tainting = true;
    bool m_fit_routing_pending = true;
    std::unique_ptr<FITCC_TDC_UTILITY> m_tdc_utility;
};

struct FITAPI_FITCC
{
    static FITCC_ENV* get_ptr_to_fitcc_env();
};

// The fitter's view of the device grid.
struct FITCC_DEVICE
{
    // Columns and rows of the current device; 0 without one.
    static int get_nx();
    static int get_ny();
    // The kind of logic the location offers: the element of its LAB cells (LABCELL or MLABCELL), else that of
    // its first placement block; DEV_ELEMENT_GENERIC outside the grid, at an empty tile or without a device.
    static DEV_ELEMENT_ENUM get_physical_location_type(int x, int y);
};
