// SPDX-License-Identifier: MIT
// The depth-first walk of a folder tree that finds package files, and what is done with them.
#pragma once

#include "platform/Files.h"

#include <functional>
#include <string>
#include <vector>

namespace extraction {

// What the walk met for one name.
struct NameHits {
    std::vector<std::string> hits;  // candidate paths, in the order the walk met them
    bool direct = false;            // a hit lay directly inside one of the root's immediate subfolders
};

// How a subfolder's candidates are tested.
enum class Lookup {
    // Against the subfolder's own listing, read once through its open parent; a folder whose
    // path or name the ANSI calls could not carry unchanged is looked up by path instead.
    FromListing,
    // Every candidate looked up by its path and every folder opened for its identity.
    ByPath,
};

// One walk of root (a folder path ending in "\") for several bare file names at once; the
// result holds one entry per name, in the order given. For each name the walk is exactly the
// walk for that name alone: in every folder F visited, the candidates are F + S + "\" + name
// for each listed subfolder S; the root's own files are never candidates. Entries come
// unsorted; a subfolder's candidate is tested before the descent into it; folders whose name
// starts with "." are passed over. The first hit in a folder's listing ends that folder's loop
// for that name alone; a hit deeper down ends nothing above it. Folders already visited for a
// name (met again through a link) are not walked twice for it. An empty root finds nothing.
//
// With firstDirectEndsWalk the walk ends as soon as the first name meets a hit directly inside
// one of the root's immediate subfolders: a caller that then asks for the first name only
// spares the rest of the tree. The other names' results are incomplete in that case.
std::vector<NameHits> FindInTree(const std::string& root, const std::vector<std::string>& names,
                                 Lookup lookup = Lookup::FromListing, bool firstDirectEndsWalk = false);

// What placing the hits did.
struct PlacementReport {
    int hits = 0;    // files met (each one acted on)
    int placed = 0;  // of those, the ones that reached the desktop intact
};

// Brings each hit to the desktop folder under the name (hard link where the volume allows,
// else a copy, replacing what is there), the last one winning. Without a desktop folder a
// hit is counted but nothing is placed.
void PlaceOnDesktop(const NameHits& found, const std::string& name, PlacementReport& report,
                    const platform::CopyProgress& progress = {});

// One walk for all the names; the hits are deleted name by name in the order given (a read-only
// file stays).
void DeleteFromTree(const std::string& root, const std::vector<std::string>& names);

}  // namespace extraction
