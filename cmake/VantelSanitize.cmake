# VANTEL_SANITIZE=thread (or address, undefined) instruments everything the build compiles.
set(VANTEL_SANITIZE "" CACHE STRING "Sanitizer to build with: thread, address, undefined or empty")
if(VANTEL_SANITIZE)
  add_compile_options(-fsanitize=${VANTEL_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VANTEL_SANITIZE})
endif()
# GCC's maybe-uninitialized analysis misreads the address sanitizer's instrumentation of the
# standard library (std::variant, std::function) and would stop that build under -Werror; the
# plain build keeps the warning.
if(VANTEL_SANITIZE MATCHES "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(vantel_warnings INTERFACE -Wno-maybe-uninitialized)
endif()
