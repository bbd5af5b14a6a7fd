// libFuzzer target for the whole setup path: the input is an RUU (a launcher with its files
// appended) or a cabinet given directly; it is opened, the package placed into a target that
// discards, and every file extracted into a null sink. A crash, a hang or a sanitizer report is a
// bug, and so is a success that did not deliver exactly the declared size.
// Run with a corpus folder as the first argument: when it is empty it is seeded with RUUs in every
// launcher layout around cabinets of both header generations.
#include "fixtures/CabinetWriter.h"
#include "fixtures/FuzzCorpus.h"
#include "fixtures/LauncherWriter.h"
#include "setupreader/Setup.h"


namespace {

using fuzzing::CountingSink;

class NullPending : public setupreader::PendingFile {
public:
    bool Write(const void*, std::size_t) override { return true; }
    bool Commit() override { return true; }
};

class NullTarget : public setupreader::FolderTarget {
public:
    std::unique_ptr<setupreader::PendingFile> Create(const std::string&) override {
        return std::make_unique<NullPending>();
    }
    bool Remove(const std::string&) override { return true; }
};

std::vector<fixtures::CabinetEntry> SmallEntries() {
    std::vector<fixtures::CabinetEntry> entries;
    const auto add = [&](const char* name, const char* directory, const char* group,
                         std::uint64_t size) -> fixtures::CabinetEntry& {
        entries.push_back(fixtures::MakeEntry(name, directory, group, size, std::uint32_t(entries.size() + 1)));
        return entries.back();
    };
    add("setup.inx", "", "Program Executable Files", 2000);
    add("layout.bin", "Docs", "Program Executable Files", 5000).obfuscated = true;
    add("rom_01.zip", "", fixtures::kSupportGroup, 6000).cuts = {2000};
    add("rom_02.zip", "", fixtures::kSupportGroup, 3000).compressed = false;
    return entries;
}

void Seed(fuzzing::Corpus& corpus) {
    const auto write = [&](const std::vector<std::uint8_t>& bytes) { corpus.Add(bytes); };
    for (unsigned major : {5u, 6u}) {
        for (bool inCabinet : {false, true}) {
            fixtures::CabinetOptions options;
            options.major = major;
            options.headerInCabinet = inCabinet;
            options.blockSize = 0x1000;
            fixtures::MemoryOutput output;
            if (!fixtures::WriteCabinet(options, SmallEntries(), output))
                continue;
            if (inCabinet && output.files.size() == 1)
                write(output.files.begin()->second);  // a cabinet given directly
            std::vector<fixtures::LauncherFile> files = {{"setup.ini", {'[', 'x', ']'}}};
            for (const auto& [name, bytes] : output.files)
                files.push_back({name, bytes});
            for (fixtures::LauncherStyle style : fixtures::kAllLauncherStyles) {
                // Both generations in the plain and stream layouts; the rest once, to keep the
                // corpus small.
                if (major == 6 || style == fixtures::LauncherStyle::kPlain || style == fixtures::LauncherStyle::kStream)
                    write(fixtures::WrapInLauncher(fixtures::ProgramImage(2), files, style));
            }
            if (major == 6 && !inCabinet) {
                std::vector<std::uint8_t> signedExe =
                    fixtures::WrapInLauncher(fixtures::ProgramImage(3), files, fixtures::LauncherStyle::kObfuscatedBlocks);
                fixtures::AppendSignature(signedExe, 256);
                write(signedExe);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::SeedCorpus(*argc, *argv, Seed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<setupreader::Setup> setup;
    auto source = std::make_unique<fixtures::MemorySource>(std::vector<std::uint8_t>(data, data + size));
    if (!setupreader::OpenSetup(std::move(source), nullptr, setup).ok())
        return 0;
    NullTarget target;
    setupreader::ExtractPackages(*setup, target, {}, nullptr);
    for (const setupreader::CabinetFile& file : setup->Files()) {
        CountingSink sink;
        const setupreader::Status status = setup->Extract(file, sink);
        if (status.ok() && sink.written != file.expandedSize)
            __builtin_trap();
        setupreader::SafeRelativePath(file.Path());
    }
    return 0;
}
