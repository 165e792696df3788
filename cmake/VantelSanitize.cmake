# VANTEL_SANITIZE=thread (or address, undefined) instruments everything the build compiles.
set(VANTEL_SANITIZE "" CACHE STRING "Sanitizer to build with: thread, address, undefined or empty")
if(VANTEL_SANITIZE)
  add_compile_options(-fsanitize=${VANTEL_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VANTEL_SANITIZE})
endif()
