// Which changes of the wallpaper are the command's: what passes between the engine and the video
// side tells it, and only the failure of one of its own changes is the command's to hear.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_changes.h"

namespace {

// The video side and the engine as the go-between sees them: a change opens until it is cancelled
// or ends; the engine's commit fails when told to.
class Ends final : public VideoPort, public VideoCommits {
public:
    HRESULT openVideo(ChangeId change, VideoId, const WallpaperState&, std::vector<std::wstring>,
                      std::optional<COLORREF>) noexcept override
    {
        opening.push_back(change);
        return S_OK;
    }
    void cancelChange(ChangeId change) noexcept override { std::erase(opening, change); }
    bool changeOpening(ChangeId change) const noexcept override
    {
        return std::find(opening.begin(), opening.end(), change) != opening.end();
    }
    bool videoShown(VideoId) const noexcept override { return false; }
    double positionOf(VideoId) const noexcept override { return 0.0; }
    HRESULT redrawVideo(VideoId, FitMode, std::optional<COLORREF>) noexcept override { return S_OK; }
    void showCommittedVideos(ChangeId, const std::vector<VideoId>&, COLORREF) noexcept override {}
    void excludeDisplays(VideoId, std::vector<std::wstring>) noexcept override {}

    HRESULT videosReady(ChangeId change) noexcept override
    {
        std::erase(opening, change);
        return commitResult;
    }
    void changeFailed(ChangeId change) noexcept override { std::erase(opening, change); }
    HRESULT videoStopped(VideoId, const std::wstring&) noexcept override { return S_OK; }
    HRESULT videoFramesChosen(const std::vector<std::pair<VideoId, std::wstring>>&) noexcept override { return S_OK; }

    std::vector<ChangeId> opening;
    HRESULT commitResult = S_OK;
};

class CommandChangesTest : public ::testing::Test {
protected:
    CommandChangesTest()
    {
        changes.connect(ends, ends);
        changes.beginCommand();
    }
    // A change with one video, opened by the command (or by something else).
    void open(ChangeId change, bool byCommand)
    {
        changes.setWorkingForCommand(byCommand);
        ASSERT_EQ(S_OK, changes.openVideo(change, change * 10, WallpaperState{}, {}, std::nullopt));
        changes.setWorkingForCommand(false);
    }

    Ends ends;
    CommandChanges changes;
};

TEST_F(CommandChangesTest, OnlyAFailureOfTheCommandsOwnChangeIsItsOutcome)
{
    const struct {
        const char* name;
        bool ownChange;  // the change that ends is the command's
        bool failedOpen; // its video could not open (else it was ready)
        HRESULT commit;  // the engine's commit of a ready change
        bool commandHears;
    } cases[] = {
        {"its own video could not open", true, true, S_OK, true},
        {"its own ready change could not be committed", true, false, E_FAIL, true},
        {"its own change was committed", true, false, S_OK, false},
        {"another change's video could not open", false, true, S_OK, false},
        {"another change could not be committed", false, false, E_FAIL, false},
    };
    for (const auto& c : cases) {
        changes.beginCommand();
        open(1, false); // a video taken up at the start
        open(2, true);  // the command's
        EXPECT_TRUE(changes.commandOpening()) << c.name;
        const ChangeId ending = c.ownChange ? 2 : 1;
        ends.commitResult = c.commit;
        if (c.failedOpen)
            changes.changeFailed(ending);
        else
            (void)changes.videosReady(ending);
        EXPECT_EQ(c.commandHears, changes.takeCommandFailure()) << c.name;
        EXPECT_FALSE(changes.takeCommandFailure()) << c.name << ": the one notice that follows";
        EXPECT_EQ(!c.ownChange, changes.commandOpening()) << c.name;
        EXPECT_FALSE(changes.commandReplaced()) << c.name;
        ends.opening.clear();
    }
}

TEST_F(CommandChangesTest, AChangeCancelledFromElsewhereIsReplacedButTheCommandsOwnCancelIsNot)
{
    open(2, true);
    changes.setWorkingForCommand(true);
    changes.cancelChange(2); // the command's own change gave up, and says why itself
    changes.setWorkingForCommand(false);
    EXPECT_FALSE(changes.commandReplaced());

    changes.beginCommand();
    open(3, true);
    changes.cancelChange(1); // not the command's
    EXPECT_FALSE(changes.commandReplaced());
    changes.cancelChange(3); // the menu's fit, a drop on that display
    EXPECT_TRUE(changes.commandReplaced());
    EXPECT_FALSE(changes.commandOpening());

    changes.beginCommand();
    EXPECT_FALSE(changes.commandReplaced()) << "a new command starts afresh";
}

} // namespace
