/*
 * Implements a fake IDesktopWallpaper that tests configure directly, register as the class object
 * for CLSID_DesktopWallpaper, and then inspect. Each interface method first asks
 * takeInjectedFailure whether a queued failure applies, then checks its arguments against the
 * in-memory displays, slideshow and flags, and ends by passing its arguments and result to record,
 * so calls_ lists every call in order. The methods share that state: SetWallpaper ends any
 * slideshow, and startSlideshow copies the first slideshow path onto every display and turns the
 * desktop on. state() and callsText() turn the state and the call log into text for assertions,
 * and the registration object revokes the class object when it goes away.
 */
#include "tests/support/fake_desktop_wallpaper.h"
#include "tests/support/temp_folder.h"
#include "platform/paths.h"
#include "platform/unique_handle.h"

#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <ostream>
#include <utility>

using Microsoft::WRL::ComPtr;

namespace {

// A null pointer becomes "(null)", so recorded arguments keep a null pointer apart from an empty
// string.
std::wstring text(LPCWSTR value)
{
    return value ? std::wstring(value) : std::wstring(L"(null)");
}

// 32 wide characters hold the 20 digits of the largest unsigned long long plus the terminator.
std::wstring decimal(unsigned long long value)
{
    wchar_t buffer[32] = {};
    swprintf(buffer, 32, L"%llu", value);
    return buffer;
}

// Always eight upper-case hex digits after "0x", so S_OK prints as 0x00000000. The whole text
// takes 11 of the 16 characters.
std::wstring hexResult(HRESULT value)
{
    wchar_t buffer[16] = {};
    swprintf(buffer, 16, L"0x%08lX", static_cast<unsigned long>(value));
    return buffer;
}

// The separator goes only between parts: {"a", "b"} with ", " gives "a, b", one part gives that
// part, and no parts give an empty string.
std::wstring joined(const std::vector<std::wstring>& parts, const wchar_t* separator)
{
    std::wstring result;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result += separator;
        result += parts[i];
    }
    return result;
}

// A task-allocated copy, as the shell hands out strings; null when out of memory.
LPWSTR taskCopy(const std::wstring& value)
{
    // The byte count includes the terminator, and the copy includes it too. The caller frees the
    // copy with CoTaskMemFree.
    const size_t bytes = (value.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy)
        std::copy(value.c_str(), value.c_str() + value.size() + 1, copy);
    return copy;
}

// The class object behind registerAsDesktopWallpaperClass: every instance is the one fake.
class FakeClassFactory final : public ComObject<IClassFactory> {
public:
    // Holding a reference keeps the fake alive for as long as the class object is registered.
    explicit FakeClassFactory(ComPtr<FakeDesktopWallpaper> target) : target_(std::move(target)) {}

    // No new object is made: QueryInterface on the one fake means every created instance shares
    // its state and call log. *object is cleared first, so any failure leaves it null, and
    // aggregation is refused.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return target_->QueryInterface(riid, object);
    }
    // There is no server lifetime to count, so lock requests are accepted and ignored.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }

private:
    ~FakeClassFactory() override = default;

    ComPtr<FakeDesktopWallpaper> target_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Records

std::wstring FakeDesktopCall::toString() const
{
    // Gives text such as SetWallpaper(a, b) -> 0x00000000.
    return method + L"(" + joined(arguments, L", ") + L") -> " + hexResult(result);
}

// A one-line summary for assertion messages. Position and slideshow options print as their numeric
// values, and displays print in the order they were added.
std::wstring FakeDesktopState::toString() const
{
    std::wstring out = L"{displays: [";
    for (size_t i = 0; i < displays.size(); ++i) {
        if (i > 0)
            out += L", ";
        out += displays[i].id + L" = \"" + displays[i].wallpaper + L"\"";
    }
    out += L"], position: " + decimal(static_cast<unsigned>(position));
    out += L", background: " + decimal(backgroundColor);
    out += enabled ? L", enabled" : L", disabled";
    if (slideshow)
        out += L", slideshow: [" + joined(slideshowPaths, L"|") + L"]";
    else
        out += L", no slideshow";
    out += L", slideshow options: " + decimal(static_cast<unsigned>(slideshowOptions));
    out += L", tick: " + decimal(slideshowTick) + L"}";
    return out;
}

// These PrintTo overloads let assertion output show states and calls as readable text, passed
// through utf8.
void PrintTo(const FakeDesktopState& state, std::ostream* out)
{
    *out << utf8(state.toString());
}

void PrintTo(const FakeDesktopCall& call, std::ostream* out)
{
    *out << utf8(call.toString());
}

// ---------------------------------------------------------------------------------------------
// Shell item arrays

ComPtr<IShellItemArray> makeShellItemArray(const std::vector<std::wstring>& paths)
{
    // Any path that fails to parse, or an empty path list, gives a null array. The ID lists parsed
    // so far are freed at the end whether or not the array was made.
    std::vector<PIDLIST_ABSOLUTE> lists;
    bool parsed = true;
    for (const std::wstring& path : paths) {
        PIDLIST_ABSOLUTE list = nullptr;
        if (FAILED(SHParseDisplayName(path.c_str(), nullptr, &list, 0, nullptr))) {
            parsed = false;
            break;
        }
        lists.push_back(list);
    }
    ComPtr<IShellItemArray> items;
    if (parsed && !lists.empty()) {
        // The API takes an array of const ID lists, so the pointers are copied into a vector of
        // that type.
        std::vector<PCIDLIST_ABSOLUTE> constLists(lists.begin(), lists.end());
        if (FAILED(SHCreateShellItemArrayFromIDLists(static_cast<UINT>(constLists.size()), constLists.data(), &items)))
            items.Reset();
    }
    for (PIDLIST_ABSOLUTE list : lists)
        CoTaskMemFree(list);
    return items;
}

// A null array or a failed count gives an empty list. An unreadable item adds a placeholder, so
// the list still has one entry per item.
std::vector<std::wstring> shellItemArrayPaths(IShellItemArray* items)
{
    std::vector<std::wstring> paths;
    DWORD count = 0;
    if (!items || FAILED(items->GetCount(&count)))
        return paths;
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IShellItem> item;
        LPWSTR path = nullptr;
        if (SUCCEEDED(items->GetItemAt(i, &item)) && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
            paths.emplace_back(path);
            CoTaskMemFree(path);
        } else {
            paths.emplace_back(L"(unreadable item)");
        }
    }
    return paths;
}

// ---------------------------------------------------------------------------------------------
// Registration

DesktopWallpaperRegistration::DesktopWallpaperRegistration(DesktopWallpaperRegistration&& other) noexcept
    : result_(std::exchange(other.result_, E_UNEXPECTED)), cookie_(std::exchange(other.cookie_, 0))
{
}

// This object's registration is revoked before it takes the other's. The moved-from object is left
// with E_UNEXPECTED and cookie 0, so its destructor revokes nothing.
DesktopWallpaperRegistration& DesktopWallpaperRegistration::operator=(DesktopWallpaperRegistration&& other) noexcept
{
    if (this != &other) {
        if (cookie_ != 0)
            CoRevokeClassObject(cookie_);
        result_ = std::exchange(other.result_, E_UNEXPECTED);
        cookie_ = std::exchange(other.cookie_, 0);
    }
    return *this;
}

// A zero cookie means nothing was registered, as after a failed registration or a move.
DesktopWallpaperRegistration::~DesktopWallpaperRegistration()
{
    if (cookie_ != 0)
        CoRevokeClassObject(cookie_);
}

DesktopWallpaperRegistration FakeDesktopWallpaper::registerAsDesktopWallpaperClass()
{
    // The factory receives this, so it holds a reference to the fake for the life of the
    // registration.
    const auto factory = adoptReference<IClassFactory>(new FakeClassFactory(this));
    DWORD cookie = 0;
    // Both contexts, so that CLSCTX_ALL finds the class object whichever it asks for first.
    const HRESULT hr = CoRegisterClassObject(CLSID_DesktopWallpaper, factory.Get(),
                                             CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    // The cookie is kept only on success, so a failed registration is never revoked. The HRESULT
    // is kept alongside it.
    return DesktopWallpaperRegistration(hr, SUCCEEDED(hr) ? cookie : 0);
}

// ---------------------------------------------------------------------------------------------
// Configuration and observation

ComPtr<FakeDesktopWallpaper> FakeDesktopWallpaper::create()
{
    return adoptReference(new FakeDesktopWallpaper());
}

// Displays keep their order of addition, which is the index order GetMonitorDevicePathAt uses. A
// duplicate id is stored, but findDisplay only ever finds the first.
void FakeDesktopWallpaper::addDisplay(const std::wstring& id, RECT rect, const std::wstring& wallpaper)
{
    displays_.push_back(Display{id, rect, wallpaper, S_OK});
}

// An unknown id is ignored. GetMonitorRECT then returns hr for this display instead of its
// rectangle.
void FakeDesktopWallpaper::failMonitorRect(const std::wstring& id, HRESULT hr)
{
    if (Display* display = findDisplay(id))
        display->rectResult = hr;
}

// Removes every display with this id, duplicates included.
void FakeDesktopWallpaper::removeDisplay(const std::wstring& id)
{
    std::erase_if(displays_, [&](const Display& display) { return display.id == id; });
}

// An unknown id is ignored.
void FakeDesktopWallpaper::setWallpaperOf(const std::wstring& id, const std::wstring& wallpaper)
{
    if (Display* display = findDisplay(id))
        display->wallpaper = wallpaper;
}

void FakeDesktopWallpaper::setPosition(DESKTOP_WALLPAPER_POSITION position)
{
    position_ = position;
}
void FakeDesktopWallpaper::setBackgroundColor(COLORREF color)
{
    backgroundColor_ = color;
}
void FakeDesktopWallpaper::setEnabled(bool enabled)
{
    enabled_ = enabled;
}
// Only a failing hr has any effect. SetWallpaper compares it with FAILED, so S_OK lets empty
// wallpapers through again.
void FakeDesktopWallpaper::failEmptyWallpaper(HRESULT hr)
{
    emptyWallpaperResult_ = hr;
}

// Entries are checked in order of addition and the first match wins. The extension is compared
// with the dot included, as in ".jpg".
void FakeDesktopWallpaper::refuseExtension(const std::wstring& extension, HRESULT hr)
{
    refusedExtensions_.emplace_back(extension, hr);
}

HRESULT FakeDesktopWallpaper::refusalOf(std::wstring_view path) const
{
    // Only the last dot in the name part counts: for "pic.tar.JPG" the text ".JPG" is compared,
    // ignoring ASCII case, with each refused extension. A name with no dot is never refused.
    const std::wstring_view name = path.substr(fileNameOffset(path));
    const std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring_view::npos)
        return S_OK;
    for (const auto& [extension, result] : refusedExtensions_) {
        if (equalsIgnoringAsciiCase(name.substr(dot), extension))
            return result;
    }
    return S_OK;
}

// Sets the slideshow directly, without recording a call or checking injections. Unlike
// SetSlideshow, it accepts an empty array, and a null array ends the slideshow while still storing
// the options and tick.
void FakeDesktopWallpaper::setShellSlideshow(ComPtr<IShellItemArray> items, DESKTOP_SLIDESHOW_OPTIONS options,
                                             UINT tick)
{
    slideshowOptions_ = options;
    slideshowTick_ = tick;
    if (!items) {
        endSlideshow();
        return;
    }
    std::vector<std::wstring> paths = shellItemArrayPaths(items.Get());
    startSlideshow(std::move(items), std::move(paths));
}

// The slideshow flag is just whether an array is held, so an empty array set through
// setShellSlideshow still counts.
FakeDesktopState FakeDesktopWallpaper::state() const
{
    FakeDesktopState state;
    for (const Display& display : displays_)
        state.displays.push_back({display.id, display.wallpaper});
    state.position = position_;
    state.backgroundColor = backgroundColor_;
    state.enabled = enabled_;
    state.slideshow = slideshow_ != nullptr;
    state.slideshowOptions = slideshowOptions_;
    state.slideshowTick = slideshowTick_;
    state.slideshowPaths = slideshowPaths_;
    return state;
}

std::wstring FakeDesktopWallpaper::wallpaperOf(const std::wstring& id) const
{
    const Display* display = findDisplay(id);
    // An unknown id gives an empty string, the same as a display with no wallpaper.
    return display ? display->wallpaper : std::wstring();
}

void FakeDesktopWallpaper::clearCalls()
{
    calls_.clear();
}

// Counts every recorded call to the method, including ones that failed or had a failure injected.
int FakeDesktopWallpaper::callCount(std::wstring_view method) const
{
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const FakeDesktopCall& call) { return call.method == method; }));
}

std::wstring FakeDesktopWallpaper::callsText() const
{
    // Calls are numbered from 1 under a header giving their total.
    std::wstring out = L"IDesktopWallpaper calls (" + decimal(calls_.size()) + L"):\n";
    for (size_t i = 0; i < calls_.size(); ++i)
        out += L"  " + decimal(i + 1) + L". " + calls_[i].toString() + L"\n";
    return out;
}

void FakeDesktopWallpaper::failNthCallOf(std::wstring_view method, int n, HRESULT hr)
{
    // n counts from the next matching call, and n = 1 means that call itself. remaining is n - 1,
    // because takeInjectedFailure fires when the count reaches zero: for n = 3, two calls pass and
    // the third fails.
    injections_.push_back(Injection{std::wstring(method), n - 1, false, hr});
}

void FakeDesktopWallpaper::failEveryCallOf(std::wstring_view method, HRESULT hr)
{
    // An every-call entry stays until clearFailures.
    injections_.push_back(Injection{std::wstring(method), 0, true, hr});
}

void FakeDesktopWallpaper::failNthCall(int n, HRESULT hr)
{
    // An empty method name matches every method, so this counts calls of any method.
    injections_.push_back(Injection{std::wstring(), n - 1, false, hr});
}

void FakeDesktopWallpaper::clearFailures()
{
    injections_.clear();
}

// ---------------------------------------------------------------------------------------------
// Internals

FakeDesktopWallpaper::Display* FakeDesktopWallpaper::findDisplay(std::wstring_view id)
{
    auto found = std::find_if(displays_.begin(), displays_.end(), [&](const Display& d) { return d.id == id; });
    return found == displays_.end() ? nullptr : &*found;
}

const FakeDesktopWallpaper::Display* FakeDesktopWallpaper::findDisplay(std::wstring_view id) const
{
    auto found = std::find_if(displays_.begin(), displays_.end(), [&](const Display& d) { return d.id == id; });
    return found == displays_.end() ? nullptr : &*found;
}

bool FakeDesktopWallpaper::takeInjectedFailure(std::wstring_view method, HRESULT& result)
{
    bool fired = false;
    // Every matching one-shot entry counts down on each call, even after an earlier entry has
    // fired, so overlapping injections all advance together. The first entry to fire, in order of
    // addition, sets result, and fired one-shot entries are removed.
    for (auto it = injections_.begin(); it != injections_.end();) {
        if (!it->method.empty() && it->method != method) {
            ++it;
            continue;
        }
        if (it->every) {
            if (!fired)
                result = it->result;
            fired = true;
            ++it;
        } else if (it->remaining-- == 0) {
            if (!fired)
                result = it->result;
            fired = true;
            it = injections_.erase(it);
        } else {
            ++it;
        }
    }
    return fired;
}

HRESULT FakeDesktopWallpaper::record(const wchar_t* method, std::vector<std::wstring> arguments, HRESULT result)
{
    // Returning result lets each interface method record its call and return in a single step.
    calls_.push_back(FakeDesktopCall{method, std::move(arguments), result});
    return result;
}

// An empty path list leaves every display's wallpaper as it was. The desktop is turned on either
// way.
void FakeDesktopWallpaper::startSlideshow(ComPtr<IShellItemArray> items, std::vector<std::wstring> paths)
{
    // The shell shows the current slideshow picture on every display.
    if (!paths.empty()) {
        for (Display& display : displays_)
            display.wallpaper = paths.front();
    }
    slideshow_ = std::move(items);
    slideshowPaths_ = std::move(paths);
    enabled_ = true;
}

// Options, tick and the enabled flag stay as they were.
void FakeDesktopWallpaper::endSlideshow()
{
    slideshow_.Reset();
    slideshowPaths_.clear();
}

// ---------------------------------------------------------------------------------------------
// IDesktopWallpaper

HRESULT FakeDesktopWallpaper::SetWallpaper(LPCWSTR monitorID, LPCWSTR wallpaper) noexcept
{
    // The arguments are captured before any check, so every outcome, injected failures included,
    // is recorded with the same text.
    std::vector<std::wstring> arguments{text(monitorID), text(wallpaper)};
    HRESULT hr = S_OK;
    // An injected failure returns before any state changes.
    if (takeInjectedFailure(L"SetWallpaper", hr))
        return record(L"SetWallpaper", std::move(arguments), hr);

    // A null monitor ID targets every display.
    Display* target = monitorID ? findDisplay(monitorID) : nullptr;
    // The order of checks decides which error wins: a null wallpaper, then an unknown monitor,
    // then a failing empty wallpaper, then a refused extension. An unknown monitor with a refused
    // extension returns kUnknownMonitorResult.
    if (!wallpaper)
        hr = E_INVALIDARG;
    else if (monitorID && !target)
        hr = kUnknownMonitorResult;
    else if (!*wallpaper && FAILED(emptyWallpaperResult_))
        hr = emptyWallpaperResult_;
    else if (const HRESULT refused = refusalOf(wallpaper); FAILED(refused))
        hr = refused;
    else {
        if (target)
            target->wallpaper = wallpaper;
        else
            for (Display& display : displays_)
                display.wallpaper = wallpaper;
        // Any successful set ends the slideshow. An empty wallpaper leaves the enabled flag as it
        // was, while a non-empty one turns it on.
        endSlideshow();
        if (*wallpaper)
            enabled_ = true;
    }
    return record(L"SetWallpaper", std::move(arguments), hr);
}

HRESULT FakeDesktopWallpaper::GetWallpaper(LPCWSTR monitorID, LPWSTR* wallpaper) noexcept
{
    std::vector<std::wstring> arguments{text(monitorID)};
    HRESULT hr = S_OK;
    // The injection is consumed before the pointer check, so a queued failure counts down even
    // when the out pointer is null, and it wins over E_POINTER.
    const bool injected = takeInjectedFailure(L"GetWallpaper", hr);
    if (!wallpaper)
        return record(L"GetWallpaper", std::move(arguments), injected ? hr : E_POINTER);
    *wallpaper = nullptr;
    if (injected)
        return record(L"GetWallpaper", std::move(arguments), hr);

    std::wstring path;
    if (monitorID) {
        const Display* display = findDisplay(monitorID);
        if (!display)
            return record(L"GetWallpaper", std::move(arguments), kUnknownMonitorResult);
        path = display->wallpaper;
    } else {
        const bool allSame = std::all_of(displays_.begin(), displays_.end(), [&](const Display& display) {
            return display.wallpaper == displays_.front().wallpaper;
        });
        // With no monitor, S_FALSE comes back when a slideshow is running or the displays differ,
        // along with an empty string. With no displays, all_of is true and an empty string comes
        // back with S_OK.
        if (slideshow_ || !allSame)
            hr = S_FALSE;
        else if (!displays_.empty())
            path = displays_.front().wallpaper;
    }
    *wallpaper = taskCopy(path);
    // A failed allocation sets E_OUTOFMEMORY and leaves the out pointer null.
    if (!*wallpaper)
        hr = E_OUTOFMEMORY;
    return record(L"GetWallpaper", std::move(arguments), hr);
}

HRESULT FakeDesktopWallpaper::GetMonitorDevicePathAt(UINT monitorIndex, LPWSTR* monitorID) noexcept
{
    std::vector<std::wstring> arguments{decimal(monitorIndex)};
    HRESULT hr = S_OK;
    const bool injected = takeInjectedFailure(L"GetMonitorDevicePathAt", hr);
    if (!monitorID)
        return record(L"GetMonitorDevicePathAt", std::move(arguments), injected ? hr : E_POINTER);
    *monitorID = nullptr;
    if (injected)
        return record(L"GetMonitorDevicePathAt", std::move(arguments), hr);

    // Valid indexes run from 0 to one less than the display count. Beyond that the out pointer
    // stays null.
    if (monitorIndex >= displays_.size())
        hr = E_INVALIDARG;
    else {
        *monitorID = taskCopy(displays_[monitorIndex].id);
        if (!*monitorID)
            hr = E_OUTOFMEMORY;
    }
    return record(L"GetMonitorDevicePathAt", std::move(arguments), hr);
}

HRESULT FakeDesktopWallpaper::GetMonitorDevicePathCount(UINT* count) noexcept
{
    HRESULT hr = S_OK;
    const bool injected = takeInjectedFailure(L"GetMonitorDevicePathCount", hr);
    if (!count)
        return record(L"GetMonitorDevicePathCount", {}, injected ? hr : E_POINTER);
    *count = 0;
    // On an injected failure the count stays 0.
    if (!injected)
        *count = static_cast<UINT>(displays_.size());
    return record(L"GetMonitorDevicePathCount", {}, hr);
}

HRESULT FakeDesktopWallpaper::GetMonitorRECT(LPCWSTR monitorID, RECT* displayRect) noexcept
{
    std::vector<std::wstring> arguments{text(monitorID)};
    HRESULT hr = S_OK;
    const bool injected = takeInjectedFailure(L"GetMonitorRECT", hr);
    if (!displayRect)
        return record(L"GetMonitorRECT", std::move(arguments), injected ? hr : E_POINTER);
    *displayRect = RECT{};
    if (injected)
        return record(L"GetMonitorRECT", std::move(arguments), hr);

    // Unlike SetWallpaper, a null monitor ID here counts as an unknown monitor.
    const Display* display = monitorID ? findDisplay(monitorID) : nullptr;
    // In every failing case the rectangle stays zeroed, including when failMonitorRect has set a
    // failure for this display.
    if (!display)
        hr = kUnknownMonitorResult;
    else if (display->rectResult != S_OK)
        hr = display->rectResult;
    else
        *displayRect = display->rect;
    return record(L"GetMonitorRECT", std::move(arguments), hr);
}

HRESULT FakeDesktopWallpaper::SetBackgroundColor(COLORREF color) noexcept
{
    HRESULT hr = S_OK;
    // The colour is stored only when no failure is injected, and it is recorded as its decimal
    // value.
    if (!takeInjectedFailure(L"SetBackgroundColor", hr))
        backgroundColor_ = color;
    return record(L"SetBackgroundColor", {decimal(color)}, hr);
}

HRESULT FakeDesktopWallpaper::GetBackgroundColor(COLORREF* color) noexcept
{
    HRESULT hr = S_OK;
    const bool injected = takeInjectedFailure(L"GetBackgroundColor", hr);
    if (!color)
        return record(L"GetBackgroundColor", {}, injected ? hr : E_POINTER);
    *color = 0;
    if (!injected)
        *color = backgroundColor_;
    return record(L"GetBackgroundColor", {}, hr);
}

HRESULT FakeDesktopWallpaper::SetPosition(DESKTOP_WALLPAPER_POSITION position) noexcept
{
    std::vector<std::wstring> arguments{decimal(static_cast<unsigned>(position))};
    HRESULT hr = S_OK;
    if (!takeInjectedFailure(L"SetPosition", hr)) {
        // Values outside the enum range from DWPOS_CENTER to DWPOS_SPAN are rejected, and the
        // stored position stays unchanged.
        if (const int value = static_cast<int>(position); value < DWPOS_CENTER || value > DWPOS_SPAN)
            hr = E_INVALIDARG;
        else
            position_ = position;
    }
    return record(L"SetPosition", std::move(arguments), hr);
}

HRESULT FakeDesktopWallpaper::GetPosition(DESKTOP_WALLPAPER_POSITION* position) noexcept
{
    HRESULT hr = S_OK;
    const bool injected = takeInjectedFailure(L"GetPosition", hr);
    if (!position)
        return record(L"GetPosition", {}, injected ? hr : E_POINTER);
    *position = DWPOS_CENTER;
    if (!injected)
        *position = position_;
    return record(L"GetPosition", {}, hr);
}

HRESULT FakeDesktopWallpaper::SetSlideshow(IShellItemArray* items) noexcept
{
    // Paths are read before the injection check, so the recorded argument lists them even for
    // failed calls. A null array is recorded as "(null)".
    std::vector<std::wstring> paths = shellItemArrayPaths(items);
    std::vector<std::wstring> arguments{items ? joined(paths, L"|") : std::wstring(L"(null)")};
    HRESULT hr = S_OK;
    if (!takeInjectedFailure(L"SetSlideshow", hr)) {
        // A null or empty array is rejected. Otherwise startSlideshow takes a reference to the
        // caller's array.
        if (!items || paths.empty())
            hr = E_INVALIDARG;
        else
            startSlideshow(items, std::move(paths));
    }
    return record(L"SetSlideshow", std::move(arguments), hr);
}

HRESULT FakeDesktopWallpaper::GetSlideshow(IShellItemArray** items) noexcept
{
    HRESULT hr = S_OK;
    const bool injected = takeInjectedFailure(L"GetSlideshow", hr);
    if (!items)
        return record(L"GetSlideshow", {}, injected ? hr : E_POINTER);
    *items = nullptr;
    // CopyTo gives the caller its own reference. With no slideshow, the result is a null array
    // with S_OK.
    if (!injected && slideshow_)
        slideshow_.CopyTo(items);
    return record(L"GetSlideshow", {}, hr);
}

HRESULT FakeDesktopWallpaper::SetSlideshowOptions(DESKTOP_SLIDESHOW_OPTIONS options, UINT slideshowTick) noexcept
{
    HRESULT hr = S_OK;
    // Options and tick are stored whether or not a slideshow is running.
    if (!takeInjectedFailure(L"SetSlideshowOptions", hr)) {
        slideshowOptions_ = options;
        slideshowTick_ = slideshowTick;
    }
    return record(L"SetSlideshowOptions", {decimal(static_cast<unsigned>(options)), decimal(slideshowTick)}, hr);
}

HRESULT FakeDesktopWallpaper::GetSlideshowOptions(DESKTOP_SLIDESHOW_OPTIONS* options, UINT* slideshowTick) noexcept
{
    HRESULT hr = S_OK;
    const bool injected = takeInjectedFailure(L"GetSlideshowOptions", hr);
    // If either out pointer is null, neither is written.
    if (!options || !slideshowTick)
        return record(L"GetSlideshowOptions", {}, injected ? hr : E_POINTER);
    *options = static_cast<DESKTOP_SLIDESHOW_OPTIONS>(0);
    *slideshowTick = 0;
    if (!injected) {
        *options = slideshowOptions_;
        *slideshowTick = slideshowTick_;
    }
    return record(L"GetSlideshowOptions", {}, hr);
}

HRESULT FakeDesktopWallpaper::AdvanceSlideshow(LPCWSTR monitorID, DESKTOP_SLIDESHOW_DIRECTION direction) noexcept
{
    std::vector<std::wstring> arguments{text(monitorID), decimal(static_cast<unsigned>(direction))};
    HRESULT hr = S_OK;
    if (!takeInjectedFailure(L"AdvanceSlideshow", hr)) {
        // An unknown monitor is checked before the slideshow. A successful advance changes no
        // state, so the wallpapers stay the same.
        if (monitorID && !findDisplay(monitorID))
            hr = kUnknownMonitorResult;
        else if (!slideshow_)
            hr = E_FAIL;
    }
    return record(L"AdvanceSlideshow", std::move(arguments), hr);
}

HRESULT FakeDesktopWallpaper::GetStatus(DESKTOP_SLIDESHOW_STATE* state) noexcept
{
    HRESULT hr = S_OK;
    const bool injected = takeInjectedFailure(L"GetStatus", hr);
    if (!state)
        return record(L"GetStatus", {}, injected ? hr : E_POINTER);
    *state = static_cast<DESKTOP_SLIDESHOW_STATE>(0);
    // Both flags can be set at once. An injected failure leaves the state at zero.
    if (!injected) {
        int flags = 0;
        if (enabled_)
            flags |= DSS_ENABLED;
        if (slideshow_)
            flags |= DSS_SLIDESHOW;
        *state = static_cast<DESKTOP_SLIDESHOW_STATE>(flags);
    }
    return record(L"GetStatus", {}, hr);
}

HRESULT FakeDesktopWallpaper::Enable(BOOL enable) noexcept
{
    HRESULT hr = S_OK;
    // Any non-zero BOOL counts as enabled and is recorded as "1".
    if (!takeInjectedFailure(L"Enable", hr))
        enabled_ = enable != FALSE;
    return record(L"Enable", {enable ? std::wstring(L"1") : std::wstring(L"0")}, hr);
}
