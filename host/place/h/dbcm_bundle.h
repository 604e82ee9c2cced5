#pragma once
// The device database bundle of the current chip: the device and its port-map database, as the fit
// router's host checks reach them. The stand-in's bundle is a view of the session's current device and
// the process's port-map database; it holds nothing of its own.

class DEV_DEVICE;
class U2B2_PORT_MAP_DB;

class DBCM_BUNDLE
{
public:
    // The current device; null without one.
    DEV_DEVICE* get_device() const;
    // The port-map database of the chip (never null).
    U2B2_PORT_MAP_DB* get_port_map_db() const;
};

struct DBCM_BUNDLE_SINGLETON
{
    // The bundle of the current device; null while no device is loaded.
    static DBCM_BUNDLE* get_bundle();
};
