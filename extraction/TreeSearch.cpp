#include "extraction/TreeSearch.h"

#include <set>
#include <tuple>

namespace extraction {

namespace {

constexpr unsigned long kFoldersOnly = FILE_ATTRIBUTE_DIRECTORY;

struct IdentityLess {
    bool operator()(const platform::FileIdentity& a, const platform::FileIdentity& b) const {
        return std::tie(a.volume, a.indexHigh, a.indexLow) < std::tie(b.volume, b.indexHigh, b.indexLow);
    }
};

// Under Wine a Unix symlink to a parent folder lists as an ordinary folder, and on Windows a
// junction does the same: without remembering where the walk has been, two such links in a
// tree make it double at every level until the path length limit stops it.
class Walk {
public:
    Walk(const std::string& name, const TreeAction& onHit) : name_(name), onHit_(onHit) {}

    // Marks a folder visited; false when it was visited already in this walk.
    bool Enter(const std::string& folder) {
        platform::FileIdentity identity;
        if (!platform::GetFileIdentity(folder, identity)) return true;  // unknown: walk it, the path limit bounds it
        return visited_.insert(identity).second;
    }

    bool Folder(const std::string& root) {
        bool found = false;
        platform::EntrySearchState listing;
        std::string entry = platform::EntrySearchBegin(root + "*.*", kFoldersOnly, listing);
        while (!entry.empty() && !found) {
            // "." and ".." and every dot folder are passed over (the byte compare is exact).
            if (entry[0] != '.') {
                std::string folder = root + entry + "\\";
                if (Enter(folder)) {
                    std::string candidate = folder + name_;
                    if (platform::FileExists(candidate)) {
                        onHit_(candidate);
                        found = true;
                        break;  // the listing is not advanced past a hit
                    }
                    Folder(folder);  // a hit deeper down does not end this level
                }
            }
            entry = platform::EntrySearchNext(listing);
        }
        platform::EntrySearchEnd(listing);
        return found;
    }

private:
    const std::string& name_;
    const TreeAction& onHit_;
    std::set<platform::FileIdentity, IdentityLess> visited_;
};

}  // namespace

bool WalkTree(const std::string& root, const std::string& name, const TreeAction& onHit) {
    // An empty root would make the pattern "*.*" name the process's current folder.
    if (root.empty() || name.empty()) return false;
    Walk walk(name, onHit);
    walk.Enter(root);
    return walk.Folder(root);
}

bool CopyFromTree(const std::string& root, const std::string& name, PlacementReport* report,
                  const platform::CopyProgress& progress) {
    PlacementReport local;
    PlacementReport& counts = report ? *report : local;
    return WalkTree(root, name, [&](const std::string& candidate) {
        ++counts.hits;
        // Fetched on every hit: the desktop may have moved while a long walk ran.
        std::string desktop = platform::GetSpecialFolder(platform::SpecialFolder::Desktop);
        if (desktop.empty()) return;
        if (platform::LinkOrCopyFile(candidate, desktop + name, progress)) ++counts.placed;
    });
}

bool DeleteFromTree(const std::string& root, const std::string& name) {
    return WalkTree(root, name, [](const std::string& candidate) { platform::DeleteFileAt(candidate); });
}

}  // namespace extraction
