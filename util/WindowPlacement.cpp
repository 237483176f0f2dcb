/*
 * Works out window positions in twips from Qt's pixel frame geometry, using the DPI that
 * Ui().Screen() reports, or 96 when it reports none. The position functions take plain twip values
 * and need no Qt. CENTERWINDOW and CASCADEWINDOW collect the sizes, call them and move the frame
 * to the result.
 */
#include "util/WindowPlacement.h"

#include <QApplication>
#include <QWidget>

#include "util/Numbers.h"
#include "util/Twips.h"
#include "util/UiServices.h"

namespace zorv {

namespace {

struct ScreenTwips {
    int width;
    int height;
    double dpi;
};

ScreenTwips ScreenInTwips() {
    const ScreenSize screen = Ui().Screen();
    const double dpi = screen.dpi > 0 ? screen.dpi : 96.0;
    return {PixelsToTwips(screen.width, dpi), PixelsToTwips(screen.height, dpi), dpi};
}

TwipRect OuterTwips(const QWidget* window, double dpi) {
    const QRect frame = window->frameGeometry();
    return {PixelsToTwips(frame.x(), dpi), PixelsToTwips(frame.y(), dpi), PixelsToTwips(frame.width(), dpi),
            PixelsToTwips(frame.height(), dpi)};
}

void MoveInTwips(QWidget* window, TwipPoint at, double dpi) {
    // move() places a top-level window by its frame, which is what Left and Top mean.
    window->move(TwipsToPixels(at.left, dpi), TwipsToPixels(at.top, dpi));
}

// Rounds half to even, then halves by integer division that truncates toward zero: 1001 gives 500,
// and -301 for a window wider than the screen gives -150.
int HalfOf(double twips) { return static_cast<int>(RoundHalfEven(twips)) / 2; }

}  // namespace

TwipPoint CenteredPosition(int screenWidth, int screenHeight, int width, int height) {
    return {HalfOf(screenWidth - width), HalfOf(screenHeight - height)};
}

TwipPoint CascadedPosition(const TwipRect& activeOuter, int activeInnerWidth, int activeInnerHeight, int width,
                           int height, int screenWidth, int screenHeight) {
    // Example: outer width 6000 and inner 5880 give a border of 60; outer height 4500 and inner
    // 4080 then give an offset of 4500 - 4080 - 60 = 360, so the new window sits 360 twips right
    // of and below the active one.
    const int border = static_cast<int>(RoundHalfEven((activeOuter.width - activeInnerWidth) / 2.0));
    const int offset = activeOuter.height - activeInnerHeight - border;  // title bar plus top border
    TwipPoint at{activeOuter.left + offset, activeOuter.top + offset};
    if (at.top + height > screenHeight || at.left + width > screenWidth) {
        // The fallback uses the screen's top left plus offset and one border, which is 420 in the
        // example above.
        at.top = offset + border;
        at.left = offset + border;
    }
    return at;
}

void CENTERWINDOW(QWidget* window) {
    if (!window) return;
    const ScreenTwips screen = ScreenInTwips();
    const TwipRect outer = OuterTwips(window, screen.dpi);
    MoveInTwips(window, CenteredPosition(screen.width, screen.height, outer.width, outer.height), screen.dpi);
}

void CASCADEWINDOW(QWidget* window) {
    if (!window) return;
    QWidget* active = QApplication::activeWindow();
    if (!active || active == window) return;
    const ScreenTwips screen = ScreenInTwips();
    const TwipRect activeOuter = OuterTwips(active, screen.dpi);
    // geometry() leaves out the window frame, so it supplies the inner size that the border and
    // title bar are derived from.
    const QRect inner = active->geometry();
    const TwipRect outer = OuterTwips(window, screen.dpi);
    MoveInTwips(window,
                CascadedPosition(activeOuter, PixelsToTwips(inner.width(), screen.dpi),
                                 PixelsToTwips(inner.height(), screen.dpi), outer.width, outer.height, screen.width,
                                 screen.height),
                screen.dpi);
}

}  // namespace zorv
