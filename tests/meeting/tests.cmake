# The meeting on a real audio server runs the engines on the tiny generated models.
set(_meeting_on_pulse MeetingRecordingOnPulse_test)
add_dependencies(${_meeting_on_pulse} vantel_speech_fixtures vantel_llm_fixtures)
target_compile_definitions(${_meeting_on_pulse} PRIVATE
  VANTEL_SPEECH_FIXTURES="${CMAKE_BINARY_DIR}/fixtures/speech" VANTEL_LLM_FIXTURE_DIR="${CMAKE_BINARY_DIR}/fixtures/llm")
