#pragma once
// The report database: a tree of folders holding tables of text cells, kept in memory and printable as text
// (the host writes its reports from it). Every object is owned by its parent; tables and rows are built apart
// and handed over.

#include <memory>
#include <string>
#include <vector>

class HDB_INSTANCE_NAME;

class RDB_OBJECT
{
public:
    explicit RDB_OBJECT(std::string name) : m_name(std::move(name)) {}
    virtual ~RDB_OBJECT() = default;
    RDB_OBJECT(const RDB_OBJECT&) = delete;
    RDB_OBJECT& operator=(const RDB_OBJECT&) = delete;

    const std::string& get_name() const { return m_name; }
    void set_footer(std::string footer) { m_footer = std::move(footer); }
    const std::string& get_footer() const { return m_footer; }

private:
    std::string m_name;
    std::string m_footer;
};

// One cell. The report releases cells through this base.
class RDB_TABLE_ELEMENT
{
public:
    virtual ~RDB_TABLE_ELEMENT() = default;
    // The text the cell shows.
    virtual std::string get_text() const = 0;
};

class RDB_TABLE_STRING_ELEMENT final : public RDB_TABLE_ELEMENT
{
public:
    explicit RDB_TABLE_STRING_ELEMENT(std::string text) : m_text(std::move(text)) {}
    std::string get_text() const override { return m_text; }

private:
    std::string m_text;
};

// A cell naming a design instance: shows its display text when one was given, else the instance's path.
class RDB_TABLE_INAME_ELEMENT final : public RDB_TABLE_ELEMENT
{
public:
    explicit RDB_TABLE_INAME_ELEMENT(std::string hpath) : m_hpath(std::move(hpath)) {}
    std::string get_text() const override { return m_display.empty() ? m_hpath : m_display; }
    const std::string& get_hpath() const { return m_hpath; }
    void set_display_text(std::string text) { m_display = std::move(text); }

private:
    std::string m_hpath;
    std::string m_display;
};

class RDB_ROW
{
public:
    void add_element(std::unique_ptr<RDB_TABLE_ELEMENT> element) { m_elements.push_back(std::move(element)); }
    const std::vector<std::unique_ptr<RDB_TABLE_ELEMENT>>& elements() const { return m_elements; }
    std::vector<std::string> texts() const;

private:
    std::vector<std::unique_ptr<RDB_TABLE_ELEMENT>> m_elements;
};

class RDB_TABLE_OBJECT final : public RDB_OBJECT
{
public:
    using RDB_OBJECT::RDB_OBJECT;
    // The first row added is the header row.
    void add_row(std::unique_ptr<RDB_ROW> row) { m_rows.push_back(std::move(row)); }
    const std::vector<std::unique_ptr<RDB_ROW>>& rows() const { return m_rows; }
    // "; name" line, then one line per row with its cells separated by " ; ", then the footer when set.
    std::string to_text() const;

private:
    std::vector<std::unique_ptr<RDB_ROW>> m_rows;
};

class RDB_FOLDER_OBJECT final : public RDB_OBJECT
{
public:
    using RDB_OBJECT::RDB_OBJECT;
    RDB_FOLDER_OBJECT* find_folder(const std::string& name) const;
    RDB_TABLE_OBJECT* find_table(const std::string& name) const;
    RDB_FOLDER_OBJECT* add_folder(const std::string& name);
    // Adds the table; a table of the same name is replaced.
    RDB_TABLE_OBJECT* add_table(std::unique_ptr<RDB_TABLE_OBJECT> table);
    const std::vector<std::unique_ptr<RDB_FOLDER_OBJECT>>& folders() const { return m_folders; }
    const std::vector<std::unique_ptr<RDB_TABLE_OBJECT>>& tables() const { return m_tables; }
    // The folder's tables, then its folders, each under its path ("+ path" lines).
    std::string to_text(const std::string& path = "") const;

private:
    std::vector<std::unique_ptr<RDB_FOLDER_OBJECT>> m_folders;
    std::vector<std::unique_ptr<RDB_TABLE_OBJECT>> m_tables;
};

// A compilation's report: the root folder and the folder the current stage writes into (the root unless a
// stage opened another).
class RDB_REPORT
{
public:
    RDB_REPORT() : m_root("Report"), m_current(&m_root) {}
    RDB_REPORT(const RDB_REPORT&) = delete;
    RDB_REPORT& operator=(const RDB_REPORT&) = delete;

    RDB_FOLDER_OBJECT* get_root_folder() { return &m_root; }
    RDB_FOLDER_OBJECT* get_current_folder() const { return m_current; }
    void set_current_folder(RDB_FOLDER_OBJECT* folder) { m_current = folder != nullptr ? folder : &m_root; }
    std::string to_text() const { return m_root.to_text(); }

private:
    RDB_FOLDER_OBJECT m_root;
    RDB_FOLDER_OBJECT* m_current;
};

std::unique_ptr<RDB_TABLE_OBJECT> rdb_create_table(const std::string& name);
// A row of text cells.
std::unique_ptr<RDB_ROW> rdb_create_row(const std::vector<std::string>& texts);
std::unique_ptr<RDB_TABLE_INAME_ELEMENT> rdb_create_table_element_from_iname(const HDB_INSTANCE_NAME& iname);
// The folder `name` directly below `parent`; made when missing and `create` is set, else null. A null parent
// answers null.
RDB_FOLDER_OBJECT* rdb_get_folder_by_name(RDB_FOLDER_OBJECT* parent, const std::string& name, bool create);
