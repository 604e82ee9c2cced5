/*
 * Parses the text form of a device description, one record per line, and reports the first error
 * with its source. Each line is cut at '#', split into tokens and wrapped in a RECORD, whose first
 * token selects a handler that checks the form and fills the shared description. Column ranges and
 * checks that need the grid or the family are stored and settled in a last step, so those records
 * may come in any order. That step also runs the whole-description and memory checks. A file that
 * cannot be read is reported with the same exception type as a malformed one.
 */
#include <cctype>
#include <charconv>
#include <functional>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "host/dygr/h/device_generator.h"

namespace
{

constexpr int MAX_GRID = 1024; // packed virtual node ids carry 10 bits of x and y

// One line's tokens and where they came from, with typed readers that throw DEVICE_FILE_ERROR.
class RECORD
{
public:
    // `tokens` must hold at least one entry, because keyword() reads the first without a check.
    // The views point into the caller's line buffer and `source` is kept by reference, so a RECORD
    // must not outlive either.
    RECORD(const std::string& source, int line, std::vector<std::string_view> tokens)
        : m_source(source), m_line(line), m_tokens(std::move(tokens))
    {
    }

    const std::string_view& keyword() const { return m_tokens[0]; }
    size_t size() const { return m_tokens.size(); }
    int line() const { return m_line; }

    // Marked noreturn so that readers such as on_off and wire_axis can end in a call to it without
    // a return value.
    [[noreturn]] void fail(const std::string& reason) const
    {
        throw DEVICE_FILE_ERROR(fmt::format("{}:{}: {}", m_source, m_line, reason));
    }

    // The size has to be checked before tokens are read by index, since word, integer and real do
    // no bounds check of their own.
    void expect_size(size_t size, std::string_view form) const
    {
        if (m_tokens.size() != size)
            fail(fmt::format("'{}' expects the form '{}'", keyword(), form));
    }

    std::string_view word(size_t i) const { return m_tokens[i]; }

    void expect_word(size_t i, std::string_view word, std::string_view form) const
    {
        if (m_tokens[i] != word)
            fail(fmt::format("'{}' expects the form '{}'", keyword(), form));
    }

    // Accepts a token only when from_chars consumes all of it, so '12x' stops at the x and is
    // refused, as is an empty token. Both bounds are inclusive and must lie inside the range of
    // int, or the final cast could change the value.
    int integer(size_t i, long long low, long long high) const
    {
        std::string_view text = m_tokens[i];
        long long value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            fail(fmt::format("bad number '{}'", text));
        if (value < low || value > high)
            fail(fmt::format("value {} outside {}..{}", value, low, high));
        return static_cast<int>(value);
    }

    double real(size_t i, double low, double high) const
    {
        std::string_view text = m_tokens[i];
        double value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            fail(fmt::format("bad number '{}'", text));
        // Written as a negated range test so that NaN, which from_chars accepts and which fails
        // both comparisons, is refused too.
        if (!(value >= low && value <= high))
            fail(fmt::format("value {} outside {}..{}", text, low, high));
        return value;
    }

    bool on_off(size_t i) const
    {
        if (m_tokens[i] == "on")
            return true;
        if (m_tokens[i] == "off")
            return false;
        fail(fmt::format("expected 'on' or 'off', found '{}'", m_tokens[i]));
    }

private:
    const std::string& m_source;
    int m_line;
    // Views into the line being parsed: a handler that keeps a word must copy it, as on_device
    // does with the name.
    std::vector<std::string_view> m_tokens;
};

// Cuts the line at the first '#' and splits the rest on white space, so 'grid 8 4 # small' gives
// three tokens. A blank or comment-only line gives none, which parse uses to skip it.
std::vector<std::string_view> split_tokens(std::string_view line)
{
    if (auto hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < line.size())
    {
        // The cast is needed because isspace is undefined for negative values, which a plain char
        // holding a non-ASCII byte can have.
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i > start)
            tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

DEVICE_COLUMN_KIND column_kind(const RECORD& r, std::string_view word)
{
    static const std::unordered_map<std::string_view, DEVICE_COLUMN_KIND> kinds = {{"lab", DEVICE_COLUMN_KIND::LAB},
                                                                                   {"mlab", DEVICE_COLUMN_KIND::MLAB},
                                                                                   {"io", DEVICE_COLUMN_KIND::IO},
                                                                                   {"ram", DEVICE_COLUMN_KIND::RAM},
                                                                                   {"dsp", DEVICE_COLUMN_KIND::DSP}};
    auto it = kinds.find(word);
    if (it == kinds.end())
        r.fail(fmt::format("unknown column kind '{}'", word));
    return it->second;
}

DEVICE_WIRE_AXIS wire_axis(const RECORD& r, std::string_view word)
{
    if (word == "h")
        return DEVICE_WIRE_AXIS::H;
    if (word == "v")
        return DEVICE_WIRE_AXIS::V;
    if (word == "none")
        return DEVICE_WIRE_AXIS::NONE;
    r.fail(fmt::format("unknown wire axis '{}'", word));
}

// Records whose check needs the whole file (the grid, the family) are checked at the end.
struct DEFERRED_CHECK
{
    int line;
    // Returns an empty string when the description passes, otherwise the text that finish puts
    // after the source and line.
    std::function<std::string(const DEVICE_DESCRIPTION&)> problem;
};

// Serves one text: parse moves the description out at the end, and the stored columns, checks and
// setting lines are not cleared, so a second text needs a new parser.
class DEVICE_TEXT_PARSER
{
public:
    explicit DEVICE_TEXT_PARSER(const std::string& source) : m_source(source) {}

    DEVICE_DESCRIPTION parse(const std::string& text)
    {
        std::istringstream lines(text);
        std::string line;
        int number = 0;
        while (std::getline(lines, line))
        {
            // Counted before blank and comment lines are dropped, so reported numbers match the
            // lines of the text.
            ++number;
            auto tokens = split_tokens(line);
            if (!tokens.empty())
                apply(RECORD(m_source, number, std::move(tokens)));
        }
        finish();
        return std::move(m_description);
    }

private:
    // Looks the keyword up in a table of member functions. A new record kind needs an entry here,
    // and also one in refuse_repeated_setting if the file may hold it just once.
    void apply(const RECORD& r)
    {
        using HANDLER = void (DEVICE_TEXT_PARSER::*)(const RECORD&);
        static const std::unordered_map<std::string_view, HANDLER> handlers = {
            {"device", &DEVICE_TEXT_PARSER::on_device},       {"family", &DEVICE_TEXT_PARSER::on_family},
            {"enums", &DEVICE_TEXT_PARSER::on_enums},         {"speed", &DEVICE_TEXT_PARSER::on_speed},
            {"trait", &DEVICE_TEXT_PARSER::on_trait},         {"grid", &DEVICE_TEXT_PARSER::on_grid},
            {"column", &DEVICE_TEXT_PARSER::on_column},       {"wire", &DEVICE_TEXT_PARSER::on_wire},
            {"lablines", &DEVICE_TEXT_PARSER::on_lablines},   {"leim_fanin", &DEVICE_TEXT_PARSER::on_leim_fanin},
            {"sector", &DEVICE_TEXT_PARSER::on_sector},       {"rowclocks", &DEVICE_TEXT_PARSER::on_rowclocks},
            {"delay", &DEVICE_TEXT_PARSER::on_delay},         {"corner", &DEVICE_TEXT_PARSER::on_corner},
            {"blacklist", &DEVICE_TEXT_PARSER::on_blacklist}, {"victim", &DEVICE_TEXT_PARSER::on_victim},
            {"lookahead", &DEVICE_TEXT_PARSER::on_lookahead}, {"aic", &DEVICE_TEXT_PARSER::on_aic},
            {"leim_kelo", &DEVICE_TEXT_PARSER::on_leim_kelo},
        };
        auto it = handlers.find(r.keyword());
        if (it == handlers.end())
            r.fail(fmt::format("unknown record '{}'", r.keyword()));
        refuse_repeated_setting(r);
        (this->*(it->second))(r);
    }

    // A setting given twice would silently lose the first value: the file says two different things.
    void refuse_repeated_setting(const RECORD& r)
    {
        // Kinds left out may repeat: column, wire, trait, delay, blacklist and victim, which add
        // to or update a collection.
        static const std::unordered_set<std::string_view> once = {
            "device", "family",    "enums",  "speed",     "grid", "lablines", "leim_fanin",
            "sector", "rowclocks", "corner", "lookahead", "aic",  "leim_kelo"};
        if (!once.contains(r.keyword()))
            return;
        // try_emplace leaves an existing entry alone, so `first` still holds the line of the
        // earlier record for the message. finish also reads the 'grid' entry from this map.
        const auto [first, inserted] = m_setting_lines.try_emplace(std::string(r.keyword()), r.line());
        if (!inserted)
            r.fail(fmt::format("a second '{}' record (the first is on line {})", r.keyword(), first->second));
    }

    void on_device(const RECORD& r)
    {
        r.expect_size(2, "device <name>");
        m_description.name = std::string(r.word(1));
    }

    void on_family(const RECORD& r)
    {
        // Two tokens are the short form; with another count the call passes only for four, so the
        // rest of the handler sees two or four.
        if (r.size() != 2)
            r.expect_size(4, "family <family> [base <base>]");
        m_description.family = r.integer(1, 1, 255);
        // The base family follows from the family. A base given in the file is only compared with
        // it, and a mismatch is an error.
        m_description.base_family = dev_base_family_of(m_description.family);
        if (m_description.base_family == DEV_FAMILY_INVALID)
            r.fail(fmt::format("family {} cannot be generated (families 28, 29, 44, 52, 67)", m_description.family));
        if (r.size() == 4)
        {
            r.expect_word(2, "base", "family <family> [base <base>]");
            int base = r.integer(3, 1, 255);
            if (base != m_description.base_family)
                r.fail(fmt::format("family {} has base {}, not {}", m_description.family, m_description.base_family,
                                   base));
        }
    }

    void on_enums(const RECORD& r)
    {
        r.expect_size(5, "enums device <device> part <part>");
        r.expect_word(1, "device", "enums device <device> part <part>");
        r.expect_word(3, "part", "enums device <device> part <part>");
        m_description.device_enum = r.integer(2, 0, 1 << 30);
        m_description.part_enum = r.integer(4, 0, 1 << 30);
    }

    void on_speed(const RECORD& r)
    {
        r.expect_size(2, "speed <speed>");
        m_description.speed = r.integer(1, 0, 1000);
    }

    // Records take effect in file order: 'trait 5 on' followed by 'trait 5 off' leaves 5 out of
    // the set.
    void on_trait(const RECORD& r)
    {
        r.expect_size(3, "trait <n> on|off");
        int trait = r.integer(1, 0, 10000);
        if (r.on_off(2))
            m_description.traits.insert(trait);
        else
            m_description.traits.erase(trait);
    }

    void on_grid(const RECORD& r)
    {
        r.expect_size(3, "grid <nx> <ny>");
        m_description.nx = r.integer(1, 1, MAX_GRID);
        m_description.ny = r.integer(2, 1, MAX_GRID);
    }

    // Only stores the range with its line, since the grid record may come later; finish checks it
    // against the width and fills the columns.
    void on_column(const RECORD& r)
    {
        r.expect_size(3, "column <x[-x2]> io|lab|mlab|ram|dsp");
        std::string_view range = r.word(1);
        size_t dash = range.find('-');
        // Wrapping the two bounds in a RECORD lets integer check them and report this line's
        // number. '3-7' gives 3 and 7; a single '5' has no dash, so both bounds are 5.
        RECORD bounds(m_source, r.line(),
                      {range.substr(0, dash), dash == std::string_view::npos ? range : range.substr(dash + 1)});
        int x1 = bounds.integer(0, 0, MAX_GRID - 1);
        int x2 = bounds.integer(1, 0, MAX_GRID - 1);
        if (x2 < x1)
            r.fail(fmt::format("column range {} runs backwards", range));
        m_columns.push_back({r.line(), x1, x2, column_kind(r, r.word(2))});
    }

    void on_wire(const RECORD& r)
    {
        constexpr std::string_view form = "wire <enum> len <L> axis h|v|none tracks <t> kelo_every <k>";
        r.expect_size(10, form);
        r.expect_word(2, "len", form);
        r.expect_word(4, "axis", form);
        r.expect_word(6, "tracks", form);
        r.expect_word(8, "kelo_every", form);
        DEVICE_WIRE_DESCRIPTION wire;
        wire.element = r.integer(1, 1, DEV_ELEMENT_GENERIC - 1);
        wire.length = r.integer(3, 0, 64);
        wire.axis = wire_axis(r, r.word(5));
        wire.tracks = r.integer(7, 1, 256);
        wire.kelo_every = r.integer(9, 0, 1000);
        int kind = dev_element_kind(wire.element);
        // An H-wire element may have axis h or none, a V-wire element only v; other element kinds
        // are refused whatever the axis.
        bool axis_fits = (kind == DEV_ELEMENT_KIND_H_WIRE && wire.axis != DEVICE_WIRE_AXIS::V) ||
                         (kind == DEV_ELEMENT_KIND_V_WIRE && wire.axis == DEVICE_WIRE_AXIS::V);
        if (!axis_fits)
            r.fail(fmt::format("element {} is not a wire of axis {}", wire.element, r.word(5)));
        if (wire.axis == DEVICE_WIRE_AXIS::NONE && wire.length > 1)
            r.fail(fmt::format("a wire without axis has length 0 or 1, not {}", wire.length));
        if (wire.axis != DEVICE_WIRE_AXIS::NONE && wire.length < 1)
            r.fail("a wire with an axis has length 1 or more");
        for (const auto& other : m_description.wires)
            if (other.element == wire.element)
                r.fail(fmt::format("wire {} listed twice", wire.element));
        m_description.wires.push_back(wire);
        // The base family may not be known yet, so the check waits for finish. It captures the
        // element number by value, because `wire` and the record are gone by then.
        m_checks.push_back({r.line(), [element = wire.element](const DEVICE_DESCRIPTION& description) {
                                return dev_is_wire(description.base_family, element)
                                           ? std::string()
                                           : fmt::format("element {} is not a wire of base family {}", element,
                                                         description.base_family);
                            }});
    }

    void on_lablines(const RECORD& r)
    {
        r.expect_size(4, "lablines <count> fanin <wires>");
        r.expect_word(2, "fanin", "lablines <count> fanin <wires>");
        m_description.lab_lines = r.integer(1, 1, 1000);
        m_description.lab_line_fanin = r.integer(3, 1, 64);
    }

    void on_leim_fanin(const RECORD& r)
    {
        r.expect_size(2, "leim_fanin <lab lines>");
        m_description.leim_fanin = r.integer(1, 1, 64);
    }

    void on_sector(const RECORD& r)
    {
        r.expect_size(4, "sector <size> region <rows>");
        r.expect_word(2, "region", "sector <size> region <rows>");
        m_description.sector_size = r.integer(1, 1, MAX_GRID);
        m_description.row_region_height = r.integer(3, 1, MAX_GRID);
    }

    void on_rowclocks(const RECORD& r)
    {
        r.expect_size(2, "rowclocks <count>");
        m_description.row_clocks = r.integer(1, 0, 64);
    }

    // The second token picks the form, and its presence is tested first because word does not
    // check the index. Delays are stored by element or cell id, so a later record for the same id
    // replaces the earlier one.
    void on_delay(const RECORD& r)
    {
        if (r.size() >= 2 && r.word(1) == "wire")
        {
            r.expect_size(5, "delay wire <enum> <base ps> <per-tile ps>");
            m_description.element_delays[r.integer(2, 1, DEV_ELEMENT_GENERIC - 1)] = {r.integer(3, 0, 1000000),
                                                                                      r.integer(4, 0, 1000000)};
        }
        else if (r.size() >= 2 && r.word(1) == "cell")
        {
            r.expect_size(4, "delay cell <id> <ps>");
            m_description.cell_delays_ps[r.integer(2, 0, 100000)] = r.integer(3, 0, 1000000);
        }
        else
        {
            r.fail("'delay' expects 'delay wire ...' or 'delay cell ...'");
        }
    }

    void on_corner(const RECORD& r)
    {
        constexpr std::string_view form = "corner fast <scale> min <scale> fall <scale>";
        r.expect_size(7, form);
        r.expect_word(1, "fast", form);
        r.expect_word(3, "min", form);
        r.expect_word(5, "fall", form);
        m_description.corner_scales = {r.real(2, 0.01, 10.0), r.real(4, 0.01, 10.0), r.real(6, 0.01, 10.0)};
    }

    void on_blacklist(const RECORD& r)
    {
        r.expect_size(2, "blacklist <routing gid>");
        m_description.blacklisted_gids.push_back(routing_gid(r, 1));
    }

    void on_victim(const RECORD& r)
    {
        r.expect_size(4, "victim <gid> <aggressor gid> <capacitance>");
        m_description.crosstalk_victims.push_back(
            {routing_gid(r, 1), routing_gid(r, 2), static_cast<float>(r.real(3, 0.0, 1.0))});
    }

    void on_lookahead(const RECORD& r)
    {
        r.expect_size(2, "lookahead on|off");
        m_description.write_lookahead_file = r.on_off(1);
    }

    void on_leim_kelo(const RECORD& r)
    {
        r.expect_size(2, "leim_kelo on|off");
        m_description.leim_kelo = r.on_off(1);
    }

    void on_aic(const RECORD& r)
    {
        r.expect_size(2, "aic on|off");
        m_description.aic_sites = r.on_off(1);
    }

    // Routing gids are negative here, and -1 is refused by the upper bound of -2. Whether the gid
    // names an existing route element is checked by the generator, once the element count is
    // known.
    static int routing_gid(const RECORD& r, size_t i)
    {
        int gid = r.integer(i, INT32_MIN, -2);
        return gid;
    }

    // Runs after the last line, in an order that matters: the grid width sizes the column table,
    // the family feeds the stored wire checks, and the memory estimate comes last, on a
    // description that has already passed device_description_problem.
    void finish()
    {
        if (m_description.nx == 0)
            throw DEVICE_FILE_ERROR(fmt::format("{}: no 'grid' record", m_source));
        if (m_description.family == DEV_FAMILY_INVALID)
            throw DEVICE_FILE_ERROR(fmt::format("{}: no 'family' record", m_source));
        // Columns not named by a record are LAB. Ranges are applied in file order, so after
        // 'column 0-9 io' and 'column 4 ram' column 4 is ram.
        m_description.columns.assign(static_cast<size_t>(m_description.nx), DEVICE_COLUMN_KIND::LAB);
        for (const auto& column : m_columns)
        {
            if (column.x2 >= m_description.nx)
                throw DEVICE_FILE_ERROR(fmt::format("{}:{}: column {} outside the grid of {} columns", m_source,
                                                    column.line, column.x2, m_description.nx));
            for (int x = column.x1; x <= column.x2; ++x)
                m_description.columns[static_cast<size_t>(x)] = column.kind;
        }
        for (const auto& check : m_checks)
            if (auto problem = check.problem(m_description); !problem.empty())
                throw DEVICE_FILE_ERROR(fmt::format("{}:{}: {}", m_source, check.line, problem));
        if (auto problem = device_description_problem(m_description); !problem.empty())
            throw DEVICE_FILE_ERROR(fmt::format("{}: {}", m_source, problem));
        // The lookup of 'grid' finds an entry, because a grid width is set only by a record whose
        // line refuse_repeated_setting has stored.
        if (auto problem = device_memory_problem(m_description); !problem.empty())
            throw DEVICE_FILE_ERROR(fmt::format("{}:{}: {}", m_source, m_setting_lines.at("grid"), problem));
    }

    struct COLUMN_RECORD
    {
        int line;
        int x1;
        int x2;
        DEVICE_COLUMN_KIND kind;
    };

    const std::string& m_source;
    DEVICE_DESCRIPTION m_description;
    std::vector<COLUMN_RECORD> m_columns;
    std::vector<DEFERRED_CHECK> m_checks;
    std::unordered_map<std::string, int> m_setting_lines; // keyword -> line of a record allowed once
};

} // namespace

DEVICE_DESCRIPTION parse_device_text(const std::string& text, const std::string& source_name)
{
    return DEVICE_TEXT_PARSER(source_name).parse(text);
}

// A HOST_FILE_ERROR is rethrown as DEVICE_FILE_ERROR with the same text, so one handler covers an
// unreadable file and a malformed one. The path doubles as the source name in parse errors.
DEVICE_DESCRIPTION read_device_file(const std::string& path)
{
    std::string text;
    try
    {
        text = host_read_text_file(path, "device file");
    }
    catch (const HOST_FILE_ERROR& error)
    {
        throw DEVICE_FILE_ERROR(error.what());
    }
    return parse_device_text(text, path);
}
