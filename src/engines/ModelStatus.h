#pragma once
// The state of one set of models. Equality follows the payload: two downloading values are equal
// when their progress compares equal as doubles, so a NaN progress never equals anything.

#include <string>

namespace vantel {

class ModelStatus {
public:
    enum class Case { downloading, error, notDownloaded, loading, ready };

    static ModelStatus downloading(double progress) { return ModelStatus(Case::downloading, progress, {}); }
    static ModelStatus error(std::string message) { return ModelStatus(Case::error, 0, std::move(message)); }
    static ModelStatus notDownloaded() { return ModelStatus(Case::notDownloaded, 0, {}); }
    static ModelStatus loading() { return ModelStatus(Case::loading, 0, {}); }
    static ModelStatus ready() { return ModelStatus(Case::ready, 0, {}); }

    ModelStatus() = default;  // notDownloaded

    Case kind() const { return case_; }
    bool is(Case c) const { return case_ == c; }
    double progress() const { return progress_; }           // downloading only
    const std::string& message() const { return message_; } // error only

    bool operator==(const ModelStatus& other) const {
        if (case_ != other.case_) return false;
        if (case_ == Case::downloading) return progress_ == other.progress_;
        if (case_ == Case::error) return message_ == other.message_;
        return true;
    }

private:
    ModelStatus(Case c, double progress, std::string message)
        : case_(c), progress_(progress), message_(std::move(message)) {}
    Case case_ = Case::notDownloaded;
    double progress_ = 0;
    std::string message_;
};

}  // namespace vantel
