#pragma once
#include <windows.h>
#include <shobjidl.h>

#include <functional>
#include <string>
#include <vector>

#include "wallpaper/desktop_snapshot.h"

// The engine's whole contact with the shell's desktop-wallpaper object.

// Attached displays in the shell's order; a display whose rectangle cannot be read is left out.
[[nodiscard]] std::vector<AttachedDisplay> listDisplays(IDesktopWallpaper& desktop);

// The attached displays with the picture the shell shows on each; those it lists but whose
// rectangle or picture it cannot read go into unreadable. Only a failing count fails.
[[nodiscard]] HRESULT listDisplayPictures(IDesktopWallpaper& desktop, std::vector<AttachedDisplay>& displays,
                                          std::vector<UnreadableDisplay>& unreadable);

// Records everything the shell reports. A display whose rectangle or wallpaper cannot be read
// goes into snapshot.unreadable and does not fail the capture; without any readable display
// the capture fails (0x80070490 when none is listed at all).
[[nodiscard]] HRESULT captureDesktop(IDesktopWallpaper& desktop, DesktopSnapshot& snapshot);

// The failure of the first display in captured.unreadable that a change would touch, or S_OK.
// A picture for monitorId touches that display, or every display for the empty id; a restore
// of target touches every display under a shell slideshow or Span, else the displays it holds
// (of them only `only`, when given).
[[nodiscard]] HRESULT unreadableTouchedBy(const DesktopSnapshot& captured, const std::wstring& monitorId);
[[nodiscard]] HRESULT unreadableTouchedByRestore(const DesktopSnapshot& captured, const DesktopSnapshot& target,
                                                 const std::wstring& only = {});

// Puts a snapshot back; tries every step and every display, and returns the first failure. With
// `only`, of the displays' pictures just that display's goes back (a shell slideshow or a spanned
// picture, which cover every display, still go back whole).
[[nodiscard]] HRESULT restoreDesktop(IDesktopWallpaper& desktop, const DesktopSnapshot& snapshot,
                                     const std::wstring& only = {});

// Copies the shell can read of pictures whose format it refused, made and kept by their owner.
class ShellCopies {
public:
    // The copy of a picture that the shell refused with `refused`: S_OK with its path in copy;
    // E_PENDING while it is being made; S_FALSE when no copy would help; else why none was made.
    [[nodiscard]] virtual HRESULT copyFor(const std::wstring& picture, HRESULT refused,
                                          std::wstring& copy) noexcept = 0;
    // The shell refused the copy too: it is of no use.
    virtual void copyRefused(const std::wstring& picture) noexcept = 0;

protected:
    ~ShellCopies() = default;
};

// Whether a picture's file is there: S_OK or the failure to report.
using FileCheck = std::function<HRESULT(const std::wstring& path)>;

// Shows one picture on one display (or on all for the empty id) with a fit. When the shell
// refuses the picture and copies has a copy of it, the copy is shown instead and its path goes
// to shownCopy (else shownCopy is emptied). E_PENDING, with nothing shown, while the copy is
// being made; a copy that cannot be made gives its failure, and one that would not help, or that
// the shell refuses too, the shell's first refusal. The file is checked first with checkFile, else
// at once.
[[nodiscard]] HRESULT applyStillImage(IDesktopWallpaper& desktop, const std::wstring& monitorId,
                                      const std::wstring& imagePath, FitMode fit, ShellCopies* copies = nullptr,
                                      std::wstring* shownCopy = nullptr, const FileCheck& checkFile = {});

// The displays an id covers: all for the empty id, else the one with that id (if attached).
[[nodiscard]] std::vector<AttachedDisplay> targetDisplaysOf(IDesktopWallpaper& desktop, const std::wstring& monitorId);

// The display a new wallpaper goes to: all displays under Span, else the chosen one.
[[nodiscard]] std::wstring displayForNextChange(FitMode fitMode, const std::wstring& targetMonitor);
