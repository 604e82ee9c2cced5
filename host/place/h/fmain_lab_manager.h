#pragma once
// The placer's LAB model. LABs are the LAB tiles of the device, numbered in placement-gid order. Each LAB
// has ALEs (one per ALM) of six positions: 0 a LUT, 1 and 2 its registers, 3 a LUT, 4 and 5 its registers;
// a LAB position is ALE index * 6 + position, the z of the cell or register site in its tile. Registers on
// the LAB's kelo sites are the LAB's kelo registers and hold no position. The model starts from the
// atoms' placement and is then changed only through assign_atom.
//
// Per LAB: modifiable (default yes), excluded (default no), a float location (the tile's x, y). Per atom:
// held fixed (the fixed test is asked only in fixed-atom mode, which is on when the design fixes any
// atom), fixed by the placer, SLM data. Per input terminal: dedicated connection disabled.

#include "host/place/h/lblk_ale.h"
#include "host/place/h/lblk_lab.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class DYGR_PLACE_INFO;

class FMAIN_LAB_MANAGER
{
public:
    static constexpr int FRAGS_PER_ALE = 6;
    static constexpr int DEFAULT_LAB_LINE_LIMIT = 24;
    static constexpr int DEFAULT_ALE_INPUT_CAPACITY = 8;
    static constexpr int MAX_LUT_PINS = 8;

    FMAIN_LAB_MANAGER(const CDB_ATOM_NETLIST* netlist, const DYGR_PLACE_INFO* place, int ales_per_lab);

    int num_ales_per_lab() const { return m_ales_per_lab; }
    int num_frags_per_ale() const { return FRAGS_PER_ALE; }
    int num_bles_per_lab() const { return m_ales_per_lab * FRAGS_PER_ALE; }
    int num_labs() const { return static_cast<int>(m_labs.size()); }

    bool is_fixed_atom_mode() const { return m_fixed_atom_mode; }
    void set_fixed_atom_mode(bool on) { m_fixed_atom_mode = on; }
    bool is_atom_fixed(const CDB_ATOM_NODE* atom) const { return m_fixed_atoms.contains(atom); }
    void set_atom_fixed(const CDB_ATOM_NODE* atom, bool fixed);
    bool is_placer_fixed(const CDB_ATOM_NODE* atom) const { return m_placer_fixed_atoms.contains(atom); }
    void set_placer_fixed(const CDB_ATOM_NODE* atom, bool fixed);

    // LAB of an atom, -1 when it is in none; `ale` and `position` (may be null) receive -1 for an atom the
    // LAB holds outside its positions (a kelo register or an extra atom).
    int get_lab_of_atom(const CDB_ATOM_NODE* atom, int* ale, int* position) const;
    // One entry per LAB position, null where empty. An unknown LAB is an internal error.
    const std::vector<CDB_ATOM_NODE*>& get_lab_atoms(int lab) const;
    // Atoms the LAB holds outside its positions and kelo sites.
    void get_lab_extra_atoms(int lab, std::vector<CDB_ATOM_NODE*>& out) const;
    void get_lab_kelo_regs(int lab, std::vector<CDB_ATOM_NODE*>& out) const;

    bool is_lab_modifiable(int lab) const;
    void set_lab_modifiable(int lab, bool modifiable);
    bool is_lab_excluded(int lab) const;
    void set_lab_excluded(int lab, bool excluded);
    bool get_lab_location(int lab, float& x, float& y) const;
    void set_lab_location(int lab, float x, float y);
    // LAB index of the LAB tile at (x, y), -1 when none.
    int fetch_lab_id_at_location(int x, int y) const;
    // Brings derived data up to date; the stand-in only counts the calls.
    void refresh() { ++m_refresh_count; }
    int refresh_count() const { return m_refresh_count; }

    // Puts the atom at a position of a LAB (ALE -1: among the LAB's extra atoms), leaving its former place;
    // LAB -1 takes it out of the model. The ALEs it leaves and enters become stale. An occupied position or
    // a position outside the LAB is an internal error.
    void assign_atom(CDB_ATOM_NODE* atom, int lab, int ale, int position);
    // Rebuilds the ALE's legality view from its positions and clears its staleness.
    void update_ale(int lab, int ale);
    // The ALE's legality view as of its last update; null outside the LAB or for an ALE without atoms.
    LBLK_ALE* get_ale(int lab, int ale);
    bool is_ale_stale(int lab, int ale) const;

    // ---- the LAB legality checker's side ----
    // Atoms added to a LAB and not yet given a position: the stand-in's extra atoms.
    void get_new_atoms(int lab, std::vector<CDB_ATOM_NODE*>& out) const { get_lab_extra_atoms(lab, out); }
    // The chip-level acceptance of a placement the checker found legal: an excluded LAB refuses.
    bool accept_lab(int lab, const LBLK_LAB& checked) const;
    // A LUT packed as SLM or an atom carrying SLM data.
    bool is_slm_atom(const CDB_ATOM_NODE* atom) const { return is_slm_lut(atom) || has_slm_data(atom); }
    // Sets the device's LAB-line limit into the checker's options.
    void adjust_lblk_opts(LBLK_OPTS& options) const;
    int get_lab_line_limit() const { return m_lab_line_limit; }
    void set_lab_line_limit(int limit) { m_lab_line_limit = limit; }

    // ---- LUT input pins (the roller's view) ----
    // Pin i of a LUT site is the bit pin_bit(n) << i of a pin mask, for LUTs of at most n inputs.
    unsigned pin_bit(int max_lut_inputs) const;
    // The LUT's site, its LAB position (fragment 0 or 3 of an ALE); -1 outside a LUT position. `shares_ale`
    // tells whether the other LUT position of its ALE holds a LUT too.
    int lut_site(const CDB_ATOM_NODE* lut, bool& shares_ale) const;
    // The pins of the site that the input on logical port `logical_port` can reach: every pin unless the
    // input was restricted.
    unsigned input_pin_mask(int logical_port, int site, const CDB_ATOM_ITERM* input) const;
    void restrict_input_pins(const CDB_ATOM_ITERM* input, unsigned mask) { m_input_pin_masks[input] = mask; }
    // Distinct signals an ALE's inputs can carry.
    int ale_input_capacity() const { return m_ale_input_capacity; }
    void set_ale_input_capacity(int capacity) { m_ale_input_capacity = capacity; }

    bool is_dedicated_disabled(const CDB_ATOM_ITERM* iterm) const { return m_disabled_dedicated.contains(iterm); }
    void disable_dedicated(const CDB_ATOM_ITERM* iterm) { m_disabled_dedicated.insert(iterm); }

    bool has_slm_data(const CDB_ATOM_NODE* atom) const { return m_slm_data.contains(atom); }
    // Removes the atom's SLM data and hands it back (empty when it had none).
    std::vector<std::uint32_t> take_slm_data(const CDB_ATOM_NODE* atom);
    void restore_slm_data(const CDB_ATOM_NODE* atom, std::vector<std::uint32_t> data);
    // LUTs the placer packed as SLM pairs.
    bool is_slm_lut(const CDB_ATOM_NODE* atom) const { return m_slm_luts.contains(atom); }
    void set_slm_lut(const CDB_ATOM_NODE* atom, bool slm);

    // A2C metadata of input terminals (an opaque value). It moves in two steps: name the receiving
    // terminal, then hand over the metadata of the terminal that carries it.
    bool has_a2c_metadata(const CDB_ATOM_ITERM* iterm) const { return m_a2c_metadata.contains(iterm); }
    std::uint32_t get_a2c_metadata(const CDB_ATOM_ITERM* iterm) const;
    void set_a2c_metadata(const CDB_ATOM_ITERM* iterm, std::uint32_t value) { m_a2c_metadata[iterm] = value; }
    void set_a2c_metadata_receiver(const CDB_ATOM_ITERM* iterm) { m_a2c_receiver = iterm; }
    // Nothing without a receiver named since the last hand-over or for a terminal without metadata.
    void transfer_a2c_metadata(const CDB_ATOM_ITERM* iterm);

private:
    struct LAB
    {
        int x = 0;
        int y = 0;
        float location_x = 0.0f;
        float location_y = 0.0f;
        bool modifiable = true;
        bool excluded = false;
        std::vector<CDB_ATOM_NODE*> slots;
        std::vector<CDB_ATOM_NODE*> kelo_regs;
        std::vector<CDB_ATOM_NODE*> extra;
        std::vector<bool> stale_ales;
        std::vector<LBLK_ALE> ales;
    };
    struct PLACE
    {
        int lab = -1;
        int ale = -1;
        int position = -1;
    };

    LAB& lab_at(int lab);
    const LAB& lab_at(int lab) const;
    void check_lab(int lab) const;
    void remove_atom(const CDB_ATOM_NODE* atom);

    int m_ales_per_lab;
    std::vector<LAB> m_labs;
    std::unordered_map<const CDB_ATOM_NODE*, PLACE> m_places;
    bool m_fixed_atom_mode = false;
    std::unordered_set<const CDB_ATOM_NODE*> m_fixed_atoms;
    std::unordered_set<const CDB_ATOM_NODE*> m_placer_fixed_atoms;
    std::unordered_set<const CDB_ATOM_ITERM*> m_disabled_dedicated;
    std::unordered_map<const CDB_ATOM_NODE*, std::vector<std::uint32_t>> m_slm_data;
    std::unordered_set<const CDB_ATOM_NODE*> m_slm_luts;
    std::unordered_map<const CDB_ATOM_ITERM*, std::uint32_t> m_a2c_metadata;
    const CDB_ATOM_ITERM* m_a2c_receiver = nullptr;
    int m_refresh_count = 0;
    std::unordered_map<const CDB_ATOM_ITERM*, unsigned> m_input_pin_masks;
    int m_ale_input_capacity = DEFAULT_ALE_INPUT_CAPACITY;
    int m_lab_line_limit = DEFAULT_LAB_LINE_LIMIT;
};
