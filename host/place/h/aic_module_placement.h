#pragma once
// The placer's part for AIC logic modules on devices with AIC sites: a module an optimiser call made has only a
// location (the LUT it replaced was there); it takes the AIC site of an empty ALM of the LAB at that location, or
// of the nearest LAB that has one.

class CDB_ATOM_NETLIST;
class DEV_DEVICE;

// Places every logic module of `netlist` that is not on an AIC site; answers the number placed. A module finds no
// site only when every ALM of the device is taken: it then stays unplaced.
int place_aic_modules(const CDB_ATOM_NETLIST& netlist, const DEV_DEVICE& device);
