#pragma once

#include <string>

namespace vantel {

// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64": the distribution and the kernel.
std::string operatingSystemVersionString();

}  // namespace vantel
