# The real application's start-up runs the engines on the tiny generated models.
if(TARGET VantelStartUp_test)
  add_dependencies(VantelStartUp_test vantel vantel_speech_fixtures vantel_llm_fixtures)
  target_compile_definitions(VantelStartUp_test PRIVATE VANTEL_EXECUTABLE="$<TARGET_FILE:vantel>"
    VANTEL_SPEECH_FIXTURES="${CMAKE_BINARY_DIR}/fixtures/speech" VANTEL_LLM_FIXTURE_DIR="${CMAKE_BINARY_DIR}/fixtures/llm")
endif()
