#pragma once
// How many failures of one kind came within a span of time: the rule by which the video gives up
// on a device that keeps being lost, or on a file whose decoder keeps failing. Pure: the times
// are the caller's clock, in milliseconds.
#include <cstddef>
#include <cstdint>
#include <vector>

class FailureWindow {
public:
    // Gives up at the limit-th failure within spanMs (a failure spanMs or more ago is forgotten).
    FailureWindow(std::size_t limit, std::uint64_t spanMs) noexcept : limit_(limit), spanMs_(spanMs) {}

    // One more failure at now; true when it is the limit-th within the span.
    [[nodiscard]] bool record(std::uint64_t now) noexcept
    {
        forgetBefore(now);
        try {
            times_.push_back(now);
        } catch (...) {
            // Without memory the failure is not noted: the caller goes on trying.
            return false;
        }
        return times_.size() >= limit_;
    }
    // The failures within the span before now.
    [[nodiscard]] std::size_t count(std::uint64_t now) noexcept
    {
        forgetBefore(now);
        return times_.size();
    }
    void clear() noexcept { times_.clear(); }

private:
    void forgetBefore(std::uint64_t now) noexcept
    {
        std::size_t kept = 0;
        for (const std::uint64_t at : times_) {
            if (now - at < spanMs_)
                times_[kept++] = at;
        }
        times_.resize(kept);
    }

    std::size_t limit_;
    std::uint64_t spanMs_;
    std::vector<std::uint64_t> times_;
};
