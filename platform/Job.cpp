// SPDX-License-Identifier: MIT
#include "platform/Job.h"

#include <algorithm>
#include <cstddef>
#include <cwchar>

namespace platform {

namespace {

// A process that the run ends did not finish its work.
constexpr UINT kEndedExitCode = 1;

// ERROR_ELEVATION_REQUIRED: CreateProcess's answer to a program whose manifest demands
// administrator rights. mingw-w64's winerror.h lacks the name.
constexpr DWORD kElevationRequired = 740;

constexpr wchar_t kCompatLayer[] = L"__COMPAT_LAYER";
// Runs the program with the caller's own token, whatever its manifest asks for.
constexpr wchar_t kRunAsInvoker[] = L"RunAsInvoker";

// Room for this many ids on the first query; a bigger job is asked again with room for all.
constexpr DWORD kFirstIdCapacity = 32;

UniqueJob MakeRunJob() {
    UniqueJob job(CreateJobObjectA(nullptr, nullptr));
    if (!job) return job;
    // No JOB_OBJECT_LIMIT_BREAKAWAY_OK: whatever the program starts, with whatever flags, is in
    // the job. KILL_ON_JOB_CLOSE: the handle dies with this process, however it ends, and takes
    // the job's processes with it. Should the limit not take, the job still tracks the run.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// The command line is the quoted path alone, as the shell gives a program started by its
// default verb; the current folder is inherited, as ShellExecute with an empty folder does.
bool CreateSuspended(const std::string& path, wchar_t* environment, PROCESS_INFORMATION& info) {
    std::string line = "\"" + path + "\"";
    // CreateProcess may write into the command line: it must be a buffer of our own.
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    DWORD flags = CREATE_SUSPENDED | (environment ? CREATE_UNICODE_ENVIRONMENT : 0);
    return CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, environment, nullptr,
                          &startup, &info) != FALSE;
}

std::vector<unsigned long> JobProcessIds(HANDLE job, bool* ok = nullptr) {
    if (ok) *ok = false;
    DWORD capacity = kFirstIdCapacity;
    for (int attempt = 0; attempt < 4; ++attempt) {
        // ULONG_PTR elements keep the list's id array aligned as the structure wants it.
        constexpr size_t kHead = offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
        std::vector<ULONG_PTR> buffer((kHead + sizeof(ULONG_PTR) - 1) / sizeof(ULONG_PTR) + capacity);
        auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
        DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR));
        if (QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, bytes, nullptr)) {
            DWORD count = std::min<DWORD>(list->NumberOfProcessIdsInList, capacity);
            if (ok) *ok = true;
            return std::vector<unsigned long>(list->ProcessIdList, list->ProcessIdList + count);
        }
        // ERROR_MORE_DATA: processes were started since the count was taken.
        if (GetLastError() != ERROR_MORE_DATA) return {};
        capacity = std::max(capacity * 2, list->NumberOfAssignedProcesses + kFirstIdCapacity);
    }
    return {};
}

}  // namespace

RunProcesses::RunProcesses(UniqueJob job) : job_(std::move(job)) {}

RunProcesses::RunProcesses(ProcessTree tree) : tree_(std::move(tree)) {}

std::vector<unsigned long> RunProcesses::ProcessIds() {
    if (job_) return JobProcessIds(job_.Get());
    if (tree_) return tree_->ProcessIds();
    return {};
}

bool RunProcesses::AllExited() {
    if (job_) {
        // The job's own count: it includes every process started through launchers long gone.
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
        if (QueryInformationJobObject(job_.Get(), JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                      nullptr)) {
            return accounting.ActiveProcesses == 0;
        }
        // Without the count, only a list read and found empty says the run is over: ending the
        // wait on a failed query would end the run under a living RUU.
        bool listed = false;
        std::vector<unsigned long> ids = JobProcessIds(job_.Get(), &listed);
        return listed && ids.empty();
    }
    if (tree_) {
        // The members may all be gone while a descendant not seen yet lives on: look once more.
        if (!tree_->AllExited()) return false;
        tree_->Refresh();
        return tree_->AllExited();
    }
    return true;
}

std::vector<HWND> RunProcesses::Dialogs() {
    if (tree_) return tree_->Dialogs();
    if (!job_) return {};
    std::vector<HWND> dialogs = TopLevelDialogs();
    // The job is asked only when there is a dialog to judge; a window's owner is alive while the
    // window is, so an id in the job's list names that very process.
    if (dialogs.empty()) return dialogs;
    std::vector<unsigned long> ids = JobProcessIds(job_.Get());
    std::erase_if(dialogs,
                  [&](HWND window) { return std::find(ids.begin(), ids.end(), WindowProcessId(window)) == ids.end(); });
    return dialogs;
}

void RunProcesses::TerminateAll() {
    if (job_) TerminateJobObject(job_.Get(), kEndedExitCode);
    if (tree_) tree_->TerminateAll();
}

RunProcesses StartProgram(const std::string& path, const StartSeams& seams) {
    UniqueJob job = seams.refuseJob ? UniqueJob() : MakeRunJob();

    PROCESS_INFORMATION info = {};
    DWORD error = kElevationRequired;
    if (!seams.firstStartNeedsElevation) error = CreateSuspended(path, nullptr, info) ? ERROR_SUCCESS : GetLastError();
    if (error == kElevationRequired) {
        // The manifest demands administrator rights and this process has none. Elevated through
        // a prompt, the RUU would be out of reach (an unelevated program can neither hide an
        // elevated one's windows nor end its processes); at the user's own level it unpacks into
        // the user's Temp folder all the same. The variable goes to the child alone.
        std::vector<wchar_t> environment = EnvironmentWith(kCompatLayer, kRunAsInvoker);
        error = CreateSuspended(path, environment.data(), info) ? ERROR_SUCCESS : GetLastError();
    }
    if (error != ERROR_SUCCESS) return {};
    UniqueProcess process(info.hProcess);
    UniqueThread thread(info.hThread);

    // Assigned before its first instruction: nothing it starts can escape the job.
    bool inJob = job && AssignProcessToJobObject(job.Get(), process.Get());
    if (ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
        TerminateProcess(process.Get(), kEndedExitCode);
        return {};
    }
    if (inJob) return RunProcesses(std::move(job));
    // Refused, e.g. this process is in a job that allows neither nesting nor breakaway: the
    // run follows the process tree as well as snapshots can.
    return RunProcesses(ProcessTree(std::move(process)));
}

std::vector<wchar_t> EnvironmentWith(const std::wstring& name, const std::wstring& value) {
    std::vector<std::wstring> entries;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) entries.emplace_back(entry);
        FreeEnvironmentStringsW(strings);
    }
    // Entries such as "=C:=C:\" are the current folders of drives: their leading "=" belongs to
    // the name.
    auto nameOf = [](const std::wstring& entry) { return entry.substr(0, entry.find(L'=', 1)); };
    auto compare = [&](const std::wstring& entry) {
        std::wstring entryName = nameOf(entry);
        return CompareStringOrdinal(entryName.c_str(), static_cast<int>(entryName.size()), name.c_str(),
                                    static_cast<int>(name.size()), TRUE);
    };
    std::erase_if(entries, [&](const std::wstring& entry) { return compare(entry) == CSTR_EQUAL; });
    // Windows keeps a block sorted by name without regard to case; the new entry goes where
    // that order puts it.
    auto at = std::find_if(entries.begin(), entries.end(),
                           [&](const std::wstring& entry) { return compare(entry) == CSTR_GREATER_THAN; });
    entries.insert(at, name + L"=" + value);

    std::vector<wchar_t> block;
    for (const std::wstring& entry : entries)
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    block.push_back(L'\0');
    return block;
}

}  // namespace platform
