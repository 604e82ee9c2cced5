#pragma once
// Reads the kelo locations users write in their assignments: the device's name of a kelo site
// ("<ELEMENT>_X<x>_Y<y>_N<n>_I<index>" for a routing site, "LABKELO_X<x>_Y<y>_N<z>" for a LAB one).

#include <string_view>

class DEV_DEVICE;

class CUT_DEV_KELO_CONSTRAINT_UTIL
{
public:
    // Without a device no location string names a site.
    explicit CUT_DEV_KELO_CONSTRAINT_UTIL(const DEV_DEVICE* device) : m_device(device) {}

    // The gid of the kelo site `location` names; -1 when it names no kelo site of the device.
    int translate_location_string_to_gid(std::string_view location) const;

private:
    const DEV_DEVICE* m_device;
};
