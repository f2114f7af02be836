// The public root certificates built into the program, in PEM form.
#pragma once

#include <string_view>

namespace orlinex::net {

std::string_view builtin_root_certificates();

}  // namespace orlinex::net
