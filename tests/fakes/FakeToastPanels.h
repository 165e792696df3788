/*
 * Each toast made gets a shared Record kept in `records`, and the Panel handed back writes into
 * that Record. A test can read what happened even after the panel is destroyed, and destroying it
 * sets released. Calls are logged as short texts, so fadeTo(0, 0.25) logs "fade to 0 over 0.25".
 */
#pragma once
// Toast panels in memory: each records what it was told, and whether it is on screen.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ToastPanel.h"

namespace vantel {

class FakeToastPanels final : public ToastPanels {
public:
    struct Record {
        std::vector<std::string> calls;
        bool visible = false;
        // Starts at 1.0 and holds the last value set or faded to; a fade is recorded as already
        // finished.
        double opacity = 1.0;
        bool released = false;
        ClipboardNotice notice = ClipboardNotice::copied;
        std::string detail;
    };

    std::unique_ptr<ToastPanel> makeClipboardToast(ClipboardNotice notice, const std::string& detail) override {
        // Records are kept in creation order, so records.back() is this toast's record while it is
        // being filled.
        records.push_back(std::make_shared<Record>());
        records.back()->notice = notice;
        records.back()->detail = detail;
        return std::make_unique<Panel>(records.back());
    }

    std::vector<std::shared_ptr<Record>> records;

private:
    class Panel final : public ToastPanel {
    public:
        explicit Panel(std::shared_ptr<Record> r) : record_(std::move(r)) {}
        // The only place where released becomes true, which shows the owner has let the panel go.
        ~Panel() override { record_->released = true; }
        void centreOnPrimaryScreen() override { record_->calls.push_back("centre"); }
        void setOpacity(double opacity) override {
            record_->opacity = opacity;
            record_->calls.push_back("opacity " + text(opacity));
        }
        void fadeTo(double opacity, double seconds) override {
            record_->opacity = opacity;
            record_->calls.push_back("fade to " + text(opacity) + " over " + text(seconds));
        }
        void orderFront() override {
            record_->visible = true;
            record_->calls.push_back("front");
        }
        void orderOut() override {
            record_->visible = false;
            record_->calls.push_back("out");
        }

    private:
        // Uses the default stream format of six significant digits, so 0.333333333 prints as
        // 0.333333.
        static std::string text(double value) {
            std::ostringstream out;
            out << value;
            return out.str();
        }
        std::shared_ptr<Record> record_;
    };
};

}  // namespace vantel
