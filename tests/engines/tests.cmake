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
# times their quiet time, which the run's default limit does not leave. The language model's two
# threads spin between operations: beside another test on one processor the three replies took
# 138 s on a 2-core machine, 5 s with both processors to themselves.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/RealLanguageModel_test_timeout.cmake
  "if(RealLanguageModel_test_TESTS)\n  set_tests_properties(\${RealLanguageModel_test_TESTS} PROPERTIES TIMEOUT 2400 PROCESSORS ${vantel_test_lanes})\nendif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/RealLanguageModel_test_timeout.cmake)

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

# The real-speech tests keep `vantel_test_lanes` processors busy (VANTEL_TEST_LANES: RealMeetings.h),
# and ctest is told so, so that -j$(nproc) fills the machine without oversubscribing it; a case that
# diarizes one recording on one thread takes one. With no timings from an earlier run, ctest starts
# the tests of highest COST first: these take minutes, the longest first, then the ones of seconds
# on two processors, then the dev-voices recordings of a minute each on one, so that what is left
# at the end is short. (ctest starts a two-processor test only when two are free, and starts a
# one-processor test of lower COST in a single free one: ranked below the dev-voices recordings,
# the tests of seconds waited for all of them and were the run's last 40 s.)
set(vantel_real_speech_properties ${CMAKE_CURRENT_BINARY_DIR}/real_speech_properties.cmake)
file(WRITE ${vantel_real_speech_properties} "
foreach(list RealMeetings_test_TESTS RealModels_test_TESTS RealMeetings_test_int8_TESTS RealModels_test_int8_TESTS)
  foreach(test IN LISTS \${list})
    set(processors ${vantel_test_lanes})
    set(cost 500)
    if(test MATCHES OneVoiceAlone)
      set(cost 3000)
    elseif(test MATCHES RealWordedMeetingTest OR test MATCHES OverTheirOwnLines)
      set(cost 1500)
    elseif(test MATCHES DevMeeting)
      set(cost 1200)
    elseif(test MATCHES RealCallWordsTest)
      set(cost 1000)
    elseif(test MATCHES ALongRecording)
      set(cost 800)
    elseif(test MATCHES TheCoresSplit)
      # Two threads but for a few seconds on every core (the application's split), which nothing
      # in it times: it holds two processors, for if it held them all it would wait until the
      # machine was empty and run alone at the end.
      set(cost 600)
    elseif(test MATCHES TellsTheVoicesApart)
      set(cost 450)
      set(processors 1)
    endif()
    set_tests_properties(\"\${test}\" PROPERTIES TIMEOUT 2400 PROCESSORS \${processors} ENVIRONMENT VANTEL_TEST_LANES=${vantel_test_lanes} COST \${cost})
  endforeach()
endforeach()
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${vantel_real_speech_properties})

# The pieces of a recording decoded in lanes, and its parts diarized so.
vantel_threaded_tests(engines PiecewiseRecognizer_test PartwiseDiarizer_test)
