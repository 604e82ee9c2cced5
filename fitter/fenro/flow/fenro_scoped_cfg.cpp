/*
 * Applies a list of key=value settings to the global configuration and puts the previous values
 * back when the object is destroyed.
 */
#include "fitter/fenro/h/fenro_scoped_cfg.h"

#include <string_view>

#include "fitter/fenro/h/fenro_internal_error.h"
#include "host/core/h/cfg.h"

FENRO_SCOPED_CFG::FENRO_SCOPED_CFG(const std::string& overrides)
{
    std::string_view text = overrides;
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    while (true)
    {
        const std::size_t end = text.find(';');
        const std::string_view item = text.substr(0, end);
        const std::size_t equals = item.find('=');
        // Only the first '=' splits, so "a=b=c" sets a to "b=c"; pieces without one are ignored.
        if (equals != std::string_view::npos)
            set(std::string(item.substr(0, equals)), std::string(item.substr(equals + 1)));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

FENRO_SCOPED_CFG::~FENRO_SCOPED_CFG()
{
    // Newest first matters for repeated keys: "x=1;x=2" over 0 saves 0, then 1, and must end on 0.
    while (!m_saved.empty())
        pop_last();
}

void FENRO_SCOPED_CFG::set(const std::string& key, const std::string& value)
{
    std::string saved = cfg_get_value(key);
    cfg_set_value(key, value);
    m_saved.push_back({key, std::move(saved)});
}

void FENRO_SCOPED_CFG::pop_last()
{
    FENRO_ASSERT(!m_saved.empty());
    cfg_set_value(m_saved.back().key, m_saved.back().value);
    m_saved.pop_back();
}
