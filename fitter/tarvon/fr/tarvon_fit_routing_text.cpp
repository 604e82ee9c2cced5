#include "fitter/tarvon/h/tarvon_fit_routing_text.h"

#include <ostream>
#include <sstream>
#include <variant>

#include "host/core/h/host_input_error.h"

namespace FIT_ROUTER {

namespace {

using FOREST = FIT::ROUTING_FOREST;

struct ELEMENT_LABEL {
    template <class PORT_ID>
    static std::string terminal(const char* kind, const FIT::TERMINAL<PORT_ID>& t)
    {
        return std::string(kind) + " " + std::to_string(t.node.value) + ":" + std::to_string(t.port.id.value) + ":" +
               std::to_string(t.port.index);
    }
    std::string operator()(const FIT::OTERM& t) const { return terminal("oterm", t); }
    std::string operator()(const FIT::ITERM& t) const { return terminal("iterm", t); }
    std::string operator()(const FIT::RE& id) const { return "re " + std::to_string(id.value); }
    std::string operator()(const FIT::ROUTE_REQ&) const { return "route_req"; }
};

std::string label_of(const FOREST& forest, std::int32_t id) { return std::visit(ELEMENT_LABEL{}, forest[id].payload); }

int depth_of(const FOREST& forest, std::int32_t id)
{
    int depth = 0;
    for (std::int32_t p = forest[id].parent; p != KGL::INVALID_ID; p = forest[p].parent) ++depth;
    return depth;
}

// Collects words into lines of at most `width` characters; continuation lines start with `indent` blanks.
class WRAPPED_LINE {
public:
    WRAPPED_LINE(std::ostream& out, const ROUTING_TEXT_LAYOUT& layout) : m_out(out), m_layout(layout) {}

    void add(const std::string& word, bool space_before)
    {
        const std::size_t needed = m_line.size() + (space_before ? 1 : 0) + word.size();
        if (m_has_content && needed > static_cast<std::size_t>(m_layout.line_width)) {
            end_line();
            m_line.assign(static_cast<std::size_t>(m_layout.indent), ' ');
            space_before = false;
        }
        if (space_before) m_line += ' ';
        m_line += word;
        m_has_content = true;
    }
    void end_line()
    {
        if (m_has_content) m_out << m_line << '\n';
        m_line.clear();
        m_has_content = false;
    }

private:
    std::ostream& m_out;
    const ROUTING_TEXT_LAYOUT& m_layout;
    std::string m_line;
    bool m_has_content = false;
};

void print_tree_on_lines(std::ostream& out, const FOREST& forest, std::int32_t root, const ROUTING_TEXT_LAYOUT& layout)
{
    WRAPPED_LINE line(out, layout);
    bool after_element = false;
    std::int32_t id = root;
    while (id != KGL::INVALID_ID) {
        const FOREST::node_type& node = forest[id];
        const bool has_children = node.first_child != KGL::INVALID_ID;
        line.add(label_of(forest, id) + (has_children ? "(" : ""), after_element);
        after_element = !has_children;
        if (has_children) {
            id = node.first_child;
            continue;
        }
        // Close every subtree this element ends.
        std::int32_t x = id;
        while (x != root && forest[x].next_sibling == KGL::INVALID_ID) {
            x = forest[x].parent;
            line.add(")", false);
        }
        id = x == root ? KGL::INVALID_ID : forest[x].next_sibling;
    }
    line.end_line();
}

}  // namespace

void print_fit_routing(std::ostream& out, const FIT::ROUTING& routing, const ROUTING_TEXT_LAYOUT& layout)
{
    const FOREST& forest = routing.forest();
    for (std::int32_t root = forest.first_root(); root != KGL::INVALID_ID; root = forest[root].next_sibling) {
        if (!layout.multi_line) {
            print_tree_on_lines(out, forest, root, layout);
            continue;
        }
        const std::int32_t end = forest.preorder_next_after_subtree(root);
        for (std::int32_t id = root; id != end; id = forest.preorder_next(id)) {
            out << std::string(static_cast<std::size_t>(depth_of(forest, id) * layout.indent), ' ')
                << label_of(forest, id) << '\n';
        }
    }
}

bool print_fit_routing_file(const std::string& file_name, const FIT::ROUTING& routing,
                            const ROUTING_TEXT_LAYOUT& layout)
{
    std::ostringstream text;
    print_fit_routing(text, routing, layout);
    return host_write_text_file_or_warn("TARVON", file_name, text.str(), "fit routing dump");
}

}  // namespace FIT_ROUTER
