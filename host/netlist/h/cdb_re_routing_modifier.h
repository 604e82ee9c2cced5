#pragma once
// A named modification of the routing records. Every call is recorded in the records' modifier log
// (with "open" and "close" entries for the modification itself), so tests can see what a commit did.

#include <cstdint>
#include <string>

class CDB_RE_ROUTING;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

class CDB_RE_ROUTING_MODIFIER
{
public:
    CDB_RE_ROUTING_MODIFIER(CDB_RE_ROUTING& routing, std::string name);
    ~CDB_RE_ROUTING_MODIFIER();
    CDB_RE_ROUTING_MODIFIER(const CDB_RE_ROUTING_MODIFIER&) = delete;
    CDB_RE_ROUTING_MODIFIER& operator=(const CDB_RE_ROUTING_MODIFIER&) = delete;

    const std::string& get_name() const { return m_name; }

    // Each answers the new element's index.
    int insert_source(const CDB_ATOM_OTERM* oterm);
    int insert_sink(int parent, const CDB_ATOM_ITERM* iterm, bool is_virtual);
    int insert_virtual_sink(int parent);
    int insert_wire_as_parent(int child, std::uint32_t node_id);
    int append_child(int parent, std::uint32_t node_id);
    void move_tree_under(int existing, int top);
    void erase(int re);
    // Erases a whole routing tree (one of CDB_RE_ROUTING::get_tree_ids).
    void erase_tree(int tree_id);

private:
    void record(const char* operation, std::int64_t first, std::int64_t second, int result);

    CDB_RE_ROUTING& m_routing;
    std::string m_name;
};
