# The cases that drive a real X server carry the label x11 as well. The discovery flattens a list
# of labels, so they are set once the cases are known.
foreach(target X11Hotkey_test)
  if(TARGET ${target})
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake
      "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"dictation;x11\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  endif()
endforeach()

# Qt adapters and the whole dictation, each a program with its own Xvfb display and Qt application.
if(TARGET vantel_app)
  file(GLOB _dictation_qt_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/dictation/qt/*_test.cpp)
  foreach(source IN LISTS _dictation_qt_sources)
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/dictation/qt)
    target_link_libraries(${name} PRIVATE vantel_app vantel_fakes vantel_warnings GTest::gtest GTest::gmock)
    target_compile_definitions(${name} PRIVATE VANTEL_BINARY_DIR="${CMAKE_BINARY_DIR}"
      VANTEL_FIXTURES_DIR="${VANTEL_FIXTURES_DIR}" VANTEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"dictation;x11\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  endforeach()
endif()
if(TARGET WholeDictation_test)
  add_dependencies(WholeDictation_test vantel_speech_fixtures)
  target_compile_definitions(WholeDictation_test PRIVATE VANTEL_SPEECH_FIXTURES="${CMAKE_BINARY_DIR}/fixtures/speech"
    VANTEL_VENV_DIR="${VANTEL_VENV}")
endif()

# The hotkey monitor runs its own tap thread.
vantel_threaded_tests(dictation HotkeyMonitor_test PushToTalkManager_test)
