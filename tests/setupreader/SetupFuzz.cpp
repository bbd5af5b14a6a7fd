// SPDX-License-Identifier: MIT
// libFuzzer target for the whole setup path: the input is an RUU (a launcher with its files
// appended) or a cabinet given directly, with the files beside it when it comes framed (see
// Split); it is opened, the package placed into a target that discards, and every file extracted
// into a null sink. A crash, a hang or a sanitizer report is a bug, and so is a success that did
// not deliver exactly the declared size.
// Run with a corpus folder as the first argument: when it is empty it is seeded with RUUs in every
// launcher layout around cabinets of both header generations, and with those cabinets given
// directly, alone and with their header and further volumes beside them.
// CTest gives it the checked-in corpus, corpus/SetupFuzz/ beside this file, as a second folder
// (written by tests/fixtures/corpus/WriteFuzzCorpus.cpp).
#include "package/Package.h"
#include "fixtures/CabinetWriter.h"
#include "fixtures/FuzzCorpus.h"
#include "fixtures/LauncherWriter.h"
#include "fixtures/MemoryFiles.h"
#include "setupreader/Setup.h"
#include "package/PackageInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

using fuzzing::CountingSink;

class NullPending : public setupreader::PendingFile {
public:
    setupreader::Status Write(const void*, std::size_t) override { return setupreader::Status::Success(); }
    setupreader::Status Commit() override { return setupreader::Status::Success(); }
};

class NullTarget : public setupreader::FolderTarget {
public:
    setupreader::Status Create(const std::string&, std::unique_ptr<setupreader::PendingFile>& out) override {
        out = std::make_unique<NullPending>();
        return setupreader::Status::Success();
    }
    bool Remove(const std::string&) override { return true; }
};

// A framed input: the magic, then for each file its name up to a NUL, its size in four
// little-endian bytes and its bytes. The first file is opened; the others lie beside it.
constexpr char kFrameMagic[8] = {'Q', 'F', 'F', 'I', 'L', 'E', 'S', '\0'};

using FileMap = std::map<std::string, std::vector<std::uint8_t>>;

struct Input {
    std::vector<std::uint8_t> opened;
    FileMap beside;
};

Input Split(const std::uint8_t* data, std::size_t size) {
    if (size < sizeof kFrameMagic || std::memcmp(data, kFrameMagic, sizeof kFrameMagic) != 0)
        return {std::vector<std::uint8_t>(data, data + size), {}};
    Input input;
    bool first = true;
    for (std::size_t at = sizeof kFrameMagic; at < size;) {
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data + at, 0, size - at));
        if (!nul || std::size_t(nul - data) + 5 > size) break;
        std::string name(reinterpret_cast<const char*>(data + at), std::size_t(nul - (data + at)));
        at = std::size_t(nul - data) + 1;
        const std::size_t length = std::size_t(data[at]) | std::size_t(data[at + 1]) << 8 |
                                   std::size_t(data[at + 2]) << 16 | std::size_t(data[at + 3]) << 24;
        at += 4;
        if (length > size - at) break;
        std::vector<std::uint8_t> bytes(data + at, data + at + length);
        at += length;
        if (first)
            input.opened = std::move(bytes);
        else
            input.beside[name] = std::move(bytes);
        first = false;
    }
    return input;
}

std::vector<std::uint8_t> Frame(const std::string& openedName, const FileMap& files) {
    std::vector<std::uint8_t> out(kFrameMagic, kFrameMagic + sizeof kFrameMagic);
    const auto add = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(bytes.size() >> (8 * i)));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    add(openedName, files.at(openedName));
    for (const auto& [name, bytes] : files)
        if (name != openedName) add(name, bytes);
    return out;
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
            if (!fixtures::WriteCabinet(options, fuzzing::SmallEntries(fuzzing::SeedPackage::kHalves), output))
                continue;
            // The same cabinet given directly: opened as its header (data1.hdr, or data1.cab that
            // carries it), and as its first volume with data1.hdr beside it.
            const std::string header = inCabinet ? "data1.cab" : "data1.hdr";
            write(Frame(header, output.files));
            if (!inCabinet) write(Frame("data1.cab", output.files));
            std::vector<fixtures::LauncherFile> files = {{"setup.ini", {'[', 'x', ']'}}};
            for (const auto& [name, bytes] : output.files) files.push_back({name, bytes});
            for (fixtures::LauncherStyle style : fixtures::kAllLauncherStyles) {
                // Both generations in the plain and stream layouts; the rest once, to keep the
                // corpus small.
                if (major == 6 || style == fixtures::LauncherStyle::kPlain || style == fixtures::LauncherStyle::kStream)
                    write(fixtures::WrapInLauncher(fixtures::ProgramImage(2), files, style));
            }
            // One cabinet that holds its header and every file: the whole input, nothing beside it.
            if (inCabinet) {
                std::vector<fixtures::CabinetEntry> whole = fuzzing::SmallEntries(fuzzing::SeedPackage::kHalves);
                for (fixtures::CabinetEntry& entry : whole) entry.cuts.clear();
                fixtures::MemoryOutput single;
                if (!fixtures::WriteCabinet(options, whole, single) || single.files.size() != 1) {
                    std::fprintf(stderr, "the single-volume seed did not come out as one cabinet\n");
                    std::abort();
                }
                write(single.files.begin()->second);
            }
            if (major == 6 && !inCabinet) {
                std::vector<std::uint8_t> signedExe = fixtures::WrapInLauncher(
                    fixtures::ProgramImage(3), files, fixtures::LauncherStyle::kObfuscatedBlocks);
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
    Input input = Split(data, size);
    fixtures::MapOpener beside(input.beside);
    std::unique_ptr<setupreader::Setup> setup;
    auto source = std::make_unique<fixtures::MemorySource>(std::move(input.opened));
    if (!setupreader::OpenSetup(std::move(source), &beside, setup).ok()) return 0;
    NullTarget target;
    package::ExtractPackages(*setup, target, {}, nullptr);
    // The package's details, read through the cabinet's random access: a failure always says why.
    package::PackageInfo info;
    const package::Result details = package::ReadSetupPackageInfo(*setup, info);
    if (!details.ok() && details.reason.empty()) __builtin_trap();
    for (const setupreader::CabinetFile& file : setup->CabinetFiles()) {
        CountingSink sink;
        const setupreader::Status status = setup->Extract(file, sink);
        if (status.ok() && sink.written != file.expandedSize) __builtin_trap();
        setupreader::SafeRelativePath(file.Path());
    }
    return 0;
}
