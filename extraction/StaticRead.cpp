// SPDX-License-Identifier: MIT
#include "extraction/StaticRead.h"

#include "platform/Files.h"
#include "extraction/DesktopTarget.h"
#include "package/Package.h"
#include "setupreader/Setup.h"

#include <exception>

using platform::ControlProperty;
using platform::SetControlProperty;

namespace extraction {

namespace {

class Report {
public:
    explicit Report(const RunControls& controls) : controls_(controls) {}

    // The extracting text comes with the first bytes written: a file that turns out to be no
    // setup or to hold no package adds nothing to the start text the drop has shown.
    void Written(std::uint64_t done, std::uint64_t total) {
        if (!started_) Start();
        int position = total == 0 ? 99 : 10 + static_cast<int>(done * 89 / total);
        if (position > position_) {
            position_ = position;
            SetControlProperty(controls_.bar, ControlProperty::Position, position);
        }
    }

    void Finished() {
        if (!started_) Start();
        SetControlProperty(controls_.status, ControlProperty::Caption, kTextFinished);
        SetControlProperty(controls_.bar, ControlProperty::Position, 100);
    }

private:
    void Start() {
        started_ = true;
        ShowStarted(controls_);
        SetControlProperty(controls_.status, ControlProperty::Caption, kTextExtracting);
        position_ = 10;
    }

    const RunControls& controls_;
    bool started_ = false;
    int position_ = 0;
};

}  // namespace

namespace {

bool ReadPackage(const std::string& path, const RunControls& controls, unsigned inflateWorkers,
                 std::vector<std::string>* placed) {
    std::string desktop = platform::GetSpecialFolder(platform::SpecialFolder::Desktop);
    if (desktop.empty()) return false;
    std::unique_ptr<setupreader::ByteSource> file = OpenFileForReading(path);
    if (!file) return false;

    // An RUU carries its cabinet inside itself: nothing beside it is ever read.
    std::unique_ptr<setupreader::Setup> setup;
    if (!setupreader::OpenSetup(std::move(file), nullptr, setup).ok()) return false;
    setup->SetInflateWorkers(inflateWorkers);

    Report report(controls);
    DesktopTarget target(desktop);
    auto progress = [&report](std::uint64_t done, std::uint64_t total) { report.Written(done, total); };
    if (!package::ExtractPackages(*setup, target, progress, placed).ok()) return false;
    report.Finished();
    return true;
}

}  // namespace

bool ReadPackageWithoutRunning(const std::string& path, const RunControls& controls, unsigned inflateWorkers,
                               std::vector<std::string>* placed) {
    // The reader's buffers come from operator new: a header or a package that needs more memory
    // than is free throws std::bad_alloc. That is a failure of the read like any other, and the
    // run takes over; the unwinding has already taken away the temporary file of the attempt.
    try {
        return ReadPackage(path, controls, inflateWorkers, placed);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace extraction
