// The progress of a download as it reaches the engines: in virtual time, however fast the
// repository reports, at most one fraction per interval, only steps that show, rising, and the
// last report always.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ManualMainLoop.h"
#include "engines/ThrottledModelRepository.h"

namespace vantel {
namespace {

struct Report {
    double after;  // virtual seconds since the previous report (or the download's start)
    double fraction;
};

// Reports its script, moving the loop's clock between the reports, and succeeds.
class ScriptedRepository final : public ModelRepository {
public:
    ScriptedRepository(ManualMainLoop& loop, std::vector<Report> script) : loop_(loop), script_(std::move(script)) {}
    std::filesystem::path localFolder(const std::filesystem::path& base, const std::string& repository) const override {
        return base / repository;
    }
    Result<std::filesystem::path> download(const std::filesystem::path& base, const ModelRepositoryRequest& request,
                                           std::function<void(double)> progress, const std::atomic<bool>*) override {
        for (const auto& report : script_) {
            loop_.advance(report.after);
            progress(report.fraction);
        }
        return localFolder(base, request.repository);
    }

private:
    ManualMainLoop& loop_;
    std::vector<Report> script_;
};

// Reports every `step` seconds, each `growth` above the one before, `count` times.
std::vector<Report> steady(double step, double growth, int count) {
    std::vector<Report> reports;
    for (int i = 1; i <= count; ++i) reports.push_back({step, growth * i});
    return reports;
}

struct ThrottleCase {
    const char* name;
    std::vector<Report> reports;
    std::vector<double> passed;
};

TEST(ThrottledModelRepository, PassesFractionsAtTheRateAPersonSees) {
    // 1/32 s apart: four reports make the interval; exact in binary, as the clock sums them.
    const double tick = 1.0 / 32;
    const std::vector<ThrottleCase> cases{
        {"a fast transfer passes one report per interval, the last included", steady(tick, 0.01, 16),
         {0.04, 0.08, 0.12, 0.16}},
        {"a thousand reports a second pass ten", steady(1.0 / 1024, 0.0005, 1024),
         {0.0005 * 103, 0.0005 * 206, 0.0005 * 309, 0.0005 * 412, 0.0005 * 515, 0.0005 * 618, 0.0005 * 721,
          0.0005 * 824, 0.0005 * 927, 0.0005 * 1024}},
        {"a slow download waits for a step that shows", steady(0.25, 0.0004, 5), {0.0012, 0.002}},
        {"repeated and smaller fractions never pass", {{1, 0.0}, {1, 0.1}, {1, 0.1}, {1, 0.05}, {1, 0.3}}, {0.1, 0.3}},
        {"the last report passes when the download returns", {{0.5, 0.2}, {0.01, 0.9999}, {0.01, 1.0}}, {0.2, 1.0}},
        {"the first report waits an interval after the start", {{0.06, 0.5}, {0.06, 0.6}, {0.01, 0.7}}, {0.6, 0.7}},
        {"nothing reported, nothing passed", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualMainLoop loop;
        ScriptedRepository inner(loop, c.reports);
        ThrottledModelRepository repository(inner, loop);
        std::vector<double> passed;
        auto folder = repository.download("/base", {"owner/name", "main", {}}, [&](double fraction) { passed.push_back(fraction); });
        ASSERT_TRUE(folder.ok());
        EXPECT_EQ(folder.value(), std::filesystem::path("/base/owner/name"));
        EXPECT_THAT(passed, testing::Pointwise(testing::DoubleEq(), c.passed));
    }
}

}  // namespace
}  // namespace vantel
