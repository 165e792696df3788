# The cases that drive a real X server carry the label x11 as well. The discovery flattens a list
# of labels, so they are set once the cases are known.
foreach(target X11Hotkey_test)
  if(TARGET ${target})
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake
      "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"dictation;x11\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  endif()
endforeach()
