# The tiny speech and diarization models and the recordings the engine tests run the real library
# on, generated once per build tree.
set(VANTEL_SPEECH_FIXTURES ${CMAKE_BINARY_DIR}/fixtures/speech)
add_custom_command(
  OUTPUT ${VANTEL_SPEECH_FIXTURES}/stamp
  COMMAND ${VANTEL_VENV}/bin/python ${VANTEL_FIXTURES_DIR}/speech/make_speech_fixtures.py ${VANTEL_SPEECH_FIXTURES}
  COMMAND ${CMAKE_COMMAND} -E touch ${VANTEL_SPEECH_FIXTURES}/stamp
  DEPENDS ${VANTEL_FIXTURES_DIR}/speech/make_speech_fixtures.py
  COMMENT "Generating tiny speech models and recordings")
add_custom_target(vantel_speech_fixtures ALL DEPENDS ${VANTEL_SPEECH_FIXTURES}/stamp)
foreach(source IN LISTS sources)
  get_filename_component(name ${source} NAME_WE)
  add_dependencies(${name} vantel_speech_fixtures)
  target_compile_definitions(${name} PRIVATE VANTEL_SPEECH_FIXTURES="${VANTEL_SPEECH_FIXTURES}")
endforeach()

include(${VANTEL_FIXTURES_DIR}/llm/LlmFixtures.cmake)
foreach(target LlamaLanguageModel_test)
  add_dependencies(${target} vantel_llm_fixtures)
  target_compile_definitions(${target} PRIVATE VANTEL_LLM_FIXTURE_DIR="${VANTEL_LLM_FIXTURE_DIR}")
endforeach()

# The real models run through the meeting's pipeline as well.
target_link_libraries(RealModels_test PRIVATE vantel_meeting)

# The real models decode minutes of speech or sample replies token by token; a busy machine may need many
# times their quiet time, which the run's default limit does not leave.
foreach(target RealMeetings_test RealModels_test RealLanguageModel_test)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_timeout.cmake
    "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES TIMEOUT 2400)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}_timeout.cmake)
endforeach()

# The word tests once more on the int8 Whisper files, whatever form this machine would choose:
# the two forms round differently, and each must keep every phrase and put it under its speaker.
gtest_discover_tests(RealMeetings_test DISCOVERY_MODE PRE_TEST TEST_PREFIX "int8."
  TEST_FILTER "Recordings/RealMeetingsTest.*:RealCallWordsTest.*:RealWordedMeetingTest.*"
  TEST_LIST RealMeetings_test_int8_TESTS
  PROPERTIES LABELS engines ENVIRONMENT VANTEL_WHISPER_FORM=int8 TIMEOUT 2400 DISCOVERY_TIMEOUT 30)
gtest_discover_tests(RealModels_test DISCOVERY_MODE PRE_TEST TEST_PREFIX "int8."
  TEST_FILTER "RealModelsTest.DictationAndMeetingTranscriptsAreNoWorseThanOneWholeDecode:RealModelsTest.TheSpokenSentenceKeepsItsFirstWords:RealModelsTest.TheMeetingPipelineLabelsTheCallsPassagesWithTheirSpeakers"
  TEST_LIST RealModels_test_int8_TESTS
  PROPERTIES LABELS engines ENVIRONMENT VANTEL_WHISPER_FORM=int8 TIMEOUT 2400 DISCOVERY_TIMEOUT 30)
