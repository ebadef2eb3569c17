/*
 * Runs a seeded fuzz campaign for one parser target. runFuzz first feeds each seed unchanged, then
 * a run of mutated inputs. Each input gets its own generator, seeded from the campaign seed, a
 * hash of the parser name and the input's index, so any input can be rebuilt alone from the replay
 * line. Mutator copies a seed, or makes random bytes, and applies one or more edits lined up on
 * the target's character unit, never letting the result grow past the target's longest length.
 * While an input is checked, its label and start time sit in globals that a watchdog thread and an
 * unhandled exception filter read, so a hang or crash names the input. A failure saves the input's
 * bytes and ends the run. Helpers turn UTF-16 text into little-endian bytes and back, read a
 * folder tree into a map, and add corpus files to the seeds.
 */
#include "tests/fuzz/fuzzing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace {

// A parser that takes longer than this over one input is taken as hung. Far above anything a
// parser needs (a few milliseconds): a bound for a loop that does not end, not a speed goal.
constexpr ULONGLONG kDefaultInputLimitSeconds = 30;

// Base 0 lets strtoull accept decimal, 0x hex or leading-zero octal, so "0x10" gives 16. Unset or
// empty gives the fallback, while text strtoull cannot read gives 0.
std::uint64_t environmentNumber(const char* name, std::uint64_t fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    return std::strtoull(text, nullptr, 0);
}

// SplitMix64: the seed of one input from the campaign's seed, the parser and the index.
std::uint64_t mix(std::uint64_t value) noexcept
{
    // Each step folds high bits into low ones, so neighbouring inputs such as indices 5 and 6 end
    // up with unrelated seeds.
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// Folds each byte of the name into the hash with an xor and a multiply. Each parser thereby draws
// its own inputs from the same campaign seed.
std::uint64_t nameHash(const char* name) noexcept
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (; *name; ++name)
        hash = (hash ^ static_cast<unsigned char>(*name)) * 0x100000001B3ull;
    return hash;
}

// The input being parsed now, for the watchdog and the crash report.
char currentInput[1024] = "";
// 0 means no input is being checked. It is atomic because the watchdog thread reads it.
std::atomic<ULONGLONG> inputStartedAt{0};
// Replaced once from the environment in startWatching, before the watchdog starts.
ULONGLONG inputLimitMs = kDefaultInputLimitSeconds * 1000;
// The filter that was installed before ours, so a crash is still passed on to it.
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

LONG WINAPI nameTheCrashedInput(EXCEPTION_POINTERS* exception) noexcept
{
    // Only a crash during a check can be blamed on an input.
    if (inputStartedAt.load() != 0) {
        std::fprintf(stderr, "fuzz: crashed on %s\n", currentInput);
        std::fflush(stderr);
    }
    // Passing the exception on keeps the usual crash handling, whether a previous filter exists or
    // not.
    return previousFilter ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

DWORD WINAPI watchInputs(void*) noexcept
{
    // The event is never signalled, so the wait is only a half-second pause.
    const HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (;;) {
        WaitForSingleObject(never, 500);
        const ULONGLONG started = inputStartedAt.load();
        // A hang is noticed between the limit and about 500 ms past it.
        if (started == 0 || GetTickCount64() - started < inputLimitMs)
            continue;
        std::fprintf(stderr, "fuzz: hung for %llu s on %s\n", static_cast<unsigned long long>(inputLimitMs / 1000),
                     currentInput);
        std::fflush(stderr);
        // A check stuck on another thread cannot be stopped safely, so the whole process ends with
        // exit code 4.
        TerminateProcess(GetCurrentProcess(), 4);
    }
}

void startWatching()
{
    static std::once_flag once;
    // call_once lets every runFuzz call invoke this, yet only one filter and one watchdog are
    // installed.
    std::call_once(once, [] {
        // The limit is given in seconds: a value of 5 gives 5000 ms.
        inputLimitMs = environmentNumber("PELTORINE_FUZZ_INPUT_LIMIT_SECONDS", kDefaultInputLimitSeconds) * 1000;
        previousFilter = SetUnhandledExceptionFilter(nameTheCrashedInput);
        // The handle is closed at once; the thread runs on for the life of the process.
        if (const HANDLE thread = CreateThread(nullptr, 0, watchInputs, nullptr, 0, nullptr))
            CloseHandle(thread);
    });
}

std::string replayLine(const FuzzTarget& target, std::uint64_t seed, const FuzzInput& input)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test the filter is empty.
    const std::string filter = test ? std::string(test->test_suite_name()) + "." + test->name() : "";
    char line[768] = {};
    // The line carries every setting needed to rebuild this one input: the same seed, FIRST set to
    // its index, one iteration, and a filter for the current test. Anything past 767 characters is
    // cut.
    std::snprintf(line, sizeof(line),
                  "%s input %llu of seed 0x%llx (%zu bytes); replay it alone with PELTORINE_FUZZ_SEED=0x%llx "
                  "PELTORINE_FUZZ_FIRST=%llu PELTORINE_FUZZ_ITERATIONS=1 --gtest_filter=%s",
                  target.parser, static_cast<unsigned long long>(input.index), static_cast<unsigned long long>(seed),
                  input.bytes.size(), static_cast<unsigned long long>(seed),
                  static_cast<unsigned long long>(input.index), filter.c_str());
    return line;
}

// The failing input's bytes beside the test report, to read or to keep as a regression seed.
void keepFailingInput(const FuzzTarget& target, const std::string& bytes)
{
    // The name depends only on the target, so a later failure overwrites an earlier one.
    std::ofstream out(std::string("fuzz-failure-") + target.corpusFolder + ".bin", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Plain Win32 calls: std::filesystem's relative paths ask the file system again for every part.
void collectFiles(const std::wstring& folder, const std::wstring& prefix, std::map<std::wstring, std::string>& files)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            files.emplace(prefix + name + L"\\", std::string());
            collectFiles(folder + L"\\" + name, prefix + name + L"\\", files);
            continue;
        }
        std::string content;
        const HANDLE file =
            CreateFileW((folder + L"\\" + name).c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // A file that cannot be opened is recorded with empty content.
            content.resize(GetFileSize(file, nullptr));
            DWORD read = 0;
            if (!content.empty() && ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr))
                content.resize(read);
            CloseHandle(file);
        }
        files.emplace(prefix + name, std::move(content));
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Text that mutations insert: what makes parsers of ini text, command lines and numbers take
// their less trodden paths.
constexpr std::string_view kTokens[] = {
    "[",
    "]",
    "=",
    "\r\n",
    "\n",
    "\r",
    "\"",
    "'",
    ";",
    " ",
    "\t",
    "\x1A",
    "[Peltorine]",
    "[Plan]",
    "[Display1]",
    "[Corvandelle]",
    "Version=\"1\"",
    "Displays=",
    "Files=",
    "File1=",
    "Index=",
    "Position=",
    "Mode=",
    "Id=",
    "Interval=",
    "Fit=",
    "Monitor=",
    "WidgetPosition=",
    "WidgetSize=",
    "Default=",
    "Language=vi",
    "--display",
    "--fit",
    "--",
    "set",
    "\\\"",
    "\\\\",
    "\"\"",
    "^",
    "%",
    ",",
    "-",
    "0",
    "1",
    "Peltorine",
    ".png",
    ".mp4",
    "C:\\",
    "\\\\?\\",
    "..\\",
};

// Numbers that overflow common integer widths, sit on sign edges or are not plain decimals, plus
// an empty string.
constexpr std::string_view kHugeNumbers[] = {
    "18446744073709551615",
    "18446744073709551616",
    "99999999999999999999999999",
    "4294967295",
    "4294967296",
    "2147483647",
    "2147483648",
    "-2147483648",
    "-2147483649",
    "-1",
    "1e308",
    "1e309",
    "nan",
    "inf",
    "-0",
    "0000000000000000000001",
    "999999999",
    "1000000000",
    "8388608",
    "65",
    "64",
    "0x10",
    "1.5",
    "",
};

} // namespace

// Low byte first, two bytes per character: L"A" becomes "A\0".
std::string utf16Bytes(std::wstring_view text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (const wchar_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

std::wstring wideOf(std::string_view bytes)
{
    // An odd last byte is dropped: three bytes give one character.
    std::wstring text(bytes.size() / 2, L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return text;
}

std::map<std::wstring, std::string> filesUnder(const std::wstring& folder)
{
    std::map<std::wstring, std::string> files;
    collectFiles(folder, L"", files);
    return files;
}

// The folder itself stays. Errors go into the error code, so a missing folder simply yields
// nothing.
void emptyFolder(const std::wstring& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder), error))
        std::filesystem::remove_all(entry.path(), error);
}

std::vector<FuzzSeed> withCorpusFiles(const FuzzTarget& target, std::vector<FuzzSeed> seeds)
{
    const std::filesystem::path folder =
        std::filesystem::path(PELTORINE_SOURCE_DIR) / "tests" / "data" / "fuzz" / target.corpusFolder;
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error))
            files.push_back(entry.path());
    }
    // Sorting by path keeps the seed order, and so each seed's index in runFuzz, the same on every
    // run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        // Seeds are named by their path from the source root.
        seeds.push_back({"tests/data/fuzz/" + std::string(target.corpusFolder) + "/" + file.filename().string(),
                         std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    return seeds;
}

std::string Mutator::token(std::string_view text) const
{
    // For a two-byte unit each character gets a zero high byte, so ASCII tokens fit UTF-16 text:
    // "[" becomes "[\0".
    if (unit_ != 2)
        return std::string(text);
    std::string bytes;
    for (const char c : text) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

std::size_t Mutator::alignedPosition(const std::string& bytes, bool inclusive)
{
    // Positions are unit indices times unit_, so with unit_ 2 they fall on even bytes. inclusive
    // allows one more index, the end of the buffer.
    const std::size_t units = bytes.size() / unit_ + (inclusive ? 1 : 0);
    std::size_t position = static_cast<std::size_t>(below(units)) * unit_;
    // Now and then off the grid, as damage on a disk would be.
    if (unit_ > 1 && below(16) == 0 && position < bytes.size())
        ++position;
    // The off-grid step can pass the end, so the result is clamped to the size.
    return std::min(position, bytes.size());
}

void Mutator::mutateOnce(std::string& bytes, const std::vector<FuzzSeed>& seeds)
{
    // Values above 9 fall to the default branch, so token insertion covers every remaining value.
    switch (below(12)) {
    case 0: // a bit flipped
        if (!bytes.empty())
            bytes[below(bytes.size())] ^= static_cast<char>(1u << below(8));
        return;
    case 1: { // a unit set to a value at an edge
        constexpr std::uint16_t kEdges[] = {0, 0xFF, 0x7F, 0x80, 0xFFFF, 0xFEFF, 0xFFFE, 0x1A, 0xD800, 0xDFFF};
        // Too short to hold one whole unit, so nothing changes.
        if (bytes.size() < unit_)
            return;
        const std::size_t at = alignedPosition(bytes, false);
        const std::uint16_t value = kEdges[below(std::size(kEdges))];
        // The value is written low byte first. Off the grid near the end, it is cut short rather
        // than overrunning.
        for (std::size_t i = 0; i < unit_ && at + i < bytes.size(); ++i)
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return;
    }
    case 2: { // random bytes inserted
        std::string inserted(static_cast<std::size_t>(1 + below(16)) * unit_, '\0');
        for (char& c : inserted)
            c = static_cast<char>(below(256));
        bytes.insert(alignedPosition(bytes, true), inserted);
        return;
    }
    case 3: { // a range deleted
        if (bytes.empty())
            return;
        const std::size_t at = alignedPosition(bytes, false);
        // erase stops at the end of the string, so a long count just truncates.
        bytes.erase(at, static_cast<std::size_t>(1 + below(64)) * unit_);
        return;
    }
    case 4: { // a piece of another seed spliced in, or over
        // mutate always passes at least one seed, so this index is valid.
        const std::string& other = seeds[below(seeds.size())].bytes;
        if (other.empty())
            return;
        const std::size_t from = static_cast<std::size_t>(below(other.size() / unit_ + 1)) * unit_;
        // substr takes at most 255 bytes, and fewer near the end of the other seed.
        const std::string piece = other.substr(std::min(from, other.size()), static_cast<std::size_t>(below(256)));
        const std::size_t at = alignedPosition(bytes, true);
        if (below(2) == 0)
            bytes.insert(at, piece);
        else
            bytes.replace(at, piece.size(), piece);
        return;
    }
    case 5: // cut short
        bytes.resize(alignedPosition(bytes, true));
        return;
    case 6: { // a block repeated, a few times or very many
        if (bytes.empty())
            return;
        const std::size_t at = alignedPosition(bytes, false);
        const std::string block = bytes.substr(at, static_cast<std::size_t>(1 + below(128)) * unit_);
        // One time in eight the block may repeat up to 4096 times; otherwise 2 to 17 times.
        const std::size_t times = below(8) == 0 ? 1 + below(4096) : 2 + below(16);
        std::string repeated;
        // Stops once the repeats and the input together reach longest_. The cap in mutate then
        // trims any excess.
        for (std::size_t i = 0; i < times && repeated.size() + bytes.size() < longest_; ++i)
            repeated += block;
        bytes.insert(at, repeated);
        return;
    }
    case 7: { // half of a UTF-16 pair, alone
        // A surrogate from the leading or the trailing half of the range, with no partner.
        const std::uint16_t half = static_cast<std::uint16_t>((below(2) == 0 ? 0xD800 : 0xDC00) + below(0x400));
        std::string inserted;
        if (unit_ == 2) {
            inserted = {static_cast<char>(half & 0xFF), static_cast<char>(half >> 8)};
        } else {
            // As UTF-8 would carry it if it could: invalid, as some writers still produce.
            inserted = {static_cast<char>(0xE0 | (half >> 12)), static_cast<char>(0x80 | ((half >> 6) & 0x3F)),
                        static_cast<char>(0x80 | (half & 0x3F))};
        }
        bytes.insert(alignedPosition(bytes, true), inserted);
        return;
    }
    case 8: { // a number replaced by a huge or odd one
        const std::string number = token(kHugeNumbers[below(std::size(kHugeNumbers))]);
        std::size_t at = std::string::npos;
        // Up to eight scans from random starts, each taking the first digit unit at or after its
        // start (for two-byte units, a digit with a zero high byte).
        for (std::size_t tries = 0; tries < 8 && at == std::string::npos && !bytes.empty(); ++tries) {
            const std::size_t start = alignedPosition(bytes, false);
            for (std::size_t i = start; i + unit_ <= bytes.size(); i += unit_) {
                if (bytes[i] >= '0' && bytes[i] <= '9' && (unit_ == 1 || bytes[i + 1] == '\0')) {
                    at = i;
                    break;
                }
            }
        }
        // No digit anywhere, so the number is inserted instead.
        if (at == std::string::npos) {
            bytes.insert(alignedPosition(bytes, true), number);
            return;
        }
        std::size_t end = at;
        // The whole run of digits from the found one is replaced. Example: a scan starting at the
        // 2 of "Size=123" with "-1" gives "Size=1-1".
        while (end + unit_ <= bytes.size() && bytes[end] >= '0' && bytes[end] <= '9' &&
               (unit_ == 1 || bytes[end + 1] == '\0'))
            end += unit_;
        bytes.replace(at, end - at, number);
        return;
    }
    case 9: // null characters inside
        // One or two null units.
        bytes.insert(alignedPosition(bytes, true), std::string(unit_ * (1 + below(2)), '\0'));
        return;
    default: // a token of the formats
        bytes.insert(alignedPosition(bytes, true), token(kTokens[below(std::size(kTokens))]));
        return;
    }
}

std::string Mutator::mutate(const std::vector<FuzzSeed>& seeds)
{
    std::string bytes;
    // One time in 32, or when there are no seeds, the input starts from up to 511 random bytes.
    if (seeds.empty() || below(32) == 0) {
        // Random bytes of no format at all.
        bytes.resize(static_cast<std::size_t>(below(512)));
        for (char& c : bytes)
            c = static_cast<char>(below(256));
    } else {
        bytes = seeds[below(seeds.size())].bytes;
    }
    // One time in four up to 16 rounds, otherwise up to 4.
    const std::size_t rounds = 1 + below(below(4) == 0 ? 16 : 4);
    for (std::size_t i = 0; i < rounds; ++i) {
        // Without seeds, the current bytes act as the only seed to splice from.
        mutateOnce(bytes, seeds.empty() ? std::vector<FuzzSeed>{{"", bytes}} : seeds);
        // Capped after every round, so a later edit never starts from an oversized input.
        if (bytes.size() > longest_)
            bytes.resize(longest_);
    }
    return bytes;
}

void runFuzz(const FuzzTarget& target, const std::vector<FuzzSeed>& seeds, const std::function<void(FuzzInput&)>& check)
{
    startWatching();
    const std::uint64_t seed = environmentNumber("PELTORINE_FUZZ_SEED", 0x50454C54);
    // On-disk targets read their own count variable, so their cost can be set apart.
    const std::uint64_t iterations = environmentNumber(
        target.onDisk ? "PELTORINE_FUZZ_DISK_ITERATIONS" : "PELTORINE_FUZZ_ITERATIONS", target.iterations);
    const std::uint64_t first = environmentNumber("PELTORINE_FUZZ_FIRST", 0);
    // A replay of one input runs that input alone, not the seeds before it.
    const bool replaying = std::getenv("PELTORINE_FUZZ_FIRST") != nullptr;
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t ran = 0;

    // Returns false when the input failed: the run ends there.
    const auto runOne = [&](FuzzInput& input, const std::string& label) {
        std::snprintf(currentInput, sizeof(currentInput), "%s", label.c_str());
        // Timed from here, so the watchdog only ever looks at a check in progress.
        inputStartedAt = GetTickCount64();
        std::string failure;
        try {
            check(input);
        } catch (const std::exception& error) {
            failure = std::string("threw ") + error.what();
        } catch (...) {
            failure = "threw";
        }
        inputStartedAt = 0;
        ++ran;
        // Failed assertions made inside check count as failures here, as well as exceptions.
        if (failure.empty() && !::testing::Test::HasFailure())
            return true;
        keepFailingInput(target, input.bytes);
        ADD_FAILURE() << "fuzz: " << (failure.empty() ? "the checks above failed" : failure) << " on " << label
                      << " (its bytes: fuzz-failure-" << target.corpusFolder << ".bin in the working folder)";
        return false;
    };

    std::uint64_t fromSeeds = 0;
    if (!replaying) {
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            // Seeds get generators from mix(i), while mutated inputs below use index plus 0x10000,
            // which keeps the two streams apart.
            FuzzInput input{seeds[i].bytes, std::mt19937_64(mix(seed ^ nameHash(target.parser) ^ mix(i))), i, true};
            if (!runOne(input, std::string(target.parser) + " seed " + seeds[i].name))
                return;
            ++fromSeeds;
        }
    }
    for (std::uint64_t index = first; index < first + iterations; ++index) {
        FuzzInput input;
        // The seed depends only on the campaign seed, the parser and the index, never on earlier
        // inputs, so a replay from FIRST rebuilds the same bytes.
        input.random.seed(mix(seed ^ nameHash(target.parser) ^ mix(index + 0x10000)));
        input.index = index;
        Mutator mutator(input.random, target.unit, target.longest);
        input.bytes = mutator.mutate(seeds);
        if (!runOne(input, replayLine(target, seed, input)))
            return;
    }
    // Reached only when every input passed; a failure returns earlier.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("fuzz: %s: %llu inputs (%llu seeds, %llu mutated) in %.2f s, seed 0x%llx\n", target.parser,
                static_cast<unsigned long long>(ran), static_cast<unsigned long long>(fromSeeds),
                static_cast<unsigned long long>(ran - fromSeeds), seconds, static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    ::testing::Test::RecordProperty("inputs", std::to_string(ran));
}
