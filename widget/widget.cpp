/*
 * Runs the small desktop widget: a layered popup owned by the desktop host window that takes
 * dropped files, shows a status tooltip, and can be dragged to move, dragged by its grip to
 * resize, or double-clicked or given Enter to restore the default. Widget keeps the window,
 * tooltip, drop target and the gesture state that handleMessage drives: a press begins a gesture,
 * moves track it, and a release, Escape or lost capture finishes or cancels it. Placement and size
 * changes, drops and requests go out through WidgetEvents. WidgetEnvironment answers the monitor,
 * cursor and drag-distance questions, and standard() returns one that asks the system. connect
 * must come before createWidget, which uses the instance and control window it stores.
 */
#include "widget/widget.h"

#include <commctrl.h>
#include <ole2.h>
#include <windowsx.h>

#include <cwchar>
#include <new>
#include <utility>

#include "platform/win32_error.h"
#include "platform/desktop_host.h"

namespace {

// Wrap width in pixels for the tooltip, sent with TTM_SETMAXTIPWIDTH; longer status lines wrap at
// it.
constexpr UINT kTooltipMaxWidth = 340;

// Shared by adding and updating the tool: with TTF_IDISHWND, uId is the widget window's handle, so
// both messages name the same tool, and lpszText points into widgetTooltipText_.
TTTOOLINFOW toolFor(HWND controlWindow, HWND widgetWindow, wchar_t* text) noexcept
{
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = controlWindow;
    tool.uId = reinterpret_cast<UINT_PTR>(widgetWindow);
    tool.lpszText = text;
    return tool;
}

// The common controls come with the widget's tooltip, not at the start: loading them registers their
// classes and makes their images, which a program resting in the tray without a widget never shows.
// The manifest makes the library the one of the common controls 6.
bool loadCommonControls() noexcept
{
    // A function-local static: the library is loaded and initialised once per process, a failure
    // is remembered as well, so later widgets do not retry, and the library is never freed.
    static const bool loaded = [] {
        const HMODULE library = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!library)
            return false;
        using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
        // The cast goes through void* because GetProcAddress returns a generic function pointer;
        // ICC_WIN95_CLASSES includes the tooltip class.
        const auto init =
            reinterpret_cast<InitFunction>(reinterpret_cast<void*>(GetProcAddress(library, "InitCommonControlsEx")));
        const INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
        return init && init(&controls) != FALSE;
    }();
    return loaded;
}

// GET_X_LPARAM and GET_Y_LPARAM keep the sign, so points left of or above the primary display stay
// negative.
POINT pointOf(LPARAM lParam) noexcept
{
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// Adds nothing: the base class's methods already answer from the system.
class StandardEnvironment final : public WidgetEnvironment {};

} // namespace

MonitorMetrics WidgetEnvironment::displayNearPoint(POINT point) noexcept
{
    return getMonitorMetrics(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST));
}

MonitorMetrics WidgetEnvironment::primaryDisplay() noexcept
{
    // The primary display holds the point (0,0); MONITOR_DEFAULTTOPRIMARY answers with it in any
    // case.
    return getMonitorMetrics(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

MonitorMetrics WidgetEnvironment::displayOfWindow(HWND window) noexcept
{
    return getMonitorMetrics(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

bool WidgetEnvironment::cursorPosition(POINT& point) noexcept
{
    return GetCursorPos(&point) != FALSE;
}

SIZE WidgetEnvironment::dragDistance(std::uint32_t dpi) noexcept
{
    return SIZE{GetSystemMetricsForDpi(SM_CXDRAG, dpi), GetSystemMetricsForDpi(SM_CYDRAG, dpi)};
}

WidgetEnvironment& WidgetEnvironment::standard() noexcept
{
    // Static, so the reference handed to widgets outlives all of them.
    static StandardEnvironment environment;
    return environment;
}

Widget::Widget(WidgetEvents& events, WidgetEnvironment& environment) noexcept
    : events_(events), environment_(environment)
{
}

Widget::~Widget()
{
    // Destroys the window, releases capture and revokes the drop target before the object goes.
    destroyWidget();
}

void Widget::connect(HINSTANCE instance, HWND controlWindow) noexcept
{
    instance_ = instance;
    controlWindow_ = controlWindow;
}

void Widget::setPlacement(int size, POINT position, bool positionSet) noexcept
{
    widgetSize_ = size;
    widgetPosition_ = position;
    widgetPositionSet_ = positionSet;
}

WidgetVisualState Widget::visualState() const noexcept
{
    // Focus is read live with GetFocus, not stored; the other flags come from the setters below.
    return WidgetVisualState{widgetWindow_ && GetFocus() == widgetWindow_.get(), widgetDropHighlight_,
                             widgetErrorFlash_, highContrast_};
}

// ---- Window life and placement ----

void Widget::createWidget(std::wstring_view statusText) noexcept
{
    // Same host and still owned by it: the window is kept and only raised. Otherwise it is rebuilt
    // under the new host; with no host there is no widget.
    const HWND host = findDesktopHost(false).hostWindow;
    if (host && widgetWindow_ && GetWindow(widgetWindow_.get(), GW_OWNER) == host) {
        updateWidgetZOrder(true);
        return;
    }
    destroyWidget();
    if (!host)
        return;

    const WindowClassDescription description{kWindowClass, CS_DBLCLKS, LoadCursorW(nullptr, IDC_HAND)};
    if (FAILED(windowClass_.registerClass(instance_, description)))
        return;
    // WS_EX_TOOLWINDOW keeps it off the taskbar; the 60×60 size is replaced at once by
    // layoutWidget.
    widgetWindow_.reset(CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW, kWindowClass, L"Peltorine", WS_POPUP, 0, 0,
                                        60, 60, host, nullptr, instance_, this));
    if (!widgetWindow_)
        return;
    // A layout that cannot present the face destroys the window, so no empty window is left.
    if (!layoutWidget()) {
        destroyWidget();
        return;
    }
    registerDropTarget();
    createTooltip();
    setWidgetTooltip(statusText);
    updateWidgetZOrder(true);
}

void Widget::followForeground() noexcept
{
    updateWidgetZOrder(widgetWindow_ && GetWindow(widgetWindow_.get(), GW_OWNER) == GetForegroundWindow());
}

void Widget::registerDropTarget() noexcept
{
    // On failed allocation nothing is registered and the widget takes no drops.
    auto target = adoptReference(new (std::nothrow) DropTarget(*this));
    if (!target)
        return;
    widgetDropRegistered_ = SUCCEEDED(RegisterDragDrop(widgetWindow_.get(), target.Get()));
    // A target the system did not accept is disconnected so it cannot call back into the widget.
    if (widgetDropRegistered_)
        dropTarget_ = std::move(target);
    else
        target->disconnect();
}

void Widget::revokeDropTarget() noexcept
{
    // Disconnected first, so a drag already under way stops reaching the widget.
    if (dropTarget_)
        dropTarget_->disconnect();
    if (widgetDropRegistered_ && widgetWindow_)
        RevokeDragDrop(widgetWindow_.get());
    widgetDropRegistered_ = false;
    dropTarget_.Reset();
}

void Widget::createTooltip() noexcept
{
    if (!loadCommonControls())
        return;
    // Owned by the control window, not the widget; TTS_ALWAYSTIP shows it while the program is
    // inactive.
    widgetTooltip_.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, controlWindow_,
                                         nullptr, instance_, nullptr));
    if (!widgetTooltip_)
        return;
    TTTOOLINFOW tool = toolFor(controlWindow_, widgetWindow_.get(), widgetTooltipText_);
    // TTF_SUBCLASS lets the tooltip watch the widget window's mouse messages itself, so nothing
    // has to relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    SendMessageW(widgetTooltip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(widgetTooltip_.get(), TTM_SETMAXTIPWIDTH, 0, kTooltipMaxWidth);
}

void Widget::destroyWidget() noexcept
{
    // Cancelled while the window exists, so capture is released and the size put back.
    if (widgetDragMode_ != DragIdle)
        cancelWidgetGesture();
    widgetTooltip_.reset();
    // When the window is already gone, its handle is not destroyed again; onWindowDestroyed lets
    // it go.
    if (widgetWindow_ && IsWindow(widgetWindow_.get())) {
        revokeDropTarget();
        widgetWindow_.reset();
    }
    onWindowDestroyed();
}

// Also reached when the shell destroys the owner, and the widget with it: the window is gone,
// and the handle is let go without destroying it again.
void Widget::onWindowDestroyed() noexcept
{
    // Also revoked here because the shell path never passes through destroyWidget; release() drops
    // the handle without DestroyWindow.
    revokeDropTarget();
    (void)widgetWindow_.release();
    widgetDragMode_ = DragIdle;
    widgetClickArmed_ = false;
    widgetDropHighlight_ = false;
    // The next window gets its whole face drawn, not a cached one.
    widgetRenderer_.markStale();
}

bool Widget::layoutWidget() noexcept
{
    if (!widgetWindow_)
        return false;
    // Without a saved position the widget goes on the primary display.
    const MonitorMetrics metrics =
        widgetPositionSet_ ? environment_.displayNearPoint(widgetPosition_) : environment_.primaryDisplay();
    const RECT rect = widgetSquare(metrics, widgetPositionSet_, widgetPosition_, widgetSize_);
    return widgetRenderer_.presentWidget(widgetWindow_.get(), rect, visualState());
}

void Widget::updateWidgetZOrder(bool raise) noexcept
{
    if (!widgetWindow_)
        return;
    const HWND owner = GetWindow(widgetWindow_.get(), GW_OWNER);
    if (!owner || !IsWindowVisible(owner))
        return;
    const bool visible = IsWindowVisible(widgetWindow_.get()) != FALSE;
    if (!visible && !raise)
        return;
    // The window directly above the owner in z-order; when that is already the visible widget,
    // nothing moves.
    const HWND above = GetWindow(owner, GW_HWNDPREV);
    if (visible && above == widgetWindow_.get())
        return;

    UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    // A hidden widget is shown; if it already sits right above the owner, its z-order is left
    // alone.
    if (!visible) {
        flags |= SWP_SHOWWINDOW;
        if (above == widgetWindow_.get())
            flags |= SWP_NOZORDER;
    }
    // Right behind the window above the owner, which puts the widget directly above its
    // owner and never over other programs' windows.
    HWND insertAfter = above;
    // With no window above the owner, or a topmost one, the widget goes in with HWND_NOTOPMOST,
    // which keeps it out of the topmost band.
    if (!insertAfter || (GetWindowLongPtrW(insertAfter, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0)
        insertAfter = HWND_NOTOPMOST;
    SetWindowPos(widgetWindow_.get(), insertAfter, 0, 0, 0, 0, flags);
}

void Widget::saveWidgetPlacement(bool sizeChanged) noexcept
{
    // The top-left corner becomes the saved position, so the next layout picks the display near
    // it.
    if (RECT rect{}; widgetWindow_ && GetWindowRect(widgetWindow_.get(), &rect)) {
        widgetPosition_ = POINT{rect.left, rect.top};
        widgetPositionSet_ = true;
        events_.widgetMoved(widgetPosition_);
    }
    if (sizeChanged)
        events_.widgetResized(widgetSize_);
}

void Widget::setWidgetTooltip(std::wstring_view text) noexcept
{
    // Clipped to kTooltipLength characters, plus the terminating null; the text is kept even
    // without a tooltip, so createTooltip shows it later.
    const std::size_t length = text.size() < kTooltipLength ? text.size() : kTooltipLength;
    std::wmemcpy(widgetTooltipText_, text.data(), length);
    widgetTooltipText_[length] = L'\0';
    if (widgetTooltip_ && widgetWindow_) {
        TTTOOLINFOW tool = toolFor(controlWindow_, widgetWindow_.get(), widgetTooltipText_);
        SendMessageW(widgetTooltip_.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

// ---- Face ----

void Widget::redrawWidget() noexcept
{
    RECT rect{};
    if (widgetWindow_ && GetWindowRect(widgetWindow_.get(), &rect))
        (void)widgetRenderer_.presentWidget(widgetWindow_.get(), rect, visualState());
}

void Widget::setErrorFlash(bool on) noexcept
{
    widgetErrorFlash_ = on;
    redrawWidget();
}

void Widget::setHighContrast(bool on) noexcept
{
    highContrast_ = on;
    // Contrast changes the colours, so the cached face is drawn again.
    widgetRenderer_.markStale();
    redrawWidget();
}

void Widget::setDropHighlight(bool on) noexcept
{
    widgetDropHighlight_ = on;
    redrawWidget();
}

void Widget::filesDropped(std::vector<std::wstring> paths) noexcept
{
    events_.widgetFilesDropped(std::move(paths));
}

// ---- Gestures ----

void Widget::beginWidgetGesture(POINT point) noexcept
{
    // Records the start rectangle, size and display; a press in the grip heads for resizing,
    // elsewhere for moving. Capture keeps moves arriving outside the window, and focus lets Escape
    // cancel.
    if (!GetWindowRect(widgetWindow_.get(), &dragStartRect_))
        return;
    dragStartPoint_ = point;
    widgetSizeAtDragStart_ = widgetSize_;
    dragStartMetrics_ = environment_.displayOfWindow(widgetWindow_.get());
    widgetDragMode_ = isInResizeGrip(dragStartRect_, point) ? PressedGrip : PressedBody;
    // A new press disarms the double-click restore until it is released without a drag.
    widgetClickArmed_ = false;
    SetFocus(widgetWindow_.get());
    SetCapture(widgetWindow_.get());
}

void Widget::trackWidgetGesture(POINT point) noexcept
{
    if (widgetDragMode_ == DragIdle)
        return;
    const int dx = point.x - dragStartPoint_.x;
    const int dy = point.y - dragStartPoint_.y;
    const std::uint32_t startDpi = dragStartMetrics_.dpi;
    if (widgetDragMode_ == PressedBody || widgetDragMode_ == PressedGrip) {
        // Under the system drag distance at the start display's DPI the press stays a click; once
        // past it, the mode turns to Resizing or Moving and stays there.
        if (!passedDragDistance(dx, dy, environment_.dragDistance(startDpi)))
            return;
        widgetDragMode_ = widgetDragMode_ == PressedGrip ? Resizing : Moving;
    }

    // Resizing keeps the start corner and display; moving takes the display near the cursor and
    // converts the offset from the start DPI to that display's.
    MonitorMetrics metrics = dragStartMetrics_;
    POINT topLeft{dragStartRect_.left, dragStartRect_.top};
    if (widgetDragMode_ == Resizing) {
        SetCursor(LoadCursorW(nullptr, IDC_SIZENWSE));
        widgetSize_ = resizedWidgetSize(widgetSizeAtDragStart_, dx, dy, startDpi);
    } else {
        SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
        metrics = environment_.displayNearPoint(point);
        topLeft = movedTopLeft(point, dragStartPoint_, dragStartRect_, startDpi, metrics.dpi);
    }
    // Each step is clamped into the work area and only presented; nothing is saved before the
    // gesture finishes.
    const RECT rect = fitSquareInWorkArea(metrics, topLeft, widgetSize_);
    (void)widgetRenderer_.presentWidget(widgetWindow_.get(), rect, visualState());
}

void Widget::finishWidgetGesture(bool commit) noexcept
{
    const WidgetDragMode mode = widgetDragMode_;
    if (mode == DragIdle)
        return;
    widgetDragMode_ = DragIdle;
    // Only a press released without dragging arms the double-click, whose second press then
    // restores the default instead of starting a gesture.
    widgetClickArmed_ = commit && mode == PressedBody;
    if (widgetWindow_ && GetCapture() == widgetWindow_.get())
        ReleaseCapture();
    if (mode == Moving || mode == Resizing) {
        if (commit) {
            saveWidgetPlacement(mode == Resizing);
        } else {
            // Not committed: the start size returns and layoutWidget places the square from the
            // saved position.
            widgetSize_ = widgetSizeAtDragStart_;
            layoutWidget();
        }
    }
}

void Widget::cancelWidgetGesture() noexcept
{
    const WidgetDragMode mode = widgetDragMode_;
    if (mode == DragIdle)
        return;
    // A cancelled press never arms the double-click.
    widgetClickArmed_ = false;
    widgetDragMode_ = DragIdle;
    if (widgetWindow_ && GetCapture() == widgetWindow_.get())
        ReleaseCapture();
    if (mode == Moving || mode == Resizing) {
        widgetSize_ = widgetSizeAtDragStart_;
        layoutWidget();
    }
}

void Widget::onButtonDown(UINT message, LPARAM lParam) noexcept
{
    POINT point = pointOf(lParam);
    ClientToScreen(widgetWindow_.get(), &point);
    RECT rect{};
    GetWindowRect(widgetWindow_.get(), &rect);
    // A double-click on the grip starts a gesture instead of restoring.
    if (message == WM_LBUTTONDBLCLK && widgetClickArmed_ && !isInResizeGrip(rect, point)) {
        widgetClickArmed_ = false;
        events_.widgetRestoreDefault();
        return;
    }
    beginWidgetGesture(point);
}

bool Widget::setCursorForPointer() noexcept
{
    RECT rect{};
    POINT cursor{};
    const bool inGrip = GetWindowRect(widgetWindow_.get(), &rect) && environment_.cursorPosition(cursor) &&
                        isInResizeGrip(rect, cursor);
    const wchar_t* shape = IDC_HAND;
    switch (cursorFor(widgetDragMode_, inGrip)) {
    case WidgetCursor::SizeNwse:
        shape = IDC_SIZENWSE;
        break;
    case WidgetCursor::SizeAll:
        shape = IDC_SIZEALL;
        break;
    case WidgetCursor::Hand:
        break;
    }
    SetCursor(LoadCursorW(nullptr, shape));
    // TRUE tells the system the cursor is set, so DefWindowProc does not replace it with the class
    // cursor.
    return true;
}

void Widget::onPointerMoved(bool released) noexcept
{
    if (widgetDragMode_ == DragIdle)
        return;
    // The cursor position comes from the environment in screen coordinates, not from lParam; the
    // last move is applied before the release commits it.
    if (POINT cursor{}; environment_.cursorPosition(cursor))
        trackWidgetGesture(cursor);
    if (released)
        finishWidgetGesture(true);
}

void Widget::onKey(WPARAM key, LPARAM flags) noexcept
{
    // Bit 30: the key was already down, an auto-repeat.
    if (key == VK_RETURN && widgetDragMode_ == DragIdle && (flags & (1 << 30)) == 0)
        events_.widgetRestoreDefault();
    else if (key == VK_ESCAPE)
        cancelWidgetGesture();
}

LRESULT Widget::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        onButtonDown(message, lParam);
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        onPointerMoved(message == WM_LBUTTONUP);
        return 0;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
        cancelWidgetGesture();
        return 0;
    case WM_KEYDOWN:
        onKey(wParam, lParam);
        return 0;
    case WM_SETCURSOR:
        // Non-client hits keep the default cursor handling.
        if (LOWORD(lParam) != HTCLIENT)
            break;
        return setCursorForPointer() ? TRUE : FALSE;
    case WM_CONTEXTMENU: {
        RECT rect{};
        GetWindowRect(window, &rect);
        events_.widgetOpenMenu(contextMenuPoint(pointOf(lParam), rect));
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        redrawWidget();
        return 0;
    case WM_ACTIVATE:
        // Posted rather than handled at once, so followForeground reads the foreground window
        // after activation ends; the break still lets DefWindowProc handle WM_ACTIVATE.
        PostMessageW(window, kFollowForegroundMessage, 0, 0);
        break;
    case kFollowForegroundMessage:
        followForeground();
        return 0;
    case WM_DPICHANGED:
        events_.widgetDpiChanged();
        return 0;
    case WM_SYSCOLORCHANGE:
        events_.widgetSystemColoursChanged();
        return 0;
    case WM_PAINT:
        // The face is presented on the layered window, so WM_PAINT only validates and is not sent
        // again.
        ValidateRect(window, nullptr);
        return 0;
    case WM_ERASEBKGND:
        // Nonzero reports the background as erased, so nothing is painted under the face.
        return 1;
    case WM_DESTROY:
        // Also arrives when the shell destroys the owner and the widget with it.
        onWindowDestroyed();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
