#pragma once
// The change records of the atom-modification layer. Each undoes and redoes one kind of edit through the
// layer's record-free workers, so that a rollback leaves no trace in the change tree, and finalises its
// change when destroyed. Records with a current state (ATOM, CONNECT, DELETE_ITERM, DUP_OTERM,
// INVERT_ITERM, LUTMASK, CHANGE_ITERMS_SRC, BLE_LOCATION) act and print on that state; the others carry both values.
// Builders fill the fields directly unless a constructor is named.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_ctree_change.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <vector>

class FENRO_CTREE_ADD_TO_LAB_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    // Stores the new assignment and asks the LAB manager for the atom's current one.
    FENRO_CTREE_ADD_TO_LAB_RECORD(CDB_ATOM_NODE* atom, int lab, int ale, int frag);
    void undo() override;
    void redo() override;
    void show() const override;

    CDB_ATOM_NODE* m_atom;
    int m_lab, m_ale, m_frag;
    int m_old_lab = -1, m_old_frag = -1, m_old_ale = -1;
};

// A re-annotation of an atom's interconnect edges that runs after the edits pushed around it: with
// m_undo on rollback (the edits behind it are undone by then), otherwise on redo. On rollback it can also
// put back the register's clock skew saved while RACAD was applied.
class FENRO_CTREE_ANNO_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    // `oterm` limits the output edges to one output (null: all outputs).
    FENRO_CTREE_ANNO_RECORD(CDB_ATOM_NODE* atom, CDB_ATOM_OTERM* oterm, bool in, bool out, bool undo,
                            bool restore_skew);

    void undo() override;
    void redo() override;
    void show() const override;

    CDB_ATOM_NODE* m_atom = nullptr;
    CDB_ATOM_OTERM* m_oterm = nullptr;
    bool m_in = false, m_out = false, m_undo = false, m_restore_skew = false;
    // The clock-edge delay at construction while RACAD was applied, else 0.
    int m_saved_skew = 0;

private:
    void annotate() const;
};

class FENRO_CTREE_ATOM_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    static constexpr int DELETED = 1;
    ~FENRO_CTREE_ATOM_RECORD() override;
    void undo() override;
    void redo() override;
    void show() const override;

    CDB_ATOM_NODE* m_atom = nullptr;
    int m_state = 0;      // DELETED, or anything else for present
    int m_undo_state = 0; // the state before the edit
};

class FENRO_CTREE_BLE_LOCATION_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    // Internal error when any coordinate is -1.
    FENRO_CTREE_BLE_LOCATION_RECORD(CDB_ATOM_NODE* atom, int new_x, int new_y, int old_x, int old_y);
    void undo() override { apply_and_swap(); }
    void redo() override { apply_and_swap(); }
    void show() const override;

    CDB_ATOM_NODE* m_atom;
    int new_x, new_y, old_x, old_y;

private:
    // Writes the old pair unless the atom already stands there, then exchanges the pairs.
    void apply_and_swap();
};

class FENRO_CTREE_CHANGE_ITERMS_SRC_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    // Captures each terminal's old timing source and the first terminal's driver; internal error when the
    // move would leave that driver without loads.
    FENRO_CTREE_CHANGE_ITERMS_SRC_RECORD(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* new_driver);
    void undo() override;
    void redo() override;
    void show() const override;

    std::vector<CDB_ATOM_ITERM*> m_iterms;
    std::vector<TDB_NODE*> m_old_sources;
    CDB_ATOM_OTERM* m_new_driver;
    CDB_ATOM_OTERM* m_old_driver = nullptr;
    CDB_ATOM_OTERM* m_current_driver;
};

class FENRO_CTREE_CONNECT_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    FENRO_CTREE_CONNECT_RECORD(const FENRO_AMU_CONNECTION& bcnct, bool annotate, bool is_connect);
    // A connection made by the edit that stands vetoes routing preservation at the driver in a placement
    // fix-up run.
    ~FENRO_CTREE_CONNECT_RECORD() override;
    void undo() override;
    void redo() override;
    void show() const override;
    // Brings the netlist to m_state: 0 connected, 1 disconnected.
    void apply();

    bool m_annotate;
    bool m_is_connect;
    CDB_ATOM_OTERM* m_watched_driver = nullptr; // forgotten when its atom drops it
    int m_state;
    int m_undo_state;
    FENRO_AMU_CONNECTION m_connection;
    boost::signals2::scoped_connection m_notifier_connection;
};

class FENRO_CTREE_DELETE_ITERM_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    static constexpr int CONNECT = 0;
    static constexpr int DISCONNECT = 1;
    explicit FENRO_CTREE_DELETE_ITERM_RECORD(CDB_ATOM_ITERM* iterm);
    // A deletion still in force deletes the terminal now.
    ~FENRO_CTREE_DELETE_ITERM_RECORD() override;
    void undo() override { m_state = CONNECT; }
    void redo() override { m_state = DISCONNECT; }
    void show() const override;

    int m_state = DISCONNECT;
    CDB_ATOM_ITERM* m_iterm;
    CDB_ATOM_NODE* m_atom;
    boost::signals2::scoped_connection m_notifier_connection;
};

class FENRO_CTREE_DELETE_SLM_DATA_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    void undo() override;
    void redo() override;
    void show() const override;

    CDB_ATOM_NODE* m_atom = nullptr;
    std::vector<std::uint32_t> m_slm_data;
};

// A duplicated output with loads moved onto the copy: undo moves them back, redo onto the copy again.
// Finalised active, the copy stays and vetoes its fan-in's routing preservation; finalised undone, the
// copy is deleted with its constraints.
class FENRO_CTREE_DUP_OTERM_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    ~FENRO_CTREE_DUP_OTERM_RECORD() override;
    void undo() override;
    void redo() override;
    void show() const override;

    CDB_ATOM_OTERM* m_source = nullptr;
    CDB_ATOM_OTERM* m_duplicate = nullptr;
    std::vector<CDB_ATOM_ITERM*> m_iterms;
    bool m_active = true; // the loads are on the copy
};

class FENRO_CTREE_GID_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    void undo() override;
    void redo() override;
    void show() const override;

    CDB_ATOM_NODE* m_atom = nullptr;
    bool m_is_kelo = false;
    std::uint32_t m_old_gid = 0, m_new_gid = 0;
};

class FENRO_CTREE_INVERT_ITERM_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    void undo() override;
    void redo() override { undo(); }
    void show() const override;

    bool m_inverted = false; // the bit after the last toggle
    CDB_ATOM_ITERM* m_iterm = nullptr;
};

// A2C metadata moved between two input terminals; the swap is its own inverse.
class FENRO_CTREE_ITERMS_A2C_SWAP final : public FENRO_CTREE_CHANGE
{
public:
    void undo() override;
    void redo() override;
    void show() const override;

    CDB_ATOM_ITERM* m_iterm_a = nullptr;
    CDB_ATOM_ITERM* m_iterm_b = nullptr;
};

class FENRO_CTREE_LUTMASK_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    void undo() override;
    void redo() override;
    void show() const override;

    CDB_ATOM_NODE* m_atom = nullptr;
    std::uint64_t m_old_mask = 0, m_new_mask = 0, m_current_mask = 0;
};

class FENRO_CTREE_MOVE_ALL_LOADS_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    void undo() override;
    void redo() override;
    void show() const override;

    CDB_ATOM_OTERM* m_from = nullptr;
    CDB_ATOM_OTERM* m_to = nullptr;
};

class FENRO_CTREE_MOVE_TO_LAB_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    void undo() override;
    void redo() override;
    void show() const override;

    CDB_ATOM_NODE* m_atom = nullptr;
    int m_x = 0, m_y = 0, m_old_x = 0, m_old_y = 0;
    int m_lab = -1, m_ale = -1, m_frag = -1;
    int m_old_lab = -1, m_old_ale = -1, m_old_frag = -1;
};

class FENRO_CTREE_SETLOC_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    void undo() override;
    void redo() override;
    void show() const override;

    CDB_ATOM_NODE* m_atom = nullptr;
    int m_lab = -1;
    float m_x = 0.0f, m_y = 0.0f;
    int m_old_lab = -1, m_old_frag = -1, m_old_ale = -1;
    float m_old_x = -1.0f, m_old_y = -1.0f;
    bool m_old_has_location = false; // an atom without coordinates gets none back on undo
    bool m_anno = false;
};

class FENRO_CTREE_SET_BOOL_DATA_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    void undo() override;
    void redo() override;
    void show() const override;

    CDB_ATOM_NODE* m_atom = nullptr;
    bool m_old_value = false;
    int m_param = 0;
};

class FENRO_CTREE_SET_ENUM_DATA_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    void undo() override;
    void redo() override;
    void show() const override;

    CDB_ATOM_NODE* m_atom = nullptr;
    int m_param = 0;
    int m_old_value = 0, m_new_value = 0;
};

// A timing node's interconnect delta, as two values (the second one is what stays).
class FENRO_CTREE_SET_ANNO_DELTA_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    void undo() override;
    void redo() override;
    void show() const override;

    const TDB_NODE* m_tdb_node = nullptr;
    int m_old_delta1 = 0, m_new_delta1 = 0;
    int m_old_delta2 = 0, m_new_delta2 = 0;
};

// The LUT input pin an input terminal was rotated to, as the delay model remembers it.
class FENRO_CTREE_SET_IPORT_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    void undo() override { apply(m_old_port); }
    void redo() override { apply(m_new_port); }
    void show() const override;

    CDB_ATOM_ITERM* m_iterm = nullptr;
    int m_old_port = 0, m_new_port = 0;

private:
    void apply(int port) const;
};

class FENRO_CTREE_SET_POWER_UP_RECORD final : public FENRO_CTREE_CHANGE
{
public:
    void undo() override;
    void redo() override;
    void show() const override;

    CDB_ATOM_NODE* m_atom = nullptr;
    bool m_old_value = false, m_new_value = false;
};
