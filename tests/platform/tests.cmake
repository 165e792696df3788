# Session-file fuzzers, built only with clang: cmake -DCMAKE_CXX_COMPILER=clang++ -DVANTEL_FUZZ=ON,
# then `ninja fuzz_SnssSession_run` (or fuzz_FirefoxSession_run) fuzzes for a while from the
# corpus. The longest input is long enough for the shapes the parsers bound: a file over its
# window or tab limit, a tab with too much history, JSON nested or repeated past its limits.
option(VANTEL_FUZZ "Build the libFuzzer targets of the session-file parsers (clang only)" OFF)
if(VANTEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VANTEL_FUZZ needs clang (libFuzzer)")
  endif()
  set(fuzz_Snss_max_len 1048576)
  set(fuzz_Firefox_max_len 65536)
  set(fuzz_corpus_Snss snss)
  set(fuzz_corpus_Firefox firefox)
  foreach(format Snss Firefox)
    add_executable(fuzz_${format}Session ${CMAKE_CURRENT_SOURCE_DIR}/platform/fuzz/${format}Session_fuzz.cpp
      ${CMAKE_SOURCE_DIR}/src/platform/linux/browsers/${format}SessionFile.cpp ${CMAKE_SOURCE_DIR}/src/core/BoundedJson.cpp)
    target_include_directories(fuzz_${format}Session PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(fuzz_${format}Session PRIVATE -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
    target_link_options(fuzz_${format}Session PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${format}Session PRIVATE PkgConfig::LZ4 nlohmann_json::nlohmann_json)
    # New inputs go to a scratch folder; the checked-in corpus keeps one small input per shape.
    add_custom_target(fuzz_${format}Session_run
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fuzz-${fuzz_corpus_${format}}
      COMMAND fuzz_${format}Session -max_len=${fuzz_${format}_max_len} -max_total_time=300
              ${CMAKE_CURRENT_BINARY_DIR}/fuzz-${fuzz_corpus_${format}}
              ${CMAKE_CURRENT_SOURCE_DIR}/platform/fuzz/corpus/${fuzz_corpus_${format}}
      DEPENDS fuzz_${format}Session USES_TERMINAL)
  endforeach()
  add_executable(write_session_corpus ${CMAKE_CURRENT_SOURCE_DIR}/platform/fuzz/WriteSessionCorpus.cpp)
  target_link_libraries(write_session_corpus PRIVATE vantel_fakes PkgConfig::LZ4 nlohmann_json::nlohmann_json)
endif()

# Each adapter's test links its own back-end and nothing else of the platform. The running-
# applications list and the session-file runner are also checked through the meeting scans that
# use them.
target_link_libraries(CpuTopology_test PRIVATE vantel_linux_proc)
target_link_libraries(EngineLibraries_test PRIVATE vantel_sherpa_onnx vantel_llama)
target_link_libraries(HubListing_test PRIVATE vantel_linux_net)
target_link_libraries(ProcFs_test PRIVATE vantel_linux_proc)
target_link_libraries(ProcRunningApplications_test PRIVATE vantel_linux_proc vantel_meeting)
target_link_libraries(SessionCorpus_test PRIVATE vantel_linux_browsers)
target_link_libraries(SessionFileScriptRunner_test PRIVATE vantel_linux_browsers vantel_meeting)
target_link_libraries(OnnxModelCheck_test PRIVATE vantel_linux_sherpa)
# The model check reads the tiny generated models the engine tests run on.
add_dependencies(OnnxModelCheck_test vantel_speech_fixtures)
target_compile_definitions(OnnxModelCheck_test PRIVATE VANTEL_SPEECH_FIXTURES="${CMAKE_BINARY_DIR}/fixtures/speech")
target_link_libraries(GgufModelCheck_test PRIVATE vantel_linux_llama)
# The model check reads the tiny generated language models the llama.cpp tests run on.
add_dependencies(GgufModelCheck_test vantel_llm_fixtures)
target_compile_definitions(GgufModelCheck_test PRIVATE VANTEL_LLM_FIXTURE_DIR="${CMAKE_BINARY_DIR}/fixtures/llm")
target_link_libraries(XdgSystemFolders_test PRIVATE vantel_linux_desktop)

# Real Chromium and Firefox ESR under a private Xvfb display; the cases skip when they are not installed.
add_executable(RealBrowserSessions_test ${CMAKE_CURRENT_SOURCE_DIR}/platform/browser/RealBrowserSessions_test.cpp)
target_link_libraries(RealBrowserSessions_test PRIVATE vantel_linux_browsers vantel_meeting vantel_fakes vantel_warnings GTest::gtest GTest::gtest_main)
vantel_isolate_process_table(RealBrowserSessions_test isolation)
gtest_discover_tests(RealBrowserSessions_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 240 ${isolation})
# The discovery flattens a list of labels, so the two are set once the cases are known. A browser
# starting up loads the machine heavily, so the two take turns, each holding two processors, and
# start before every other test: beside the real-speech tests, which nothing times, and done
# before the first real-time audio test starts. (Run alone at the end they were its last 30 s.)
set(browser_locks real-browser)
if(NOT vantel_private_pids)
  list(APPEND browser_locks process-table)
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/RealBrowserSessions_labels.cmake
  "if(RealBrowserSessions_test_TESTS)\n  set_tests_properties(\${RealBrowserSessions_test_TESTS} PROPERTIES LABELS \"platform;browser\" RESOURCE_LOCK \"${browser_locks}\" PROCESSORS ${vantel_test_lanes} COST 5000)\nendif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/RealBrowserSessions_labels.cmake)
