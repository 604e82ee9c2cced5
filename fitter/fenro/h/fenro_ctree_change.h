#pragma once
// One undoable netlist edit. The change tree owns each record from push_change on and calls undo and redo
// alternately, starting with undo; destroying a record finalises its change according to the state it is
// in then (a deletion still in force becomes real, an undone creation deletes its atom).

class FENRO_CTREE_CHANGE
{
public:
    FENRO_CTREE_CHANGE() = default;
    virtual ~FENRO_CTREE_CHANGE() = default;
    FENRO_CTREE_CHANGE(const FENRO_CTREE_CHANGE&) = delete;
    FENRO_CTREE_CHANGE& operator=(const FENRO_CTREE_CHANGE&) = delete;

    // Back to the netlist before the edit.
    virtual void undo() = 0;
    // Forward to the netlist after the edit.
    virtual void redo() = 0;
    // One debug line describing the record.
    virtual void show() const = 0;
};
