// SPDX-License-Identifier: MIT
// InstallShield cabinets: the header (data1.hdr, or the header inside data1.cab) with its file
// groups, directories and files, and the data volumes data1.cab .. dataN.cab it describes. A set
// may carry another name than "data" (_sys1.cab, _user1.hdr): the set names its parts.
#pragma once

#include "setupreader/ByteSource.h"
#include "setupreader/Status.h"
#include "setupreader/Names.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace setupreader {

// Where a cabinet's parts come from. The caller implements it over files beside each other or
// over the files a setup launcher carries. The pointers stay owned by the set, which must outlive
// the cabinet opened from it; the cabinet asks for a part again whenever it needs it.
class VolumeSet {
public:
    virtual ~VolumeSet() = default;
    // data1.hdr; null when there is none and the header lives inside data1.cab.
    virtual ByteSource* Header() = 0;
    // data<number>.cab, numbered from 1; null when absent.
    virtual ByteSource* Volume(unsigned number) = 0;
    // The names messages give the parts: the files read, as the set calls them.
    virtual std::string HeaderName() { return CabinetHeaderName(); }
    virtual std::string VolumeName(unsigned number) { return CabinetVolumeName(number); }
    // A file that InstallShield 5 kept beside the cabinet instead of in it: `path` is the
    // cabinet's DIRECTORY\\NAME for it, below the cabinet's folder, found in any case. Null when it
    // is not there, or when nothing lies beside the set (a cabinet carried inside a launcher).
    virtual ByteSource* Beside(const std::string& path) {
        static_cast<void>(path);
        return nullptr;
    }
};

// One file as the cabinet's header describes it.
struct CabinetFile {
    std::uint32_t index = 0;  // position in the cabinet's file table
    std::string name;         // as the cabinet gives it (UTF-8 for Unicode headers)
    std::string directory;    // backslash-separated as the cabinet gives it; may be empty
    std::string group;        // name of the file group holding it; empty when in none
    std::uint64_t expandedSize = 0;
    bool compressed = false;
    bool obfuscated = false;
    bool split = false;       // its data continues from one volume into the next
    bool invalid = false;     // marked invalid, or without a name or data: not extractable
    unsigned volume = 0;      // the volume its data starts in
    unsigned lastVolume = 0;  // the volume its data ends in (== volume unless split)
    bool hasMd5 = false;
    std::array<std::uint8_t, 16> md5{};

    // directory + "\\" + name, or the name alone.
    std::string Path() const;
};

// A component as the header records it: its name and the file groups it installs, by name.
struct CabinetComponent {
    std::string name;
    std::vector<std::string> groups;
};

// What reading a few places of a compressed file cost: the blocks inflated and their stored bytes.
struct CabinetReadLog {
    std::uint64_t blocks = 0;
    std::uint64_t storedBytes = 0;
};

// A cabinet file's content read at any offset (Cabinet::OpenCabinetFileSource). ReadAt answers
// only true or false, as every byte source does; why a read failed is Failure(), in the words the
// extraction gives ("compressed block of file 3 (rom.zip) at data1.cab at 0x1F400 is damaged
// (...)").
class CabinetFileSource : public ByteSource {
public:
    // Why the last read failed; success when it did not. A read past the content's end fails too.
    virtual const Status& Failure() const = 0;
};

class Cabinet {
public:
    virtual ~Cabinet() = default;

    // The header's major version: 5 for the old layouts, 6 and later for the newer ones.
    virtual unsigned MajorVersion() const = 0;
    // Every file of the file table, in its order (invalid ones included, flagged).
    virtual const std::vector<CabinetFile>& Files() const = 0;
    // The file groups' names in the header's order, those holding no file too.
    virtual const std::vector<std::string>& GroupNames() const = 0;
    // The components the header records, in its order. A component table that cannot be read
    // leaves the files readable: the list is empty then and ComponentProblem() says why.
    virtual const std::vector<CabinetComponent>& Components() const = 0;
    virtual const std::string& ComponentProblem() const = 0;

    // Streams the file's data to the sink: read across volumes when split, de-obfuscated,
    // its blocks inflated on a pool of threads with bounded memory and written in order. `onBytes` (may be empty) is told the number
    // of bytes each write just added. Succeeds only when exactly the declared size came out and
    // the MD5 matches where the cabinet gives one; on failure the sink may have received a part.
    virtual Status Extract(const CabinetFile& file, ByteSink& sink,
                           const std::function<void(std::uint64_t)>& onBytes = {}) = 0;

    // How many threads inflate a compressed file's blocks; 0 (the default) means one per core.
    // The bytes that come out, and every check on them, are the same for any count.
    virtual void SetInflateWorkers(unsigned count) = 0;

    // The file's content as a byte source, for reading a few places of it: a compressed file's
    // blocks (each a deflate stream of its own) are inflated only where a read needs them, the
    // tail reached from the file's end. Nothing is checked against the file's MD5: the caller
    // checks what it reads. `count` (may be null) is told of every block inflated. The source
    // reads the cabinet's volumes and must not outlive the cabinet.
    virtual Status OpenCabinetFileSource(const CabinetFile& file, CabinetReadLog* count,
                                         std::unique_ptr<CabinetFileSource>& out) = 0;
};

// Reads and checks the header and the volume headers it needs. `volumes` must outlive `out`.
Status OpenCabinet(VolumeSet& volumes, std::unique_ptr<Cabinet>& out);

}  // namespace setupreader
