// Finding and starting the window's program (orlinex-window) from the
// `orlinex` command. No toolkit code: the command must not load it.
#pragma once

#include <string>

namespace orlinex::platform {

// The window's program: beside this one (a build tree), or in the private
// program folder of an installation (bin/../libexec/orlinex). Empty when
// neither exists.
std::string window_program_path();

// Replaces this process with the window's program, given the same arguments
// (argv[0] included). Returns only when that fails, with the exit status
// after a one-line message on stderr.
int exec_window_program(char** argv);

}  // namespace orlinex::platform
