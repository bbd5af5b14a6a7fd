// SPDX-License-Identifier: MIT
#include "platform/FolderListing.h"

#include "platform/CodePages.h"

#include <winternl.h>

#include <algorithm>
#include <memory>
#include <new>

// Not in the SDK's user-mode headers, yet exported by ntdll on every Windows since NT and by Wine.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apcRoutine, PVOID apcContext,
                                               PIO_STATUS_BLOCK ioStatus, PVOID information, ULONG length,
                                               FILE_INFORMATION_CLASS informationClass, BOOLEAN returnSingleEntry,
                                               PUNICODE_STRING fileName, BOOLEAN restartScan);

namespace platform {

namespace {

constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// SYNCHRONIZE is needed because Inside opens with FILE_SYNCHRONOUS_IO_NONALERT; full sharing keeps
// the listing from blocking other users of the folder.
constexpr ACCESS_MASK kListAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// One call brings this many bytes of entries: a few hundred folders' worth, so a Temp folder
// with thousands of entries takes a handful of calls instead of one per entry.
constexpr ULONG kBatchBytes = 64 * 1024;

// The A file calls read names in this code page, so AnsiEntryName must convert with it to predict
// what they would see.
UINT FileApiCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

}  // namespace

// A folder opens only with FILE_FLAG_BACKUP_SEMANTICS; on failure the handle stays empty and the
// returned folder tests false.
OpenFolder OpenFolder::AtPath(const std::string& path) {
    OpenFolder folder;
    folder.handle_.Reset(
        CreateFileA(path.c_str(), kListAccess, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return folder;
}

// Opens a child by its wide name relative to the parent's handle, so the name never passes through
// an ANSI code page. UNICODE_STRING holds its byte length in a USHORT, so longer names are
// refused: 32767 characters are 65534 bytes and fit, while 32768 are 65536 bytes and do not.
// FILE_DIRECTORY_FILE makes a name that belongs to a plain file fail.
OpenFolder OpenFolder::Inside(const OpenFolder& parent, const std::wstring& name) {
    OpenFolder folder;
    if (!parent || name.empty() || name.size() * sizeof(wchar_t) > 0xFFFE) return folder;
    UNICODE_STRING objectName;
    objectName.Buffer = const_cast<wchar_t*>(name.c_str());
    objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, parent.handle_.Get(), nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    NTSTATUS status = NtOpenFile(&handle, kListAccess, &attributes, &io, kShareAll,
                                 FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT);
    if (NT_SUCCESS(status) && handle) folder.handle_.Reset(handle);
    return folder;
}

// Returns true once the listing is complete. A failure in a later batch returns false with the
// earlier batches' entries still in the vector.
bool OpenFolder::List(std::vector<ListedEntry>& entries) const {
    entries.clear();
    if (!handle_) return false;
    // One buffer per thread, kept: a walk lists thousands of folders one after another.
    thread_local std::unique_ptr<ULONGLONG[]> buffer;
    if (!buffer) buffer.reset(new (std::nothrow) ULONGLONG[kBatchBytes / sizeof(ULONGLONG)]);
    if (!buffer) return false;
    // The first query restarts the scan, so every List starts from the folder's first entry even
    // when this handle was listed before.
    for (bool first = true;; first = false) {
        IO_STATUS_BLOCK io{};
        NTSTATUS status = NtQueryDirectoryFile(handle_.Get(), nullptr, nullptr, nullptr, &io, buffer.get(), kBatchBytes,
                                               FileIdBothDirectoryInformation, FALSE, nullptr, first);
        // A query that finds nothing more to list ends the loop with success.
        if (status == kNoMoreFiles) return true;
        if (!NT_SUCCESS(status)) return false;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.get());
        // Entries are chained by NextEntryOffset, and an offset of 0 marks the last entry in the
        // batch.
        for (ULONG offset = 0;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + offset);
            // FileNameLength is a byte count and the name has no terminator, so the length is
            // halved into characters.
            std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                ListedEntry entry;
                entry.name = std::move(name);
                // ShortNameLength is a signed byte count; reading it as unsigned keeps it from
                // turning negative. It is 0 when the entry has no short name.
                entry.shortName.assign(info->ShortName,
                                       static_cast<unsigned char>(info->ShortNameLength) / sizeof(wchar_t));
                entry.attributes = info->FileAttributes;
                entry.fileId = static_cast<std::uint64_t>(info->FileId.QuadPart);
                entries.push_back(std::move(entry));
            }
            if (info->NextEntryOffset == 0) break;
            offset += info->NextEntryOffset;
        }
    }
}

bool OpenFolder::Identity(FileIdentity& identity) const {
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle_ || !GetFileInformationByHandle(handle_.Get(), &info)) return false;
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// An ordinal, case-insensitive comparison against both the long and the short name; an empty
// listed name never matches.
bool EntryNamed(const ListedEntry& entry, const std::wstring& name) {
    auto same = [&](const std::wstring& listed) {
        return !listed.empty() && CompareStringOrdinal(listed.c_str(), static_cast<int>(listed.size()), name.c_str(),
                                                       static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
    };
    return same(entry.name) || same(entry.shortName);
}

// True only when the A file calls would reach this entry by the converted name.
bool AnsiEntryName(const std::wstring& name, std::string& ansi) {
    ansi.clear();
    if (name.empty()) return false;
    // Plain ASCII is the same in every ANSI and OEM code page: no conversion needed.
    if (std::all_of(name.begin(), name.end(), [](wchar_t c) { return c < 0x80; })) {
        ansi.assign(name.begin(), name.end());
        return true;
    }
    UINT codePage = FileApiCodePage();
    ansi = CodePageFromWide(name, codePage);
    // A round trip that changes the name means that some character was lost or best-fitted. An A
    // call would then name another file or none, so false is returned.
    return !ansi.empty() && WideFromCodePage(ansi, codePage) == name;
}

}  // namespace platform
