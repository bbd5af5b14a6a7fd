// SPDX-License-Identifier: MIT
// File and folder services: the special folders, existence, link or copy, delete, folder listings.
#pragma once

#include "platform/Handle.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// Every path here is an ANSI byte string and every Win32 call the ANSI variant, so paths are
// bounded by MAX_PATH (260 bytes, terminating zero included).

enum class SpecialFolder { Desktop = 3, Temp = 11 };

// The folder's path ending in "\", or "" when the platform names none. Asked afresh each call.
std::string GetSpecialFolder(SpecialFolder kind);

// Tests point a special folder at a folder of their own ("" stands for a folder the platform
// cannot name); nullopt gives the platform's folder back.
void RedirectSpecialFolder(SpecialFolder kind, std::optional<std::string> path);

// True when FindFirstFileA finds an entry at the path (folders count; the path is a pattern).
bool FileExists(const std::string& path);

// DeleteFileA; a read-only file or a folder is not deleted.
bool DeleteFileAt(const std::string& path);

// One folder listing. Empty, or holding an open find handle; a caller keeps one per level.
struct EntrySearchState {
    UniqueFind handle;
    unsigned long mask = 0;
};

// Entries whose attributes share a bit with the mask; "" marks the end of the listing.
std::string EntrySearchBegin(const std::string& pattern, unsigned long mask, EntrySearchState& state);
std::string EntrySearchNext(EntrySearchState& state);
void EntrySearchEnd(EntrySearchState& state);

// What identifies a folder or file on its volume, whatever name it is reached by.
struct FileIdentity {
    unsigned long volume = 0;
    unsigned long indexHigh = 0;
    unsigned long indexLow = 0;
    bool operator==(const FileIdentity&) const = default;
};
bool GetFileIdentity(const std::string& path, FileIdentity& identity);

// Called while a copy runs with the bytes copied so far and the total.
using CopyProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Brings source to target as fast as the volume allows: any existing target is removed and
// a hard link made; where no link can be made, the file is copied (with progress).
// True when the target exists afterwards with the source's size.
bool LinkOrCopyFile(const std::string& source, const std::string& target, const CopyProgress& progress = {});

}  // namespace platform
