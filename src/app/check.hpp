#pragma once
// `mota-lotw check LOG [REPORT] …`: the log check without a window, for scripts, schedulers
// and servers. It needs no display, reads the data folder without changing it, and writes
// nothing but the exports it is asked for.
#include <cstdio>
#include <span>
#include <string_view>

/// Runs the check with the arguments that follow "check". Returns the exit status: 0, or 2
/// with "Error: {}" on err for an input that cannot be read, a bad option or an export that
/// could not be written.
int run_check(std::span<const std::string_view> args, std::FILE* out, std::FILE* err);
