#pragma once
// The host's atom-modification utility: the netlist edits of the optimiser outside the connection
// manager's mode. Every edit is visible in the netlist when the call returns; timing is brought in step
// by the caller. Stand-in choices: boolean, enumerated and integer parameters share the atom's one
// parameter map (by id); a deletion with the flag disconnects the atom at once and removes it from the
// netlist at the next clean-up; a copy is named "<name>~dup<n>" with n counting per utility.

#include "host/netlist/h/amm_connection.h"
#include "host/netlist/h/cdb_atom_types.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CDB_ATOM_NETLIST;
class HDB_INSTANCE_NAME;
class KTL_BOOL_VECTOR;

class AMM_ATOM_MOD_UTILITY
{
public:
    explicit AMM_ATOM_MOD_UTILITY(CDB_ATOM_NETLIST* netlist) : m_netlist(netlist) {}
    AMM_ATOM_MOD_UTILITY(const AMM_ATOM_MOD_UTILITY&) = delete;
    AMM_ATOM_MOD_UTILITY& operator=(const AMM_ATOM_MOD_UTILITY&) = delete;

    CDB_ATOM_NETLIST* get_netlist() const { return m_netlist; }

    // The optimiser switches the mode off while it edits and on again when it ends.
    void set_mode(bool on) { m_mode_on = on; }
    bool is_mode_on() const { return m_mode_on; }

    // A new atom with an output of `out_port_type`; null when the name is taken. The template only
    // lends its estimated placement.
    CDB_ATOM_NODE* create_atom(CDB_ATOM_BASIC_TYPE type, int out_port_type, const CDB_ATOM_NODE* template_atom,
                               const std::string& name);
    // A copy with the atom's parameters, mask, power-up, bits and inputs (same drivers, constants and
    // inversions); its outputs drive nothing. Named `name` when given; false when the name is taken.
    bool duplicate_atom(const CDB_ATOM_NODE* atom, CDB_ATOM_NODE*& copy, const char* name = nullptr);
    // Without the flag the atom leaves the netlist now; with it the atom is disconnected now and removed
    // by clean_flag_deletions.
    void delete_atom(CDB_ATOM_NODE* atom, bool use_flag, bool keep_names);
    void clean_flag_deletions();
    bool is_flag_deleted(const CDB_ATOM_NODE* atom) const;

    // The terminal's current connection (driver or constant, inversion).
    void get_connection(CDB_ATOM_ITERM* iterm, AMM_CONNECTION& connection) const;
    // Makes the described connection; `made` (may be null) receives the load terminal.
    void connect(const AMM_CONNECTION& connection, CDB_ATOM_ITERM** made);
    // Fills `connection` (may be null) with the connection, then removes it: driver or constant, and the
    // inversion, which belongs to the connection.
    void disconnect(CDB_ATOM_ITERM* iterm, AMM_CONNECTION* connection);
    // Moves the terminals to `new_driver` (freeing constants); false for a null driver. The stand-in never
    // deletes a former driver left without loads, so `driver_deleted` is always false.
    bool move_iterms(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* new_driver, bool& driver_deleted);
    bool move_iterm(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* new_driver, bool& driver_deleted);
    // Moves those of the terminals that `old_driver` drives to `new_driver`; the old driver stays.
    void change_driver(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* old_driver,
                       CDB_ATOM_OTERM* new_driver, bool delete_unused);

    void set_bool_param(CDB_ATOM_NODE* atom, int param, bool value);
    void set_enum_param(CDB_ATOM_NODE* atom, int param, int value);
    void set_int_param(CDB_ATOM_NODE* atom, int param, long long value);
    // Parameters that are not numbers (a memory's file name, contents and settings), kept by the utility as
    // text by kind and id; bit vectors are written as '0'/'1' from bit 0 on.
    enum class TEXT_PARAMETER : int
    {
        STRING,
        INSTANCE_NAME,
        BIT_VECTOR,
        CONTENT,
    };
    using TEXT_PARAMETERS = std::map<std::pair<TEXT_PARAMETER, int>, std::string>;
    // Empty for an atom without any.
    const TEXT_PARAMETERS& get_text_parameters(const CDB_ATOM_NODE* atom) const;
    void set_string_param(CDB_ATOM_NODE* atom, int param, const std::string& value);
    // The stand-in's name id of an instance is its path.
    void set_name_id_param(CDB_ATOM_NODE* atom, int param, const HDB_INSTANCE_NAME* name);
    void set_bit_vector_param(CDB_ATOM_NODE* atom, int param, const KTL_BOOL_VECTOR& bits);
    void set_content_param(CDB_ATOM_NODE* atom, int param, const KTL_BOOL_VECTOR& content);
    void set_lutmask(CDB_ATOM_NODE* atom, std::uint64_t mask, int sum_mask, bool check);

private:
    CDB_ATOM_NETLIST* m_netlist;
    bool m_mode_on = true;
    int m_copy_count = 0;
    std::vector<CDB_ATOM_NODE*> m_flag_deleted;
    // By atom id: ids are never reused, so an entry cannot reach another atom.
    std::unordered_map<std::uint32_t, TEXT_PARAMETERS> m_text_parameters;
};
