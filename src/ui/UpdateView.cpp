#include "ui/UpdateView.h"

namespace vantel {

std::optional<UpdateView> UpdateView::forOutcome(const UpdateOutcome& outcome) {
    switch (outcome.kind) {
        case UpdateOutcome::Kind::updateAvailable:
            return UpdateView{"A new version of Vantel is available",
                              "Vantel " + outcome.version + " is available.", outcome.notes, outcome.downloadPage};
        case UpdateOutcome::Kind::upToDate:
            if (!outcome.userInitiated) return std::nullopt;
            return UpdateView{"You're up to date", "Vantel is the newest version available.", "", ""};
        case UpdateOutcome::Kind::failed:
            if (!outcome.userInitiated) return std::nullopt;
            return UpdateView{"Update check failed", outcome.error, "", ""};
    }
    return std::nullopt;
}

}  // namespace vantel
