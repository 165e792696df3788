# The meeting on a real audio server runs the engines on the tiny generated models.
set(_meeting_on_pulse MeetingRecordingOnPulse_test)
add_dependencies(${_meeting_on_pulse} vantel_speech_fixtures vantel_llm_fixtures)
target_compile_definitions(${_meeting_on_pulse} PRIVATE
  VANTEL_SPEECH_FIXTURES="${CMAKE_BINARY_DIR}/fixtures/speech" VANTEL_LLM_FIXTURE_DIR="${CMAKE_BINARY_DIR}/fixtures/llm")
# The meetings on a real audio server count as audio tests too, so the sanitizer pass builds and
# runs them. The discovery flattens a list of labels, so the two are set once the cases are known.
foreach(_meeting_on_server ${_meeting_on_pulse} MeetingRecordingOnPipeWire_test)
  add_dependencies(audio_tests ${_meeting_on_server})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${_meeting_on_server}_labels.cmake
    "if(${_meeting_on_server}_TESTS)\n  set_tests_properties(\${${_meeting_on_server}_TESTS} PROPERTIES LABELS \"meeting;audio\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${_meeting_on_server}_labels.cmake)
endforeach()
