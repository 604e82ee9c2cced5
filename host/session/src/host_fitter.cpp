/*
 * Builds the fitter's working state from a design and a device, and lets other code reach it
 * through static accessors. The constructor sets up the databases and managers over the design's
 * netlist, then copies in regions, location constraints, fixed atoms and check flags. Each
 * accessor asks the current session for its fitter and hands out a pointer to one part of it, or
 * null when there is no session or no fitter.
 */
#include "host/session/h/host_fitter.h"

#include "host/core/h/host_call_log.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/session/h/host_design.h"
#include "host/session/h/host_session.h"

namespace
{
// The netlist is passed as a raw pointer; the design keeps owning it.
std::unique_ptr<KHD_DESIGN> hierarchy_of(const HOST_DESIGN& design)
{
    std::vector<KHD_PARTITION> partitions;
    for (const HOST_PARTITION& partition : design.m_partitions)
        partitions.emplace_back(partition.m_name, partition.m_prefix, partition.m_partial_reconfiguration);
    return std::make_unique<KHD_DESIGN>(std::move(partitions), design.m_netlist.get());
}

const DYGR_DIE_INFO& die_of(const DEV_DEVICE& device)
{
    return *device.get_dygr_die_info();
}

// A family without LAB geometry gives 0 rather than an error.
int ales_per_lab(const DEV_DEVICE& device)
{
    const DEV_LAB_GEOMETRY* geometry = dev_lab_geometry(device.get_basic_info()->get_base_family_enum());
    return geometry != nullptr ? geometry->alms_per_lab : 0;
}
} // namespace

// Members receive raw pointers to the design's netlist and to one another, so the design must
// outlive the fitter and the fitter must stay at one address.
HOST_FITTER::HOST_FITTER(HOST_DESIGN& design, const DEV_DEVICE& device)
    : m_chip_db_entry(design.m_netlist.get(), design.m_routing.get()),
      m_cmp(device.get_basic_info()->get_family_enum()), m_amm_utility(design.m_netlist.get()),
      m_env(FITCC_ENV_CONTEXTS{&m_chip_db_entry, &m_cmp, &m_fitcc_design, &m_atom_mod_drc, &m_region_list,
                               device.get_basic_info()->get_base_family_enum(),
                               device.get_basic_info()->get_family_enum(), &m_amm_utility, &m_atom_dup_util}),
      m_hierarchy(hierarchy_of(design), design.m_name),
      m_place_db(design.m_netlist.get(), die_of(device).get_place_info(), die_of(device).get_route_info()),
      m_lab_manager(design.m_netlist.get(), die_of(device).get_place_info(), ales_per_lab(device)),
      m_vpr_facade(&m_lab_manager)
{
    // Regions must be added before the constraints, which look them up by name.
    for (const HOST_REGION& region : design.m_regions)
    {
        std::vector<FMAIN_XACTO_BOX> boxes;
        for (const HOST_BOX& box : region.m_boxes)
            boxes.push_back({box.m_xl, box.m_yl, box.m_xh, box.m_yh});
        m_region_list.add_region(FMAIN_XACTO_REGION(region.m_name, std::move(boxes), region.m_floating));
    }
    // An empty region name means the atom is locked to the constraint's own box; otherwise the box
    // is ignored and the named region applies.
    for (const HOST_LOCATION_CONSTRAINT& constraint : design.m_constraints)
        m_fitcc_design.add_atom_location_constraint(
            constraint.m_atom->get_id(),
            constraint.m_region.empty()
                ? FMAIN_LOCATION_CONSTRAINT::locked(
                      {constraint.m_box.m_xl, constraint.m_box.m_yl, constraint.m_box.m_xh, constraint.m_box.m_yh})
                : FMAIN_LOCATION_CONSTRAINT::in_region(m_region_list.find_region(constraint.m_region)));
    for (const HOST_FIXED_ATOM& fixed : design.m_fixed_atoms)
    {
        // Only LAB fixes switch on the fixed atom mode, so a design without them leaves it
        // untouched. Every other kind is fixed for the placer alone.
        if (fixed.m_kind == HOST_FIXED_KIND::LAB)
        {
            m_lab_manager.set_fixed_atom_mode(true);
            m_lab_manager.set_atom_fixed(fixed.m_atom, true);
        }
        else
            m_lab_manager.set_placer_fixed(fixed.m_atom, true);
    }
    for (const HOST_DRC_FLAGS& drc : design.m_drc_flags)
        m_atom_mod_drc.add_flags(drc.m_oterm, drc.m_flags);
}

namespace
{
// Looked up afresh on each call, so the accessors follow a change of session.
HOST_FITTER* current_fitter()
{
    const HOST_SESSION* session = HOST_SESSION::current();
    return session != nullptr ? session->get_fitter() : nullptr;
}
} // namespace

FITCC_ENV* FITCC_ENV::get_env()
{
    HOST_FITTER* fitter = current_fitter();
    return fitter != nullptr ? &fitter->env() : nullptr;
}

KHD_ROOT* KHD_ROOT::get()
{
    // Recorded before the lookup, so a call that returns null is logged too.
    host_call_log_record("KHD_ROOT::get");
    HOST_FITTER* fitter = current_fitter();
    return fitter != nullptr ? &fitter->hierarchy() : nullptr;
}

PLACE_DB* PLACE_DB::get()
{
    HOST_FITTER* fitter = current_fitter();
    return fitter != nullptr ? &fitter->place_db() : nullptr;
}

LCHIP_ROWCLOCK_STATE* LCHIP_ROWCLOCK_STATE::get()
{
    HOST_FITTER* fitter = current_fitter();
    return fitter != nullptr ? &fitter->rowclocks() : nullptr;
}

FMAIN_VPR_FACADE* FMAIN_ENV::get_vpr_facade()
{
    // Logged first, as in KHD_ROOT::get; the remaining accessors leave no record.
    host_call_log_record("FMAIN_ENV::get_vpr_facade");
    HOST_FITTER* fitter = current_fitter();
    return fitter != nullptr ? &fitter->vpr_facade() : nullptr;
}

HDB_OPTION_TARGET* HDB_OPTION_TARGET::get()
{
    HOST_FITTER* fitter = current_fitter();
    return fitter != nullptr ? &fitter->option_target() : nullptr;
}
