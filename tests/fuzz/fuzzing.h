#pragma once
// Fuzzing of the parsers of outside input, without a fuzzing engine: a deterministic mutator over
// a small seed corpus, a driver that names every input so that it can be replayed alone, and a
// watchdog that ends the program naming an input that hangs.
//
//     FuzzTarget target{"saved plan", "saved_plan", 2, 64 * 1024, 3000};
//     runFuzz(target, seeds, [](FuzzInput& input) { decodeSavedPlan(input.bytes); });
//
// Every input is made from its own generator, seeded from the campaign's seed, the parser's name
// and the input's index: PELTORINE_FUZZ_SEED=S PELTORINE_FUZZ_FIRST=I PELTORINE_FUZZ_ITERATIONS=1
// makes input I of seed S again, whatever ran before it. Without PELTORINE_FUZZ_ITERATIONS each
// parser runs its own few thousand inputs (scripts/test); scripts/bench --fuzz sets a campaign.
// PELTORINE_FUZZ_INPUT_LIMIT_SECONDS bounds one input (30 s) before it counts as hung.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

struct FuzzTarget {
    const char* parser;       // as reports name it: "settings file"
    const char* corpusFolder; // under tests/data/fuzz: the regression seeds kept as files
    std::size_t unit;         // 2 for UTF-16 data: insertions and deletions keep its alignment
    std::size_t longest;      // no mutated input grows beyond this many bytes
    std::uint64_t iterations; // inputs when no campaign is set
    // Each input starts the program's file handling over on the disk, thousands of times slower
    // than the parsers alone: a campaign gives such targets PELTORINE_FUZZ_DISK_ITERATIONS inputs.
    bool onDisk = false;
};

struct FuzzSeed {
    std::string name;
    std::string bytes;
};

struct FuzzInput {
    std::string bytes;
    // Decisions of the check's own (which key to set, which mode to run) come from here, so that
    // they too replay with the input.
    std::mt19937_64 random;
    std::uint64_t index = 0;
    bool fromCorpus = false; // a seed as it is, not a mutation
    std::uint64_t pick(std::uint64_t bound) { return bound == 0 ? 0 : random() % bound; }
};

// The seeds of a target: those made in code, then the regression seeds of its corpus folder.
[[nodiscard]] std::vector<FuzzSeed> withCorpusFiles(const FuzzTarget& target, std::vector<FuzzSeed> seeds);

// Runs every seed as it is, then the target's mutated inputs. The first input whose check fails,
// throws, crashes or hangs ends the run with the parser, the index and the seed that make it again.
// Prints "fuzz: PARSER: N inputs in S s" to standard output.
void runFuzz(const FuzzTarget& target, const std::vector<FuzzSeed>& seeds,
             const std::function<void(FuzzInput&)>& check);

// The mutator alone, for checks that make inputs of their own inside an input.
class Mutator {
public:
    Mutator(std::mt19937_64& random, std::size_t unit, std::size_t longest) noexcept
        : random_(&random), unit_(unit), longest_(longest)
    {
    }
    [[nodiscard]] std::string mutate(const std::vector<FuzzSeed>& seeds);

private:
    std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : (*random_)() % bound; }
    std::size_t alignedPosition(const std::string& bytes, bool inclusive);
    std::string token(std::string_view text) const;
    void mutateOnce(std::string& bytes, const std::vector<FuzzSeed>& seeds);

    std::mt19937_64* random_;
    std::size_t unit_;
    std::size_t longest_;
};

// Bytes as UTF-16LE code units, and back.
[[nodiscard]] std::string utf16Bytes(std::wstring_view text);
[[nodiscard]] std::wstring wideOf(std::string_view bytes);

// Every file under folder, by its path relative to it, with its content: what a check compares
// before and after a parser ran to see that nothing else was written.
[[nodiscard]] std::map<std::wstring, std::string> filesUnder(const std::wstring& folder);
// Deletes everything under folder, keeping folder.
void emptyFolder(const std::wstring& folder);
