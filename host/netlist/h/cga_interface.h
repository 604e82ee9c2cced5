#pragma once
// The host's cell-parameter interface: parameters written straight to an atom, outside any undo log.

class CDB_ATOM_NODE;

class CGA_INTERFACE
{
public:
    // An enumerated parameter (its enumeration value).
    void set_enum_param(CDB_ATOM_NODE* atom, int param, int value) const;
    void set_int_param(CDB_ATOM_NODE* atom, int param, long long value) const;
};

// The process's interface.
const CGA_INTERFACE* cga_current_interface();
