# The speech and language engines come as native libraries inside Python packages of the
# project's virtual environment (scripts/setup installs them with pinned versions).
set(VANTEL_VENV "${CMAKE_SOURCE_DIR}/.venv" CACHE PATH "Virtual environment holding the engine packages")
file(GLOB _vantel_site_packages LIST_DIRECTORIES true "${VANTEL_VENV}/lib/python3*/site-packages")
list(GET _vantel_site_packages 0 VANTEL_SITE_PACKAGES)
if(NOT VANTEL_SITE_PACKAGES OR NOT IS_DIRECTORY "${VANTEL_SITE_PACKAGES}")
  message(FATAL_ERROR "No site-packages below ${VANTEL_VENV}: run scripts/setup first")
endif()

set(SHERPA_ONNX_ROOT "${VANTEL_SITE_PACKAGES}/sherpa_onnx")
find_path(SHERPA_ONNX_INCLUDE_DIR sherpa-onnx/c-api/c-api.h PATHS "${SHERPA_ONNX_ROOT}/include" NO_DEFAULT_PATH REQUIRED)
find_library(SHERPA_ONNX_C_API_LIBRARY sherpa-onnx-c-api PATHS "${SHERPA_ONNX_ROOT}/lib" NO_DEFAULT_PATH REQUIRED)
find_library(ONNXRUNTIME_LIBRARY onnxruntime PATHS "${SHERPA_ONNX_ROOT}/lib" NO_DEFAULT_PATH REQUIRED)
add_library(vantel_sherpa_onnx INTERFACE)
target_include_directories(vantel_sherpa_onnx SYSTEM INTERFACE "${SHERPA_ONNX_INCLUDE_DIR}")
target_link_libraries(vantel_sherpa_onnx INTERFACE "${SHERPA_ONNX_C_API_LIBRARY}" "${ONNXRUNTIME_LIBRARY}")
# The voice-activity model that cuts long recordings for the recognizer ships in the silero-vad package.
find_file(SILERO_VAD_MODEL silero_vad.onnx PATHS "${VANTEL_SITE_PACKAGES}/silero_vad/data" NO_DEFAULT_PATH REQUIRED)
target_compile_definitions(vantel_sherpa_onnx INTERFACE VANTEL_SILERO_VAD_MODEL="${SILERO_VAD_MODEL}")
install(FILES "${SILERO_VAD_MODEL}" DESTINATION share/vantel)

# scripts/setup builds libllama and ggml into the environment's llama.cpp folder (include/, lib/).
set(LLAMA_CPP_ROOT "${VANTEL_VENV}/llama.cpp")
find_path(LLAMA_INCLUDE_DIR llama.h PATHS "${LLAMA_CPP_ROOT}/include" NO_DEFAULT_PATH REQUIRED)
find_library(LLAMA_LIBRARY llama PATHS "${LLAMA_CPP_ROOT}/lib" NO_DEFAULT_PATH REQUIRED)
find_library(GGML_LIBRARY ggml PATHS "${LLAMA_CPP_ROOT}/lib" NO_DEFAULT_PATH REQUIRED)
find_library(GGML_BASE_LIBRARY ggml-base PATHS "${LLAMA_CPP_ROOT}/lib" NO_DEFAULT_PATH REQUIRED)
add_library(vantel_llama INTERFACE)
target_include_directories(vantel_llama SYSTEM INTERFACE "${LLAMA_INCLUDE_DIR}")
target_link_libraries(vantel_llama INTERFACE "${LLAMA_LIBRARY}" "${GGML_LIBRARY}" "${GGML_BASE_LIBRARY}")

# Binaries find the engine libraries where they lie in the build tree, and in lib/vantel beside
# bin/ once installed.
set(VANTEL_ENGINE_LIBRARY_DIR lib/vantel)
set(CMAKE_BUILD_RPATH "${SHERPA_ONNX_ROOT}/lib;${LLAMA_CPP_ROOT}/lib")
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${VANTEL_ENGINE_LIBRARY_DIR}")
message(STATUS "sherpa-onnx: ${SHERPA_ONNX_INCLUDE_DIR} ${SHERPA_ONNX_C_API_LIBRARY}")
message(STATUS "llama.cpp: ${LLAMA_INCLUDE_DIR} ${LLAMA_LIBRARY}")
