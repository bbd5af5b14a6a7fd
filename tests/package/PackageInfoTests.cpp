// SPDX-License-Identifier: MIT
// The package details read out of zips that Python's zipfile writes: the writer and its
// knowledge of the format are outside the reader, and every expected value comes from the text
// the test put into the zip.
#include "fixtures/CabinetWriter.h"
#include "fixtures/LauncherWriter.h"
#include "fixtures/ZipWriter.h"
#include "package/PackageInfo.h"
#include "setupreader/Setup.h"
#include "fixtures/HostFolders.h"
#include "fixtures/MemoryFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

namespace {

using package::Failure;
using package::PackageInfo;
using package::Result;

// The android-info.txt texts the zips carry, named; the zips are described in kWriter.
const std::map<std::string, std::string> kTexts = {
    {"lf", "modelid: PG5813000\ncidnum: HTC__001\ncidnum: HTC__E11\nmainver: 1.47.401.4\nhbootpreupdate:12\n"},
    {"crlf", "ModelID : 0P6B10000\r\nCIDNUM:T-MOB010\r\nMainVer  :  2.22.531.5\r\nbtype:1\r\n"},
    // Models whose first four characters differ: the memory-card name follows the first.
    {"models", "modelid: PJ4010000\nmodelid: PJ4011000\nmodelid: 0PJA12000\ncidnum: 11111111\nmainver: 3.0\n"},
    {"short", "modelid: PG5\ncidnum: HTC__001\n"},
};

// Writes every case's zip into the folder given as the first argument. Each zip that carries
// an android-info.txt carries one of the texts above, read from the file of its name.
constexpr char kWriter[] = R"PY(
import os, sys, zipfile
out = sys.argv[1]
text = {name: open(os.path.join(out, name + '.txt'), 'rb').read() for name in ('lf', 'crlf', 'models', 'short')}
def make(name, entries, method=zipfile.ZIP_DEFLATED, comment=b''):
    path = os.path.join(out, name)
    with zipfile.ZipFile(path, 'w', method) as z:
        for entry_name, data in entries:
            z.writestr(entry_name, data)
        z.comment = comment
    return path
filler = [('system/build.prop', b'ro.build=1\n' * 40), ('boot.img', bytes(range(256)) * 64)]
make('stored.zip', [('android-info.txt', text['lf'])] + filler, zipfile.ZIP_STORED)
make('deflated.zip', filler + [('android-info.txt', text['crlf'])])
make('comment.zip', [('android-info.txt', text['lf'])] + filler, comment=b'#' * 65535)
make('models.zip', [('android-info.txt', text['models'])])
make('short.zip', [('android-info.txt', text['short'])])
make('none.zip', filler)
make('lookalike.zip', [('Android-Info.txt.bak', text['lf']), ('firmware/android-info.txt', text['lf'])] + filler)
make('rom_01.zip', filler)
make('rom_02.zip', [('android-info.txt', text['crlf'])])
# ZIP64: the writer's limits lowered, so that it writes the ZIP64 end record and locator and
# keeps the entries' sizes in ZIP64 extra fields.
saved = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 1, 0
make('zip64.zip', filler + [('android-info.txt', text['lf'])])
zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = saved
stored = open(os.path.join(out, 'stored.zip'), 'rb').read()
# 4,096 bytes before the zip, its offsets left as they were: a signed package's header.
open(os.path.join(out, 'prefix.zip'), 'wb').write(bytes((i * 7) & 255 for i in range(4096)) + stored)
# Flag bit 0 set in the entry's local and central headers: what an encrypting writer marks.
encrypted = bytearray(stored)
for signature, flag_at in ((b'PK\x03\x04', 6), (b'PK\x01\x02', 8)):
    at = encrypted.find(signature)
    encrypted[at + flag_at] |= 1
open(os.path.join(out, 'encrypted.zip'), 'wb').write(encrypted)
# One byte of the stored text changed: its CRC-32 no longer matches.
damaged = bytearray(stored)
at = damaged.find(b'PG5813000')
damaged[at] = ord('Q')
open(os.path.join(out, 'crc.zip'), 'wb').write(damaged)
open(os.path.join(out, 'truncated.zip'), 'wb').write(stored[:-10])
open(os.path.join(out, 'truncated2.zip'), 'wb').write(stored[:stored.find(b'PK\x05\x06') - 20])
open(os.path.join(out, 'notzip.zip'), 'wb').write(bytes((i * 131 + 17) & 255 for i in range(70000)))
)PY";

// The suite's zips are written once for all its tests, by SetUpTestSuite running the Python script
// in kWriter, into one temporary folder. Each test then takes a zip's bytes into memory through
// Zip, so every reader under test works on a MemorySource and not on the file itself.
class PackageZips : public ::testing::Test {
protected:
    // The texts go into the folder before the script runs, because the script opens them there by
    // name. Binary mode keeps their bytes exactly as kTexts holds them, so the CR LF of "crlf" and
    // the bare LF of the others reach the zips unchanged, and the exact comparisons in the tests
    // hold.
    static void SetUpTestSuite() {
        folder_ = new hostfiles::TempFolder;
        for (const auto& [name, text] : kTexts)
            std::ofstream(folder_->path / (name + ".txt"), std::ios::binary) << text;
        std::ofstream(folder_->path / "writer.py") << kWriter;
        // The script takes sys.argv[1] as the folder it writes into, so the folder follows the
        // script's path on the command line, each passed through Quote.
        const int code = hostfiles::RunCommand(
            "python3 " + hostfiles::Quote(folder_->path / "writer.py") + " " + hostfiles::Quote(folder_->path),
            folder_->path / "writer.log");
        // A nonzero exit of the script fails the suite's setup, with the log the command wrote
        // shown as the message.
        ASSERT_EQ(code, 0) << hostfiles::ReadText(folder_->path / "writer.log");
    }
    // The folder made in SetUpTestSuite is deleted once all the suite's tests are done, and the
    // pointer is cleared so no test after it keeps the deleted folder.
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    // Reads the whole zip as bytes and copies them into a MemorySource. An empty read, as of a zip
    // the script did not write, is reported with the zip's name, and the test then goes on with an
    // empty source.
    static fixtures::MemorySource Zip(const std::string& name) {
        const std::string bytes = hostfiles::ReadText(folder_->path / name);
        EXPECT_FALSE(bytes.empty()) << name;
        return fixtures::MemorySource(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }

    // Owned by the suite between SetUpTestSuite and TearDownTestSuite, and shared by every test of
    // the fixture; it is null outside that span.
    static hostfiles::TempFolder* folder_;
};

hostfiles::TempFolder* PackageZips::folder_ = nullptr;

// A naive reading of the texts above, for the expected values: every "key: value" line split at
// its first colon, both sides trimmed.
std::vector<std::pair<std::string, std::string>> NaiveLines(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::size_t begin = 0;
    const auto trim = [](std::string s) {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
        while (!s.empty() && s.front() == ' ') s.erase(s.begin());
        return s;
    };
    // Each pass takes one line up to its LF. Every text in kTexts ends with LF, so the last line
    // is found too.
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        const std::string line = text.substr(begin, end - begin);
        // The split is at the first colon only, and a line without a colon is dropped. For
        // example, "hbootpreupdate:12" gives ("hbootpreupdate", "12"), which ExpectDetailsOf files
        // under others.
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) lines.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        begin = end + 1;
    }
    return lines;
}

// The cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as negative values,
// which it does not accept.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Builds the expected details from the naive read and checks them against the parser's. Keys match
// in any case, so "ModelID" and "CIDNUM" of the "crlf" text count as model and cid. Each modelid
// and cidnum is kept in its order, and any other key is kept in others with its case as written.
// Every text carries one mainver, so the naive read's last-wins and the parser's first-wins agree
// here.
void ExpectDetailsOf(const std::string& textName, const PackageInfo& info) {
    std::vector<std::string> models, cids;
    std::string version;
    std::vector<std::pair<std::string, std::string>> others;
    for (const auto& [key, value] : NaiveLines(kTexts.at(textName))) {
        const std::string lower = Lower(key);
        if (lower == "modelid")
            models.push_back(value);
        else if (lower == "cidnum")
            cids.push_back(value);
        else if (lower == "mainver")
            version = value;
        else
            others.emplace_back(key, value);
    }
    EXPECT_EQ(info.models, models) << textName;
    EXPECT_EQ(info.cids, cids) << textName;
    EXPECT_EQ(info.version, version) << textName;
    EXPECT_EQ(info.others, others) << textName;
    // A text without a model would leave nothing to derive the memory-card name from; each text in
    // kTexts has one.
    ASSERT_FALSE(models.empty());
    // The name is the first model's first four characters plus "IMG.zip". "PG5813000" gives
    // "PG58IMG.zip", and the "models" text's "PJ4010000" gives "PJ40IMG.zip". "PG5" of "short" is
    // under four characters, so it gets no name and a reason that quotes the model.
    const std::string head = models.front().substr(0, 4);
    if (models.front().size() >= 4) {
        EXPECT_EQ(info.sdcardName, head + "IMG.zip") << textName;
        EXPECT_TRUE(info.noSdcardName.empty());
    } else {
        EXPECT_TRUE(info.sdcardName.empty()) << textName;
        EXPECT_NE(info.noSdcardName.find(models.front()), std::string::npos) << info.noSdcardName;
    }
}

// Each zip is read twice from the same source. First the raw text must match kTexts byte for byte,
// CR LF included, so line ends are dropped only by the parser. Then the parsed details go through
// ExpectDetailsOf. The layouts cover: stored and deflated entries; the info entry behind other
// entries; a 65,535-byte comment, the most the end record's 16-bit length allows; ZIP64 records;
// and 4,096 bytes before the zip with its offsets not moved.
TEST_F(PackageZips, ReadsTheDetailsOfEveryReadableLayout) {
    const struct {
        const char* zip;
        const char* text;
    } cases[] = {
        {"stored.zip", "lf"}, {"deflated.zip", "crlf"}, {"comment.zip", "lf"},  {"zip64.zip", "lf"},
        {"prefix.zip", "lf"}, {"models.zip", "models"}, {"short.zip", "short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zip);
        fixtures::MemorySource zip = Zip(c.zip);
        std::string text;
        const Result raw = package::ReadInfoText(zip, text);
        ASSERT_TRUE(raw.ok()) << raw.reason;
        EXPECT_EQ(text, kTexts.at(c.text));
        PackageInfo info;
        const Result result = package::ReadPackageInfo(zip, info);
        ASSERT_TRUE(result.ok()) << result.reason;
        ExpectDetailsOf(c.text, info);
    }
}

// "lookalike.zip" has the text only under "Android-Info.txt.bak" and "firmware/android-info.txt",
// and neither counts. "crc.zip" has one byte of its stored text changed. "truncated.zip" lacks the
// end record's last 10 bytes, and "truncated2.zip" lacks everything from 20 bytes before the
// record's signature. Both must be told apart as cut-off zips from "notzip.zip", which must read
// as no zip.
TEST_F(PackageZips, SaysWhyWhenThereAreNoDetails) {
    const struct {
        const char* zip;
        Failure failure;
        const char* words;  // in the reason
    } cases[] = {
        {"none.zip", Failure::kNoInfo, "no android-info.txt"},
        {"lookalike.zip", Failure::kNoInfo, "no android-info.txt"},
        {"encrypted.zip", Failure::kEncrypted, "encrypted"},
        {"crc.zip", Failure::kDamaged, "CRC-32"},
        {"truncated.zip", Failure::kDamaged, "cut off"},
        {"truncated2.zip", Failure::kDamaged, "cut off"},
        {"notzip.zip", Failure::kNotZip, "no zip end record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zip);
        fixtures::MemorySource zip = Zip(c.zip);
        PackageInfo info;
        const Result result = package::ReadPackageInfo(zip, info);
        EXPECT_EQ(result.failure, c.failure) << result.reason;
        EXPECT_NE(result.reason.find(c.words), std::string::npos) << result.reason;
        // A failed read leaves no models in the details.
        EXPECT_TRUE(info.models.empty());
    }
}

// rom_01.zip has no android-info.txt and rom_02.zip carries the "crlf" text, so the details come
// from the second half. The MemorySources are made from bytes alone, so foundIn names the half by
// its place among the arguments.
TEST_F(PackageZips, ASplitPackageIsReadInItsSecondHalfWhenTheFirstHasNoDetails) {
    fixtures::MemorySource first = Zip("rom_01.zip");
    fixtures::MemorySource second = Zip("rom_02.zip");
    PackageInfo info;
    Result result = package::ReadSplitPackageInfo(first, second, info);
    ASSERT_TRUE(result.ok()) << result.reason;
    ExpectDetailsOf("crlf", info);
    EXPECT_EQ(info.foundIn, "rom_02.zip");

    // Details in the first half win; the second is then not needed.
    fixtures::MemorySource whole = Zip("stored.zip");
    // The same info is passed again. ExpectDetailsOf's exact comparisons then require the call to
    // replace the details from before, not add to them. foundIn says "rom_01.zip" although the
    // bytes are stored.zip's.
    result = package::ReadSplitPackageInfo(whole, second, info);
    ASSERT_TRUE(result.ok()) << result.reason;
    ExpectDetailsOf("lf", info);
    EXPECT_EQ(info.foundIn, "rom_01.zip");

    fixtures::MemorySource none = Zip("none.zip");
    // Neither half carries the text, so the result is kNoInfo.
    result = package::ReadSplitPackageInfo(first, none, info);
    EXPECT_EQ(result.failure, Failure::kNoInfo);
    fixtures::MemorySource encrypted = Zip("encrypted.zip");
    // An encrypted first half is reported as kEncrypted, not hidden behind the second half's
    // kNoInfo.
    result = package::ReadSplitPackageInfo(encrypted, none, info);
    EXPECT_EQ(result.failure, Failure::kEncrypted) << result.reason;
}

// This text shows several rules. Blanks and a tab around the colon are dropped. The split is at
// the first colon, so "foo" keeps "bar: baz". Lines without a colon and empty lines are skipped.
// The first mainver sets the version while the second lands in others. The last line is read
// without a trailing LF.
TEST(PackageInfoText, ParsesKeysInAnyCaseAroundSpacedColons) {
    PackageInfo info;
    const std::string text = "  MODELID\t:  AB12C\nCidNum : X\nfoo: bar: baz\nno colon here\n\nmainver:1\nmainver:2";
    ASSERT_TRUE(package::ParseInfoText(text, info).ok());
    EXPECT_EQ(info.models, std::vector<std::string>{"AB12C"});
    EXPECT_EQ(info.cids, std::vector<std::string>{"X"});
    EXPECT_EQ(info.version, "1");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(info.others, (Pairs{{"foo", "bar: baz"}, {"mainver", "2"}}));
    EXPECT_EQ(info.sdcardName, "AB12IMG.zip");
}

// The limits are 1,024 bytes per line, its line end not counted, and 1000 lines. "justFits" has 2
// + 1022 = 1,024 bytes before its CR LF and passes, while the 9 + 1100 bytes of "longLine" fail.
// 1000 cidnum lines pass and 1001 fail, each failure as kBadText.
TEST(PackageInfoText, EndsTheReadOnOverlongOrTooManyLines) {
    const std::string longLine = "modelid: " + std::string(1100, 'A') + "\n";
    const std::string justFits = "x:" + std::string(1022, 'A') + "\r\n";  // 1,024 bytes before its CR LF
    std::string manyLines;
    for (int i = 0; i < 1001; ++i) manyLines += "cidnum: " + std::to_string(i) + "\n";
    std::string thousandLines;
    for (int i = 0; i < 1000; ++i) thousandLines += "cidnum: " + std::to_string(i) + "\n";
    const struct {
        std::string text;
        bool ok;
        const char* words;
    } cases[] = {
        {longLine, false, "longer than 1 KiB"},
        {justFits, true, ""},
        {manyLines, false, "more than 1000 lines"},
        {thousandLines, true, ""},
    };
    for (const auto& c : cases) {
        PackageInfo info;
        const Result result = package::ParseInfoText(c.text, info);
        EXPECT_EQ(result.ok(), c.ok) << result.reason;
        if (!c.ok) {
            EXPECT_EQ(result.failure, Failure::kBadText);
            EXPECT_NE(result.reason.find(c.words), std::string::npos) << result.reason;
        }
    }
}

TEST(PackageInfoText, NamesTheMemoryCardFileOnlyForFourAsciiLettersOrDigits) {
    // Each of a model's first four characters must be an ASCII letter or digit, and "pj40" keeps
    // its lower case. No name comes from "PG5", which is too short; from a hyphen in third or
    // fourth place; from a two-byte UTF-8 character starting there; or from an empty model. The
    // literals with \xA9 are split so that "000" and "1000" are not read as more hex digits of
    // that escape.
    const struct {
        const char* model;
        const char* name;  // empty: none
    } cases[] = {
        {"PG5813000", "PG58IMG.zip"},
        {"0P6B10000", "0P6BIMG.zip"},
        {"pj40", "pj40IMG.zip"},
        {"PG5", ""},
        {"PG-813000", ""},
        {"PG5-13000", ""},
        {"PG5\xC3\xA9"
         "000",
         ""},
        {"PG\xC3\xA9"
         "1000",
         ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(package::SdcardName(c.model, why), c.name) << c.model;
        // The reason is filled exactly when no name comes back.
        EXPECT_EQ(why.empty(), std::string(c.name).size() > 0) << c.model;
    }
    PackageInfo info;
    // With no modelid line at all there is no name, and the reason says "no model".
    ASSERT_TRUE(package::ParseInfoText("cidnum: 1\n", info).ok());
    EXPECT_TRUE(info.sdcardName.empty());
    EXPECT_NE(info.noSdcardName.find("no model"), std::string::npos);
}

// android-info.txt as packages carry it: a UTF-8 byte-order mark before the first line, CR LF or
// LF line ends, blanks around the colon, and empty modelid lines, which name no model. The
// memory-card name follows the first real model id, its first four characters each checked.
TEST(PackageInfoText, ReadsTheTextAsPackagesWriteIt) {
    using Models = std::vector<std::string>;
    // Each case holds the text, the models expected once empty modelid lines are left out, and the
    // name expected. The "PG5-13000" case shows that only the first real model id decides the
    // name: the valid "PG5813000" after it is not tried.
    const struct {
        const char* what;
        std::string text;
        Models models;
        const char* sdcard;  // empty: none
    } cases[] = {
        {"a byte-order mark, LF", "\xEF\xBB\xBFmodelid: PG5813000\ncidnum: HTC__001\n", {"PG5813000"}, "PG58IMG.zip"},
        {"a byte-order mark, CR LF",
         "\xEF\xBB\xBFModelID : 0P6B10000\r\nCIDNUM:T-MOB010\r\n",
         {"0P6B10000"},
         "0P6BIMG.zip"},
        {"LF and CR LF mixed, blanks around the colon",
         "cidnum :\t11111111\r\n  modelid\t :  PJ4010000  \n",
         {"PJ4010000"},
         "PJ40IMG.zip"},
        {"an empty modelid line before the real one",
         "\xEF\xBB\xBFmodelid:\r\nmodelid:   \r\nmodelid: PJ4011000\r\n",
         {"PJ4011000"},
         "PJ40IMG.zip"},
        {"only an empty modelid line", "modelid:\ncidnum: 1\n", {}, ""},
        {"a first real model id whose fourth character is no letter or digit",
         "modelid:\nmodelid: PG5-13000\nmodelid: PG5813000\n", Models{"PG5-13000", "PG5813000"}, ""},
        {"a byte-order mark alone on a line of its own",
         "\xEF\xBB\xBF\nmodelid: PG5813000\n",
         {"PG5813000"},
         "PG58IMG.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PackageInfo info;
        ASSERT_TRUE(package::ParseInfoText(c.text, info).ok());
        EXPECT_EQ(info.models, c.models);
        EXPECT_EQ(info.sdcardName, c.sdcard);
        // noSdcardName is empty exactly when a name is expected.
        EXPECT_EQ(info.noSdcardName.empty(), *c.sdcard != '\0') << info.noSdcardName;
        // No key in others may hold "?", which is what the parser shows in place of bytes that are
        // no UTF-8.
        for (const auto& [key, value] : info.others) EXPECT_EQ(key.find("?"), std::string::npos) << key;
    }
}

// The literal is split after \xFF because C and D are hex digits and would otherwise join that
// escape. \xFF becomes "?" in "AB?CD". The three bytes \xE4\xB8\xAD form one valid character and
// stay, while \x01 also comes out as "?".
TEST(PackageInfoText, ShowsBytesThatAreNoUtf8AsQuestionMarks) {
    PackageInfo info;
    ASSERT_TRUE(package::ParseInfoText("modelid: AB\xFF"
                                       "CD\nnote: \xE4\xB8\xAD\x01\n",
                                       info)
                    .ok());
    EXPECT_EQ(info.models, std::vector<std::string>{"AB?CD"});
    ASSERT_EQ(info.others.size(), 1u);
    EXPECT_EQ(info.others[0].second, "\xE4\xB8\xAD?");
}

// The fixture writer's zips, which the cabinet and RUU tests carry, are zips Python reads
// and checks (every CRC) and give the reader the text they were made with.
TEST(PackageZipFixtures, AreZipsThatPythonChecks) {
    hostfiles::TempFolder folder;
    const std::string info = kTexts.at("lf");
    const fixtures::PackageZipImage image(info, 300000, 7);
    std::vector<std::uint8_t> big(static_cast<std::size_t>(image.Size()));
    image.Fill(0, big.data(), big.size());
    const std::vector<std::uint8_t> small = fixtures::WriteZip(
        {{"a.txt", std::vector<std::uint8_t>(5000, 'a'), true}, {"android-info.txt", {info.begin(), info.end()}, true}},
        "c");
    for (const auto& [name, bytes] : {std::pair{"big.zip", big}, std::pair{"small.zip", small}}) {
        // Binary mode makes the file hold exactly the vector's bytes.
        std::ofstream(folder.path / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The script writes the entry to stdout's raw buffer, so its bytes, LF endings included,
        // reach the out file unchanged. A failed assert exits nonzero, and the err file is shown.
        const std::string check =
            "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
            "assert z.testzip() is None; sys.stdout.buffer.write(z.read('android-info.txt'))\" ";
        ASSERT_EQ(hostfiles::RunCommand(check + hostfiles::Quote(folder.path / name), folder.path / "out",
                                        folder.path / "err"),
                  0)
            << hostfiles::ReadText(folder.path / "err");
        EXPECT_EQ(hostfiles::ReadText(folder.path / "out"), info);
        fixtures::MemorySource source(bytes);
        std::string text;
        ASSERT_TRUE(package::ReadInfoText(source, text).ok());
        EXPECT_EQ(text, info);
    }
}

// android-info.txt in the shapes other zip writers give an entry, the zip compressed among an
// ISSetupStream launcher's own files. Its size is known only once it is inflated to its end, so
// the zip is walked from its start, local header by local header; where the walk cannot tell, the
// central directory decides. `walked`: the answer came before the zip's end was inflated. The
// expected text is the one put into the zip.
TEST(LauncherPackageInfo, EveryEntryShapeThroughTheWalkFromTheZipsStart) {
    using fixtures::ZipEntry;
    const std::string info = "modelid: PG5813000\ncidnum: HTC__001\nmainver: 1.47.401.4\n";
    // boot.img is deflated and system.img stored. system.img goes after android-info.txt in each
    // zip, so a walk that answers early leaves zip bytes not yet inflated.
    const ZipEntry boot{"boot.img", fixtures::NoiseBytes(3000, 1), true};
    const ZipEntry system{"system.img", fixtures::NoiseBytes(40000, 2), false};
    // Each case starts from a fresh deflated entry holding the text and changes only what its
    // shape function sets.
    const auto infoEntry = [&](const std::function<void(ZipEntry&)>& shape) {
        ZipEntry entry{"android-info.txt", {info.begin(), info.end()}, true};
        shape(entry);
        return entry;
    };
    // Info-ZIP's extended timestamp (UT) and Unix owner (ux), 7-Zip's NTFS times.
    const std::vector<std::uint8_t> timestamp = fixtures::ExtraField(0x5455, {0x01, 0x00, 0x00, 0x5E, 0x61});
    const std::vector<std::uint8_t> owner =
        fixtures::ExtraField(0x7875, {0x01, 0x04, 0xE8, 0x03, 0x00, 0x00, 0x04, 0xE8, 0x03, 0x00, 0x00});
    // The NTFS field's body is its leading zero bytes and a short header, then 24 bytes of 0x11,
    // as many as the 24 written before them.
    std::vector<std::uint8_t> ntfsTimes = {0, 0, 0, 0, 0x01, 0x00, 24, 0x00};
    ntfsTimes.resize(ntfsTimes.size() + 24, 0x11);
    // UT followed by ux, in that order, becomes the central directory's extra data ahead of the
    // ZIP64 record in the case that uses it.
    std::vector<std::uint8_t> infoZip = timestamp;
    infoZip.insert(infoZip.end(), owner.begin(), owner.end());
    const std::vector<std::uint8_t> sevenZip = fixtures::ExtraField(0x000A, ntfsTimes);

    // walked is true when the source's size is still not known after the read, so the answer came
    // during the walk. It is false when the read went on to the zip's end, where the central
    // directory decided. Only the deflated, stored and encrypted cases expect true.
    struct Case {
        const char* what;
        ZipEntry first;  // before android-info.txt
        ZipEntry entry;  // android-info.txt
        Failure failure;
        bool walked;
    };
    const Case cases[] = {
        {"deflated", boot, infoEntry([](ZipEntry&) {}), Failure::kNone, true},
        {"stored", boot, infoEntry([](ZipEntry& e) { e.deflated = false; }), Failure::kNone, true},
        {"encrypted", boot, infoEntry([](ZipEntry& e) { e.flags = 0x0001; }), Failure::kEncrypted, true},
        {"sizes after its data, the descriptor signed", boot, infoEntry([](ZipEntry& e) { e.descriptor = true; }),
         Failure::kNone, false},
        {"sizes after its data, no signature", boot, infoEntry([](ZipEntry& e) {
             // The data descriptor is written without its optional signature, so the walk has no
             // marker to find where the data ends.
             e.descriptor = true;
             e.descriptorSignature = false;
         }),
         Failure::kNone, false},
        {"stored, sizes after its data", boot, infoEntry([](ZipEntry& e) {
             e.deflated = false;
             e.descriptor = true;
         }),
         Failure::kNone, false},
        {"an entry before it with its sizes after its data",
         [&] {
             // A copy of boot with an unsigned descriptor, so this case changes only the entry
             // ahead of android-info.txt.
             ZipEntry e = boot;
             e.descriptor = true;
             e.descriptorSignature = false;
             return e;
         }(),
         infoEntry([](ZipEntry&) {}), Failure::kNone, false},
        {"ZIP64 sizes", boot, infoEntry([](ZipEntry& e) { e.zip64 = fixtures::kZip64Size | fixtures::kZip64Stored; }),
         Failure::kNone, false},
        {"a bad CRC", boot, infoEntry([](ZipEntry& e) { e.crcXor = 0x00010000; }), Failure::kDamaged, false},
        {"Info-ZIP's UT and ux, then a ZIP64 record of the stored size alone", boot, infoEntry([&](ZipEntry& e) {
             e.descriptor = true;
             e.centralExtra = infoZip;
             e.zip64 = fixtures::kZip64Stored;
         }),
         Failure::kNone, false},
        {"7-Zip's NTFS times, then a ZIP64 record of the offset alone", boot, infoEntry([&](ZipEntry& e) {
             e.descriptor = true;
             e.centralExtra = sevenZip;
             e.zip64 = fixtures::kZip64Offset;
         }),
         Failure::kNone, false},
        {"a ZIP64 record of the full size and the offset", boot, infoEntry([&](ZipEntry& e) {
             e.descriptor = true;
             e.centralExtra = timestamp;
             e.zip64 = fixtures::kZip64Size | fixtures::kZip64Offset;
         }),
         Failure::kNone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The zip holds the case's first entry, then android-info.txt, then system.img.
        const std::vector<std::uint8_t> zip = fixtures::WriteZip({c.first, c.entry, system});
        std::unique_ptr<setupreader::Setup> setup;
        // The zip goes in as rom.zip beside setup.ini among the launcher's own files, compressed
        // in the stream style.
        auto exe = std::make_unique<fixtures::MemorySource>(
            fixtures::WrapInLauncher(fixtures::ProgramImage(), {{"setup.ini", {'[', 'x', ']'}}, {"rom.zip", zip}},
                                     fixtures::LauncherStyle::kStream));
        ASSERT_TRUE(setupreader::OpenSetup(std::move(exe), nullptr, setup).ok());
        ASSERT_EQ(setup->LauncherFiles().size(), 2u);
        std::unique_ptr<setupreader::ByteSource> source;
        // LauncherFiles()[1] is rom.zip, the second of the two files given to WrapInLauncher.
        ASSERT_TRUE(setup->OpenLauncherFileSource(setup->LauncherFiles()[1], source).ok());
        ASSERT_EQ(source->KnownSize(), setupreader::ByteSource::kSizeNotKnownYet) << "not the walk's input";
        std::string text;
        const Result result = package::ReadInfoText(*source, text);
        EXPECT_EQ(result.failure, c.failure) << result.reason;
        // On any failure the text must come back empty.
        EXPECT_EQ(text, c.failure == Failure::kNone ? info : "");
        EXPECT_EQ(source->KnownSize() == setupreader::ByteSource::kSizeNotKnownYet, c.walked);
        // After a success, Size() must still come out as the zip's length, whether or not the walk
        // stopped early.
        if (c.failure == Failure::kNone) EXPECT_EQ(source->Size(), zip.size());
    }
}

// The text of the details keeps every UTF-8 length: accented, Cyrillic and astral characters.
TEST(Utf8Check, KeepsAccentedCyrillicAndAstralTextInThePackageDetails) {
    // The value mixes two-byte and four-byte UTF-8 sequences; each must come back byte for byte,
    // none turned into "?".
    const std::string value = "caf\xC3\xA9 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80";
    package::PackageInfo info;
    ASSERT_TRUE(package::ParseInfoText("note: " + value + "\n", info).ok());
    ASSERT_EQ(info.others.size(), 1u);
    EXPECT_EQ(info.others[0].second, value);
}

// The zip's end record is looked for from the end, and a signed package's comment is binary: it
// may hold the record's signature itself. A record there is taken only when it and its comment
// end with the file; the first that runs past is passed over for the real one before it.
TEST(Edges, AnEndRecordInsideTheZipsComment) {
    const std::string info = "modelid: PG5813000\ncidnum: HTC__001\n";
    const std::vector<fixtures::ZipEntry> entries = {{"android-info.txt", {info.begin(), info.end()}, true}};
    // A false end record: its signature, no disks, no entries, and a comment of `length` bytes.
    const auto record = [](std::size_t length) {
        // 22 bytes in all: the 4-byte signature, 16 zero bytes, then the 2-byte comment length,
        // low byte first.
        std::string bytes = std::string("PK\x05\x06", 4) + std::string(16, '\0');
        return bytes + char(length & 0xFF) + char(length >> 8);
    };
    struct Case {
        const char* what;
        std::string comment;
        bool taken;  // the false record is the one read: its empty directory has no android-info.txt
    };
    const std::string text = "signed by somebody ";
    // record(0) cut to 21 bytes is one byte short of a whole record. record(7) announces 7 comment
    // bytes where only 6 follow, so it runs one byte past the file. record(6) followed by 6 bytes
    // ends exactly with the file.
    const Case cases[] = {
        {"a record cut one byte short", text + record(0).substr(0, 21), false},
        {"a record ending with the file", text + record(0), true},
        {"its comment one byte past the file", text + record(7) + "012345", false},
        {"its comment ending with the file", text + record(6) + "012345", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The comment goes after the real end record, so any false record in it lies nearer the
        // file's end than the real one and is met first.
        fixtures::MemorySource zip(fixtures::WriteZip(entries, c.comment));
        package::PackageInfo details;
        const package::Result result = package::ReadPackageInfo(zip, details);
        // The false record was taken, and its empty directory gives kNoInfo.
        if (c.taken) {
            EXPECT_EQ(result.failure, package::Failure::kNoInfo) << result.reason;
            continue;
        }
        // The false record was passed over, and the real one leads to the text.
        ASSERT_TRUE(result.ok()) << result.reason;
        EXPECT_EQ(details.models, std::vector<std::string>{"PG5813000"});
    }
}

}  // namespace
