/*
 * Hands out one shared bundle, or null while no device is current; its device is looked up at each
 * call, not stored.
 */
#include "host/place/h/dbcm_bundle.h"

#include "host/device/h/dev_device.h"
#include "host/place/h/u2b2_port_map.h"

DEV_DEVICE* DBCM_BUNDLE::get_device() const
{
    return DMGR_UTILITY::get_current_device();
}

U2B2_PORT_MAP_DB* DBCM_BUNDLE::get_port_map_db() const
{
    return U2B2_PORT_MAP_DB::get_instance();
}

DBCM_BUNDLE* DBCM_BUNDLE_SINGLETON::get_bundle()
{
    static DBCM_BUNDLE bundle;
    return DMGR_UTILITY::get_current_device() != nullptr ? &bundle : nullptr;
}
