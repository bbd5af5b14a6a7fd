// SPDX-License-Identifier: MIT
// Opening a setup: the launcher's embedded cabinet or a cabinet given directly.
#include "setupreader/Setup.h"
#include "launcher/Launcher.h"
#include "setupreader/Names.h"

#include <cstring>
#include <map>

namespace setupreader {

// The launcher's layer, which only the opening of a setup reaches into.
using launcher::CabinetPartNumber;
using launcher::DescribeLauncher;
using launcher::EmbeddedFile;
using launcher::FindOverlay;
using launcher::Launcher;
using launcher::OpenEmbedded;
using launcher::Overlay;
using launcher::ReadEmbeddedContent;
using launcher::ReadLauncher;

namespace {

// The cabinet's parts inside a launcher, opened on first use and kept.
class EmbeddedVolumes : public VolumeSet {
public:
    EmbeddedVolumes(std::shared_ptr<ByteSource> exe, const Launcher& launcher) : exe_(std::move(exe)) {
        // Only the data1 header and its volumes make the cabinet; the first of a name wins.
        for (const EmbeddedFile& file : launcher.files)
            if (CabinetPartNumber(file.name) >= 0) byName_.emplace(LowerAscii(BaseName(file.name)), file);
    }
    bool Has(const std::string& name) const { return byName_.count(name) != 0; }
    ByteSource* Header() override { return Get("data1.hdr"); }
    ByteSource* Volume(unsigned number) override {
        return number == 0 || number > kMaxCabinetVolumes ? nullptr : Get(VolumeSet::VolumeName(number));
    }

private:
    ByteSource* Get(const std::string& name) {
        auto open = opened_.find(name);
        if (open != opened_.end()) return open->second.get();
        auto file = byName_.find(name);
        if (file == byName_.end()) return nullptr;
        return (opened_[name] = OpenEmbedded(exe_, file->second)).get();
    }

    std::shared_ptr<ByteSource> exe_;
    std::map<std::string, EmbeddedFile> byName_;
    std::map<std::string, std::unique_ptr<ByteSource>> opened_;
};

// The names of a cabinet set's parts, from the name of one of them as unshield finds them:
// "_user1.hdr" -> _user1.hdr, _user1.cab, _user2.cab ...; "DATA1.CAB" -> DATA1.HDR, DATA2.CAB ...
// The parts are then found beside it in any case; these names are the ones messages give.
struct SetNames {
    std::string prefix = "data";
    unsigned number = 1;    // the named file's place in the set
    bool isHeader = false;  // named .hdr
    bool capitals = false;  // an extension in capitals: the other parts are named alike

    explicit SetNames(const std::string& path = {}) {
        const std::string base = BaseName(path);
        const std::size_t dot = base.rfind('.');
        if (dot == std::string::npos || dot == 0) return;
        const std::string extension = base.substr(dot + 1);
        isHeader = LowerAscii(extension) == "hdr";
        capitals = LowerAscii(extension) != extension &&
                   extension.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
        const std::string stem = base.substr(0, dot);
        const std::size_t digits = stem.find_last_not_of("0123456789") + 1;  // npos + 1 == 0
        prefix = stem.substr(0, digits);
        const std::string numberText = stem.substr(digits);
        if (!numberText.empty() && numberText.size() <= 3 && numberText[0] != '0')
            number = unsigned(std::stoul(numberText));
    }
    std::string Header() const { return CabinetHeaderName(prefix, capitals); }
    std::string Volume(unsigned n) const { return CabinetVolumeName(n, prefix, capitals); }
};

// A cabinet given directly, its other parts found beside it. The given file is the header, or
// volume `names.number` of the set (its header then beside it, or inside the set's first volume).
class SiblingVolumes : public VolumeSet {
public:
    SiblingVolumes(ByteSource* given, std::string givenName, bool givenIsHeader, const SetNames& names,
                   FileOpener* siblings)
        : given_(given),
          givenName_(std::move(givenName)),
          givenIsHeader_(givenIsHeader),
          names_(names),
          siblings_(siblings) {}
    ByteSource* Header() override { return givenIsHeader_ ? given_ : Get(names_.Header()); }
    ByteSource* Volume(unsigned number) override {
        if (number == 0 || number > kMaxCabinetVolumes) return nullptr;
        if (number == names_.number && !givenIsHeader_) return given_;
        return Get(names_.Volume(number));
    }
    std::string HeaderName() override { return givenIsHeader_ ? givenName_ : names_.Header(); }
    std::string VolumeName(unsigned number) override {
        return number == names_.number && !givenIsHeader_ ? givenName_ : names_.Volume(number);
    }
    // The path comes from the cabinet: it is opened only while it stays below the cabinet's folder.
    ByteSource* Beside(const std::string& path) override {
        const std::string safe = SafeRelativePath(path);
        return safe.empty() ? nullptr : Get(safe);
    }

private:
    ByteSource* Get(const std::string& name) {
        auto open = opened_.find(name);
        if (open != opened_.end()) return open->second.get();
        if (!siblings_) return nullptr;
        return (opened_[name] = siblings_->Open(name)).get();
    }

    ByteSource* given_;
    std::string givenName_;
    bool givenIsHeader_;
    SetNames names_;
    FileOpener* siblings_;
    std::map<std::string, std::unique_ptr<ByteSource>> opened_;
};

class OpenedSetup : public Setup {
public:
    // `cabinet` and `volumes` may be null: a launcher that carries only its own files.
    OpenedSetup(std::shared_ptr<ByteSource> file, std::unique_ptr<VolumeSet> volumes, std::unique_ptr<Cabinet> cabinet,
                std::string description, std::vector<EmbeddedFile> embedded = {})
        : file_(std::move(file)),
          volumes_(std::move(volumes)),
          cabinet_(std::move(cabinet)),
          description_(std::move(description)),
          embedded_(std::move(embedded)) {
        if (cabinet_)
            for (const CabinetFile& entry : cabinet_->Files())
                if (!entry.invalid) files_.push_back(entry);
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
    const std::vector<CabinetFile>& CabinetFiles() const override { return files_; }
    bool HasCabinet() const override { return cabinet_ != nullptr; }
    const std::vector<std::string>& GroupNames() const override {
        return cabinet_ ? cabinet_->GroupNames() : noGroups_;
    }
    const std::vector<CabinetComponent>& Components() const override {
        return cabinet_ ? cabinet_->Components() : noComponents_;
    }
    const std::string& ComponentProblem() const override { return cabinet_ ? cabinet_->ComponentProblem() : none_; }
    // Header versions from 17 on store UTF-16 names (see CabinetParser::StringAt).
    bool NamesInCodePage() const override { return cabinet_ && cabinet_->MajorVersion() < 17; }
    Status Extract(const CabinetFile& file, ByteSink& sink,
                   const std::function<void(std::uint64_t)>& onBytes) override {
        if (!cabinet_) return Status::Fail("the setup carries no cabinet");
        return cabinet_->Extract(file, sink, onBytes);
    }
    void SetInflateWorkers(unsigned count) override {
        if (cabinet_) cabinet_->SetInflateWorkers(count);
    }
    Status OpenCabinetFileSource(const CabinetFile& file, CabinetReadLog* count,
                                 std::unique_ptr<CabinetFileSource>& out) override {
        out.reset();
        if (!cabinet_) return Status::Fail("the setup carries no cabinet");
        return cabinet_->OpenCabinetFileSource(file, count, out);
    }
    Status OpenLauncherFileSource(const LauncherEntry& file, std::unique_ptr<ByteSource>& out) override {
        out.reset();
        const EmbeddedFile* embedded = Embedded(file);
        if (!embedded) return Status::Fail("the launcher has no file " + std::to_string(file.index));
        out = OpenEmbedded(file_, *embedded);
        return out ? Status::Success() : Status::Fail("cannot open the launcher file " + embedded->name);
    }

    const std::vector<LauncherEntry>& LauncherFiles() const override { return launcherFiles_; }
    Status LauncherFileSize(const LauncherEntry& file, std::uint64_t& size) override {
        size = 0;
        const EmbeddedFile* embedded = Embedded(file);
        if (!embedded) return Status::Fail("the launcher has no file " + std::to_string(file.index));
        if (!embedded->deflated) {
            size = embedded->storedSize;
            return Status::Success();
        }
        return ReadEmbeddedContent(file_, *embedded, nullptr, {}, size);
    }
    Status ExtractLauncherFile(const LauncherEntry& file, ByteSink& sink,
                               const std::function<void(std::uint64_t)>& onBytes) override {
        const EmbeddedFile* embedded = Embedded(file);
        if (!embedded) return Status::Fail("the launcher has no file " + std::to_string(file.index));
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
    const std::vector<std::string> noGroups_;
    const std::vector<CabinetComponent> noComponents_;
    const std::string none_;
};

std::string CabinetDescription(const Cabinet& cabinet) {
    return "cabinet header version " + std::to_string(cabinet.MajorVersion()) + ", " +
           std::to_string(cabinet.Files().size()) + " files";
}

Status OpenLauncher(std::shared_ptr<ByteSource> file, std::unique_ptr<Setup>& out) {
    Launcher launcher;
    Status status = ReadLauncher(*file, launcher);
    if (!status.ok()) return status;
    auto volumes = std::make_unique<EmbeddedVolumes>(file, launcher);
    if (!volumes->Has(CabinetHeaderName()) && !volumes->Has(CabinetVolumeName(1))) {
        // Many setups carry only their own files (an .msi, setup.ini): those are the result.
        std::string description = DescribeLauncher(launcher) + "; no cabinet";
        out = std::make_unique<OpenedSetup>(std::move(file), nullptr, nullptr, std::move(description),
                                            std::move(launcher.files));
        return Status::Success();
    }
    std::unique_ptr<Cabinet> cabinet;
    status = OpenCabinet(*volumes, cabinet);
    if (!status.ok()) return status;
    std::string description = DescribeLauncher(launcher) + "; " + CabinetDescription(*cabinet);
    out = std::make_unique<OpenedSetup>(std::move(file), std::move(volumes), std::move(cabinet), std::move(description),
                                        std::move(launcher.files));
    return Status::Success();
}

// A cabinet given directly under a name says by it what it is: a .hdr is the header, anything
// else a volume of the set its name gives (the header beside it, or inside the set's first
// volume, as unshield looks for them). Given without a name it may be the header (data1.hdr, or
// a data1.cab that holds its own) or the first volume with data1.hdr beside it: the file alone
// does not say which, so the header reading is tried first and the volume reading second.
Status OpenDirectCabinet(std::shared_ptr<ByteSource> file, const std::string& name, FileOpener* siblings,
                         std::unique_ptr<Setup>& out) {
    const SetNames names(name);
    const std::string givenName = name.empty() ? "data1.hdr" : BaseName(name);
    std::vector<bool> readings = {true, false};
    if (!name.empty()) readings = {names.isHeader};
    Status first;
    for (bool asHeader : readings) {
        auto volumes = std::make_unique<SiblingVolumes>(
            file.get(), asHeader || !name.empty() ? givenName : CabinetVolumeName(1), asHeader, names, siblings);
        if (name.empty() && !asHeader && !volumes->Header())
            break;  // no data1.hdr beside it: the first reading's error is the one to tell
        std::unique_ptr<Cabinet> cabinet;
        Status status = OpenCabinet(*volumes, cabinet);
        if (status.ok()) {
            const std::string header = volumes->Header() ? volumes->HeaderName() : volumes->VolumeName(1);
            std::string description = "InstallShield cabinet given directly (" +
                                      (asHeader ? std::string("its header") : "a volume, header in " + header) + "); " +
                                      CabinetDescription(*cabinet);
            out = std::make_unique<OpenedSetup>(std::move(file), std::move(volumes), std::move(cabinet),
                                                std::move(description));
            return Status::Success();
        }
        if (readings.size() == 1 || !asHeader) return status;
        first = status;
    }
    return first;
}

// A setup that cannot be opened is the input's fault, whatever the reason: no setup or cabinet
// this reader reads.
Status AsUnreadable(Status status) {
    if (!status.ok()) status.kind = Status::Kind::kUnreadable;
    return status;
}

}  // namespace

Status OpenSetup(std::unique_ptr<ByteSource> file, FileOpener* siblings, std::unique_ptr<Setup>& out,
                 const std::string& name) {
    out.reset();
    if (!file) return Status::Unreadable("no file to read");
    std::shared_ptr<ByteSource> shared(std::move(file));
    unsigned char magic[4] = {};
    if (shared->Size() < sizeof magic || !shared->ReadAt(0, magic, sizeof magic))
        return Status::Unreadable("the file is too short to be a setup (" + std::to_string(shared->Size()) + " bytes)");
    if (magic[0] == 'M' && magic[1] == 'Z') return AsUnreadable(OpenLauncher(std::move(shared), out));
    if (HasCabinetSignature(magic)) return AsUnreadable(OpenDirectCabinet(std::move(shared), name, siblings, out));
    return Status::Unreadable("the file is neither a Windows program nor an InstallShield cabinet");
}

}  // namespace setupreader
