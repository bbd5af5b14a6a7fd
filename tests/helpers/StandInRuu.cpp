// SPDX-License-Identifier: MIT
// A stand-in for an HTC RUU, for the tests. Started with no arguments, as the shell starts a
// dropped RUU, it reads its scenario from "<own path>.scenario" (key=value lines), shows a
// dialog titled with "RUU", unpacks package files into a new {GUID} folder below %TEMP%,
// copies itself there as ARUWizard.exe and starts that copy, which shows the wizard. Both
// keep running until they are ended. What happens to their dialogs is written, line by line,
// to "<own path>.log".
//
// Started as "<exe> --dialog <log> <title> <visible|hidden>[,topmost]" it is instead an
// unrelated program's dialog, which logs every attempt to move or hide it.
//
// Its dialogs log their activation ("active <title>", "inactive <title>"): the keyboard follows it;
// and each key that reaches them ("key <virtual-key code> <title>").
// It logs the __COMPAT_LAYER it was started with ("compat layer <value>", "none" without one),
// and whether it and the wizard run in a job ("ruu in job yes|no", "wizard in job yes|no").
// Launchers ("<exe> --launcher <log> <command line>") start the command line and exit at once,
// as installers' bootstrappers do; the orphan ("<exe> --orphan <log> <RUU id> <ms> <folder>")
// waits for the RUU to exit, lives on for <ms>, writes rom.zip into the folder and exits.
//
// Scenario keys (defaults in brackets):
//   layout   = comma list of rom (rom.zip in the {GUID} folder), deeprom (one folder
//              further down), halves, deephalves; empty for none  [rom]
//   size     = bytes of each package file                       [4096]
//   packageFrom = a file whose bytes each package file carries instead  [none]
//   chunkDelayMs = pause after each MiB written (slow unpack)   [0]
//   ruuDialog = 1 | 0: the RUU's own "RUU" dialog                [1]
//   wizard   = 1 | 0: start ARUWizard.exe at all                 [1]
//   wizardTitle = the wizard dialog's title                      [ROM Update Utility]
//   wizardDelayMs = time the wizard shows only its "RUU" dialog  [300]
//   exitAfterMs = end on its own after this long (0: never)      [0]
//   launchers = launchers between the RUU and what it starts      [0]
//   orphanMs = start an orphan that outlives the RUU by this long [0: none]
//   strayList = a file of paths, one a line: first of all log "strays left N", how many of
//              them exist as it starts                           [none]
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

std::string gLogPath;
bool gLogTouches = false;

void Log(const std::string& line) {
    // Opened and closed per line: the process is ended by TerminateProcess, nothing buffered
    // may be lost.
    HANDLE file = INVALID_HANDLE_VALUE;
    // A reader may hold the log for a moment; a lost line would leave a test waiting for it.
    for (int attempt = 0; attempt < 200 && file == INVALID_HANDLE_VALUE; ++attempt) {
        file = CreateFileA(gLogPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) Sleep(5);
    }
    if (file == INVALID_HANDLE_VALUE) return;
    std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

std::string OwnPath() {
    char buffer[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return buffer;
}

long long NowMicroseconds() {
    // The system-wide performance counter: one clock for every process.
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Whole seconds and the rest apart: counter x 1,000,000 overflows 64 bits after about 10.7
    // days of a 10 MHz counter, and Wine's counts from the host's boot.
    return now.QuadPart / frequency.QuadPart * 1000000 +
           now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

std::map<std::string, std::string> ReadScenario(const std::string& path) {
    std::map<std::string, std::string> values;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return values;
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        size_t eq = text.find('=');
        if (eq != std::string::npos) values[text.substr(0, eq)] = text.substr(eq + 1);
    }
    std::fclose(file);
    return values;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ACTIVATE) {
        char title[256] = {};
        GetWindowTextA(dialog, title, sizeof title);
        Log(std::string(LOWORD(wParam) == WA_INACTIVE ? "inactive " : "active ") + title);
    }
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
        char title[256] = {};
        GetWindowTextA(dialog, title, sizeof title);
        Log("key " + std::to_string(wParam) + " " + title);
    }
    if (message == WM_WINDOWPOSCHANGING && gLogTouches) {
        char title[256] = {};
        GetWindowTextA(dialog, title, sizeof title);
        Log(std::string("touched ") + title);
    }
    if (message == WM_WINDOWPOSCHANGED) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        if (pos->flags & SWP_HIDEWINDOW) {
            char title[256] = {};
            GetWindowTextA(dialog, title, sizeof title);
            Log(std::string("hidden ") + title);
        }
    }
    return FALSE;
}

// A modeless top-level dialog: class "#32770", the given title, visible unless asked not to.
HWND ShowDialog(const std::string& title, bool visible = true) {
    struct {
        DLGTEMPLATE header;
        WORD menu, windowClass, title;
    } tmpl{};
    tmpl.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    tmpl.header.cx = 160;
    tmpl.header.cy = 60;
    HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), &tmpl.header, nullptr, DialogProc, 0);
    SetWindowTextA(dialog, title.c_str());
    if (visible) {
        ShowWindow(dialog, SW_SHOWNORMAL);
        // The time lets a benchmark measure from the moment the wizard appeared.
        Log("shown " + title + " @" + std::to_string(NowMicroseconds()));
    }
    return dialog;
}

void PumpFor(DWORD ms) {
    DWORD end = GetTickCount() + ms;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        LONG left = static_cast<LONG>(end - GetTickCount());
        if (ms != INFINITE && left <= 0) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms == INFINITE ? INFINITE : left, QS_ALLINPUT);
    }
}

bool StartCommand(const std::string& line, const std::string& folder = {}) {
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// The raw command line after its first `count` arguments, quotes left as they are.
const char* SkipArguments(const char* line, int count) {
    for (int i = 0; i < count; ++i) {
        while (*line == ' ' || *line == '\t') ++line;
        bool quoted = false;
        while (*line && (quoted || (*line != ' ' && *line != '\t'))) {
            if (*line == '"') quoted = !quoted;
            ++line;
        }
    }
    while (*line == ' ' || *line == '\t') ++line;
    return line;
}

std::string NewGuidFolderName() {
    GUID guid;
    CoCreateGuid(&guid);
    char text[64];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

void WritePackage(const std::string& path, const std::string& name, unsigned long long size, DWORD chunkDelayMs) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    // A recognisable head, then filler that tells every position apart: the byte at offset i is
    // i mod 251, a prime, so a block of any power-of-two size copied twice, skipped or out of
    // place changes the file. Each write starts at its place in one table, at no cost per byte.
    std::string head = "QF-PACKAGE " + name + "\n";
    constexpr size_t kBlock = 1 << 20;
    constexpr size_t kPeriod = 251;
    std::vector<char> pattern(kBlock + kPeriod);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i % kPeriod);
    std::vector<char> first;
    unsigned long long done = 0;
    while (done < size) {
        size_t n = static_cast<size_t>(std::min<unsigned long long>(kBlock, size - done));
        const char* data = pattern.data() + done % kPeriod;
        if (done == 0) {
            first.assign(data, data + n);
            std::copy(head.begin(), head.begin() + std::min(head.size(), n), first.begin());
            data = first.data();
        }
        DWORD written = 0;
        WriteFile(file, data, static_cast<DWORD>(n), &written, nullptr);
        done += n;
        if (chunkDelayMs) Sleep(chunkDelayMs);
    }
    CloseHandle(file);
}

// Whether the process runs inside any job.
std::string InJob() {
    BOOL inJob = FALSE;
    return IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) && inJob ? "yes" : "no";
}

int RunWizard(const std::string& title, DWORD delayMs) {
    Log("wizard started");
    Log("wizard in job " + InJob());
    ShowDialog("HTC RUU");
    PumpFor(delayMs);
    ShowDialog(title);
    PumpFor(INFINITE);
    return 0;
}

int RunLauncher() {
    Log("launcher started");
    // Program name, --launcher, log: what follows is the next program's command line.
    bool started = StartCommand(SkipArguments(GetCommandLineA(), 3));
    Log(started ? "launcher exits" : "launcher failed");
    return started ? 0 : 1;
}

int RunOrphan(DWORD ruuId, DWORD lingerMs, const std::string& folder) {
    Log("orphan started");
    if (HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, ruuId)) {
        WaitForSingleObject(parent, INFINITE);
        CloseHandle(parent);
    }
    Log("orphan alone");
    Sleep(lingerMs);
    // Still unpacking to the last: a clean-up of the Temp tree before this would miss it.
    WritePackage(folder + "\\rom.zip", "rom.zip", 4096, 0);
    Log("orphan exits @" + std::to_string(NowMicroseconds()));
    return 0;
}

// How many of the files listed in the list file (one path a line) exist.
int CountExisting(const std::string& listPath) {
    int count = 0;
    FILE* list = std::fopen(listPath.c_str(), "rb");
    if (!list) return -1;
    char line[MAX_PATH + 8];
    while (std::fgets(line, sizeof line, list)) {
        std::string path = line;
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        if (!path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) ++count;
    }
    std::fclose(list);
    return count;
}

int RunRuu() {
    std::string own = OwnPath();
    std::map<std::string, std::string> scenario = ReadScenario(own + ".scenario");
    // Before anything else: a clean of the Temp tree still running now would be caught here.
    if (scenario.count("strayList")) Log("strays left " + std::to_string(CountExisting(scenario["strayList"])));
    char layer[256] = {};
    DWORD layerLength = GetEnvironmentVariableA("__COMPAT_LAYER", layer, sizeof layer);
    Log(std::string("compat layer ") + (layerLength && layerLength < sizeof layer ? layer : "none"));
    Log("ruu in job " + InJob());
    auto get = [&](const char* key, const char* fallback) {
        auto it = scenario.find(key);
        return it == scenario.end() ? std::string(fallback) : it->second;
    };
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) on "," + a returned string.
    std::string layout(",");
    layout += get("layout", "rom");
    layout += ',';
    auto has = [&](const std::string& token) { return layout.find(',' + token + ',') != std::string::npos; };
    unsigned long long size = std::strtoull(get("size", "4096").c_str(), nullptr, 10);
    DWORD chunkDelay = std::strtoul(get("chunkDelayMs", "0").c_str(), nullptr, 10);
    DWORD exitAfter = std::strtoul(get("exitAfterMs", "0").c_str(), nullptr, 10);
    int launchers = std::atoi(get("launchers", "0").c_str());
    DWORD orphanMs = std::strtoul(get("orphanMs", "0").c_str(), nullptr, 10);

    if (get("ruuDialog", "1") == "1") ShowDialog("RUU Setup");
    PumpFor(50);

    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + NewGuidFolderName() + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string deeper = folder + "data\\";
    if (has("deeprom") || has("deephalves")) CreateDirectoryA(deeper.c_str(), nullptr);
    const std::string from = get("packageFrom", "");
    auto write = [&](const std::string& path, const char* name) {
        if (from.empty()) {
            WritePackage(path, name, size, chunkDelay);
        } else {
            CopyFileA(from.c_str(), path.c_str(), FALSE);
        }
    };
    if (has("rom")) write(folder + "rom.zip", "rom.zip");
    if (has("deeprom")) write(deeper + "rom.zip", "rom.zip");
    for (const char* half : {"rom_01.zip", "rom_02.zip"}) {
        if (has("halves")) write(folder + half, half);
        if (has("deephalves")) write(deeper + half, half);
    }
    Log("unpacked " + folder);

    // What the RUU starts goes through the launchers, the first one outermost.
    std::string launcher = folder + "Launcher.exe";
    if (launchers > 0) CopyFileA(own.c_str(), launcher.c_str(), FALSE);
    auto throughLaunchers = [&](std::string line) {
        for (int i = 0; i < launchers; ++i) line = "\"" + launcher + "\" --launcher \"" + gLogPath + "\" " + line;
        return line;
    };
    if (orphanMs > 0) {
        std::string orphan = folder + "Unpacker.exe";
        CopyFileA(own.c_str(), orphan.c_str(), FALSE);
        // The folder without its last backslash: "\"" would end the argument with a quote.
        StartCommand(throughLaunchers("\"" + orphan + "\" --orphan \"" + gLogPath + "\" " +
                                      std::to_string(GetCurrentProcessId()) + " " + std::to_string(orphanMs) + " \"" +
                                      folder.substr(0, folder.size() - 1) + "\""));
    }
    if (get("wizard", "1") == "1") {
        std::string wizard = folder + "ARUWizard.exe";
        CopyFileA(own.c_str(), wizard.c_str(), FALSE);
        StartCommand(throughLaunchers("\"" + wizard + "\" --wizard \"" + gLogPath + "\" \"" +
                                      get("wizardTitle", "ROM Update Utility") + "\" " + get("wizardDelayMs", "300")),
                     folder);
    }
    PumpFor(exitAfter ? exitAfter : INFINITE);
    Log("exited");
    return 0;
}

}  // namespace

int RunUnrelatedDialog(const std::string& title, const std::string& how) {
    Log("started " + title);
    HWND dialog = ShowDialog(title, how.find("hidden") == std::string::npos);
    if (how.find("topmost") != std::string::npos) {
        SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    PumpFor(100);
    gLogTouches = true;
    Log("ready " + title);
    PumpFor(INFINITE);
    return 0;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (__argc >= 5 && std::string(__argv[1]) == "--dialog") {
        gLogPath = __argv[2];
        return RunUnrelatedDialog(__argv[3], __argv[4]);
    }
    if (__argc >= 4 && std::string(__argv[1]) == "--launcher") {
        gLogPath = __argv[2];
        return RunLauncher();
    }
    if (__argc >= 6 && std::string(__argv[1]) == "--orphan") {
        gLogPath = __argv[2];
        return RunOrphan(std::strtoul(__argv[3], nullptr, 10), std::strtoul(__argv[4], nullptr, 10), __argv[5]);
    }
    if (__argc >= 5 && std::string(__argv[1]) == "--wizard") {
        gLogPath = __argv[2];
        return RunWizard(__argv[3], std::strtoul(__argv[4], nullptr, 10));
    }
    gLogPath = OwnPath() + ".log";
    return RunRuu();
}
