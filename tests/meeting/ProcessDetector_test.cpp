#include <gtest/gtest.h>

#include "FakeRunningApplications.h"
#include "meeting/ProcessDetector.h"

namespace vantel {
namespace {

TEST(ProcessDetector, NoMeetingApplicationGivesAnEmptyList) {
    FakeRunningApplications running;
    running.add("com.google.Chrome", 10);
    running.add(std::nullopt, 11);
    EXPECT_TRUE(ProcessDetector(running).detectRunningMeetingApps().empty());
}

TEST(ProcessDetector, ListsMeetingApplicationsInPlatformOrder) {
    FakeRunningApplications running;
    running.add("com.webex.meetingmanager", 300);
    running.add("org.example.editor", 5);
    running.add("us.zoom.xos", 200);
    running.add("com.hnc.Discord", 41);
    running.add("com.hnc.Discord", 42);
    running.add("com.hnc.discord", 43);  // letter case differs: not Discord
    running.add(std::nullopt, 44);
    const auto found = ProcessDetector(running).detectRunningMeetingApps();
    const std::vector<DetectedApp> expected{
        {MeetingApp::webex, 300, "com.webex.meetingmanager"},
        {MeetingApp::zoom, 200, "us.zoom.xos"},
        {MeetingApp::discord, 41, "com.hnc.Discord"},
        {MeetingApp::discord, 42, "com.hnc.Discord"},
    };
    EXPECT_EQ(found, expected);
}

TEST(ProcessDetector, IsAppRunningReadsAFreshListEachTime) {
    FakeRunningApplications running;
    running.add("com.google.Chrome", 10);
    ProcessDetector detector(running);
    EXPECT_TRUE(detector.isAppRunning("com.google.Chrome"));
    EXPECT_FALSE(detector.isAppRunning("com.google.chrome"));
    running.running.clear();
    EXPECT_FALSE(detector.isAppRunning("com.google.Chrome"));
    EXPECT_EQ(running.calls, 3);
}

}  // namespace
}  // namespace vantel
