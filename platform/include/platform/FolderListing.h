// SPDX-License-Identifier: MIT
// Folder listings read in large batches from an open folder, with each entry's file identity
// and short name, and folders opened by name relative to their open parent.
#pragma once

#include "platform/Files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ListedEntry {
    std::wstring name;
    std::wstring shortName;  // empty when the file system keeps none
    unsigned long attributes = 0;
    std::uint64_t fileId = 0;  // the file index GetFileInformationByHandle reports for it
};

// An open folder. Opening by name inside an open parent spares the system the lookup of the
// whole path from the drive root, which is most of what a path-based listing costs under Wine.
class OpenFolder {
public:
    OpenFolder() = default;
    // An ANSI path, as the other file services take them.
    static OpenFolder AtPath(const std::string& path);
    // An entry of the parent, by the name the listing gave. Links and junctions are followed.
    static OpenFolder Inside(const OpenFolder& parent, const std::wstring& name);

    explicit operator bool() const { return static_cast<bool>(handle_); }

    // Every entry but "." and "..", in the file system's order; false when the folder could
    // not be read to its end.
    bool List(std::vector<ListedEntry>& entries) const;
    // The identity of the folder itself (for a link: of the folder it leads to).
    bool Identity(FileIdentity& identity) const;

private:
    UniqueFile handle_;
};

// True when the entry's long or short name is the given name as the file system compares
// names (case-insensitively, by the system's own upper-case table).
bool EntryNamed(const ListedEntry& entry, const std::wstring& name);

// An entry name in the file services' ANSI code page, as FindNextFileA reports it; false when
// the name does not come back unchanged from that code page.
bool AnsiEntryName(const std::wstring& name, std::string& ansi);

}  // namespace platform
