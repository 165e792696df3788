# Warnings for the project's own targets only; third-party headers come in as SYSTEM.
add_library(vantel_warnings INTERFACE)
target_compile_options(vantel_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  -Wold-style-cast -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
if(VANTEL_WERROR)
  target_compile_options(vantel_warnings INTERFACE -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(vantel_warnings INTERFACE -Wthread-safety)
endif()
