// SPDX-License-Identifier: MIT
// libFuzzer target for the package details: the input is a package zip; android-info.txt is read
// out of it and parsed. A crash, a hang or a sanitizer report is a bug. Run with a corpus folder
// as the first argument: when it is empty it is seeded with zips of stored and deflated entries,
// a comment, and bytes before the zip.
// CTest gives it the checked-in corpus, corpus/PackageFuzz/ beside this file, as a second folder
// (written by tests/fixtures/corpus/WriteFuzzCorpus.cpp).
#include "fixtures/CabinetWriter.h"
#include "fixtures/FuzzCorpus.h"
#include "fixtures/ZipWriter.h"
#include "package/PackageInfo.h"

namespace {

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

void Seed(fuzzing::Corpus& corpus) {
    const std::string info =
        "modelid: PG5813000\r\ncidnum: HTC__001\r\ncidnum: HTC__E11\r\nmainver: 1.47.401.4\r\nx:1\r\n";
    for (bool deflated : {false, true}) {
        std::vector<fixtures::ZipEntry> entries = {{"boot.img", Text(std::string(300, 'b')), deflated},
                                                   {"android-info.txt", Text(info), deflated}};
        corpus.Add(fixtures::WriteZip(entries));
        corpus.Add(fixtures::WriteZip(entries, "a comment"));
        std::vector<std::uint8_t> prefixed(512, 0x5A);
        const std::vector<std::uint8_t> zip = fixtures::WriteZip(entries);
        prefixed.insert(prefixed.end(), zip.begin(), zip.end());
        corpus.Add(prefixed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::SeedCorpus(*argc, *argv, Seed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fixtures::MemorySource zip(std::vector<std::uint8_t>(data, data + size));
    package::PackageInfo info;
    const package::Result result = package::ReadPackageInfo(zip, info);
    // A failure always says why; details never come with one.
    if (!result.ok() && (result.reason.empty() || !info.models.empty())) __builtin_trap();
    if (result.ok() && !result.reason.empty()) __builtin_trap();
    return 0;
}
