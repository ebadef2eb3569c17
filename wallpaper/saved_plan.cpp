#include "wallpaper/saved_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <map>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "settings/ini_text.h"
#include "settings/settings.h"

// The file is an ini file of one [Plan] section and one [DisplayN] section per display (N from 1),
// every value in quotes so that no blank of a path is lost:
//
//     [Plan]
//     Version="1"
//     Displays="1"
//     [Display1]
//     Id="\\?\DISPLAY#1"
//     EveryDisplay="1"
//     Mode="2"
//     Fit="4"
//     Interval="10"
//     Index="3"
//     Position="0"
//     Shell="C:\Pictures\d.jpg"
//     Files="5"
//     File1="C:\Pictures\a.jpg"
//     …
//
// A set-up for every display shown on several displays keeps its list in the first of their
// sections only; the others name that section instead of Files and FileN:
//
//     ListOf="1"
namespace {

constexpr const wchar_t* kPlanSection = L"Plan";
constexpr const wchar_t* kVersion = L"1";
// No desktop has more displays than this; a count above it is damage.
constexpr std::uint64_t kMostDisplays = 64;

std::wstring quoted(std::wstring_view value)
{
    std::wstring line;
    line.reserve(value.size() + 2);
    line += L'"';
    line += value;
    line += L'"';
    return line;
}

void addEntry(std::wstring& text, std::wstring_view key, std::wstring_view value)
{
    text += key;
    text += L'=';
    text += quoted(value);
    text += L"\r\n";
}

std::wstring displaySection(std::size_t number)
{
    return L"Display" + std::to_wstring(number);
}

// The entries of a section by key; values with their quotes removed.
class Entries {
public:
    Entries(std::wstring_view text, std::wstring_view section)
    {
        for (const std::wstring& line : iniSectionLines(text, section)) {
            const std::size_t equals = line.find(L'=');
            if (equals == std::wstring::npos)
                continue;
            std::wstring value = line.substr(equals + 1);
            if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
                value = value.substr(1, value.size() - 2);
            values_.emplace(line.substr(0, equals), std::move(value));
        }
    }

    [[nodiscard]] const std::wstring* text(const std::wstring& key) const
    {
        const auto found = values_.find(key);
        return found == values_.end() ? nullptr : &found->second;
    }

    // A whole decimal number no larger than most; nothing for anything else.
    [[nodiscard]] std::optional<std::uint64_t> number(const std::wstring& key, std::uint64_t most) const
    {
        const std::wstring* value = text(key);
        if (!value || value->empty() || value->size() > 20)
            return std::nullopt;
        std::uint64_t result = 0;
        for (const wchar_t c : *value) {
            if (c < L'0' || c > L'9')
                return std::nullopt;
            const std::uint64_t digit = static_cast<std::uint64_t>(c - L'0');
            if (digit > most || result > (most - digit) / 10)
                return std::nullopt;
            result = result * 10 + digit;
        }
        return result;
    }

    [[nodiscard]] std::optional<double> seconds(const std::wstring& key) const
    {
        const std::wstring* value = text(key);
        if (!value || value->empty())
            return std::nullopt;
        wchar_t* end = nullptr;
        const double result = std::wcstod(value->c_str(), &end);
        if (end != value->c_str() + value->size() || !std::isfinite(result) || result < 0.0)
            return std::nullopt;
        return result;
    }

private:
    std::map<std::wstring, std::wstring> values_;
};

std::optional<SavedDisplay> decodeDisplay(std::wstring_view text, std::size_t number,
                                          const std::vector<SavedDisplay>& before)
{
    const Entries entries(text, displaySection(number));
    SavedDisplay saved;
    const std::wstring* id = entries.text(L"Id");
    const auto every = entries.number(L"EveryDisplay", 1);
    const auto mode = entries.number(L"Mode", ModeVideo);
    const auto fit = entries.number(L"Fit", FitSpan);
    const auto interval = entries.number(L"Interval", INT32_MAX);
    const auto index = entries.number(L"Index", UINT64_MAX);
    const auto position = entries.seconds(L"Position");
    const std::wstring* shell = entries.text(L"Shell");
    const auto listOf = entries.number(L"ListOf", kMostDisplays);
    const auto count = entries.number(L"Files", kLongestSavedPlan);
    if (!id || id->empty() || !every || !mode || *mode == ModeNone || !fit || !interval ||
        !isAllowedInterval(static_cast<std::int32_t>(*interval)) || !index || !position || !shell ||
        (!count && !listOf))
        return std::nullopt;
    saved.display = *id;
    saved.shellPicture = *shell;
    WallpaperState& state = saved.state;
    state.mode = static_cast<WallpaperMode>(*mode);
    state.monitor = *every == 1 ? std::wstring() : *id;
    state.fit = static_cast<FitMode>(*fit);
    state.interval = static_cast<std::int32_t>(*interval);
    state.index = *index;
    state.position = *position;
    if (listOf) {
        // The list of an earlier section of the same set-up for every display.
        if (count || *every != 1 || *listOf == 0 || *listOf > before.size() ||
            !before[*listOf - 1].state.monitor.empty() || before[*listOf - 1].state.mode != state.mode)
            return std::nullopt;
        state.files = before[*listOf - 1].state.files;
    }
    for (std::uint64_t i = 1; count && i <= *count; ++i) {
        const std::wstring* file = entries.text(L"File" + std::to_wstring(i));
        if (!file || file->empty())
            return std::nullopt;
        state.files.push_back(*file);
    }
    // The counts every mode has: one still or video, two or more pictures of a slideshow.
    const bool filesFit = state.mode == ModeSlideshow ? state.files.size() >= 2 : state.files.size() == 1;
    if (!filesFit || state.index >= state.files.size())
        return std::nullopt;
    return saved;
}

// The index of the slideshow's picture the display shows, from its saved index on; nothing when
// it shows none of them.
std::optional<std::uint64_t> pictureShown(const AttachedDisplay& shown, const WallpaperState& state)
{
    const std::size_t count = state.files.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>((state.index + i) % count);
        if (equalsIgnoringAsciiCase(shown.wallpaper, state.files[at]))
            return at;
    }
    return std::nullopt;
}

// The display still shows what the entry left there: its saved picture, or for a slideshow any
// picture of its own (a step may have come after the last save), whose index it then takes.
bool showsSaved(const AttachedDisplay& shown, SavedDisplay& saved)
{
    if (shown.monitorId != saved.display)
        return false;
    if (equalsIgnoringAsciiCase(shown.wallpaper, saved.shellPicture))
        return true;
    if (saved.state.mode != ModeSlideshow)
        return false;
    const std::optional<std::uint64_t> index = pictureShown(shown, saved.state);
    if (!index)
        return false;
    saved.state.index = *index;
    saved.shellPicture = shown.wallpaper;
    return true;
}

} // namespace

std::string encodeSavedPlan(const std::vector<SavedDisplay>& displays)
{
    std::wstring text = L"[Plan]\r\n";
    addEntry(text, L"Version", kVersion);
    addEntry(text, L"Displays", std::to_wstring(displays.size()));
    // The section that holds the list of the set-up for every display.
    std::optional<std::size_t> everyList;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const SavedDisplay& saved = displays[i];
        const WallpaperState& state = saved.state;
        const bool sharesList = state.monitor.empty() && everyList && displays[*everyList].state.mode == state.mode &&
                                displays[*everyList].state.files == state.files;
        if (state.monitor.empty() && !everyList)
            everyList = i;
        text += L'[' + displaySection(i + 1) + L"]\r\n";
        addEntry(text, L"Id", saved.display);
        addEntry(text, L"EveryDisplay", state.monitor.empty() ? L"1" : L"0");
        addEntry(text, L"Mode", std::to_wstring(state.mode));
        addEntry(text, L"Fit", std::to_wstring(state.fit));
        // The reader takes only the intervals the menu offers.
        addEntry(text, L"Interval",
                 std::to_wstring(isAllowedInterval(state.interval) ? state.interval : kDefaultInterval));
        addEntry(text, L"Index", std::to_wstring(state.index));
        // The reader takes only a finite position.
        const double seconds = std::isfinite(state.position) ? std::max(0.0, state.position) : 0.0;
        wchar_t position[32] = {};
        std::swprintf(position, std::size(position), L"%.3f", seconds);
        addEntry(text, L"Position", position);
        addEntry(text, L"Shell", saved.shellPicture);
        if (sharesList) {
            addEntry(text, L"ListOf", std::to_wstring(*everyList + 1));
            continue;
        }
        addEntry(text, L"Files", std::to_wstring(state.files.size()));
        for (std::size_t f = 0; f < state.files.size(); ++f)
            addEntry(text, L"File" + std::to_wstring(f + 1), state.files[f]);
    }
    std::string bytes = encodeIniText(text);
    // What the reader would refuse is not written.
    if (bytes.size() > kLongestSavedPlan)
        return {};
    return bytes;
}

std::optional<std::vector<SavedDisplay>> decodeSavedPlan(std::string_view bytes)
{
    if (bytes.size() > kLongestSavedPlan)
        return std::nullopt;
    try {
        const std::wstring text = decodeIniBytes(bytes);
        const Entries plan(text, kPlanSection);
        const std::wstring* version = plan.text(L"Version");
        const auto count = plan.number(L"Displays", kMostDisplays);
        if (!version || *version != kVersion || !count)
            return std::nullopt;
        std::vector<SavedDisplay> displays;
        for (std::uint64_t i = 1; i <= *count; ++i) {
            std::optional<SavedDisplay> saved = decodeDisplay(text, i, displays);
            if (!saved)
                return std::nullopt;
            displays.push_back(std::move(*saved));
        }
        return displays;
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<SavedDisplay> resumableStates(const std::vector<SavedDisplay>& saved,
                                          const std::vector<AttachedDisplay>& shown)
{
    std::vector<SavedDisplay> resumable;
    // Any display someone else changed meanwhile keeps the set-up for every display off it: it comes
    // back whole only when every saved display still there is as it was.
    bool allIntact = true;
    std::vector<SavedDisplay> everyDisplay;
    for (const AttachedDisplay& display : shown) {
        for (SavedDisplay entry : saved) {
            if (entry.display != display.monitorId)
                continue;
            if (!showsSaved(display, entry))
                allIntact = false;
            else if (!entry.state.monitor.empty())
                resumable.push_back(std::move(entry));
            else
                everyDisplay.push_back(std::move(entry));
            break;
        }
    }
    // A display of the set-up for every display that is gone takes nothing of it with it.
    if (allIntact && !everyDisplay.empty()) {
        resumable.push_back(std::move(everyDisplay.front()));
    } else {
        for (SavedDisplay& entry : everyDisplay) {
            entry.state.monitor = entry.display;
            resumable.push_back(std::move(entry));
        }
    }
    return resumable;
}
