// SPDX-License-Identifier: MIT
#include "extraction/TreeSearch.h"

#include "platform/FolderListing.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace extraction {

namespace {

// Above this many bytes a path, with a name added, may pass the ANSI calls' limit of MAX_PATH:
// folders that deep are looked up by path, so what the limit hides stays hidden.
constexpr size_t kListingPathLimit = MAX_PATH - 16;
constexpr size_t kMaxNames = 32;

struct IdentityHash {
    size_t operator()(const platform::FileIdentity& identity) const {
        std::uint64_t index = (static_cast<std::uint64_t>(identity.indexHigh) << 32) | identity.indexLow;
        return std::hash<std::uint64_t>()(index * 31 + identity.volume);
    }
};
using Mask = std::uint32_t;
// For each folder met, the names it has been visited for.
using VisitedNames = std::unordered_map<platform::FileIdentity, Mask, IdentityHash>;

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A folder the walk is in or about to enter.
struct Folder {
    std::string path;  // ANSI, ending in "\"
    platform::OpenFolder open;
    std::vector<platform::ListedEntry> entries;
    bool listed = false;       // entries hold the folder's listing
    unsigned long volume = 0;  // the volume of the folder, for the identities of its plain subfolders
    bool volumeKnown = false;
};

// A subfolder as the ANSI listing names it.
struct Subfolder {
    std::string name;
    const platform::ListedEntry* entry = nullptr;  // from the parent's own listing, when read that way
    bool nameIntact = false;                       // the ANSI name stands for the entry exactly
};

// Under Wine a Unix symlink to a parent folder lists as a folder, and on Windows a junction
// does the same: without remembering where the walk has been, two such links in a tree make it
// double at every level until the path length limit stops it. Only an entry flagged as a
// reparse point can be such a link (Wine flags a symlinked folder so too, 0x410): every other
// folder's identity comes with the listing, so only links cost an open for their identity.
class Walk {
public:
    Walk(const std::vector<std::string>& names, Lookup lookup, bool firstDirectEndsWalk)
        : names_(names), lookup_(lookup), firstDirectEndsWalk_(firstDirectEndsWalk), results_(names.size()) {
        for (const std::string& name : names) {
            wideNames_.push_back(Widen(name));
            longest_ = std::max(longest_, name.size());
        }
    }

    std::vector<NameHits> Run(const std::string& root) {
        Folder top;
        top.path = root;
        platform::FileIdentity identity;
        bool known;
        if (lookup_ == Lookup::FromListing && Listable(root)) {
            top.open = platform::OpenFolder::AtPath(root);
            known = top.open.Identity(identity);
            top.listed = known && top.open.List(top.entries);
            top.volume = identity.volume;
            top.volumeKnown = known;
        } else {
            known = platform::GetFileIdentity(root, identity);
        }
        if (known) visited_[identity] = AllNames();
        Visit(top, AllNames(), true);
        return std::move(results_);
    }

private:
    Mask AllNames() const { return names_.size() >= kMaxNames ? ~Mask(0) : (Mask(1) << names_.size()) - 1; }

    bool Listable(const std::string& folderPath) const {
        return folderPath.size() + std::max<size_t>(longest_, 3) < kListingPathLimit;
    }

    std::vector<Subfolder> Subfolders(const Folder& folder) const {
        std::vector<Subfolder> subfolders;
        if (folder.listed) {
            for (const platform::ListedEntry& entry : folder.entries) {
                if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
                Subfolder sub;
                sub.entry = &entry;
                sub.nameIntact = platform::AnsiEntryName(entry.name, sub.name);
                subfolders.push_back(std::move(sub));
            }
            return subfolders;
        }
        platform::EntrySearchState listing;
        for (std::string name = platform::EntrySearchBegin(folder.path + "*.*", FILE_ATTRIBUTE_DIRECTORY, listing);
             !name.empty(); name = platform::EntrySearchNext(listing)) {
            subfolders.push_back({name, nullptr, false});
        }
        platform::EntrySearchEnd(listing);
        return subfolders;
    }

    // The identity of a subfolder, opening it only when it is a link or the listing lacks it.
    bool IdentityOf(const Folder& parent, const Subfolder& sub, Folder& folder, platform::FileIdentity& identity) {
        if (!FromListing(parent, sub)) return platform::GetFileIdentity(folder.path, identity);
        const platform::ListedEntry& entry = *sub.entry;
        if (!(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && parent.volumeKnown && entry.fileId != 0) {
            identity = {parent.volume, static_cast<unsigned long>(entry.fileId >> 32),
                        static_cast<unsigned long>(entry.fileId & 0xFFFFFFFFu)};
            folder.volume = parent.volume;
            folder.volumeKnown = true;
            return true;
        }
        folder.open = platform::OpenFolder::Inside(parent.open, entry.name);
        folder.volumeKnown = folder.open.Identity(identity);
        folder.volume = identity.volume;
        return folder.volumeKnown;
    }

    // A name the Win32 path rules would read differently inside a path (wildcards, separators,
    // a trailing dot or space, which the path parser strips) is looked up by path as before.
    bool FromListing(const Folder& parent, const Subfolder& sub) const {
        return parent.listed && sub.nameIntact && sub.name.find_first_of("*?<>\"|/:") == std::string::npos &&
               sub.name.back() != '.' && sub.name.back() != ' ' && Listable(parent.path + sub.name + "\\");
    }

    // Reads the subfolder's listing once, for its candidates and the descent alike.
    void ListOnce(const Folder& parent, const Subfolder& sub, Folder& folder, bool& tried) {
        if (tried) return;
        tried = true;
        if (!FromListing(parent, sub)) return;
        if (!folder.open) folder.open = platform::OpenFolder::Inside(parent.open, sub.entry->name);
        folder.listed = folder.open.List(folder.entries);
        if (!folder.listed) folder.entries.clear();
    }

    bool Candidate(const Folder& folder, size_t n) const {
        if (!folder.listed) return platform::FileExists(folder.path + names_[n]);
        for (const platform::ListedEntry& entry : folder.entries) {
            if (platform::EntryNamed(entry, wideNames_[n])) return true;
        }
        return false;
    }

    void Visit(const Folder& folder, Mask active, bool atRoot) {
        for (const Subfolder& sub : Subfolders(folder)) {
            if (!active) break;  // every name has met its hit in this folder's listing
            // "." and ".." and every dot folder are passed over (the byte compare is exact).
            if (sub.name.empty() || sub.name[0] == '.') continue;
            Folder child;
            child.path = folder.path + sub.name + "\\";
            platform::FileIdentity identity;
            bool known = IdentityOf(folder, sub, child, identity);
            bool listingTried = false;
            Mask descend = 0;
            Mask* visitedFor = known ? &visited_[identity] : nullptr;  // unknown: walk it, the path limit bounds it
            for (size_t n = 0; n < names_.size() && n < kMaxNames; ++n) {
                Mask bit = Mask(1) << n;
                if (!(active & bit)) continue;
                if (visitedFor) {
                    if (*visitedFor & bit) continue;
                    *visitedFor |= bit;
                }
                ListOnce(folder, sub, child, listingTried);
                if (Candidate(child, n)) {
                    results_[n].hits.push_back(child.path + names_[n]);
                    if (atRoot) results_[n].direct = true;
                    active &= ~bit;  // the listing is not advanced past a hit, for this name
                    if (atRoot && n == 0 && firstDirectEndsWalk_) return;
                } else {
                    descend |= bit;
                }
            }
            if (descend) Visit(child, descend, false);  // a hit deeper down does not end this level
        }
    }

    const std::vector<std::string>& names_;
    Lookup lookup_;
    bool firstDirectEndsWalk_;
    std::vector<std::wstring> wideNames_;
    size_t longest_ = 0;
    std::vector<NameHits> results_;
    VisitedNames visited_;
};

}  // namespace

std::vector<NameHits> FindInTree(const std::string& root, const std::vector<std::string>& names, Lookup lookup,
                                 bool firstDirectEndsWalk) {
    // An empty root would make the pattern "*.*" name the process's current folder.
    if (root.empty()) return std::vector<NameHits>(names.size());
    for (const std::string& name : names) {
        if (name.empty()) return std::vector<NameHits>(names.size());
    }
    return Walk(names, lookup, firstDirectEndsWalk).Run(root);
}

void PlaceOnDesktop(const NameHits& found, const std::string& name, PlacementReport& report,
                    const platform::CopyProgress& progress) {
    for (const std::string& candidate : found.hits) {
        ++report.hits;
        // Fetched on every hit: the desktop may have moved while a long copy ran.
        std::string desktop = platform::GetSpecialFolder(platform::SpecialFolder::Desktop);
        if (desktop.empty()) continue;
        if (platform::LinkOrCopyFile(candidate, desktop + name, progress)) ++report.placed;
    }
}

void DeleteFromTree(const std::string& root, const std::vector<std::string>& names) {
    for (const NameHits& found : FindInTree(root, names)) {
        for (const std::string& candidate : found.hits) platform::DeleteFileAt(candidate);
    }
}

}  // namespace extraction
