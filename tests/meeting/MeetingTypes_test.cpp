#include <gtest/gtest.h>

#include <unordered_set>

#include "core/MeetingApp.h"
#include "meeting/MeetingRecord.h"
#include "meeting/ProcessingStage.h"

namespace vantel {
namespace {

TEST(MeetingApp, RawValuesRoundTripExactly) {
    for (MeetingApp app : allMeetingApps) EXPECT_EQ(meetingAppFromRawValue(rawValue(app)), app);
    EXPECT_EQ(meetingAppFromRawValue("googleMeet"), MeetingApp::googleMeet);
    for (const char* text : {"Google Meet", "Zoom", "", "zoom ", "ZOOM"}) EXPECT_FALSE(meetingAppFromRawValue(text)) << text;
}

TEST(MeetingApp, DisplayNames) {
    EXPECT_EQ(displayName(MeetingApp::unknown), "Meeting");
    EXPECT_EQ(displayName(MeetingApp::teams), "Microsoft Teams");
    EXPECT_EQ(displayName(MeetingApp::googleMeet), "Google Meet");
    EXPECT_EQ(displayName(MeetingApp::webex), "Webex");
}

TEST(MeetingApp, ServesAsSetMember) {
    const std::unordered_set<MeetingApp> set{MeetingApp::zoom, MeetingApp::teams};
    EXPECT_TRUE(set.count(MeetingApp::teams));
    EXPECT_FALSE(set.count(MeetingApp::webex));
}

TEST(ProcessingStage, StatusTexts) {
    EXPECT_EQ(displayText(ProcessingStage::transcribing), "Transcribing audio...");
    EXPECT_EQ(displayText(ProcessingStage::diarizing), "Identifying speakers...");
    EXPECT_EQ(displayText(ProcessingStage::summarizing), "Generating summary...");
    EXPECT_EQ(displayText(ProcessingStage::exporting), "Exporting markdown...");
}

TEST(MeetingRecord, FreshRecordsHaveTheirOwnIdentityAndNoEndOrNotes) {
    MeetingRecord first;
    MeetingRecord second;
    EXPECT_NE(first.id, second.id);
    EXPECT_FALSE(first.id.isNil());
    EXPECT_FALSE(first.endTime);
    EXPECT_FALSE(first.markdownFileURL);
    EXPECT_EQ(first.id.toString().size(), 36u);
    EXPECT_EQ(first.id.toString()[14], '4');  // version 4
}

}  // namespace
}  // namespace vantel
