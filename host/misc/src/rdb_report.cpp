/*
 * Builds report tables from rows of cell elements, keeps them in a tree of named folders and
 * prints that tree as text. Folders own their subfolders and tables through unique pointers, and
 * the raw pointers handed out are borrowed. Tables and rows are created free-standing and belong
 * to the caller until added.
 */
#include "host/misc/h/rdb_report.h"

#include <algorithm>

#include "host/netlist/h/hdb_instance_name.h"

std::vector<std::string> RDB_ROW::texts() const
{
    std::vector<std::string> out;
    out.reserve(m_elements.size());
    for (const auto& element : m_elements)
        out.push_back(element->get_text());
    return out;
}

// Prints the title, one line per row and the footer if there is one; cells "a" and "b" become "a ;
// b". Columns are not padded.
std::string RDB_TABLE_OBJECT::to_text() const
{
    std::string text = "; " + get_name() + "\n";
    for (const auto& row : m_rows)
    {
        const std::vector<std::string> cells = row->texts();
        for (std::size_t i = 0; i < cells.size(); ++i)
            text += (i == 0 ? "" : " ; ") + cells[i];
        text += "\n";
    }
    if (!get_footer().empty())
        text += get_footer() + "\n";
    return text;
}

// Searches direct subfolders only; the first match wins.
RDB_FOLDER_OBJECT* RDB_FOLDER_OBJECT::find_folder(const std::string& name) const
{
    const auto found = std::find_if(m_folders.begin(), m_folders.end(),
                                    [&](const auto& folder) { return folder->get_name() == name; });
    return found != m_folders.end() ? found->get() : nullptr;
}

RDB_TABLE_OBJECT* RDB_FOLDER_OBJECT::find_table(const std::string& name) const
{
    const auto found =
        std::find_if(m_tables.begin(), m_tables.end(), [&](const auto& table) { return table->get_name() == name; });
    return found != m_tables.end() ? found->get() : nullptr;
}

// Adds without looking for an existing folder of that name; rdb_get_folder_by_name looks first.
RDB_FOLDER_OBJECT* RDB_FOLDER_OBJECT::add_folder(const std::string& name)
{
    return m_folders.emplace_back(std::make_unique<RDB_FOLDER_OBJECT>(name)).get();
}

RDB_TABLE_OBJECT* RDB_FOLDER_OBJECT::add_table(std::unique_ptr<RDB_TABLE_OBJECT> table)
{
    // A table of the same name is destroyed, so pointers to it dangle, and the new one goes last.
    // This must come before the move below, which empties the pointer the comparison reads.
    std::erase_if(m_tables, [&](const auto& existing) { return existing->get_name() == table->get_name(); });
    return m_tables.emplace_back(std::move(table)).get();
}

// Tables of a folder come before its subfolders, depth first. With an empty starting path, folder
// "A" containing "B" prints B's tables under "+ A / B"; a folder without tables gets no heading.
std::string RDB_FOLDER_OBJECT::to_text(const std::string& path) const
{
    std::string text;
    for (const auto& table : m_tables)
        text += "+ " + path + "\n" + table->to_text();
    for (const auto& folder : m_folders)
        text += folder->to_text(path.empty() ? folder->get_name() : path + " / " + folder->get_name());
    return text;
}

std::unique_ptr<RDB_TABLE_OBJECT> rdb_create_table(const std::string& name)
{
    return std::make_unique<RDB_TABLE_OBJECT>(name);
}

std::unique_ptr<RDB_ROW> rdb_create_row(const std::vector<std::string>& texts)
{
    auto row = std::make_unique<RDB_ROW>();
    for (const std::string& text : texts)
        row->add_element(std::make_unique<RDB_TABLE_STRING_ELEMENT>(text));
    return row;
}

// The element is built from the instance's full path from the root.
std::unique_ptr<RDB_TABLE_INAME_ELEMENT> rdb_create_table_element_from_iname(const HDB_INSTANCE_NAME& iname)
{
    return std::make_unique<RDB_TABLE_INAME_ELEMENT>(iname.get_hpath_to_root());
}

// Null means no parent, or no such folder while create is false.
RDB_FOLDER_OBJECT* rdb_get_folder_by_name(RDB_FOLDER_OBJECT* parent, const std::string& name, bool create)
{
    if (parent == nullptr)
        return nullptr;
    if (RDB_FOLDER_OBJECT* found = parent->find_folder(name))
        return found;
    return create ? parent->add_folder(name) : nullptr;
}
