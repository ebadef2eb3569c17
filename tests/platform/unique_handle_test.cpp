// The one owner template: what it closes, when, and that a move hands the handle over.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <utility>

#include "platform/com_object.h"
#include "platform/unique_handle.h"

// oleaut32 exports it (Windows and Wine); the SDK and mingw-w64 headers do not declare it.
extern "C" void WINAPI SetOaNoCache();

namespace {

// GetHandleInformation succeeds only while the handle is open in this process, so a false result
// right after an owner goes shows that the owner closed it.
bool isOpen(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

TEST(UniqueHandle, ClosesOnceWhenItGoesAndNeverAfterAMove)
{
    HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, raw);
    {
        UniqueKernelHandle first(raw);
        UniqueKernelHandle second(std::move(first));
        // A moved-from owner tests false, so its destructor at the closing brace has nothing to
        // close.
        EXPECT_FALSE(first);
        EXPECT_EQ(raw, second.get());
        UniqueKernelHandle third;
        // Move assignment into an empty owner hands raw on again, and the event must stay open
        // because third still holds it.
        third = std::move(second);
        EXPECT_TRUE(isOpen(raw));
    }
    // All three owners are gone now, and raw is closed, though only third held it at the end.
    EXPECT_FALSE(isOpen(raw));
}

TEST(UniqueHandle, ResetClosesTheOldAndReleaseGivesUp)
{
    const HANDLE one = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE two = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    UniqueKernelHandle owner(one);
    // reset with a new handle closes the one held before, so one is closed while two is taken.
    owner.reset(two);
    EXPECT_FALSE(isOpen(one));
    // release gives two back without closing it, so the test closes it itself at the end.
    const HANDLE released = owner.release();
    EXPECT_EQ(two, released);
    EXPECT_FALSE(owner);
    EXPECT_TRUE(isOpen(two));
    CloseHandle(released);
}

TEST(UniqueHandle, ClosingKeepsTheLastErrorOfTheFailedCallBeforeIt)
{
    // A window that is gone already: DestroyWindow fails and sets an error of its own, as any
    // close that fails does.
    HWND gone = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, gone);
    // The window is destroyed here, so UniqueWindow's own DestroyWindow at scope end fails and
    // sets an error of its own.
    ASSERT_TRUE(DestroyWindow(gone));
    // This error stands for an earlier failed call; the owner's destructor must leave it as it
    // was.
    SetLastError(ERROR_FILE_NOT_FOUND);
    {
        UniqueWindow window(gone);
        (void)window;
    }
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());

    HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, raw);
    UniqueKernelHandle event(raw);
    SetLastError(ERROR_ACCESS_DENIED);
    // reset closes a live handle here, and the error set before it still survives.
    event.reset();
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(isOpen(raw));
}

TEST(UniqueHandle, AFileOwnerTakesTheFailedOpenAsEmpty)
{
    // CreateFileW reports failure as INVALID_HANDLE_VALUE rather than null, and UniqueFile counts
    // that value as empty while get still returns it.
    const UniqueFile missing(CreateFileW(L"C:\\no such folder\\no such file", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_FALSE(missing);
    EXPECT_EQ(INVALID_HANDLE_VALUE, missing.get());
}

TEST(UniqueHandle, ASearchOwnerTakesTheFailedSearchAsEmptyAndAnArgumentListItsEntries)
{
    WIN32_FIND_DATAW found{};
    // FindFirstFileW also fails with INVALID_HANDLE_VALUE, which the search owner takes as empty.
    const UniqueSearch missing(FindFirstFileW(L"C:\\no such folder\\*", &found));
    EXPECT_FALSE(missing);
    const UniqueSearch windows(FindFirstFileW(L"C:\\windows\\*", &found));
    EXPECT_TRUE(windows);

    int count = 0;
    // The quotes keep the space inside one argument, so count is 3: the program, set and the path.
    const UniqueArgumentList arguments(CommandLineToArgvW(L"peltorine.exe set \"C:\\a b.png\"", &count));
    ASSERT_TRUE(arguments);
    ASSERT_EQ(3, count);
    EXPECT_STREQ(L"C:\\a b.png", arguments.get()[2]);
}

TEST(UniquePropVariant, PutClearsWhatWasHeldFirst)
{
    UniquePropVariant value;
    EXPECT_EQ(VT_EMPTY, value.get().vt);
    // put hands out the inner PROPVARIANT to be filled like an out parameter.
    PROPVARIANT* slot = value.put();
    slot->vt = VT_LPWSTR;
    // The string comes from CoTaskMemAlloc because clearing a VT_LPWSTR frees pwszVal with the
    // task allocator.
    slot->pwszVal = static_cast<wchar_t*>(CoTaskMemAlloc(4 * sizeof(wchar_t)));
    ASSERT_NE(nullptr, slot->pwszVal);
    wcscpy(slot->pwszVal, L"abc");
    EXPECT_STREQ(L"abc", value.get().pwszVal);
    EXPECT_EQ(VT_EMPTY, value.put()->vt) << "the string is freed before the slot is handed out again";
}

TEST(UniqueHandle, PutHandsOutTheSlotOfAnEmptyOwner)
{
    UniqueTaskString text;
    // On an empty owner, put gives the address of its pointer, so whatever is written through slot
    // becomes owned by text.
    wchar_t** slot = text.put();
    *slot = static_cast<wchar_t*>(CoTaskMemAlloc(4 * sizeof(wchar_t)));
    ASSERT_TRUE(text);
    wcscpy(text.get(), L"abc");
    EXPECT_STREQ(L"abc", text.get());
}

// A COM object that says when its last reference goes.
class CountedObject final : public ComObject<IUnknown> {
public:
    // The bool is held by reference so the test can see that the destructor ran after the object
    // itself is gone.
    explicit CountedObject(bool& destroyed) : destroyed_(destroyed) {}

private:
    // The destructor is private, so code outside the class can neither delete the object nor
    // create it on the stack.
    ~CountedObject() override { destroyed_ = true; }
    bool& destroyed_;
};

// AddRef then Release leaves the count unchanged and returns it, because Release returns the new
// count: one reference gives 2, then 1.
ULONG referencesOf(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

TEST(AdoptReference, TheOwnerHoldsTheObjectsFirstReferenceAndNothingMore)
{
    bool destroyed = false;
    {
        auto owner = adoptReference(new CountedObject(destroyed));
        // The copy adds a reference and Reset drops it, so the object lives on; destroyed turning
        // true at the brace shows adoptReference added none.
        auto copy = owner;
        copy.Reset();
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(nullptr, adoptReference<IUnknown>(nullptr).Get());
}

// A medium whose pUnkForRelease is a counted object: ReleaseStgMedium releases that object
// (and leaves the memory to it), so the count shows how often the owner released the medium.
TEST(UniqueStgMedium, ReleasesTheMediumOnceWhenItGoesAndNeverAfterAMove)
{
    bool destroyed = false;
    const auto holder = adoptReference(new CountedObject(destroyed));
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(nullptr, memory);
    {
        UniqueStgMedium first;
        EXPECT_FALSE(first);
        STGMEDIUM* slot = first.put();
        slot->tymed = TYMED_HGLOBAL;
        slot->hGlobal = memory;
        // CopyTo adds a reference into pUnkForRelease, so the count is 2: holder's and the
        // medium's.
        holder.CopyTo(&slot->pUnkForRelease);
        ASSERT_EQ(2u, referencesOf(holder.Get()));

        UniqueStgMedium second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(memory, second.get().hGlobal);
        UniqueStgMedium third;
        third = std::move(second);
        EXPECT_FALSE(second);
        // Both moves leave the count at 2, so moving neither releases the medium nor adds a
        // reference.
        EXPECT_EQ(2u, referencesOf(holder.Get()));
    }
    // Back to 1: the medium was released exactly once, by the last owner.
    EXPECT_EQ(1u, referencesOf(holder.Get()));
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(16u, GlobalSize(memory)) << "the medium's memory belongs to pUnkForRelease";
    GlobalFree(memory);
}

TEST(UniqueStgMedium, PutReleasesWhatWasHeldFirst)
{
    bool destroyed = false;
    UniqueStgMedium medium;
    STGMEDIUM* slot = medium.put();
    slot->tymed = TYMED_NULL;
    // The raw new gives the object its one reference, which the medium now owns.
    slot->pUnkForRelease = new CountedObject(destroyed); // the medium's one reference
    EXPECT_TRUE(medium);
    // The second put releases the medium first, so the object is destroyed and the slot comes back
    // empty.
    slot = medium.put();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(nullptr, slot->pUnkForRelease);
    EXPECT_EQ(static_cast<DWORD>(TYMED_NULL), slot->tymed);
    EXPECT_FALSE(medium);
}

// Watches the task allocator, through which oleaut32 frees a BSTR once its cache is off, and
// counts the frees of one BSTR's block (which starts just before the string, at its length).
class FreeCounter final : public ComObject<IMallocSpy> {
public:
    // The string pointer is kept as char* so that PreFree can compare block addresses with it.
    void watch(BSTR text) noexcept { watched_ = reinterpret_cast<char*>(text); }
    [[nodiscard]] int frees() const noexcept { return frees_; }

    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) noexcept override { return size; }
    void* STDMETHODCALLTYPE PostAlloc(void* actual) noexcept override { return actual; }
    void* STDMETHODCALLTYPE PreFree(void* request, BOOL) noexcept override
    {
        const auto* block = static_cast<char*>(request);
        // A block starting up to 16 bytes before the watched string is taken as that BSTR's block,
        // which begins at its length prefix.
        if (watched_ && block && block < watched_ && watched_ - block <= 16)
            ++frees_;
        return request;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) noexcept override {}
    // Like the other hooks, PreRealloc passes its request through unchanged, so the spy only
    // watches and never alters an allocation.
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** newRequest, BOOL) noexcept override
    {
        *newRequest = request;
        return size;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) noexcept override { return actual; }
    void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) noexcept override { return request; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) noexcept override { return size; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) noexcept override { return request; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) noexcept override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() noexcept override {}
    void STDMETHODCALLTYPE PostHeapMinimize() noexcept override {}

private:
    ~FreeCounter() override = default;
    const char* watched_ = nullptr;
    int frees_ = 0;
};

TEST(UniqueBstr, FreesTheStringOnceWhenItGoesAndNeverAfterAMove)
{
    const OleScope ole;
    ASSERT_TRUE(ole.started());
    // With oleaut32's cache off, SysFreeString hands the block to the task allocator at once,
    // where the spy sees it; a cached block would count zero frees.
    SetOaNoCache();
    const auto counter = adoptReference(new FreeCounter());
    ASSERT_EQ(S_OK, CoRegisterMallocSpy(counter.Get()));
    {
        UniqueBstr first(SysAllocString(L"Peltorine"));
        ASSERT_TRUE(first);
        // Watching starts only after allocation, so only this string's free is counted.
        counter->watch(first.get());
        UniqueBstr second(std::move(first));
        EXPECT_FALSE(first);
        UniqueBstr third;
        third = std::move(second);
        // "Peltorine" has 9 characters, so the string is intact after two moves.
        EXPECT_EQ(9u, SysStringLen(third.get()));
        EXPECT_EQ(0, counter->frees());
    }
    // Exactly one free once third goes, and none during the moves.
    EXPECT_EQ(1, counter->frees());
    // Revoking the spy keeps later allocations in the process from being watched.
    CoRevokeMallocSpy();
}

} // namespace
