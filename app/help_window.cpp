#include "app/help_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

namespace mv {

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(QStringLiteral("Marvolen Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    layout->addWidget(browser_);
    resize(720, 640);
}

void HelpWindow::showPage(const QString& url) {
    browser_->setSource(QUrl(url));
    if (!isVisible()) placeOnScreen();
    show();
    raise();
    activateWindow();
}

// Beside its parent where there is room, always wholly on the parent's screen with its frame: a
// window manager leaves a window where it is told, even partly off the screen.
void HelpWindow::placeOnScreen() {
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    // Room for the frame and title bar the window manager adds.
    const int frame = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
    const QSize size(std::min(720, available.width() - 16), std::min(640, available.height() - frame - 16));
    resize(size.expandedTo(QSize(200, 150)));
    QPoint at = owner ? owner->geometry().center() - QPoint(width() / 2, height() / 2) : available.center();
    at.setX(std::clamp(at.x(), available.left() + 8, std::max(available.left() + 8, available.right() - width() - 8)));
    at.setY(std::clamp(at.y(), available.top() + frame,
                       std::max(available.top() + frame, available.bottom() - height() - 8)));
    move(at);
}

}  // namespace mv
