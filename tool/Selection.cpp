// SPDX-License-Identifier: MIT
// Choosing files by group, component and pattern, with names compared as Windows compares them.
#include "tool/Selection.h"

#include "setupreader/Names.h"

#include <memory>
#include <set>

namespace tool {

namespace {

using setupreader::CabinetFile;
using setupreader::LauncherEntry;
using setupreader::LowerAscii;

// The choices made, shared by the selection's two tests.
struct Choice {
    // Names are kept lower-cased so that lookups ignore ASCII case. anyGroup turns false as soon
    // as one --groups name is given.
    std::set<std::string> groups;  // lower case; empty: any
    bool anyGroup = true;
    std::set<std::string> componentGroups;  // lower case
    bool anyComponent = true;
    std::vector<std::string> patterns;

    // No pattern matches every path; otherwise one matching pattern is enough.
    bool Matches(const std::string& path) const {
        if (patterns.empty()) return true;
        for (const std::string& pattern : patterns)
            if (MatchesPattern(pattern, path)) return true;
        return false;
    }
    // A file's group must pass both filters. For example, with groups {"core"} and a chosen
    // component listing "Core" and "Docs", group "DOCS" is lower-cased to "docs": it is in
    // componentGroups but not in groups, so the file is left out.
    bool InGroups(const std::string& group) const {
        const std::string key = LowerAscii(group);
        return (anyGroup || groups.count(key) > 0) && (anyComponent || componentGroups.count(key) > 0);
    }
};

}  // namespace

setupreader::Selection ChooseFiles(const setupreader::Setup& setup, const Options& options,
                                   std::vector<std::string>& problems) {
    // Shared, so the lambdas returned below keep the choice alive after this call returns.
    auto choice = std::make_shared<Choice>();
    const bool launcher = !setup.LauncherFiles().empty();
    for (const std::string& name : options.groups) {
        // The launcher group's name counts as known only when the setup has launcher files.
        bool known = launcher && LowerAscii(name) == LowerAscii(setupreader::kLauncherGroup);
        for (const std::string& group : setup.GroupNames()) known = known || LowerAscii(group) == LowerAscii(name);
        if (!known) problems.push_back("no file group \"" + name + "\" in " + options.file + " (--groups lists them)");
        choice->groups.insert(LowerAscii(name));
        choice->anyGroup = false;
    }
    for (const std::string& name : options.components) {
        // Any component name, even an unknown one, stops anyComponent. Every component of that
        // name, ignoring case, adds its groups.
        choice->anyComponent = false;
        bool known = false;
        for (const setupreader::CabinetComponent& component : setup.Components()) {
            if (LowerAscii(component.name) != LowerAscii(name)) continue;
            known = true;
            for (const std::string& group : component.groups) choice->componentGroups.insert(LowerAscii(group));
        }
        if (known) continue;
        if (!setup.ComponentProblem().empty()) {
            problems.push_back("no component \"" + name + "\": " + setup.ComponentProblem());
        } else if (setup.Components().empty()) {
            problems.push_back("no component \"" + name + "\": " + options.file + " records none");
        } else {
            problems.push_back("no component \"" + name + "\" in " + options.file + " (--components lists them)");
        }
    }
    choice->patterns = options.patterns;

    // A pattern that matches none of the files the groups and components leave is told, as unzip
    // tells a name not matched: a typing slip would otherwise pass as "nothing to do".
    const bool launcherChosen =
        choice->anyComponent && (choice->anyGroup || choice->groups.count(LowerAscii(setupreader::kLauncherGroup)) > 0);
    // Launcher files count only when launcherChosen: no component was given, and either no group
    // was given or the launcher group is among them.
    for (const std::string& pattern : options.patterns) {
        bool matched = false;
        if (launcherChosen)
            for (const LauncherEntry& file : setup.LauncherFiles())
                matched = matched || MatchesPattern(pattern, file.name);
        for (const CabinetFile& file : setup.CabinetFiles())
            matched = matched || (choice->InGroups(file.group) && MatchesPattern(pattern, file.Path()));
        if (!matched)
            problems.push_back("\"" + pattern + "\" matches no file" +
                               (choice->anyGroup && choice->anyComponent ? "" : " of the groups chosen"));
    }

    setupreader::Selection selection;
    selection.flat = options.flat;
    // With any problem, both tests refuse every file, so nothing is chosen.
    if (!problems.empty()) {
        selection.cabinetFile = [](const CabinetFile&) { return false; };
        selection.launcherFile = [](const LauncherEntry&) { return false; };
        return selection;
    }
    selection.cabinetFile = [choice](const CabinetFile& file) {
        return choice->InGroups(file.group) && choice->Matches(file.Path());
    };
    // launcherChosen is captured by value, since it is a local that ends with this call.
    selection.launcherFile = [choice, launcherChosen](const LauncherEntry& file) {
        return launcherChosen && choice->Matches(file.name);
    };
    return selection;
}

}  // namespace tool
