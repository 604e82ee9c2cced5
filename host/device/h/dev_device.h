#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/device/h/dev_constants.h"
#include "host/device/h/device_description.h"
#include "host/device/h/device_fabric.h"

class DYGR_DIE_INFO;
class UDM_DB;

// One record per element enum (0 .. DEV_ELEMENT_GENERIC - 1).
class DEV_ELEMENT_DESC
{
public:
    DEV_ELEMENT_DESC() = default;
    DEV_ELEMENT_DESC(int kind, int fanout_limit, std::string name)
        : m_kind(kind), m_fanout_limit(fanout_limit), m_name(std::move(name))
    {
    }

    // Datum 20: element kind (4 horizontal wire, 5 vertical wire, else 0); datum 21: fanout limit,
    // valid only when is_valid_int_enum(21); other data: 0 and not valid.
    int get_int_data(int datum) const;
    bool is_valid_int_enum(int datum) const;

    // Datum 5: the element's name; empty when it has none (and for other data).
    const std::string& get_string_data(int datum) const;
    bool has_string_data(int datum) const { return datum == DEV_ELEMENT_STRING_NAME && !m_name.empty(); }

private:
    int m_kind = 0;
    int m_fanout_limit = -1; // -1: no limit
    std::string m_name;
};

class DEV_BASIC_INFO
{
public:
    explicit DEV_BASIC_INFO(const DEVICE_DESCRIPTION& description);

    DEV_DEVICE_ENUM get_device_enum() const { return m_device_enum; }
    DEV_FAMILY_ENUM get_family_enum() const { return m_family; }
    DEV_FAMILY_ENUM get_base_family_enum() const { return m_base_family; }
    DEV_PART_ENUM get_part_enum() const { return m_part_enum; }
    const std::string& get_device_name() const { return m_name; }

    // Description of an element enum; null outside 0 .. DEV_ELEMENT_GENERIC - 1.
    const DEV_ELEMENT_DESC* get_element_by_enum(DEV_ELEMENT_ENUM element) const;

private:
    std::string m_name;
    DEV_DEVICE_ENUM m_device_enum;
    DEV_FAMILY_ENUM m_family;
    DEV_FAMILY_ENUM m_base_family;
    DEV_PART_ENUM m_part_enum;
    std::vector<DEV_ELEMENT_DESC> m_elements;
};

// The die information of a device; its routing-graph view is the DYGR_DIE_INFO.
class DEV_DIE_INFO
{
public:
    virtual ~DEV_DIE_INFO();
    virtual DYGR_DIE_INFO* get_dygr_die_info() = 0;
};

// A generated device: an ordinary object built from a DEVICE_DESCRIPTION (DEVICE_GENERATOR::build), owned by
// the session. Immutable after construction except for the injections of its die information
// (blacklisted gids, crosstalk victims), which tests make before routing.
class DEV_DEVICE
{
public:
    // `die_info` is the routing-graph view over `fabric`, which the generator builds with it.
    DEV_DEVICE(DEVICE_DESCRIPTION description, std::unique_ptr<DEVICE_FABRIC> fabric,
               std::unique_ptr<DEV_DIE_INFO> die_info);
    ~DEV_DEVICE();
    DEV_DEVICE(const DEV_DEVICE&) = delete;
    DEV_DEVICE& operator=(const DEV_DEVICE&) = delete;

    const DEV_BASIC_INFO* get_basic_info() const { return &m_basic_info; }
    DEV_DIE_INFO* get_die_info() const;
    DYGR_DIE_INFO* get_dygr_die_info() const { return m_die_info->get_dygr_die_info(); }

    // The unified device model, a view over the same fabric: built for a device with trait 44, else null.
    std::shared_ptr<UDM_DB> get_udm_db() const { return m_udm_db; }

    const DEVICE_DESCRIPTION& get_description() const { return m_description; }
    const DEVICE_FABRIC& get_fabric() const { return *m_fabric; }
    bool has_trait(int trait) const { return m_description.traits.count(trait) != 0; }

private:
    DEVICE_DESCRIPTION m_description;
    std::unique_ptr<DEVICE_FABRIC> m_fabric;
    DEV_BASIC_INFO m_basic_info;
    std::unique_ptr<DEV_DIE_INFO> m_die_info;
    std::shared_ptr<UDM_DB> m_udm_db;
};

// The current device. Hook: the session owns the device and installs it with set_current_device
// (null uninstalls); every host and fitter query of "the current device" resolves through it.
struct DMGR_UTILITY
{
    static DEV_DEVICE* get_current_device();
    static void set_current_device(DEV_DEVICE* device);

    // Grade revision of a timing model and the loaded timing model: the synthetic device has one
    // grade revision (0) and loads model 0 (slow corner).
    static DEV_GRADE_REVISION_ENUM get_grade_revision_enum_for_model(DEV_TIMING_MODEL_ENUM model);
    static DEV_TIMING_MODEL_ENUM get_loaded_timing_model_enum(int die);
};

// Traits and speed of the current device; false / 0 for any other device enum.
struct DEV_PART_MANAGER
{
    static bool test_device_trait_of(DEV_DEVICE_ENUM device, int trait);
    static DEV_SPEED_ENUM get_speed_of(DEV_PART_ENUM part);
};

// Family traits: trait 124 (registers written as "dffeas") holds for families 28, 29, 44, 52 and 67.
struct DEV_FAMILY_MANAGER
{
    static bool test_trait_of(DEV_FAMILY_ENUM family, int trait);
};
