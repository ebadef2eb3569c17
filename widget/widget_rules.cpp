/*
 * Geometry and styling rules for the desktop widget; each function takes values and returns values
 * without touching a window. Sizes stay in 96-DPI units and pass through scaleForDpi with the
 * display's dpi only when a pixel rectangle is built. widgetSquare picks a default corner and
 * hands it to fitSquareInWorkArea, which bounds both size and position by the work area. The drag
 * helpers turn pointer movement back into a 96-DPI size, or into a top-left that follows the
 * cursor across displays. faceStyleFor maps a visual state and the system colours to a FaceStyle.
 */
#include "widget/widget_rules.h"

#include <cstdlib>

namespace {

int clampSize(int size) noexcept
{
    // Bounds the 96-DPI size before any scaling, so 30 becomes 48 and 200 becomes 128.
    return size < kSmallestWidget ? kSmallestWidget : size > kLargestWidget ? kLargestWidget : size;
}

} // namespace

RECT fitSquareInWorkArea(const MonitorMetrics& metrics, POINT topLeft, int designSize) noexcept
{
    const RECT& area = metrics.workArea;
    int edge = scaleForDpi(clampSize(designSize), metrics.dpi);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    // Capping by the width and then by the height leaves a square that fits both; the floor of 1
    // keeps a zero or inverted work area from giving an empty rectangle.
    if (edge > width)
        edge = width;
    if (edge > height)
        edge = height;
    if (edge < 1)
        edge = 1;
    // maxX and maxY never fall below the area's origin, so the clamps below always land inside it.
    // With a 0..1920 area and an edge of 96, an x of 1900 becomes 1824 and -5 becomes 0.
    const int maxX = area.right - edge > area.left ? area.right - edge : area.left;
    const int maxY = area.bottom - edge > area.top ? area.bottom - edge : area.top;
    const int x = topLeft.x < area.left ? area.left : topLeft.x > maxX ? maxX : topLeft.x;
    const int y = topLeft.y < area.top ? area.top : topLeft.y > maxY ? maxY : topLeft.y;
    return RECT{x, y, x + edge, y + edge};
}

RECT widgetSquare(const MonitorMetrics& metrics, bool positionSet, POINT position, int widgetSize) noexcept
{
    POINT topLeft = position;
    if (!positionSet) {
        const int margin = scaleForDpi(kWidgetMargin, metrics.dpi);
        const int edge = scaleForDpi(widgetSize, metrics.dpi);
        topLeft = POINT{metrics.workArea.right - edge - margin, metrics.workArea.top + margin};
    }
    return fitSquareInWorkArea(metrics, topLeft, widgetSize);
}

bool isInResizeGrip(const RECT& widget, POINT point) noexcept
{
    if (point.x < widget.left || point.x >= widget.right || point.y < widget.top || point.y >= widget.bottom)
        return false;
    // The bounds test above is half-open, matching RECT's exclusive right and bottom. Integer
    // division truncates, so a 64-pixel widget gets an 18-pixel grip and a 100-pixel one gets 28.
    const int grip = (widget.right - widget.left) * 18 / 64;
    return point.x >= widget.right - grip && point.y >= widget.bottom - grip;
}

bool passedDragDistance(int dx, int dy, SIZE dragDistance) noexcept
{
    return std::abs(dx) >= dragDistance.cx || std::abs(dy) >= dragDistance.cy;
}

int resizedWidgetSize(int sizeAtStart, int dx, int dy, std::uint32_t startDpi) noexcept
{
    // Ties go to dx. With dx 30 and dy -50 at 192 DPI, delta is -50, which MulDiv turns into -25
    // units, so a size of 96 becomes 71.
    const int delta = std::abs(dx) >= std::abs(dy) ? dx : dy;
    return clampSize(sizeAtStart + MulDiv(delta, 96, static_cast<int>(startDpi)));
}

POINT movedTopLeft(POINT cursor, POINT startPoint, const RECT& startRect, std::uint32_t startDpi,
                   std::uint32_t currentDpi) noexcept
{
    // A grab 40 pixels in from the left at 96 DPI becomes 60 pixels at 144 DPI, which keeps the
    // same spot of the widget under the cursor.
    const int offsetX = MulDiv(startPoint.x - startRect.left, static_cast<int>(currentDpi), static_cast<int>(startDpi));
    const int offsetY = MulDiv(startPoint.y - startRect.top, static_cast<int>(currentDpi), static_cast<int>(startDpi));
    return POINT{cursor.x - offsetX, cursor.y - offsetY};
}

POINT contextMenuPoint(POINT requested, const RECT& widget) noexcept
{
    if (requested.x == -1 && requested.y == -1)
        return POINT{widget.left, widget.bottom};
    return requested;
}

WidgetCursor cursorFor(WidgetDragMode mode, bool inGrip) noexcept
{
    // The grip test comes before the Moving check, so the diagonal cursor shows over the grip in
    // any mode.
    if (mode == Resizing || inGrip)
        return WidgetCursor::SizeNwse;
    if (mode == Moving)
        return WidgetCursor::SizeAll;
    return WidgetCursor::Hand;
}

SystemColours SystemColours::current() noexcept
{
    return SystemColours{GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_WINDOW)};
}

std::uint32_t opaqueArgb(COLORREF colour) noexcept
{
    // COLORREF holds red in its low byte, so RGB(0x10, 0x20, 0x30) becomes 0xFF102030.
    return 0xFF000000u | std::uint32_t{GetRValue(colour)} << 16 | std::uint32_t{GetGValue(colour)} << 8 |
           std::uint32_t{GetBValue(colour)};
}

FaceStyle faceStyleFor(WidgetVisualState state, const SystemColours& colours) noexcept
{
    constexpr std::uint32_t kInk = 0xFF30353C;
    constexpr std::uint32_t kAccent = 0xFF6C95CC;
    constexpr std::uint32_t kErrorOutline = 0xFF945120;
    constexpr std::uint32_t kQuietOutline = 0xD3F7FBFF;
    constexpr std::uint32_t kBodyTopLeft = 0xFFFBFDFF;
    constexpr std::uint32_t kBodyBottomRight = 0xFFC8D5E7;
    constexpr std::uint32_t kDropBodyBottomRight = 0xFFBCD6F6;
    constexpr std::uint32_t kArrow = 0xFF4B79B5;

    // Focus and drop highlight share one emphasis. An error flash thickens the outline in both
    // branches.
    const bool emphasised = state.focused || state.dropHighlight;
    FaceStyle style;
    style.dropGlyph = state.dropHighlight;
    style.outlineWidth = emphasised || state.errorFlash ? 1.9f : 1.0f;
    if (state.highContrast) {
        style.ink = opaqueArgb(colours.windowText);
        style.accent = opaqueArgb(colours.highlight);
        // No error colour here: the flash shows only as the thicker outline.
        style.outline = emphasised ? style.accent : style.ink;
        style.solidBody = true;
        style.bodyTopLeft = style.bodyBottomRight = opaqueArgb(colours.window);
        style.arrow = style.ink;
        // High contrast drops translucency, so the system colours show unblended.
        style.windowAlpha = 255;
        return style;
    }
    style.ink = kInk;
    style.accent = kAccent;
    style.outline = state.errorFlash ? kErrorOutline : emphasised ? kAccent : kQuietOutline;
    style.bodyTopLeft = kBodyTopLeft;
    style.bodyBottomRight = state.dropHighlight ? kDropBodyBottomRight : kBodyBottomRight;
    style.arrow = kArrow;
    // Emphasis makes the window less transparent.
    style.windowAlpha = emphasised ? 232 : 206;
    return style;
}
