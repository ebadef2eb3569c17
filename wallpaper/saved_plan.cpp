#include "wallpaper/saved_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <map>
#include <string>

#include "platform/paths.h"
#include "settings/ini_text.h"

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

std::optional<SavedDisplay> decodeDisplay(std::wstring_view text, std::size_t number)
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
    const auto count = entries.number(L"Files", kLongestSavedPlan);
    if (!id || id->empty() || !every || !mode || *mode == ModeNone || !fit || !interval || *interval == 0 || !index ||
        !position || !shell || !count)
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
    for (std::uint64_t i = 1; i <= *count; ++i) {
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

bool showsSaved(const AttachedDisplay& shown, const SavedDisplay& saved) noexcept
{
    return shown.monitorId == saved.display && equalsIgnoringAsciiCase(shown.wallpaper, saved.shellPicture);
}

} // namespace

std::string encodeSavedPlan(const std::vector<SavedDisplay>& displays)
{
    std::wstring text = L"[Plan]\r\n";
    addEntry(text, L"Version", kVersion);
    addEntry(text, L"Displays", std::to_wstring(displays.size()));
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const SavedDisplay& saved = displays[i];
        const WallpaperState& state = saved.state;
        text += L'[' + displaySection(i + 1) + L"]\r\n";
        addEntry(text, L"Id", saved.display);
        addEntry(text, L"EveryDisplay", state.monitor.empty() ? L"1" : L"0");
        addEntry(text, L"Mode", std::to_wstring(state.mode));
        addEntry(text, L"Fit", std::to_wstring(state.fit));
        addEntry(text, L"Interval", std::to_wstring(state.interval));
        addEntry(text, L"Index", std::to_wstring(state.index));
        wchar_t position[32] = {};
        std::swprintf(position, std::size(position), L"%.3f", std::max(0.0, state.position));
        addEntry(text, L"Position", position);
        addEntry(text, L"Shell", saved.shellPicture);
        addEntry(text, L"Files", std::to_wstring(state.files.size()));
        for (std::size_t f = 0; f < state.files.size(); ++f)
            addEntry(text, L"File" + std::to_wstring(f + 1), state.files[f]);
    }
    return encodeIniText(text);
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
            std::optional<SavedDisplay> saved = decodeDisplay(text, i);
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
    bool everyDisplayIntact = true;
    std::vector<const SavedDisplay*> everyDisplay;
    for (const AttachedDisplay& display : shown) {
        for (const SavedDisplay& entry : saved) {
            if (entry.display != display.monitorId)
                continue;
            if (!showsSaved(display, entry))
                everyDisplayIntact = everyDisplayIntact && !entry.state.monitor.empty();
            else if (!entry.state.monitor.empty())
                resumable.push_back(entry);
            else
                everyDisplay.push_back(&entry);
            break;
        }
    }
    // A display of the set-up for every display that is gone takes nothing of it with it.
    if (everyDisplayIntact && !everyDisplay.empty()) {
        resumable.push_back(*everyDisplay.front());
    } else {
        for (const SavedDisplay* entry : everyDisplay) {
            resumable.push_back(*entry);
            resumable.back().state.monitor = entry->display;
        }
    }
    return resumable;
}
