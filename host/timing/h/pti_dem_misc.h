#pragma once
// Pin rotations the delay model remembers: the LUT input pin an input terminal enters after its LUT's inputs
// were rotated.

#include "host/device/h/dev_constants.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;

struct PTI_DEM_MISC
{
    static void save_pin_rotation(const CDB_ATOM_ITERM* iterm, int port_type);
    // The saved pin; DB_IPORT_NONE (the largest port-type number) when none is saved.
    static int get_saved_pin_rotation(const CDB_ATOM_ITERM* iterm);
    // The pin the terminal enters: its saved rotation, else its own port type. The family is not consulted.
    static int get_rotated_lut_input(const CDB_ATOM_ITERM* iterm, DEV_FAMILY_ENUM family);
    // Forgets the rotations of every input of the atom.
    static void delete_node_pin_rotation(const CDB_ATOM_NODE* atom);
    static void clear();
};
