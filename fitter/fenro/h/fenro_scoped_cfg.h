#pragma once
// Temporary configuration overrides: each set remembers the value it replaced, and the destructor puts the
// values back newest first, so a key overridden twice ends with the value it had before the first set.

#include <string>
#include <vector>

class FENRO_SCOPED_CFG
{
public:
    FENRO_SCOPED_CFG() = default;
    // Applies "key=value;key=value" (optionally wrapped in double quotes). Items without '=' are ignored;
    // the value is everything after the first '=' and nothing is trimmed.
    explicit FENRO_SCOPED_CFG(const std::string& overrides);
    ~FENRO_SCOPED_CFG();
    FENRO_SCOPED_CFG(const FENRO_SCOPED_CFG&) = delete;
    FENRO_SCOPED_CFG& operator=(const FENRO_SCOPED_CFG&) = delete;

    void set(const std::string& key, const std::string& value);
    // Restores the newest override and forgets it; the list must not be empty.
    void pop_last();
    bool empty() const { return m_saved.empty(); }

private:
    struct SAVED_VALUE
    {
        std::string key;
        std::string value;
    };
    std::vector<SAVED_VALUE> m_saved;
};
