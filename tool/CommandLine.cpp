// SPDX-License-Identifier: MIT
// The command line read by the C library's getopt_long (glibc's, and mingw-w64's for the .exe):
// GNU's own rules with no code of ours to keep in step with them. Its own messages are turned
// off: glibc's and mingw-w64's words differ, and both tools must say the same.
#include "tool/CommandLine.h"

#include "tool/ExitCodes.h"
#include "tool/Print.h"
#include "tool/Platform.h"
#include "tool/Usage.h"

#include "setupreader/Unicode.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>

namespace tool {

namespace {

// Options without a short name have codes past any character.
enum : int { kInfoCode = 0x100, kGroupsCode, kComponentsCode, kIncludeCode, kWorkersCode };

// The short options after getopt's flags: "-" hands each operand over in its place (so
// POSIXLY_CORRECT cannot stop the scan at the first operand), ":" tells a missing value apart.
const char kShortOptions[] = "-:lathVqjd:e:g:c:";

const option kLongOptions[] = {
    {"list", no_argument, nullptr, 'l'},
    {"all", no_argument, nullptr, 'a'},
    {"test", no_argument, nullptr, 't'},
    {"info", no_argument, nullptr, kInfoCode},
    {"groups", no_argument, nullptr, kGroupsCode},
    {"components", no_argument, nullptr, kComponentsCode},
    {"group", required_argument, nullptr, 'g'},
    {"component", required_argument, nullptr, 'c'},
    {"include", required_argument, nullptr, kIncludeCode},
    {"directory", required_argument, nullptr, 'd'},
    {"flat", no_argument, nullptr, 'j'},
    {"encoding", required_argument, nullptr, 'e'},
    {"workers", required_argument, nullptr, kWorkersCode},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// What each option's value is, for the message when it is missing.
const char* ValueName(int code) {
    switch (code) {
    case 'g': return "NAME, a file group";
    case 'c': return "NAME, a component";
    case kIncludeCode: return "PATTERN";
    case 'd': return "DIR";
    case 'e': return "NAME, an encoding such as GBK";
    case kWorkersCode: return "N, a number of threads";
    }
    return "a value";
}

// A wrong argument: the reason, then --help's first line, as GNU tools answer one.
int Wrong(const std::string& message) {
    ReportError(message);
    const char* usage = kUsage;
    WriteError(std::string(usage, std::strcspn(usage, "\n")) + "\nTry 'quillfen-extract --help' for more.\n");
    return kExitUsage;
}

// getopt_long answers an unknown and an ambiguous option alike ('?', optopt 0): the word is
// looked up again here, by getopt's own rule (a unique prefix, or the whole name).
int WrongLongOption(const std::string& word) {
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    std::vector<const option*> matches;
    for (const option* o = kLongOptions; o->name; ++o) {
        if (name == o->name) {
            matches.assign(1, o);
            break;
        }
        if (std::strncmp(o->name, name.c_str(), name.size()) == 0) matches.push_back(o);
    }
    if (matches.empty()) return Wrong("unknown option --" + name);
    if (matches.size() > 1) {
        std::string names;
        for (const option* o : matches) names += std::string(names.empty() ? "" : ", ") + "--" + o->name;
        return Wrong("ambiguous option --" + name + " (" + names + ")");
    }
    const option& found = *matches[0];
    if (found.has_arg == no_argument) return Wrong("option --" + std::string(found.name) + " takes no value");
    return Wrong("option --" + std::string(found.name) + " wants a value: " + ValueName(found.val));
}

int WrongShortOption(int code, int letter) {
    const char* known = letter != 0 && letter != ':' && letter != '-' ? std::strchr(kShortOptions, letter) : nullptr;
    if (code == ':' || (known && known[1] == ':'))
        return Wrong(std::string("option -") + char(letter) + " wants a value: " + ValueName(letter));
    return Wrong(std::string("unknown option -") + char(letter));
}

bool SetMode(Options& options, Mode mode, std::string& problem) {
    if (options.mode != Mode::kPackage && options.mode != mode) {
        problem = "--list, --all, --test, --info, --groups and --components exclude each other";
        return false;
    }
    options.mode = mode;
    return true;
}

bool ReadWorkers(const char* text, unsigned& workers) {
    char* end = nullptr;
    const unsigned long count = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || *text == '-' || *text == '+' || count == 0 || count > 1024) return false;
    workers = unsigned(count);
    return true;
}

// The operands in their places: FILE first. Extraction takes DIR as the second operand when no
// -d gave it; every other operand is a PATTERN, for the modes that select files.
std::optional<int> PlaceOperands(const std::vector<std::string>& operands, bool directoryGiven, Options& options) {
    const Mode mode = options.mode;
    const bool selects = mode == Mode::kList || mode == Mode::kAll || mode == Mode::kTest;
    const bool extracts = mode == Mode::kPackage || mode == Mode::kAll;
    if (operands.empty()) return Wrong("FILE is missing");
    options.file = operands[0];
    std::size_t next = 1;
    if (extracts && !directoryGiven && operands.size() > 1) {
        const std::string& dir = operands[1];
        // A wildcard here is a pattern typed where DIR stands: it would make a folder of that name.
        if (dir.find_first_of("*?") != std::string::npos)
            return Wrong("\"" + dir + "\" stands where DIR goes; give patterns after DIR, or DIR with -d");
        options.directory = dir;
        next = 2;
    }
    if (next < operands.size() && !selects)
        return Wrong(
            std::string("too many operands: ") +
            (mode == Mode::kPackage ? (directoryGiven ? "-d gave DIR already" : "FILE [DIR] only") : "FILE only here"));
    options.patterns.insert(options.patterns.end(), operands.begin() + std::ptrdiff_t(next), operands.end());
    return std::nullopt;
}

// What the options given say of each other, once all are read.
std::optional<int> CheckCombination(const Options& options, bool directoryGiven) {
    const Mode mode = options.mode;
    const bool selects = mode == Mode::kList || mode == Mode::kAll || mode == Mode::kTest;
    if (!selects && (!options.groups.empty() || !options.components.empty() || !options.patterns.empty()))
        return Wrong("--group, --component and PATTERN choose files for --list, --all and --test only");
    if (directoryGiven && mode != Mode::kPackage && mode != Mode::kAll)
        return Wrong("--directory (-d) names where files go: only when extracting");
    if (options.flat && mode != Mode::kAll) return Wrong("--flat (-j) goes with --all only");
    return std::nullopt;
}

}  // namespace

std::optional<int> ReadCommandLine(const std::vector<std::string>& arguments, Options& options) {
    std::vector<std::string> words;
    words.push_back("quillfen-extract");
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = int(words.size());

    opterr = 0;
    optind = 1;
    std::vector<std::string> operands;
    bool directoryGiven = false;
    std::string problem;
    for (;;) {
        const int at = optind;  // the word getopt reads next: how a wrong option is named
        const int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        if (code == -1) break;
        switch (code) {
        case 1: operands.push_back(optarg); break;
        case 'l':
            if (!SetMode(options, Mode::kList, problem)) return Wrong(problem);
            break;
        case 'a':
            if (!SetMode(options, Mode::kAll, problem)) return Wrong(problem);
            break;
        case 't':
            if (!SetMode(options, Mode::kTest, problem)) return Wrong(problem);
            break;
        case kInfoCode:
            if (!SetMode(options, Mode::kInfo, problem)) return Wrong(problem);
            break;
        case kGroupsCode:
            if (!SetMode(options, Mode::kGroups, problem)) return Wrong(problem);
            break;
        case kComponentsCode:
            if (!SetMode(options, Mode::kComponents, problem)) return Wrong(problem);
            break;
        case 'g': options.groups.push_back(optarg); break;
        case 'c': options.components.push_back(optarg); break;
        case kIncludeCode: options.patterns.push_back(optarg); break;
        case 'd':
            if (directoryGiven) return Wrong("--directory (-d) given twice");
            if (*optarg == '\0') return Wrong("--directory (-d) wants the name of a folder");
            options.directory = optarg;
            directoryGiven = true;
            break;
        case 'j': options.flat = true; break;
        case 'q': options.quiet = true; break;
        case 'e':
            options.encoding = optarg;
            if (options.encoding.empty()) return Wrong("--encoding wants the name of an encoding, such as GBK");
            break;
        case kWorkersCode:
            if (!ReadWorkers(optarg, options.workers))
                return Wrong("--workers wants a number of threads from 1 to 1024");
            break;
        case 'h':
            WriteOut(kUsage);
            FlushOut();
            return kExitOk;
        case 'V':
            // QUILLFEN_EXTRACT_VERSION comes from the build: the project's version (CMakeLists.txt).
            PrintOut("quillfen-extract %s\n", QUILLFEN_EXTRACT_VERSION);
            FlushOut();
            return kExitOk;
        default: {
            const std::string word = at < argc ? argv[std::size_t(at)] : "";
            if (word.rfind("--", 0) == 0) return WrongLongOption(word);
            return WrongShortOption(code, optopt);
        }
        }
    }
    // After "--"; read through argv, the order getopt leaves (it permutes without the "-" flag).
    for (int i = optind; i < argc; ++i) operands.push_back(argv[std::size_t(i)]);
    if (std::optional<int> exit = PlaceOperands(operands, directoryGiven, options)) return exit;
    return CheckCombination(options, directoryGiven);
}

namespace {

// The text as code points, so that ? and a set take one character of a UTF-8 name; a byte that
// starts no UTF-8 character stands for itself.
std::vector<char32_t> CodePoints(const std::string& text) {
    std::vector<char32_t> points;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = setupreader::Utf8SequenceLength(p + i, text.size() - i);
        if (length <= 1) {
            points.push_back(0xDC00 + p[i]);  // any byte as a unit that no other can equal
            if (p[i] < 0x80) points.back() = p[i];
            ++i;
            continue;
        }
        char32_t point = p[i] & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) point = (point << 6) | (p[i + k] & 0x3F);
        points.push_back(point);
        i += length;
    }
    return points;
}

// How Windows compares names: ASCII in either case, and either separator.
char32_t Fold(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    if (c == '/') return '\\';
    return c;
}

// A set "[...]" at pattern[at] (just after the "["): whether `c` is in it, and where the set
// ends. False for `ends` when the set is never closed: then "[" is a character of its own.
bool InSet(const std::vector<char32_t>& pattern, std::size_t at, char32_t c, std::size_t& end) {
    const bool negated = at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^');
    std::size_t i = negated ? at + 1 : at;
    bool found = false;
    for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
        char32_t low = Fold(pattern[i]), high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = Fold(pattern[i + 2]);
            i += 3;
        } else {
            ++i;
        }
        // A range of letters holds both cases of each, so c is tried in both.
        const char32_t upper = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
        if ((c >= low && c <= high) || (upper >= low && upper <= high)) found = true;
    }
    if (i >= pattern.size()) {
        end = std::string::npos;
        return false;
    }
    end = i + 1;
    return found != negated;
}

}  // namespace

bool MatchesPattern(const std::string& patternText, const std::string& pathText) {
    const std::vector<char32_t> pattern = CodePoints(patternText);
    const std::vector<char32_t> path = CodePoints(pathText);
    // The classic backtracking walk: on a mismatch, the last * takes one more character.
    std::size_t p = 0, s = 0, starP = std::string::npos, starS = 0;
    while (s < path.size()) {
        bool step = false;
        std::size_t nextP = p + 1;
        if (p < pattern.size()) {
            const char32_t c = Fold(path[s]);
            if (pattern[p] == '*') {
                starP = p++;
                starS = s;
                continue;
            }
            if (pattern[p] == '?') {
                step = true;
            } else if (pattern[p] == '[') {
                std::size_t end = 0;
                const bool in = InSet(pattern, p + 1, c, end);
                if (end == std::string::npos)
                    step = c == '[';
                else {
                    step = in;
                    nextP = end;
                }
            } else {
                step = Fold(pattern[p]) == c;
            }
        }
        if (step) {
            p = nextP;
            ++s;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            s = ++starS;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace tool
