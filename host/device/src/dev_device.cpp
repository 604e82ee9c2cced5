/*
 * Holds the device model that the rest of the host queries, and the process-wide pointer to the
 * current device. A DEV_DEVICE takes over its description, fabric and die information, derives the
 * element table from the constants, and builds a UDM database only if its trait asks for one. The
 * part manager answers from the current device alone, so one must be set before its answers mean
 * anything.
 */
#include "host/device/h/dev_device.h"

#include <atomic>

#include "host/device/h/udm_db.h"

namespace
{

std::atomic<DEV_DEVICE*> g_current_device{nullptr};

// Builds one descriptor per enum value, unnamed ones included, so that the enum serves directly as
// the index in get_element_by_enum. A fanout limit of -1 stands for no limit.
std::vector<DEV_ELEMENT_DESC> make_element_descs()
{
    std::vector<DEV_ELEMENT_DESC> descs;
    descs.reserve(DEV_ELEMENT_GENERIC);
    for (DEV_ELEMENT_ENUM e = 0; e < DEV_ELEMENT_GENERIC; ++e)
        descs.emplace_back(dev_element_kind(e), e == DEV_ELEMENT_LAB_LINE ? DEV_LAB_LINE_FANOUT_LIMIT : -1,
                           std::string(dev_element_name(e)));
    return descs;
}

} // namespace

// An absent fanout limit reads as 0, like an unknown datum; is_valid_int_enum tells these apart
// from a real value.
int DEV_ELEMENT_DESC::get_int_data(int datum) const
{
    if (datum == DEV_ELEMENT_INT_KIND)
        return m_kind;
    if (datum == DEV_ELEMENT_INT_FANOUT_LIMIT && m_fanout_limit >= 0)
        return m_fanout_limit;
    return 0;
}

bool DEV_ELEMENT_DESC::is_valid_int_enum(int datum) const
{
    return datum == DEV_ELEMENT_INT_KIND || (datum == DEV_ELEMENT_INT_FANOUT_LIMIT && m_fanout_limit >= 0);
}

const std::string& DEV_ELEMENT_DESC::get_string_data(int datum) const
{
    // The result is a reference, so the empty answer needs storage that outlives the call.
    static const std::string empty;
    return datum == DEV_ELEMENT_STRING_NAME ? m_name : empty;
}

DEV_BASIC_INFO::DEV_BASIC_INFO(const DEVICE_DESCRIPTION& description)
    : m_name(description.name), m_device_enum(description.device_enum), m_family(description.family),
      m_base_family(description.base_family), m_part_enum(description.part_enum), m_elements(make_element_descs())
{
}

const DEV_ELEMENT_DESC* DEV_BASIC_INFO::get_element_by_enum(DEV_ELEMENT_ENUM element) const
{
    if (element < 0 || element >= DEV_ELEMENT_GENERIC)
        return nullptr;
    return &m_elements[static_cast<size_t>(element)];
}

DEV_DIE_INFO::~DEV_DIE_INFO() = default;

// The members are read here, not the parameters, which have been moved from by then. The database
// is built in the body, once the fabric is in place.
DEV_DEVICE::DEV_DEVICE(DEVICE_DESCRIPTION description, std::unique_ptr<DEVICE_FABRIC> fabric,
                       std::unique_ptr<DEV_DIE_INFO> die_info)
    : m_description(std::move(description)), m_fabric(std::move(fabric)), m_basic_info(m_description),
      m_die_info(std::move(die_info))
{
    if (has_trait(DEV_TRAIT_UDM_PRESENT))
        m_udm_db = std::make_shared<UDM_DB>(m_description.name, *m_fabric);
}

DEV_DEVICE::~DEV_DEVICE()
{
    // Clears the current pointer only if it still names this device, so destroying an old device
    // leaves a newer one current. The exchange overwrites its first argument on failure, hence the
    // local copy.
    DEV_DEVICE* self = this;
    g_current_device.compare_exchange_strong(self, nullptr);
}

DEV_DIE_INFO* DEV_DEVICE::get_die_info() const
{
    return m_die_info.get();
}

DEV_DEVICE* DMGR_UTILITY::get_current_device()
{
    return g_current_device.load(std::memory_order_acquire);
}

void DMGR_UTILITY::set_current_device(DEV_DEVICE* device)
{
    // Pairs with the acquire load in get_current_device: a thread that sees the pointer also sees
    // the device as it was before this store. Null is allowed and means no current device.
    g_current_device.store(device, std::memory_order_release);
}

DEV_GRADE_REVISION_ENUM DMGR_UTILITY::get_grade_revision_enum_for_model(DEV_TIMING_MODEL_ENUM)
{
    return 0;
}

DEV_TIMING_MODEL_ENUM DMGR_UTILITY::get_loaded_timing_model_enum(int)
{
    return 0;
}

bool DEV_PART_MANAGER::test_device_trait_of(DEV_DEVICE_ENUM device, int trait)
{
    const DEV_DEVICE* current = DMGR_UTILITY::get_current_device();
    return current && current->get_basic_info()->get_device_enum() == device && current->has_trait(trait);
}

// Gives 0 when no device is current or when the part is not the current device's.
DEV_SPEED_ENUM DEV_PART_MANAGER::get_speed_of(DEV_PART_ENUM part)
{
    const DEV_DEVICE* current = DMGR_UTILITY::get_current_device();
    return current && current->get_basic_info()->get_part_enum() == part ? current->get_description().speed : 0;
}

bool DEV_FAMILY_MANAGER::test_trait_of(DEV_FAMILY_ENUM family, int trait)
{
    return trait == DEV_FAMILY_TRAIT_FF_AS_DFFEAS && dev_base_family_of(family) != DEV_FAMILY_INVALID;
}
