// SPDX-License-Identifier: MIT
// The setup reader's entry points: open an RUU (an InstallShield setup launcher with its files
// appended) or a cabinet given directly, list its files, and bring the flash package out.
#pragma once

#include "setupreader/ByteSource.h"
#include "setupreader/Cabinet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace setupreader {

// Opens files that lie beside a cabinet given directly: the set's other parts (data2.cab beside
// data1.hdr), and the files InstallShield 5 kept beside the cabinet instead of in it. `name` is a
// plain name or a path below the cabinet's folder with a backslash between its components
// ("Disk1\\Setup.ini"), each component matched in any case, as the installer's own CD was read;
// it never leads out of that folder. Null when there is no such file.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    virtual std::unique_ptr<ByteSource> Open(const std::string& name) = 0;
};

// A file being written into a target folder under a temporary name.
class PendingFile : public ByteSink {
public:
    // Closes the file and renames it over its final name, replacing a file of that name. On
    // failure (saying why: the last bytes could not be written, the name is held) nothing under
    // the final name has changed and the temporary file is gone.
    virtual Status Commit() = 0;
    // A pending file destroyed without a successful Commit removes its temporary file.
};

// The folder that extracted files land in (the desktop in the window, DIR in the tool).
class FolderTarget {
public:
    virtual ~FolderTarget() = default;
    // `path` is the file's path below the folder, backslash-separated ("rom.zip",
    // "Disk1\\setup.ini"); the target makes the folders it needs, the folder itself too when it
    // is made only for the first file. A failure says why in the system's words, `out` then null;
    // its kind is kNoFolder when the folder itself cannot be made or opened.
    virtual Status Create(const std::string& path, std::unique_ptr<PendingFile>& out) = 0;
    // Removes a file this target committed (a package half whose partner then failed to commit).
    virtual bool Remove(const std::string& path) = 0;
    // Why this folder cannot hold `path` as the place of a file (a name its platform forbids or
    // reads otherwise); success when it can. Asked about every path before anything is written.
    virtual Status Refusal(const std::string& path) {
        static_cast<void>(path);
        return Status::Success();
    }
};

// Called as bytes are written: the bytes written so far and the total of the whole extraction.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// One file of a setup launcher's own table: everything the launcher carries, the parts of its
// cabinet included.
struct LauncherEntry {
    std::uint32_t index = 0;       // position in the launcher's table
    std::string name;              // UTF-8, as the table names it ("Disk1\\data1.cab", "setup.ini")
    std::uint64_t storedSize = 0;  // bytes it takes in the launcher
    bool compressed = false;       // stored as a zlib stream: its size is known only by inflating it
    int cabinetPart = -1;          // 0 for data1.hdr, N for dataN.cab, -1 for any other file
};

// An opened setup: an RUU's launcher with its own files and, where it carries one, its cabinet;
// or a cabinet given directly.
class Setup {
public:
    virtual ~Setup() = default;
    // One line saying what was found ("InstallShield setup launcher (plain layout, ANSI names),
    // 4 files appended at 0x4C000; cabinet header version 6").
    virtual const std::string& Description() const = 0;
    // The cabinet's extractable files (those flagged invalid are left out), in its order; empty
    // when there is no cabinet. The launcher's own files are LauncherFiles().
    virtual const std::vector<CabinetFile>& CabinetFiles() const = 0;
    // The cabinet's file groups by name in its header's order (those holding no file too), and
    // the components it records with their groups (see Cabinet::Components); empty when there is
    // no cabinet, which HasCabinet() tells apart.
    virtual bool HasCabinet() const = 0;
    virtual const std::vector<std::string>& GroupNames() const = 0;
    virtual const std::vector<CabinetComponent>& Components() const = 0;
    virtual const std::string& ComponentProblem() const = 0;
    // The cabinet's names (of files, directories and groups) are bytes in the code page of the
    // setup's builder (header versions before 17), not UTF-8; false when the header stored them
    // as UTF-16 (given out as UTF-8) or there is no cabinet.
    virtual bool NamesInCodePage() const = 0;
    // Streams one cabinet file to the sink, checked for size and MD5 (see Cabinet::Extract).
    virtual Status Extract(const CabinetFile& file, ByteSink& sink,
                           const std::function<void(std::uint64_t)>& onBytes = {}) = 0;

    // The launcher's own files in its table's order; empty for a cabinet given directly.
    virtual const std::vector<LauncherEntry>& LauncherFiles() const = 0;
    // A launcher file's content size: its stored size, or what its compressed stream inflates to
    // (one inflating pass, which fails on a damaged stream).
    virtual Status LauncherFileSize(const LauncherEntry& file, std::uint64_t& size) = 0;
    // Streams a launcher file's content to the sink in one pass. `onBytes` is told the stored
    // bytes each step took (for a compressed file they are fewer than those written). Succeeds
    // only when every stored byte was there and a compressed stream ended whole and checked.
    virtual Status ExtractLauncherFile(const LauncherEntry& file, ByteSink& sink,
                                       const std::function<void(std::uint64_t)>& onBytes = {}) = 0;

    // Threads inflating each file's blocks (see Cabinet::SetInflateWorkers); 0: one per core.
    virtual void SetInflateWorkers(unsigned count) = 0;

    // A cabinet file's content as a byte source inflated only where it is read (see
    // Cabinet::OpenCabinetFileSource), and a launcher file's as one (a compressed one inflated forward,
    // from its start again on a backward read). Neither may outlive the setup.
    virtual Status OpenCabinetFileSource(const CabinetFile& file, CabinetReadLog* count,
                                         std::unique_ptr<CabinetFileSource>& out) = 0;
    virtual Status OpenLauncherFileSource(const LauncherEntry& file, std::unique_ptr<ByteSource>& out) = 0;
};

// Opens an RUU (a setup launcher: a PE image with the setup's files appended) or a cabinet given
// directly: its header (data1.hdr, _user1.hdr) or a volume (data1.cab with the header inside or
// beside it), with the set's other parts found through `siblings` (may be null when there is
// nothing beside the file). `name` is the file's name (a path will do): a cabinet set is found by
// its prefix ("_sys1.cab": _sys1.hdr, _sys1.cab, _sys2.cab ...). Without it the set is "data".
// `siblings` must outlive the setup: a file kept beside the cabinet is opened when it is read.
Status OpenSetup(std::unique_ptr<ByteSource> file, FileOpener* siblings, std::unique_ptr<Setup>& out,
                 const std::string& name = {});

// One file to place in a target: a cabinet file or one of the launcher's own, and the path it
// takes below the target.
struct Placement {
    const CabinetFile* cabinet = nullptr;
    const LauncherEntry* launcher = nullptr;
    std::string path;
};

// Places the files as one: each is written under a temporary name and checked, and all are
// renamed over their paths only when every one checked out; when a rename fails, those renamed
// before it are removed again. On any failure nothing of these files remains in the target
// under their paths. `placed` (may be null) receives the paths placed.
Status PlaceTogether(Setup& setup, FolderTarget& target, const std::vector<Placement>& files, const Progress& progress,
                     std::vector<std::string>* placed);

// The group a launcher's own file is shown in (--list's group column), and whose folder name
// ExtractAll writes the launcher's files into ("_launcher_"). InstallShield names no file group
// so; a cabinet that did would meet the clash check, never overwrite.
inline constexpr const char* kLauncherGroup = "<launcher>";

// Which files ExtractAll and CheckAll take, and where ExtractAll puts them.
struct Selection {
    // Empty: every file.
    std::function<bool(const CabinetFile&)> cabinetFile;
    std::function<bool(const LauncherEntry&)> launcherFile;
    // Every file into the target itself by its name alone, without its group's and directory's
    // folders; names that then clash are refused as any clash is.
    bool flat = false;
};

// Extracts every file: each cabinet file to <group>\<directory>\<name> (the group's name made a
// safe folder name, as unshield does: FolderNameOfGroup), a file in no group to
// <directory>\<name>, and each of the launcher's own files to <launcher folder>\<its name>. Before
// anything is written, paths that are absolute, carry a drive, a "." or ".." component or
// control characters are refused, and so are paths the target refuses, two files that would land
// on one path (names compared ignoring ASCII case, as Windows does) and a file where another
// needs a folder. Each file is checked and committed on its own; the first failure stops the
// extraction.
Status ExtractAll(Setup& setup, FolderTarget& target, const Progress& progress, std::vector<std::string>* placed,
                  const Selection& selection = {});

// Reads and checks every file the selection takes as ExtractAll would, writing nothing; a file
// that fails does not stop the others. `checked` is told each file's name (its cabinet path or
// launcher name) and how its check went. Fails (kFailed) when any file did, saying how many.
Status CheckAll(Setup& setup, const Selection& selection, const Progress& progress,
                const std::function<void(const std::string& name, const Status& result)>& checked);

// The cabinet path turned into a safe relative path below the target ("Disk1\\setup.ini"), or
// an empty text when the path must be refused.
std::string SafeRelativePath(const std::string& cabinetPath);

// A file group's name as a folder name: spaces, "<", ">", "[", "]", control characters, the
// characters Windows forbids in names and separators become "_", and so do trailing dots
// ("<Support>English Files" -> "_Support_English_Files"). Empty for an empty name.
std::string FolderNameOfGroup(const std::string& group);

}  // namespace setupreader
