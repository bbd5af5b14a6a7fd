// Opening a setup: the launcher's embedded cabinet or a cabinet given directly.
#include "setupreader/Setup.h"
#include "setupreader/Launcher.h"
#include "setupreader/Names.h"

#include <cstring>
#include <map>

namespace setupreader {

namespace {

constexpr unsigned kMaxVolumeNumber = 999;

std::string VolumeName(unsigned number) { return "data" + std::to_string(number) + ".cab"; }

// The cabinet's parts inside a launcher, opened on first use and kept.
class EmbeddedVolumes : public VolumeSet {
public:
    EmbeddedVolumes(std::shared_ptr<ByteSource> exe, const Launcher& launcher) : exe_(std::move(exe)) {
        // Only the data1 header and its volumes make the cabinet; the first of a name wins.
        for (const EmbeddedFile& file : launcher.files)
            if (CabinetPartNumber(file.name) >= 0)
                byName_.emplace(LowerAscii(BaseName(file.name)), file);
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
    // `cabinet` and `volumes` may be null: a launcher that carries only its own files.
    OpenedSetup(std::shared_ptr<ByteSource> file, std::unique_ptr<VolumeSet> volumes,
                std::unique_ptr<Cabinet> cabinet, std::string description, std::vector<EmbeddedFile> embedded = {})
        : file_(std::move(file)), volumes_(std::move(volumes)), cabinet_(std::move(cabinet)),
          description_(std::move(description)), embedded_(std::move(embedded)) {
        if (cabinet_)
            for (const CabinetFile& entry : cabinet_->Files())
                if (!entry.invalid)
                    files_.push_back(entry);
        for (std::size_t i = 0; i < embedded_.size(); ++i) {
            LauncherEntry entry;
            entry.index = static_cast<std::uint32_t>(i);
            entry.name = embedded_[i].name;
            entry.storedSize = embedded_[i].storedSize;
            entry.compressed = embedded_[i].deflated;
            entry.cabinetPart = CabinetPartNumber(embedded_[i].name);
            launcherFiles_.push_back(std::move(entry));
        }
    }
    ~OpenedSetup() override {
        cabinet_.reset();  // before the volumes it reads
        volumes_.reset();
    }

    const std::string& Description() const override { return description_; }
    const std::vector<CabinetFile>& Files() const override { return files_; }
    // Header versions from 17 on store UTF-16 names (see CabinetImpl::StringAt).
    bool NamesInCodePage() const override { return cabinet_ && cabinet_->MajorVersion() < 17; }
    Status Extract(const CabinetFile& file, ByteSink& sink, const std::function<void(std::uint64_t)>& onBytes) override {
        if (!cabinet_)
            return Status::Fail("the setup carries no cabinet");
        return cabinet_->Extract(file, sink, onBytes);
    }
    void SetInflateWorkers(unsigned count) override {
        if (cabinet_)
            cabinet_->SetInflateWorkers(count);
    }
    Status OpenFileSource(const CabinetFile& file, InflateCount* count, std::unique_ptr<ByteSource>& out) override {
        out.reset();
        if (!cabinet_)
            return Status::Fail("the setup carries no cabinet");
        return cabinet_->OpenFileSource(file, count, out);
    }
    Status OpenLauncherFileSource(const LauncherEntry& file, std::unique_ptr<ByteSource>& out) override {
        out.reset();
        const EmbeddedFile* embedded = Embedded(file);
        if (!embedded)
            return Status::Fail("the launcher has no file " + std::to_string(file.index));
        out = OpenEmbedded(file_, *embedded);
        return out ? Status::Ok() : Status::Fail("cannot open the launcher file " + embedded->name);
    }

    const std::vector<LauncherEntry>& LauncherFiles() const override { return launcherFiles_; }
    Status LauncherFileSize(const LauncherEntry& file, std::uint64_t& size) override {
        size = 0;
        const EmbeddedFile* embedded = Embedded(file);
        if (!embedded)
            return Status::Fail("the launcher has no file " + std::to_string(file.index));
        if (!embedded->deflated) {
            size = embedded->storedSize;
            return Status::Ok();
        }
        return ReadEmbeddedContent(file_, *embedded, nullptr, {}, size);
    }
    Status ExtractLauncherFile(const LauncherEntry& file, ByteSink& sink,
                               const std::function<void(std::uint64_t)>& onBytes) override {
        const EmbeddedFile* embedded = Embedded(file);
        if (!embedded)
            return Status::Fail("the launcher has no file " + std::to_string(file.index));
        std::uint64_t size = 0;
        return ReadEmbeddedContent(file_, *embedded, &sink, onBytes, size);
    }

private:
    // The launcher's own record of the file counts, not the caller's copy.
    const EmbeddedFile* Embedded(const LauncherEntry& file) const {
        return file.index < embedded_.size() ? &embedded_[file.index] : nullptr;
    }

    std::shared_ptr<ByteSource> file_;
    std::unique_ptr<VolumeSet> volumes_;
    std::unique_ptr<Cabinet> cabinet_;
    std::string description_;
    std::vector<EmbeddedFile> embedded_;
    std::vector<CabinetFile> files_;
    std::vector<LauncherEntry> launcherFiles_;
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
    if (!volumes->Has("data1.hdr") && !volumes->Has("data1.cab")) {
        // Many setups carry only their own files (an .msi, setup.ini): those are the result.
        std::string description = DescribeLauncher(launcher) + "; no cabinet";
        out = std::make_unique<OpenedSetup>(std::move(file), nullptr, nullptr, std::move(description),
                                            std::move(launcher.files));
        return Status::Ok();
    }
    std::unique_ptr<Cabinet> cabinet;
    status = OpenCabinet(*volumes, cabinet);
    if (!status.ok())
        return status;
    std::string description = DescribeLauncher(launcher) + "; " + CabinetDescription(*cabinet);
    out = std::make_unique<OpenedSetup>(std::move(file), std::move(volumes), std::move(cabinet), std::move(description),
                                        std::move(launcher.files));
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
