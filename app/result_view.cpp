#include "app/result_view.h"

#include "app/device_caps.h"
#include "app/progress_dialog.h"
#include "picture/qt_canvas.h"
#include "base/prompter.h"
#include "base/textfmt.h"
#include "control/calculation.h"
#include "control/parameter_entry.h"
#include "display/profile.h"
#include "display/spectrum_export.h"
#include "document/data_set_file.h"
#include "picture/picture_writer.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace mv {

ResultView::ResultView(MarvolenDocument& document, CalcWorkspace& ws, Prompter& prompter, QWidget* parent)
    : QAbstractScrollArea(parent), doc_(document), ws_(ws), prompter_(prompter) {
    setObjectName(QStringLiteral("resultView"));
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(palette);
    viewport()->setBackgroundRole(QPalette::Window);
    setFrameShape(QFrame::NoFrame);
    // Home, End and the page keys scroll the result.
    setFocusPolicy(Qt::StrongFocus);
    // The stored parameters start as in a fresh program, whatever ran before in this process.
    resetStoredParameters(ws_);
    listing_.drawPlot = makePlotDrawer(
        session_,
        [this] {
            return Rect{0, 0, viewport()->width(), viewport()->height()};
        },
        paintedScreen_);
    timer_.setObjectName(QStringLiteral("calcTimer"));
    connect(&timer_, &QTimer::timeout, this, &ResultView::onCalcTimer);
    // Each result opens at its top, wherever the previous one was scrolled to.
    connect(this, &ResultView::calculationStored, this, &ResultView::scrollToTop);
    updateScrollBars();
}

ResultView::~ResultView() { abandonCalculation(); }

bool ResultView::readyForCalculation() const { return doc_.dataSet().readyForCalculation; }

void ResultView::prepareForCalculation() {
    doc_.dataSet().spectrumMode = false;
    ws_.plotMode = false;
    listing_.showWelcome = false;
    viewport()->update();
}

void ResultView::documentChanged() {
    if (doc_.dataSet().readyForCalculation) {
        partialNote_.clear();
        // The blank view has nothing to scroll.
        listing_.scrollSizes = ScrollSizes{};
        setScrollSizes(ScrollSizes{});
    }
    viewport()->update();
    emit stateChanged();
}

void ResultView::runCommand(ScanType scan) {
    // The five commands are disabled while a calculation runs; the handler refuses as well, so
    // that no path (a queued shortcut, a test, a script) can reset the workspace under the worker.
    if (calculating_) {
        prompter_.message(
            "A calculation is still running. Wait for it to finish, or press Cancel in the "
            "progress window, before starting another.");
        return;
    }
    if (!enterCalculation(scan, session_, ws_, *this, prompter_)) return;

    progress_ = new StopCalcDialog(ws_.cancelRequest, window());
    progress_->hide();

    CalcCallbacks callbacks;
    // Both run on the worker thread. Part Two waits until the user-interface thread has handled
    // it; the completion is posted and handled later on the user-interface thread.
    callbacks.partTwo = [this] {
        QMetaObject::invokeMethod(
            this, [this] { onPartTwo(); }, Qt::BlockingQueuedConnection);
    };
    callbacks.complete = [this](bool cancelled) {
        QMetaObject::invokeMethod(
            this, [this, cancelled] { onCalcComplete(cancelled); }, Qt::QueuedConnection);
    };
    calculating_ = true;
    if (!runner_.start(ws_, std::move(callbacks))) {
        calculating_ = false;
        delete progress_;
        prompter_.message("The calculation could not be started.");
        return;
    }
    startProgressTimer();
    emit stateChanged();
}

void ResultView::startProgressTimer() {
    if (progressIntervalMs_ > 0) timer_.start(progressIntervalMs_);
}

void ResultView::onCalcTimer() {
    if (!progress_ || progress_->cancelRequested()) return;
    if (ws_.progressPhase == 0 || ws_.progressPhase == 2) {
        progress_->show();
        progress_->raise();
        ++ws_.progressPhase;
    }
    progress_->showTotal(QString::fromStdString(formatC("%.5f", ws_.publishedTotalFA.load(std::memory_order_relaxed))));
}

void ResultView::onPartTwo() {
    timer_.stop();
    // The worker waits for this call, so what it published for the first part is final.
    partOneCancelledAt_ =
        ws_.cancelFlag ? QString::fromStdString(formatC("%.5f", ws_.publishedTotalFA.load(std::memory_order_relaxed)))
                       : QString();
    if (progress_) {
        progress_->hide();
        progress_->setWindowTitle(QStringLiteral("Calculation in Progress - Part Two"));
    }
    resetCancelForPartTwo(ws_);
    // Closing the window stops the second part too.
    if (abandoning_) {
        ws_.cancelRequest.store(true, std::memory_order_relaxed);
        return;
    }
    startProgressTimer();
}

void ResultView::onCalcComplete(bool cancelled) {
    timer_.stop();
    delete progress_;
    runner_.join();
    calculating_ = false;
    if (abandoning_) {
        abandoning_ = false;
        emit stateChanged();
        emit calculationAbandoned();
        return;
    }
    // A cancelled result is stored like a complete one; the window says that it is partial.
    noteCancellation(cancelled);
    completeCalculation(doc_.dataSet(), ws_, session_);
    doc_.dataSetStored();
    viewport()->update();
    emit stateChanged();
    emit calculationStored();
}

void ResultView::noteCancellation(bool cancelled) {
    partialNote_.clear();
    if (!cancelled) return;
    const bool twoParts = ws_.scanType == static_cast<int>(ScanType::Precursor) ||
                          ws_.scanType == static_cast<int>(ScanType::NeutralLoss);
    const QString last = QString::fromStdString(formatC("%.5f", ws_.publishedTotalFA.load(std::memory_order_relaxed)));
    const bool partTwoCancelled = ws_.cancelFlag;
    if (!twoParts)
        partialNote_ = QStringLiteral("cancelled at total FA ") + last;
    else if (!partOneCancelledAt_.isEmpty() && partTwoCancelled)
        partialNote_ =
            QStringLiteral("cancelled at total FA %1 (part one) and %2 (part two)").arg(partOneCancelledAt_, last);
    else if (!partOneCancelledAt_.isEmpty())
        partialNote_ = QStringLiteral("cancelled at total FA %1 (part one)").arg(partOneCancelledAt_);
    else
        partialNote_ = QStringLiteral("cancelled at total FA %1 (part two)").arg(last);
    partOneCancelledAt_.clear();
}

void ResultView::requestAbandon() {
    if (!calculating_) return;
    abandoning_ = true;
    ws_.cancelRequest.store(true, std::memory_order_relaxed);
    timer_.stop();
    if (progress_) progress_->hide();
}

void ResultView::abandonCalculation() {
    if (!calculating_) return;
    requestAbandon();
    // The worker may be waiting for Part Two on this thread, so events are handled while waiting.
    while (runner_.running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    runner_.join();
    timer_.stop();
    delete progress_;
    calculating_ = false;
    // The completion is still queued; it finds abandoning_ set and stores nothing.
}

// --- Plot commands --------------------------------------------------------------------------------

void ResultView::plotSpectrum() {
    if (calculating_ || !doc_.canPlot()) return;
    if (!mv::plotSpectrum(doc_, ws_, prompter_)) return;
    // A new plot starts at the top left of its graph.
    scrollToTop();
    viewport()->update();
    emit stateChanged();
}

void ResultView::displayData() {
    if (calculating_ || !doc_.canDisplayData()) return;
    mv::displayData(doc_, ws_);
    viewport()->update();
    emit stateChanged();
}

bool ResultView::canExport() const { return ws_.plotMode && !doc_.dataSet().readyForCalculation && !calculating_; }

void ResultView::exportSpectrum() {
    if (!canExport()) return;
    mv::exportSpectrum(doc_, prompter_, plotTitlesOf(session_), screen_, renderQtPicture);
    emit stateChanged();
}

// --- Drawing ---------------------------------------------------------------------------------------

void ResultView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    // A white page whatever the style: the listing and the plot are drawn in black.
    painter.fillRect(viewport()->rect(), Qt::white);
    QtCanvas canvas(painter, screenDeviceCaps(*this), false);
    // Text cells are not filled, so that a superscript or subscript is not painted over by its
    // neighbour's cell.
    canvas.setBackgroundMode(BackgroundMode::Transparent);
    // As a scroll view does before drawing: the device origin follows the scroll position.
    canvas.setViewportOrg({-horizontalScrollBar()->value(), -verticalScrollBar()->value()});
    const Rect client{0, 0, viewport()->width(), viewport()->height()};
    onDraw(listing_, canvas, doc_.dataSet(), ws_, client);
    if (ws_.plotMode) screen_ = physicalDisplay(*this);
    if (listing_.scrollSizesChanged && !(listing_.scrollSizes == sizes_)) {
        const ScrollSizes sizes = listing_.scrollSizes;
        // Changing the scroll bars repaints; do it after this paint.
        QMetaObject::invokeMethod(
            this, [this, sizes] { setScrollSizes(sizes); }, Qt::QueuedConnection);
    }
}

void ResultView::setScrollSizes(const ScrollSizes& sizes) {
    sizes_ = sizes;
    updateScrollBars();
    viewport()->update();
}

void ResultView::updateScrollBars() {
    const int dpiX = logicalDpiX() > 0 ? logicalDpiX() : 96;
    const int dpiY = logicalDpiY() > 0 ? logicalDpiY() : 96;
    auto toPixels = [&](int logical, int dpi) {
        switch (sizes_.mapMode) {
        case MapMode::LoEnglish: return static_cast<int>(std::lround(std::abs(logical) * dpi / 100.0));
        case MapMode::HiEnglish: return static_cast<int>(std::lround(std::abs(logical) * dpi / 1000.0));
        default: return std::abs(logical);
        }
    };
    const int width = toPixels(sizes_.total.cx, dpiX);
    const int height = toPixels(sizes_.total.cy, dpiY);
    const QSize client = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, width - client.width()));
    verticalScrollBar()->setRange(0, std::max(0, height - client.height()));
    // The page is the client area; a line is the listing's line (default: a tenth of the page).
    horizontalScrollBar()->setPageStep(std::max(1, client.width()));
    verticalScrollBar()->setPageStep(std::max(1, client.height()));
    horizontalScrollBar()->setSingleStep(
        std::max(1, sizes_.line.cx ? toPixels(sizes_.line.cx, dpiX) : client.width() / 10));
    verticalScrollBar()->setSingleStep(
        std::max(1, sizes_.line.cy ? toPixels(sizes_.line.cy, dpiY) : client.height() / 10));
}

void ResultView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ResultView::scrollContentsBy(int, int) { viewport()->update(); }

void ResultView::scrollToTop() {
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

// Home and Ctrl+Home go to the top of the result, End and Ctrl+End to its last lines, each at the
// left edge where the lines begin.
void ResultView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Home || event->key() == Qt::Key_End) &&
        (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
        QScrollBar* v = verticalScrollBar();
        v->setValue(event->key() == Qt::Key_Home ? v->minimum() : v->maximum());
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// --- Edit Copy ---------------------------------------------------------------------------------------

bool ResultView::canCopy() const { return !doc_.dataSet().readyForCalculation && !calculating_; }

void ResultView::copyToClipboard() {
    if (!canCopy()) return;
    auto* mime = new QMimeData;
    const DataSet& held = doc_.dataSet();
    if (ws_.plotMode) {
        const PlotTitles titles = plotTitlesOf(session_);
        if (const auto png = renderQtPicture(PictureFormat::Png, held, titles, screen_))
            mime->setImageData(QImage::fromData(QByteArray::fromStdString(*png), "PNG"));
        if (const auto svg = renderQtPicture(PictureFormat::Svg, held, titles, screen_))
            mime->setData(QStringLiteral("image/svg+xml"), QByteArray::fromStdString(*svg));
    } else {
        // The file's text with this platform's line ends.
        QString text = QString::fromStdString(renderDataSetFile(held));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        mime->setText(text);
    }
    QGuiApplication::clipboard()->setMimeData(mime);
}

// --- Printing --------------------------------------------------------------------------------------

int ResultView::printDocument(QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer)) {
        prompter_.message("The printer could not be started.");
        return 0;
    }
    const DeviceCaps caps = printerDeviceCaps(printer);
    PrintLayout layout;
    {
        QtCanvas canvas(painter, caps, true);
        layout = onBeginPrinting(listing_, canvas, doc_.dataSet(), ws_, ws_.plotMode);
    }
    int first = 1;
    int last = layout.pageCount;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(1, printer.fromPage());
        last = std::min(layout.pageCount, printer.toPage() > 0 ? printer.toPage() : layout.pageCount);
    }
    int printed = 0;
    for (int page = first; page <= last; ++page) {
        if (printed > 0) printer.newPage();
        QtCanvas canvas(painter, caps, true);
        canvas.setBackgroundMode(BackgroundMode::Transparent);  // as on the screen
        onPrepareDC(canvas, page);
        onDraw(listing_, canvas, doc_.dataSet(), ws_, {0, 0, caps.horzRes, caps.vertRes});
        ++printed;
    }
    painter.end();
    listing_.printing = false;
    return printed;
}

}  // namespace mv
