// SPDX-License-Identifier: MIT
// The drop target driven in-process with a real file-list data object, and its registration
// with OLE against real windows.
#include "platform/DropTarget.h"
#include "platform/Handle.h"
#include "support/PlatformProbes.h"
#include "support/TempFolder.h"
#include "support/TestObjects.h"

#include <gtest/gtest.h>

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

using platform::DropTarget;

namespace {

// Every effect a source can allow; tests pass this set in so the target's answer shows what it
// chose rather than what was offered.
constexpr DWORD kAllEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
constexpr POINTL kPoint = {100, 100};

// Counts the references that ReleaseStgMedium must give back: a medium handed out with
// pUnkForRelease set is released through it instead of having its memory freed.
class MediumOwner final : public IUnknown {
public:
    // Answers only as IUnknown and adds a reference for the caller on success; any other interface
    // leaves *object null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = IsEqualIID(iid, IID_IUnknown) ? this : nullptr;
        if (*object == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // Plain counters that never delete, because the owner lives inside TestData. A count of zero
    // after a drop shows that every reference GetData handed out was given back.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++outstanding; }
    ULONG STDMETHODCALLTYPE Release() override { return --outstanding; }
    LONG outstanding = 0;
};

// A data object offering one format in global memory, as the shell offers a file list.
class TestData final : public testsupport::StackDataObject {
public:
    TestData(CLIPFORMAT format, HGLOBAL payload) : format_(format), payload_(payload) {}
    ~TestData() { GlobalFree(payload_); }
    TestData(const TestData&) = delete;
    TestData& operator=(const TestData&) = delete;

    // Checks the format first, then the medium type, then the aspect. queryAnswer is returned only
    // to a request that passes all three, so a CF_TEXT object answers DV_E_FORMATETC whatever
    // queryAnswer holds.
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        if (format == nullptr) return E_INVALIDARG;
        if (format->cfFormat != format_) return DV_E_FORMATETC;
        if ((format->tymed & TYMED_HGLOBAL) == 0) return DV_E_TYMED;
        if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
        return queryAnswer;
    }
    // Counts every call, failed ones included, and fails at once when failGetData is set. The
    // medium shares payload_ rather than copying it. Because pUnkForRelease is set,
    // ReleaseStgMedium releases owner instead of freeing the memory, so the destructor can free
    // payload_ exactly once.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        ++getDataCalls;
        if (medium == nullptr) return E_INVALIDARG;
        if (failGetData) return E_UNEXPECTED;
        if (format == nullptr || format->cfFormat != format_ || (format->tymed & TYMED_HGLOBAL) == 0)
            return DV_E_FORMATETC;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = payload_;
        owner.AddRef();
        medium->pUnkForRelease = &owner;
        return S_OK;
    }

    int getDataCalls = 0;
    bool failGetData = false;
    HRESULT queryAnswer = S_OK;  // what QueryGetData says when the format is there
    MediumOwner owner;

private:
    CLIPFORMAT format_;
    HGLOBAL payload_;
};

// Movable memory must be locked to get an address to copy into. Throws if the allocation fails;
// the caller owns the returned handle.
HGLOBAL GlobalCopy(const void* bytes, size_t size) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (memory == nullptr) throw std::runtime_error("GlobalAlloc");
    std::memcpy(GlobalLock(memory), bytes, size);
    GlobalUnlock(memory);
    return memory;
}

// DROPFILES followed by the ANSI paths, each ending in a zero, and one more zero at the end.
HGLOBAL FileListMemory(const std::vector<std::string>& paths) {
    // pFiles is the offset from the start of the block to the first path, so the paths follow the
    // header directly, and FALSE in fWide marks them as ANSI bytes. For {"C:\\x.exe"} the block is
    // the header, C:\x.exe, its zero and the closing zero.
    DROPFILES header = {};
    header.pFiles = sizeof header;
    header.fWide = FALSE;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    for (const std::string& path : paths) bytes += path + '\0';
    bytes += '\0';
    return GlobalCopy(bytes.data(), bytes.size());
}

// The caller owns the object; tests hold it in a unique_ptr, which also frees the payload through
// the destructor.
TestData* NewFileList(const std::vector<std::string>& paths) { return new TestData(CF_HDROP, FileListMemory(paths)); }

class DropTargetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ole_.Ready()); }

    // Enters with the data as a mouse drag would (left button held), then drops.
    HRESULT EnterAndDrop(IDataObject* data, DWORD keys, DWORD allowed, DWORD* enterEffect, DWORD* dropEffect) {
        *enterEffect = allowed;
        // Only DragEnter's result is checked here; Drop's is returned so each test can expect
        // E_FAIL. Both effects are in-out: each starts as the allowed set and comes back as the
        // target's choice. No DragOver runs between the two calls.
        EXPECT_EQ(target_.DragEnter(data, keys, kPoint, enterEffect), S_OK);
        *dropEffect = allowed;
        return target_.Drop(data, keys, kPoint, dropEffect);
    }

    // Declared before target_, so OLE starts before the target exists and outlasts it; events_
    // also precedes target_, so the handler's vector exists whenever the target can call it.
    platform::OleScope ole_;
    std::vector<std::string> events_;
    DropTarget target_{[this](const std::string& text) { events_.push_back(text); }};
};

// --- What a drop raises ----------------------------------------------------------------------

struct DropCase {
    const char* name;
    std::vector<std::string> paths;
    std::string text;
};

void PrintTo(const DropCase& value, std::ostream* out) { *out << value.name; }

// One path comes through bare. With two or more, every path, the last included, is followed by CR
// LF, all in a single event.
const DropCase kDropCases[] = {
    {"OneFileIsItsBarePath", {"C:\\Downloads\\RUU_Test.exe"}, "C:\\Downloads\\RUU_Test.exe"},
    {"ThreeFilesAreOneEventWithCrLfAfterEachPath",
     {"C:\\a\\RUU_1.exe", "C:\\b\\RUU_2.exe", "C:\\c\\notes.txt"},
     "C:\\a\\RUU_1.exe\r\nC:\\b\\RUU_2.exe\r\nC:\\c\\notes.txt\r\n"},
    {"TwoFilesEndInCrLfToo", {"C:\\x.exe", "C:\\y.exe"}, "C:\\x.exe\r\nC:\\y.exe\r\n"},
    // Code page 936 bytes, one with 0x5C ("\") as its trail byte, come through untouched.
    {"ChinesePathKeepsItsBytes", {"C:\\刷机\\RUU_嘰.exe"}, "C:\\刷机\\RUU_嘰.exe"},
};

class DropTargetDrops : public DropTargetTest, public ::testing::WithParamInterface<DropCase> {};

// With the left button and all effects allowed, the enter picks COPY and marks the data
// acceptable. The drop raises one event yet still answers E_FAIL, with COPY as its effect. The
// list is fetched exactly once, and the medium is released afterwards.
TEST_P(DropTargetDrops, RaiseOneEventWithTheTextAndAnswerEFail) {
    const DropCase& drop = GetParam();
    std::unique_ptr<TestData> data(NewFileList(drop.paths));
    DWORD enterEffect = 0, dropEffect = 0;
    HRESULT result = EnterAndDrop(data.get(), MK_LBUTTON, kAllEffects, &enterEffect, &dropEffect);
    EXPECT_EQ(enterEffect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_TRUE(platform::DropTargetProbe::DataAcceptable(target_));
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(dropEffect, static_cast<DWORD>(DROPEFFECT_COPY));
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0], drop.text);
    EXPECT_EQ(data->getDataCalls, 1);
    EXPECT_EQ(data->owner.outstanding, 0) << "the medium was not released";
}

// The lambda turns each case's name into its test name, so the names must be valid identifiers.
INSTANTIATE_TEST_SUITE_P(DropTarget, DropTargetDrops, ::testing::ValuesIn(kDropCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DropTargetTest, AFolderIsTakenLikeAFile) {
    testsupport::TempFolder temp;
    std::string folder = temp.MakeFolder("RUU folder");
    folder.pop_back();  // the shell drags a folder without the trailing "\"
    std::unique_ptr<TestData> data(NewFileList({folder}));
    DWORD enterEffect = 0, dropEffect = 0;
    EXPECT_EQ(EnterAndDrop(data.get(), MK_LBUTTON, kAllEffects, &enterEffect, &dropEffect), E_FAIL);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0], folder);
}

// A CF_TEXT object fails the QueryGetData check for CF_HDROP. Enter, over and drop therefore all
// answer DROPEFFECT_NONE, Drop answers E_FAIL, and GetData is never called.
TEST_F(DropTargetTest, TextIsRefused) {
    const char text[] = "C:\\Downloads\\RUU_Test.exe";
    TestData data(CF_TEXT, GlobalCopy(text, sizeof text));
    DWORD effect = kAllEffects;
    EXPECT_EQ(target_.DragEnter(&data, MK_LBUTTON, kPoint, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_FALSE(platform::DropTargetProbe::DataAcceptable(target_));
    effect = kAllEffects;
    EXPECT_EQ(target_.DragOver(MK_LBUTTON, kPoint, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    effect = kAllEffects;
    EXPECT_EQ(target_.Drop(&data, MK_LBUTTON, kPoint, &effect), E_FAIL);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(data.getDataCalls, 0);
}

// S_FALSE is a success code, yet the target treats it as a refusal: both effects come back NONE
// and nothing is raised.
TEST_F(DropTargetTest, OnlyAPlainSOkFromQueryGetDataMakesTheDataAcceptable) {
    std::unique_ptr<TestData> data(NewFileList({"C:\\RUU.exe"}));
    data->queryAnswer = S_FALSE;
    DWORD enterEffect = 0, dropEffect = 0;
    EXPECT_EQ(EnterAndDrop(data.get(), MK_LBUTTON, kAllEffects, &enterEffect, &dropEffect), E_FAIL);
    EXPECT_FALSE(platform::DropTargetProbe::DataAcceptable(target_));
    EXPECT_EQ(enterEffect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(dropEffect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_TRUE(events_.empty());
}

// The effect still comes back COPY even though no event is raised; GetData is tried once and its
// failure stops the event.
TEST_F(DropTargetTest, AListThatCannotBeFetchedRaisesNothing) {
    std::unique_ptr<TestData> data(NewFileList({"C:\\RUU.exe"}));
    data->failGetData = true;
    DWORD enterEffect = 0, dropEffect = 0;
    EXPECT_EQ(EnterAndDrop(data.get(), MK_LBUTTON, kAllEffects, &enterEffect, &dropEffect), E_FAIL);
    EXPECT_EQ(dropEffect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(data->getDataCalls, 1);
    EXPECT_TRUE(events_.empty());
}

// Uses a local target whose handler always throws. If the exception escaped Drop, the test would
// end there, and the medium must still be released after the throw.
TEST_F(DropTargetTest, AThrowingHandlerStaysInsideDropAndTheMediumIsReleased) {
    DropTarget target([](const std::string&) { throw std::runtime_error("handler failed"); });
    std::unique_ptr<TestData> data(NewFileList({"C:\\RUU.exe"}));
    DWORD effect = kAllEffects;
    target.DragEnter(data.get(), MK_LBUTTON, kPoint, &effect);
    effect = kAllEffects;
    EXPECT_EQ(target.Drop(data.get(), MK_LBUTTON, kPoint, &effect), E_FAIL);
    EXPECT_EQ(data->owner.outstanding, 0);
}

// After DragLeave the flag is cleared, so a DragOver with all effects allowed answers NONE until
// another DragEnter.
TEST_F(DropTargetTest, DragLeaveClearsTheAcceptableFlag) {
    std::unique_ptr<TestData> data(NewFileList({"C:\\RUU.exe"}));
    DWORD effect = kAllEffects;
    target_.DragEnter(data.get(), MK_LBUTTON, kPoint, &effect);
    ASSERT_TRUE(platform::DropTargetProbe::DataAcceptable(target_));
    EXPECT_EQ(target_.DragLeave(), S_OK);
    EXPECT_FALSE(platform::DropTargetProbe::DataAcceptable(target_));
    effect = kAllEffects;
    target_.DragOver(MK_LBUTTON, kPoint, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
}

// --- The effect table --------------------------------------------------------------------------

// The allowed sets, in the order of each row's expectations below.
constexpr DWORD C = DROPEFFECT_COPY, M = DROPEFFECT_MOVE, L = DROPEFFECT_LINK, N = DROPEFFECT_NONE;
// Indexes 0 to 7 of each row's expected array follow this order.
const DWORD kAllowedSets[] = {N, C, M, L, C | M, C | L, M | L, C | M | L};

struct EffectRow {
    const char* name;
    DWORD keys;
    DWORD expected[8];
};

void PrintTo(const EffectRow& value, std::ostream* out) { *out << value.name; }

// Read across a row. With neither Ctrl nor Shift, COPY is chosen when allowed, then MOVE, then
// LINK, so M|L gives MOVE. Ctrl allows only COPY and Shift only MOVE; both together give NONE.
// Mouse buttons and Alt change nothing: LeftButtonOnly equals NoKeys and ShiftWithAlt equals
// Shift.
const EffectRow kEffectRows[] = {
    {"NoKeys", 0, {N, C, M, L, C, C, M, C}},
    {"LeftButtonOnly", MK_LBUTTON, {N, C, M, L, C, C, M, C}},
    {"Ctrl", MK_CONTROL, {N, C, N, N, C, C, N, C}},
    {"Shift", MK_SHIFT, {N, N, M, N, M, N, M, M}},
    {"CtrlAndShift", MK_CONTROL | MK_SHIFT, {N, N, N, N, N, N, N, N}},
    {"CtrlShiftWithButtons", MK_CONTROL | MK_SHIFT | MK_LBUTTON | MK_RBUTTON, {N, N, N, N, N, N, N, N}},
    {"ShiftWithAlt", MK_SHIFT | MK_ALT, {N, N, M, N, M, N, M, M}},
};

class DropEffects : public DropTargetTest, public ::testing::WithParamInterface<EffectRow> {};

// Each allowed set is checked through the plain function and then through the COM methods. The
// DragOver with no keys and all effects must give COPY even when the enter gave NONE, since
// acceptability follows the data, not the allowed set. DragLeave at the end of each pass clears
// the state for the next set.
TEST_P(DropEffects, FollowTheKeysAndWhatTheSourceAllows) {
    const EffectRow& row = GetParam();
    std::unique_ptr<TestData> files(NewFileList({"C:\\RUU.exe"}));
    for (size_t i = 0; i < std::size(kAllowedSets); ++i) {
        DWORD allowed = kAllowedSets[i];
        SCOPED_TRACE("allowed " + std::to_string(allowed));
        EXPECT_EQ(platform::DropEffectFor(true, row.keys, allowed), row.expected[i]);
        // Not acceptable data gets nothing, whatever the keys.
        EXPECT_EQ(platform::DropEffectFor(false, row.keys, allowed), static_cast<DWORD>(DROPEFFECT_NONE));

        // The same through the COM methods, starting from a neutral enter each time.
        DWORD effect = allowed;
        target_.DragEnter(files.get(), row.keys, kPoint, &effect);
        EXPECT_EQ(effect, row.expected[i]);
        effect = kAllEffects;
        target_.DragOver(0, kPoint, &effect);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY)) << "DragOver recomputes from the current keys";
        effect = allowed;
        target_.DragOver(row.keys, kPoint, &effect);
        EXPECT_EQ(effect, row.expected[i]);

        // A drop raises its event exactly when an effect was chosen.
        size_t before = events_.size();
        effect = allowed;
        EXPECT_EQ(target_.Drop(files.get(), row.keys, kPoint, &effect), E_FAIL);
        EXPECT_EQ(effect, row.expected[i]);
        // Counted from before, since events_ accumulates across all eight sets: one event for a
        // chosen effect, none for NONE.
        EXPECT_EQ(events_.size() - before, row.expected[i] == DROPEFFECT_NONE ? 0u : 1u);
        target_.DragLeave();
    }
}

INSTANTIATE_TEST_SUITE_P(DropTarget, DropEffects, ::testing::ValuesIn(kEffectRows),
                         [](const auto& info) { return std::string(info.param.name); });

// QueryInterface adds a reference on success, so each pointer is released at once. object is set
// non-null before the refused query to show that the target clears it.
TEST_F(DropTargetTest, AnswersOnlyAsIUnknownAndIDropTarget) {
    void* object = nullptr;
    ASSERT_EQ(target_.QueryInterface(IID_IDropTarget, &object), S_OK);
    EXPECT_EQ(object, static_cast<IDropTarget*>(&target_));
    static_cast<IUnknown*>(object)->Release();
    ASSERT_EQ(target_.QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, static_cast<IUnknown*>(&target_));
    static_cast<IUnknown*>(object)->Release();
    object = &object;
    EXPECT_EQ(target_.QueryInterface(IID_IDataObject, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

// --- Registration ------------------------------------------------------------------------------

platform::UniqueWindow MakeWindow() {
    // The window is created without WS_VISIBLE and is never shown; UniqueWindow destroys it when
    // the test ends.
    return platform::UniqueWindow(CreateWindowExW(0, L"STATIC", L"drop here", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
}

// Whether OLE holds a drop target for the window: a second registration is refused exactly then.
bool IsRegistered(HWND window) {
    // A throwaway target used only as the second registration. If RegisterDragDrop succeeds, the
    // window was free, and the probe is revoked at once so OLE keeps no reference past this frame.
    // Any error other than DRAGDROP_E_ALREADYREGISTERED also counts as not registered.
    DropTarget probe([](const std::string&) {});
    HRESULT result = RegisterDragDrop(window, &probe);
    if (result == S_OK) {
        RevokeDragDrop(window);
        return false;
    }
    return result == DRAGDROP_E_ALREADYREGISTERED;
}

// Leaves no registration behind for OLE to call into after the test's objects are gone.
class RevokeAtEnd {
public:
    explicit RevokeAtEnd(DropTarget& target) : target_(target) {}
    // Passes nullptr because RevokeDropWindow ignores its window argument and revokes whatever the
    // target is bound to, as RevokeIgnoresTheWindowPassedAndRegisteringAgainWorks shows.
    ~RevokeAtEnd() { platform::RevokeDropWindow(target_, nullptr); }
    RevokeAtEnd(const RevokeAtEnd&) = delete;
    RevokeAtEnd& operator=(const RevokeAtEnd&) = delete;

private:
    DropTarget& target_;
};

TEST_F(DropTargetTest, ASecondRegistrationIsRefusedAndTheFirstWindowStaysRegistered) {
    platform::UniqueWindow first = MakeWindow(), second = MakeWindow();
    ASSERT_TRUE(first && second);
    // Declared after the windows, so it is destroyed first and revokes while they still exist.
    RevokeAtEnd revoke(target_);
    ASSERT_TRUE(platform::RegisterDropWindow(target_, first.Get()));
    EXPECT_EQ(platform::DropTargetProbe::BoundWindow(target_), first.Get());
    EXPECT_TRUE(IsRegistered(first.Get()));

    // A target holds one window. The refused second registration leaves both the binding and OLE's
    // record of the first window as they were.
    EXPECT_FALSE(platform::RegisterDropWindow(target_, second.Get()));
    EXPECT_EQ(platform::DropTargetProbe::BoundWindow(target_), first.Get());
    EXPECT_TRUE(IsRegistered(first.Get()));
    EXPECT_FALSE(IsRegistered(second.Get()));
    // The same window again is refused as well: bound is bound.
    EXPECT_FALSE(platform::RegisterDropWindow(target_, first.Get()));
}

TEST_F(DropTargetTest, RevokingAnUnboundTargetDoesNothing) {
    platform::UniqueWindow window = MakeWindow();
    ASSERT_TRUE(window);
    DropTarget other([](const std::string&) {});
    RevokeAtEnd revokeOther(other);
    ASSERT_TRUE(platform::RegisterDropWindow(other, window.Get()));

    // target_ is bound to nothing, so revoking it with a window that another target registered
    // must leave that registration alone.
    platform::RevokeDropWindow(target_, window.Get());
    EXPECT_EQ(platform::DropTargetProbe::BoundWindow(target_), nullptr);
    EXPECT_TRUE(IsRegistered(window.Get())) << "another target's registration was revoked";
}

TEST_F(DropTargetTest, RevokeIgnoresTheWindowPassedAndRegisteringAgainWorks) {
    platform::UniqueWindow first = MakeWindow(), second = MakeWindow();
    ASSERT_TRUE(first && second);
    RevokeAtEnd revoke(target_);
    ASSERT_TRUE(platform::RegisterDropWindow(target_, first.Get()));

    // The window passed is ignored: the revoke drops the binding to first, after which the target
    // can be registered on another window.
    platform::RevokeDropWindow(target_, second.Get());
    EXPECT_EQ(platform::DropTargetProbe::BoundWindow(target_), nullptr);
    EXPECT_FALSE(IsRegistered(first.Get()));

    EXPECT_TRUE(platform::RegisterDropWindow(target_, second.Get()));
    EXPECT_EQ(platform::DropTargetProbe::BoundWindow(target_), second.Get());
    EXPECT_TRUE(IsRegistered(second.Get()));
}

TEST_F(DropTargetTest, ARefusedWindowStaysBoundUntilRevoked) {
    platform::UniqueWindow gone = MakeWindow(), window = MakeWindow();
    ASSERT_TRUE(gone && window);
    HWND goneWindow = gone.Get();
    // Destroys the window but keeps its handle, so registering on it fails.
    gone.Reset();
    RevokeAtEnd revoke(target_);

    EXPECT_FALSE(platform::RegisterDropWindow(target_, goneWindow));
    // The failed registration still records the handle, and that binding blocks a valid window
    // until RevokeDropWindow clears it.
    EXPECT_EQ(platform::DropTargetProbe::BoundWindow(target_), goneWindow);
    EXPECT_FALSE(platform::RegisterDropWindow(target_, window.Get()));
    EXPECT_FALSE(IsRegistered(window.Get()));

    platform::RevokeDropWindow(target_, nullptr);
    EXPECT_TRUE(platform::RegisterDropWindow(target_, window.Get()));
    EXPECT_TRUE(IsRegistered(window.Get()));
}

}  // namespace
