#pragma once

// The boolean answered by the configuration service. A thin wrapper so that callers may store it,
// test it or read its flag.
class VELMAR_BOOL
{
public:
    constexpr VELMAR_BOOL() noexcept = default;
    constexpr VELMAR_BOOL(bool value) noexcept : m_value(value) {}

    constexpr operator bool() const noexcept { return m_value; }
    constexpr bool get() const noexcept { return m_value; }

    friend constexpr bool operator==(VELMAR_BOOL a, VELMAR_BOOL b) noexcept { return a.m_value == b.m_value; }

private:
    bool m_value = false;
};
