#pragma once

// One picosecond in seconds: the host's timing stand-in keeps delays in seconds, tests write them in ps.
inline constexpr float PS = 1e-12f;
