// Opening a setup: the launcher's embedded cabinet or a cabinet given directly.
#include "setupreader/Setup.h"
#include "setupreader/Launcher.h"

#include <cstring>
#include <map>

namespace setupreader {

namespace {

constexpr unsigned kMaxVolumeNumber = 999;

std::string Lower(std::string text) {
    for (char& c : text)
        c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string VolumeName(unsigned number) { return "data" + std::to_string(number) + ".cab"; }

// The cabinet's parts inside a launcher, opened on first use and kept.
class EmbeddedVolumes : public VolumeSet {
public:
    EmbeddedVolumes(std::shared_ptr<ByteSource> exe, const Launcher& launcher) : exe_(std::move(exe)) {
        for (const EmbeddedFile& file : launcher.files)
            byName_.emplace(Lower(BaseName(file.name)), file);  // the first of a name wins
    }
    bool Has(const std::string& name) const { return byName_.count(name) != 0; }
    ByteSource* Header() override { return Get("data1.hdr"); }
    ByteSource* Volume(unsigned number) override {
        return number == 0 || number > kMaxVolumeNumber ? nullptr : Get(VolumeName(number));
    }

private:
    ByteSource* Get(const std::string& name) {
        auto open = opened_.find(name);
        if (open != opened_.end())
            return open->second.get();
        auto file = byName_.find(name);
        if (file == byName_.end())
            return nullptr;
        return (opened_[name] = OpenEmbedded(exe_, file->second)).get();
    }

    std::shared_ptr<ByteSource> exe_;
    std::map<std::string, EmbeddedFile> byName_;
    std::map<std::string, std::unique_ptr<ByteSource>> opened_;
};

// A cabinet given directly, its other parts found beside it. `given` is either the header or the
// first volume, as the caller tries.
class SiblingVolumes : public VolumeSet {
public:
    SiblingVolumes(ByteSource* given, bool givenIsHeader, FileOpener* siblings)
        : given_(given), givenIsHeader_(givenIsHeader), siblings_(siblings) {}
    ByteSource* Header() override { return givenIsHeader_ ? given_ : Get("data1.hdr"); }
    ByteSource* Volume(unsigned number) override {
        if (number == 0 || number > kMaxVolumeNumber)
            return nullptr;
        if (number == 1 && !givenIsHeader_)
            return given_;
        return Get(VolumeName(number));
    }

private:
    ByteSource* Get(const std::string& name) {
        auto open = opened_.find(name);
        if (open != opened_.end())
            return open->second.get();
        if (!siblings_)
            return nullptr;
        return (opened_[name] = siblings_->Open(name)).get();
    }

    ByteSource* given_;
    bool givenIsHeader_;
    FileOpener* siblings_;
    std::map<std::string, std::unique_ptr<ByteSource>> opened_;
};

class OpenedSetup : public Setup {
public:
    OpenedSetup(std::shared_ptr<ByteSource> file, std::unique_ptr<VolumeSet> volumes,
                std::unique_ptr<Cabinet> cabinet, std::string description)
        : file_(std::move(file)), volumes_(std::move(volumes)), cabinet_(std::move(cabinet)),
          description_(std::move(description)) {
        for (const CabinetFile& entry : cabinet_->Files())
            if (!entry.invalid)
                files_.push_back(entry);
    }
    ~OpenedSetup() override {
        cabinet_.reset();  // before the volumes it reads
        volumes_.reset();
    }

    const std::string& Description() const override { return description_; }
    const std::vector<CabinetFile>& Files() const override { return files_; }
    Status Extract(const CabinetFile& file, ByteSink& sink, const std::function<void(std::uint64_t)>& onBytes) override {
        return cabinet_->Extract(file, sink, onBytes);
    }
    void SetInflateWorkers(unsigned count) override { cabinet_->SetInflateWorkers(count); }

private:
    std::shared_ptr<ByteSource> file_;
    std::unique_ptr<VolumeSet> volumes_;
    std::unique_ptr<Cabinet> cabinet_;
    std::string description_;
    std::vector<CabinetFile> files_;
};

std::string CabinetDescription(const Cabinet& cabinet) {
    return "cabinet header version " + std::to_string(cabinet.MajorVersion()) + ", " +
           std::to_string(cabinet.Files().size()) + " files";
}

Status OpenLauncher(std::shared_ptr<ByteSource> file, std::unique_ptr<Setup>& out) {
    Launcher launcher;
    Status status = ReadLauncher(*file, launcher);
    if (!status.ok())
        return status;
    auto volumes = std::make_unique<EmbeddedVolumes>(file, launcher);
    if (!volumes->Has("data1.hdr") && !volumes->Has("data1.cab"))
        return Status::Fail("the setup launcher carries no cabinet (no data1.hdr or data1.cab among its " +
                            std::to_string(launcher.files.size()) + " files)");
    std::unique_ptr<Cabinet> cabinet;
    status = OpenCabinet(*volumes, cabinet);
    if (!status.ok())
        return status;
    std::string description = DescribeLauncher(launcher) + "; " + CabinetDescription(*cabinet);
    out = std::make_unique<OpenedSetup>(std::move(file), std::move(volumes), std::move(cabinet), std::move(description));
    return Status::Ok();
}

// A cabinet given directly may be the header (data1.hdr, or a data1.cab that holds its own header)
// or the first volume of a cabinet whose header is data1.hdr beside it: the file alone does not
// say which, so the header reading is tried first and the volume reading second.
Status OpenDirectCabinet(std::shared_ptr<ByteSource> file, FileOpener* siblings, std::unique_ptr<Setup>& out) {
    Status first;
    for (bool asHeader : {true, false}) {
        auto volumes = std::make_unique<SiblingVolumes>(file.get(), asHeader, siblings);
        if (!asHeader && !volumes->Header())
            break;  // no data1.hdr beside it: the first reading's error is the one to tell
        std::unique_ptr<Cabinet> cabinet;
        Status status = OpenCabinet(*volumes, cabinet);
        if (status.ok()) {
            std::string description = std::string("InstallShield cabinet given directly (") +
                                      (asHeader ? "its header" : "a volume, header data1.hdr beside it") + "); " +
                                      CabinetDescription(*cabinet);
            out = std::make_unique<OpenedSetup>(std::move(file), std::move(volumes), std::move(cabinet), std::move(description));
            return Status::Ok();
        }
        if (asHeader)
            first = status;
        else
            return status;
    }
    return first;
}

}  // namespace

Status OpenSetup(std::unique_ptr<ByteSource> file, FileOpener* siblings, std::unique_ptr<Setup>& out) {
    out.reset();
    if (!file)
        return Status::Fail("no file to read");
    std::shared_ptr<ByteSource> shared(std::move(file));
    unsigned char magic[4] = {};
    if (shared->Size() < sizeof magic || !shared->ReadAt(0, magic, sizeof magic))
        return Status::Fail("the file is too short to be a setup (" + std::to_string(shared->Size()) + " bytes)");
    if (magic[0] == 'M' && magic[1] == 'Z')
        return OpenLauncher(std::move(shared), out);
    if (std::memcmp(magic, "ISc(", 4) == 0)
        return OpenDirectCabinet(std::move(shared), siblings, out);
    return Status::Fail("the file is neither a Windows program nor an InstallShield cabinet");
}

}  // namespace setupreader
