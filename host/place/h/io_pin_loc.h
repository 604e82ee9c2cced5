#pragma once
// Pin locations of the terminals of I/O atoms: the x, y of the tile of the pad the atom is placed on.

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class DYGR_PLACE_INFO;

class IO_PIN_LOC
{
public:
    explicit IO_PIN_LOC(const DYGR_PLACE_INFO* place) : m_place(place) {}

    // False (x, y unchanged) when the terminal's atom is not placed on a pad site.
    bool get_pin_loc_for_iterm(const CDB_ATOM_ITERM* iterm, int& x, int& y) const;
    bool get_pin_loc_for_oterm(const CDB_ATOM_OTERM* oterm, int& x, int& y) const;

private:
    const DYGR_PLACE_INFO* m_place;
};
