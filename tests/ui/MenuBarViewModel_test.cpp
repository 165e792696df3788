// The menu's view model while the models download: a progress report updates its one row and
// signals nothing else, reads no folder, and rows come and go only when their models do.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <map>
#include <string>

#include "FakeShellModel.h"
#include "app/MenuBarViewModel.h"

namespace vantel {
namespace {

// How often each signal of the view model and of its rows was emitted.
struct Signals {
    std::map<std::string, int> counts;
    std::vector<int> changedRows;

    explicit Signals(MenuBarViewModel& vm) {
        const auto count = [this](const char* name) { return [this, name] { ++counts[name]; }; };
        QObject::connect(&vm, &MenuBarViewModel::statusChanged, count("status"));
        QObject::connect(&vm, &MenuBarViewModel::modelSectionChanged, count("modelSection"));
        QObject::connect(&vm, &MenuBarViewModel::permissionHintChanged, count("permissionHint"));
        QObject::connect(&vm, &MenuBarViewModel::meetingSectionChanged, count("meetingSection"));
        QObject::connect(&vm, &MenuBarViewModel::locationCaptionChanged, count("location"));
        QObject::connect(&vm, &MenuBarViewModel::hotkeyCaptionChanged, count("hotkey"));
        QObject::connect(&vm, &MenuBarViewModel::canCheckForUpdatesChanged, count("canCheck"));
        auto* rows = vm.modelRows();
        QObject::connect(rows, &QAbstractItemModel::rowsInserted, count("rowsInserted"));
        QObject::connect(rows, &QAbstractItemModel::rowsRemoved, count("rowsRemoved"));
        QObject::connect(rows, &QAbstractItemModel::modelReset, count("modelReset"));
        QObject::connect(rows, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             for (int row = from.row(); row <= to.row(); ++row) changedRows.push_back(row);
                         });
    }
};

QStringList column(const ModelRowsModel& rows, int role) {
    QStringList values;
    for (int row = 0; row < rows.rowCount(); ++row) values << rows.data(rows.index(row), role).toString();
    return values;
}

struct MenuBarViewModelTest : testing::Test {
    // No stored folder: the root is below the documents folder, which the desktop reads from a file.
    FakeShellModel model{"/home/ann"};

    MenuBarViewModelTest() {
        model.state.appStatus = AppStatus::loading;
        model.microphone = true;
        model.accessibility = true;
        model.models.whisperStatus = ModelStatus::downloading(0.1);
        model.models.whisperMediumStatus = ModelStatus::downloading(0.2);
        model.models.diarizationStatus = ModelStatus::loading();
    }
    std::unique_ptr<MenuBarViewModel> makeViewModel() {
        return std::make_unique<MenuBarViewModel>(model, "/home/ann", "0.1.0", KeyTranslator{});
    }
};

TEST_F(MenuBarViewModelTest, ProgressUpdatesItsRowInPlaceAndNothingElse) {
    auto vm = makeViewModel();
    auto& rows = *vm->modelRows();
    ASSERT_EQ(column(rows, ModelRowsModel::titleRole),
              (QStringList{"Speech model", "Meeting speech model", "Diarization model..."}));
    const int reads = model.folders.documentsReads;
    Signals seen(*vm);

    for (int step = 1; step <= 200; ++step) model.models.whisperStatus = ModelStatus::downloading(0.1 + step * 0.004);

    EXPECT_EQ(seen.changedRows, std::vector<int>(200, 0));
    EXPECT_TRUE(seen.counts.empty()) << "a progress report signalled " << seen.counts.begin()->first;
    EXPECT_EQ(model.folders.documentsReads, reads) << "a progress report read the documents folder";
    EXPECT_EQ(column(rows, ModelRowsModel::percentRole), (QStringList{"90%", "20%", ""}));
    EXPECT_EQ(vm->locationCaption(), "~/Documents/Vantel");
}

TEST_F(MenuBarViewModelTest, RowsChangeKindInPlaceAndComeAndGoWithTheirModels) {
    auto vm = makeViewModel();
    auto& rows = *vm->modelRows();
    Signals seen(*vm);

    // The speech model's row goes from its download to its load in place.
    model.models.whisperStatus = ModelStatus::loading();
    EXPECT_EQ(seen.changedRows, std::vector<int>{0});
    EXPECT_EQ(column(rows, ModelRowsModel::kindRole), (QStringList{"preparing", "download", "preparing"}));

    // The meeting model is on disk: its row alone goes; the summary model starts: its row comes.
    model.models.whisperMediumStatus = ModelStatus::ready();
    model.models.llmStatus = ModelStatus::downloading(0.05);
    EXPECT_EQ(seen.counts["rowsRemoved"], 1);
    EXPECT_EQ(seen.counts["rowsInserted"], 1);
    EXPECT_EQ(seen.changedRows, std::vector<int>{0});
    EXPECT_EQ(column(rows, ModelRowsModel::titleRole),
              (QStringList{"Preparing model...", "Summary model", "Diarization model..."}));

    // A failed load keeps the row, now an error.
    model.models.whisperStatus = ModelStatus::error("no space left");
    EXPECT_EQ(seen.changedRows, (std::vector<int>{0, 0}));
    EXPECT_EQ(column(rows, ModelRowsModel::messageRole), (QStringList{"no space left", "", ""}));

    // Everything ready: the section closes and its rows go.
    model.models.whisperStatus = ModelStatus::ready();
    model.models.llmStatus = ModelStatus::ready();
    model.models.diarizationStatus = ModelStatus::ready();
    model.state.appStatus = AppStatus::idle;
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_FALSE(vm->showsModelSection());
    EXPECT_EQ(vm->statusText(), "Ready");
    EXPECT_EQ(seen.counts["modelReset"], 0);
}

TEST_F(MenuBarViewModelTest, TheFolderIsReadAgainWhenTheWindowIsShown) {
    auto vm = makeViewModel();
    Signals seen(*vm);
    const int reads = model.folders.documentsReads;
    vm->windowShown();
    EXPECT_EQ(model.folders.documentsReads, reads + 1);
    EXPECT_EQ(seen.counts["location"], 0);

    // A root stored meanwhile shows the next time the window is.
    model.defaults.set(DefaultsKey::meetingsDirectory, std::string("/srv/notes/Vantel"));
    model.models.whisperStatus = ModelStatus::downloading(0.5);
    EXPECT_EQ(vm->locationCaption(), "~/Documents/Vantel");
    vm->windowShown();
    EXPECT_EQ(vm->locationCaption(), "/srv/notes/Vantel");
    EXPECT_EQ(seen.counts["location"], 1);
}

}  // namespace
}  // namespace vantel
