// The two engine libraries link and answer: their headers and shared objects are real.

#include <gtest/gtest.h>
#include <llama.h>
#include <sherpa-onnx/c-api/c-api.h>

#include <string>

TEST(EngineLibraries, SherpaOnnxReportsItsVersions) {
    const std::string version = SherpaOnnxGetVersionStr();
    const std::string runtime = SherpaOnnxGetOnnxruntimeVersionStr();
    EXPECT_FALSE(version.empty());
    EXPECT_NE(version.find('.'), std::string::npos) << version;
    EXPECT_NE(runtime.find('.'), std::string::npos) << runtime;
}

TEST(EngineLibraries, LlamaReportsSystemInfo) {
    llama_backend_init();
    const std::string info = llama_print_system_info();
    llama_backend_free();
    EXPECT_NE(info.find("CPU"), std::string::npos) << info;
}
