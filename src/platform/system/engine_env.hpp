#pragma once

// The web engine's helper processes (the page's renderer, the network process)
// take their settings from the environment they inherit from us, so a few are set
// in this process's own environment before the engine starts any. Programs started
// for the user (terminals, dev servers, git, the desktop's handlers) must not
// inherit them: they get the values the user started the app with.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvu::sys {

// The value of `name` in this process's environment; none when it is not set.
std::optional<std::string> env_value(const char* name);

// Sets `name` in this process's environment for the engine's processes, keeping
// the value it had before (or its absence) for the user's programs. Call before
// the engine starts a process, and before other threads read the environment.
void set_for_engine(const std::string& name, const std::string& value);

// Every variable set for the engine, with the value the user's programs get back
// (none: the variable was not set).
std::vector<std::pair<std::string, std::optional<std::string>>> engine_overrides();

// This process's environment as "NAME=value" entries, with every engine setting
// undone: what a program started for the user inherits.
std::vector<std::string> user_environment();

// The engine's renderer allocates a canvas per terminal view (and a few per frame
// while painting). With the allocator's default, the first of those returned raises
// the bound above which blocks come straight from the system, and later canvases
// land in the heap, where freeing one returns nothing: every terminal opened and
// hidden left a few MiB behind for good. A fixed bound keeps them apart; the
// glibc tunables the user set are kept, and theirs wins.
std::string tunables_with_fixed_mmap_threshold(std::optional<std::string> user_value);

}  // namespace talvu::sys
