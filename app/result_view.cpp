/*
 * Shows a data set's listing or plot in a scroll area, runs the five calculation commands on a
 * worker thread, and handles plotting, line selection, copying, data export and printing. A
 * command starts the worker through runner_ with two callbacks. Part Two blocks the worker until
 * onPartTwo has run on the user-interface thread. The completion is queued to onCalcComplete,
 * which joins the worker and either stores the result or, when abandoning_ is set, drops it.
 * calculating_ gates every command while the worker runs. Each paint draws through NotingCanvas,
 * and notePaintedLines rebuilds paintedLines_ from the texts it noted, so the selection indices
 * selFirst_ and selLast_ always refer to the latest paint.
 */
#include "app/result_view.h"

#include "app/device_caps.h"
#include "app/dialog_notation.h"
#include "app/progress_dialog.h"
#include "picture/qt_canvas.h"
#include "base/prompter.h"
#include "base/textfmt.h"
#include "control/calculation.h"
#include "control/parameter_entry.h"
#include "control/request_fields.h"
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
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

// The screen canvas that also notes where each text went, so that the listing's lines can be
// selected with the mouse.
class NotingCanvas : public QtCanvas {
public:
    using Noted = ResultView::PaintedText;
    // Keeps only a reference to noted, so the vector must outlive the canvas; paintEvent declares
    // it just before the canvas for this reason.
    NotingCanvas(QPainter& painter, const DeviceCaps& caps, std::vector<Noted>& noted)
        : QtCanvas(painter, caps, false), noted_(noted) {}

protected:
    // Draws as the screen canvas does, then records the text's box in device pixels. Because
    // paintEvent sets the origin to minus the scroll position, these are viewport coordinates, and
    // notePaintedLines adds the scroll offset back.
    void drawTextAt(Point reference, std::string_view text, unsigned align) override {
        QtCanvas::drawTextAt(reference, text, align);
        const Size extent = textExtent(text);
        const Point at = toDevice(reference);
        const int w = deviceWidth(extent.cx);
        const int h = deviceHeight(extent.cy);
        // The listing's texts hang from their reference point unless aligned to their baseline or
        // bottom; a few pixels either way still fall within their line.
        int top = at.y;
        // For a baseline-aligned text the ascent is taken as four fifths of the height: with h =
        // 20 and the baseline at y = 100, the box starts at y = 84.
        if ((align & TextAlign::VerticalMask) == TextAlign::Baseline)
            top -= h * 4 / 5;
        else if ((align & TextAlign::VerticalMask) == TextAlign::Bottom)
            top -= h;
        // A centred text of width 80 at x = 200 spans 160 to 240; a right-aligned one spans 120 to
        // 200.
        int left = at.x;
        if ((align & TextAlign::HorizontalMask) == TextAlign::Center)
            left -= w / 2;
        else if ((align & TextAlign::HorizontalMask) == TextAlign::Right)
            left -= w;
        noted_.push_back({QRect(left, top, w, h), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))});
    }

private:
    std::vector<Noted>& noted_;
};

}  // namespace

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
    // Windows of any size and scale factor: the plot's texts never overlap or get cut off.
    listing_.fitPlotTexts = true;
    // The client rectangle is asked for on each draw through the lambda, so the plot follows later
    // resizes of the viewport.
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
    // sizes_ still holds its default here, so the scroll bars start with no range.
    updateScrollBars();
}

// Cancels a running worker and waits for it before the members it uses are destroyed.
ResultView::~ResultView() { abandonCalculation(); }

bool ResultView::readyForCalculation() const { return doc_.dataSet().readyForCalculation; }

// Clears everything left from the previous result (tidy table, notes, selection) and leaves plot
// and welcome mode, so the listing shows while the new calculation runs.
void ResultView::prepareForCalculation() {
    tidy_.reset();
    clusterNote_.clear();
    placeClusterOffer();
    clearSelection();
    doc_.dataSet().spectrumMode = false;
    listing_.plotMode = false;
    listing_.showWelcome = false;
    viewport()->update();
}

// A data set that is ready for calculation is blank, so the old result's notes, selection and
// scroll extent are dropped. The repaint and the signal happen in every case.
void ResultView::documentChanged() {
    if (doc_.dataSet().readyForCalculation) {
        partialNote_.clear();
        tidy_.reset();
        clearSelection();
        clusterNote_.clear();
        placeClusterOffer();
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
    // enterCalculation may refuse, for example after the user cancels its dialog; the workspace is
    // then left as it is and nothing starts.
    if (!enterCalculation(scan, session_, ws_, *this, prompter_)) return;
    // The peak table and Export Data give each peak's centroid; the FAs are the same either way.
    ws_.centroids = true;
    if (notation_) {
        // The isotope labels' data as a request holds it, the exact masses beside the increments.
        CalcRequest labels;
        notation_->entered.userElements(labels);
        takeExactHeavyMasses(labels.userElements, ws_);
    }

    // Created hidden; onCalcTimer shows it only after the first timer tick. onCalcComplete or
    // abandonCalculation deletes it.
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
    // Set before the worker starts, so every command sees a running calculation from the moment
    // the worker can run; a failed start undoes it and deletes the dialog.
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
    // A zero or negative interval leaves the timer off, so the progress dialog never appears.
    if (progressIntervalMs_ > 0) timer_.start(progressIntervalMs_);
}

void ResultView::onCalcTimer() {
    // Once Cancel has been pressed, the dialog is neither reshown nor updated.
    if (!progress_ || progress_->cancelRequested()) return;
    // Phase 0 is the first part and phase 2 the second. The increment to 1 or 3 means the dialog
    // is shown only on the first tick of each part; later ticks only update the total, e.g. 12.3
    // shows as "12.30000".
    if (ws_.progressPhase == 0 || ws_.progressPhase == 2) {
        progress_->show();
        progress_->raise();
        ++ws_.progressPhase;
    }
    progress_->showTotal(QString::fromStdString(formatC("%.5f", ws_.publishedTotalFA.load(std::memory_order_relaxed))));
}

// Runs on the user-interface thread through the blocking invoke, so nothing here may wait for the
// worker.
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
    // The reset comes before the abandon check, so an abandon requested during part one is set
    // again after it and stops part two as well.
    resetCancelForPartTwo(ws_);
    // Closing the window stops the second part too.
    if (abandoning_) {
        ws_.cancelRequest.store(true, std::memory_order_relaxed);
        return;
    }
    startProgressTimer();
}

// The worker is joined before calculating_ is cleared, so no command can start while the thread
// object is still in use.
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
    // The data set is completed first; the tidy result is then built from a copy of it and of the
    // session, so later edits to the document do not change tidy_.
    completeCalculation(doc_.dataSet(), ws_, session_);
    doc_.dataSetStored();
    CalcOutcome outcome;
    outcome.ran = true;
    outcome.cancelled = cancelled;
    outcome.data = doc_.dataSet();
    outcome.session = session_;
    tidy_ = mv::tidyResult(outcome);
    viewport()->update();
    emit stateChanged();
    emit calculationStored();
}

// Builds the note shown beside a partial result. For a precursor or neutral-loss scan cancelled at
// 0.5 in part one and at 0.8 in part two, it reads "cancelled at total FA 0.50000 (part one) and
// 0.80000 (part two)". A one-part scan gives only the last total.
void ResultView::noteCancellation(bool cancelled) {
    partialNote_.clear();
    if (!cancelled) return;
    const bool twoParts = ws_.scanType == ScanType::Precursor || ws_.scanType == ScanType::NeutralLoss;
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
    // Cleared so that the next calculation does not report this one's part-one point.
    partOneCancelledAt_.clear();
}

// Only flags the abandon and hides the dialog, without waiting. The queued completion later finds
// abandoning_ set and emits calculationAbandoned.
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

const TidyPeakTable* ResultView::plottedTable() const {
    const DataSet& held = doc_.dataSet();
    // Picks the tidy table of the plotted ion by scan type: Regular gives "ion", NeutralLoss gives
    // "product", and MSn gives "1G" for 2 steps, "2G" for 3 and "3G" otherwise. Any other scan
    // type has no table.
    if (!tidy_ || !plottedIon(held)) return nullptr;
    const char* name = nullptr;
    switch (held.scanType) {
    case ScanType::Regular: name = "ion"; break;
    case ScanType::NeutralLoss: name = "product"; break;
    case ScanType::MSn: name = held.msSteps == 2 ? "1G" : (held.msSteps == 3 ? "2G" : "3G"); break;
    default: return nullptr;
    }
    for (const TidyPeakTable& t : tidy_->tables)
        if (t.name == name) return &t;
    return nullptr;
}

bool ResultView::canPlotCluster() const {
    const TidyPeakTable* table = plottedTable();
    // A cluster can be plotted only when at least one peak has a finite centroid and a positive
    // FA.
    return table && !calculating_ && std::any_of(table->peaks.begin(), table->peaks.end(), [](const TidyPeak& p) {
               return std::isfinite(p.centroidMz) && p.fa > 0;
           });
}

bool ResultView::canPlot() const { return !calculating_ && (doc_.canPlot() || canPlotCluster()); }

void ResultView::plotSpectrum() {
    if (calculating_) return;
    // When the document cannot plot its listed components, the command plots the cluster instead.
    if (!doc_.canPlot()) {
        plotCluster();
        return;
    }
    if (!mv::plotSpectrum(doc_, prompter_)) return;
    listing_.plotMode = true;
    clusterNote_.clear();
    // Components chosen for another ion may hold next to nothing of this one's cluster; the plot
    // says so and offers the whole cluster.
    const DataSet& held = doc_.dataSet();
    const TidyPeakTable* table = plottedTable();
    // Compares the FA summed over the listed component rows with the FA summed over the cluster's
    // peaks. If the listed share falls below kNegligibleShare, the note offers the whole cluster;
    // for example 0.2 of 100 reads "hold only 0.2 %".
    if (const int rows = held.listedComponentRows(); table && rows > 0 && canPlotCluster()) {
        double listed = 0;
        for (int p = 0; p < rows; ++p) listed += held.found().peakCompTotalFA[p];
        double cluster = 0;
        for (const TidyPeak& peak : table->peaks) cluster += peak.fa;
        if (cluster > 0 && listed < kNegligibleShare * cluster)
            clusterNote_ = QStringLiteral("The plotted components hold only %1 of the cluster's abundance.")
                               .arg(QString::fromStdString(formatC("%.3g %%", 100.0 * listed / cluster)));
    }
    plotShown();
}

void ResultView::plotCluster() {
    if (!canPlotCluster()) return;
    Form form = resolutionForm();
    // A refused resolution form leaves the current view unchanged.
    if (!prompter_.runForm(form)) return;
    const TidyPeakTable& table = *plottedTable();
    std::vector<double> mz;
    std::vector<double> fa;
    for (const TidyPeak& p : table.peaks) {
        mz.push_back(p.centroidMz);
        fa.push_back(p.fa);
    }
    // The profile is built into a separate scratch object first, so a failed build leaves the
    // current plot untouched; it is copied into plotProfile only on success.
    static PlotProfile scratch;
    if (!buildPeakProfile(mz.data(), fa.data(), static_cast<int>(mz.size()), *plottedIon(doc_.dataSet()),
                          readResolution(form), scratch)) {
        prompter_.message(kNothingToPlot);
        return;
    }
    PlotProfile& profile = plotProfile();
    profile = scratch;
    attachProfile(doc_.dataSet(), profile);
    listing_.plotMode = true;
    doc_.spectrumPlotted();
    clusterNote_.clear();
    plotShown();
}

void ResultView::plotShown() {
    // A new plot starts at the top left of its graph.
    scrollToTop();
    clearSelection();
    placeClusterOffer();
    viewport()->update();
    emit stateChanged();
}

// The offer frame is created once, on first need, as a child of the viewport. Afterwards it is
// only shown or hidden: it is visible only in plot mode, with a note, while no calculation runs.
void ResultView::placeClusterOffer() {
    const bool show = listing_.plotMode && !clusterNote_.isEmpty() && !calculating_;
    if (show && !clusterOffer_) {
        clusterOffer_ = new QFrame(viewport());
        clusterOffer_->setObjectName(QStringLiteral("clusterOffer"));
        clusterOffer_->setFrameShape(QFrame::StyledPanel);
        clusterOffer_->setAutoFillBackground(true);
        QPalette palette = clusterOffer_->palette();
        palette.setColor(QPalette::Window, QColor(255, 248, 220));
        palette.setColor(QPalette::WindowText, Qt::black);
        clusterOffer_->setPalette(palette);
        auto* layout = new QHBoxLayout(clusterOffer_);
        auto* label = new QLabel(clusterOffer_);
        label->setObjectName(QStringLiteral("clusterOfferText"));
        label->setWordWrap(true);
        auto* button = new QPushButton(QStringLiteral("Plot the &Whole Cluster"), clusterOffer_);
        button->setObjectName(QStringLiteral("plotWholeCluster"));
        // Returns to the data listing first, then plots the cluster. If the form is refused or
        // nothing can be plotted, plotMode stays false and plotCluster has not repainted, so the
        // listing is repainted here.
        connect(button, &QPushButton::clicked, this, [this] {
            mv::displayData(doc_);
            listing_.plotMode = false;
            plotCluster();
            if (!listing_.plotMode) {
                viewport()->update();
                emit stateChanged();
            }
        });
        layout->addWidget(label, 1);
        layout->addWidget(button);
    }
    if (!clusterOffer_) return;
    clusterOffer_->setVisible(show);
    if (!show) return;
    clusterOffer_->findChild<QLabel*>(QStringLiteral("clusterOfferText"))->setText(clusterNote_);
    // Half the viewport but at least 360 px, never wider than the viewport less 16, and never
    // under 120. A 1000 px viewport gives 500; a 300 px one gives 284.
    const int width = std::min(viewport()->width() - 16, std::max(360, viewport()->width() / 2));
    clusterOffer_->setFixedWidth(std::max(120, width));
    clusterOffer_->adjustSize();
    // Top right, over the cluster's high-mass tail, rather than over the titles at the bottom.
    clusterOffer_->move(viewport()->width() - clusterOffer_->width() - 8, 8);
    clusterOffer_->raise();
}

void ResultView::displayData() {
    if (calculating_ || !doc_.canDisplayData()) return;
    mv::displayData(doc_);
    listing_.plotMode = false;
    placeClusterOffer();
    viewport()->update();
    emit stateChanged();
}

// Export needs a plot of a stored result and no running calculation.
bool ResultView::canExport() const { return listing_.plotMode && !doc_.dataSet().readyForCalculation && !calculating_; }

void ResultView::exportSpectrum() {
    if (!canExport()) return;
    mv::exportSpectrum(doc_, prompter_, plotTitlesOf(session_), screen_, renderQtPicture);
    emit stateChanged();
}

// --- Drawing ---------------------------------------------------------------------------------------

void ResultView::paintEvent(QPaintEvent*) {
    // Each paint notes its texts afresh; the selection is drawn from what this paint noted.
    QPainter painter(viewport());
    // A white page whatever the style: the listing and the plot are drawn in black.
    painter.fillRect(viewport()->rect(), Qt::white);
    std::vector<PaintedText> noted;
    NotingCanvas canvas(painter, screenDeviceCaps(*this), noted);
    // Text cells are not filled, so that a superscript or subscript is not painted over by its
    // neighbour's cell.
    canvas.setBackgroundMode(BackgroundMode::Transparent);
    // As a scroll view does before drawing: the device origin follows the scroll position.
    canvas.setViewportOrg({-horizontalScrollBar()->value(), -verticalScrollBar()->value()});
    const Rect client{0, 0, viewport()->width(), viewport()->height()};
    onDraw(listing_, canvas, doc_.dataSet(), client);
    // The display used for this plot is kept so that Copy and Export render the picture as it
    // appears on screen.
    if (listing_.plotMode) screen_ = physicalDisplay(*this);
    notePaintedLines(noted);
    if (hasSelection() && !listing_.plotMode) {
        // The selected lines under a translucent highlight, the text still legible through it.
        QColor highlight = palette().color(QPalette::Highlight);
        highlight.setAlpha(80);
        const int dx = horizontalScrollBar()->value();
        const int dy = verticalScrollBar()->value();
        // The loop also stops at the end of paintedLines_, since a selection can outlast a shorter
        // repaint until notePaintedLines clears it.
        for (int i = selFirst_; i <= selLast_ && i < static_cast<int>(paintedLines_.size()); ++i) {
            const PaintedLine& line = paintedLines_[static_cast<size_t>(i)];
            painter.fillRect(QRect(QPoint(line.left - dx, line.top - dy), QPoint(line.right - dx, line.bottom - dy)),
                             highlight);
        }
    }
    // Only a real change is applied, so a paint that reports the same sizes does not cause another
    // repaint.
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

// LoEnglish units are hundredths of an inch and HiEnglish thousandths. At 96 dpi, 850 LoEnglish
// units become lround(850 * 96 / 100) = 816 px. Any other map mode is taken as pixels. A zero dpi
// falls back to 96.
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
    // The range is how far the content exceeds the client area, and never negative, so a small
    // result cannot be scrolled.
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

// Both the scroll ranges and the offer's width and place depend on the viewport's size.
void ResultView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    placeClusterOffer();
}

// The view is not moved by scrolling; it is redrawn in full, because paintEvent places everything
// from the scroll bars' values.
void ResultView::scrollContentsBy(int, int) { viewport()->update(); }

void ResultView::scrollToTop() {
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

// Home and Ctrl+Home go to the top of the result, End and Ctrl+End to its last lines, each at the
// left edge where the lines begin.
void ResultView::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is dropped so that the keypad's Home and End act like the main ones.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Escape && hasSelection()) {
        clearSelection();
        event->accept();
        return;
    }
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

// --- Selecting listing lines ----------------------------------------------------------------------

void ResultView::notePaintedLines(std::vector<PaintedText>& noted) {
    const int lineCountBefore = static_cast<int>(paintedLines_.size());
    paintedLines_.clear();
    if (listing_.plotMode || listing_.showWelcome || doc_.dataSet().readyForCalculation) {
        clearSelection();
        return;
    }
    const int dx = horizontalScrollBar()->value();
    const int dy = verticalScrollBar()->value();
    // The lines are those of the main font's texts; the smaller superscripts and subscripts of the
    // component formulas belong to the nearest of them. A line's texts are joined left to right,
    // their gaps kept as spaces of the fixed-pitch font.
    int tallest = 0;
    for (const auto& n : noted) tallest = std::max(tallest, n.rect.height());
    // Texts within one pixel of the tallest height mark the lines. Their vertical middles are
    // sorted, and a middle within one pixel of the one kept before it is dropped, so rounding does
    // not split a line.
    std::vector<int> middles;
    for (const auto& n : noted)
        if (!n.text.isEmpty() && n.rect.height() >= tallest - 1) middles.push_back(n.rect.center().y());
    std::sort(middles.begin(), middles.end());
    middles.erase(std::unique(middles.begin(), middles.end(), [](int a, int b) { return b - a <= 1; }), middles.end());
    std::vector<std::vector<const PaintedText*>> lines(middles.size());
    for (const auto& n : noted) {
        if (n.text.isEmpty() || middles.empty()) continue;
        const int middle = n.rect.center().y();
        // Assigns each text to the nearest middle. With middles 100 and 120, a subscript centred
        // at 108 gets lower_bound 120, but 108 - 100 = 8 is less than 12, so it joins the line at
        // 100.
        auto nearest = std::lower_bound(middles.begin(), middles.end(), middle);
        if (nearest == middles.end() || (nearest != middles.begin() && middle - *(nearest - 1) < *nearest - middle))
            --nearest;
        lines[static_cast<size_t>(nearest - middles.begin())].push_back(&n);
    }
    for (auto& texts : lines) {
        if (texts.empty()) continue;
        std::stable_sort(texts.begin(), texts.end(),
                         [](const auto* a, const auto* b) { return a->rect.left() < b->rect.left(); });
        PaintedLine line;
        line.top = texts.front()->rect.top() + dy;
        line.bottom = texts.front()->rect.bottom() + dy;
        line.left = texts.front()->rect.left() + dx;
        int end = texts.front()->rect.left();
        double charWidth = 0;
        for (const auto* t : texts)
            if (!t->text.isEmpty())
                charWidth = std::max(charWidth, t->rect.width() / static_cast<double>(t->text.size()));
        for (const auto* t : texts) {
            if (!line.text.isEmpty() && charWidth > 0) {
                // Turns the pixel gap into spaces: the previous text ending at 100 and the next
                // starting at 124, with cells of 8, gives 3 spaces.
                const long gap = std::lround((t->rect.left() - end) / charWidth);
                if (gap > 0) line.text += QString(static_cast<int>(gap), QLatin1Char(' '));
            }
            line.text += t->text;
            end = std::max(end, t->rect.right() + 1);
            line.top = std::min(line.top, t->rect.top() + dy);
            line.bottom = std::max(line.bottom, t->rect.bottom() + dy);
        }
        // end is in viewport pixels; adding dx stores the right edge in content coordinates like
        // the other edges.
        line.right = end + dx;
        paintedLines_.push_back(std::move(line));
    }
    // The selection is kept across repaints unless the line count changed and the selection now
    // reaches past the last line.
    if (static_cast<int>(paintedLines_.size()) != lineCountBefore && selLast_ >= static_cast<int>(paintedLines_.size()))
        clearSelection();
}

// Returns the first line whose bottom lies below the point, in content coordinates. Points above
// the first line map to it, points below the last map to the last, and -1 means there are no
// lines.
int ResultView::lineAt(int viewportY) const {
    if (paintedLines_.empty()) return -1;
    const int y = viewportY + verticalScrollBar()->value();
    for (size_t i = 0; i < paintedLines_.size(); ++i)
        if (y < paintedLines_[i].bottom || i + 1 == paintedLines_.size()) return static_cast<int>(i);
    return -1;
}

void ResultView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || listing_.plotMode) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const int line = lineAt(event->position().toPoint().y());
    // Shift-click extends from the existing anchor, without changing it, to the clicked line.
    if (event->modifiers() & Qt::ShiftModifier && selAnchor_ >= 0 && line >= 0) {
        selectLines(selAnchor_, line);
        selAnchor_ = selAnchor_ < 0 ? line : selAnchor_;
        return;
    }
    clearSelection();
    selAnchor_ = line;
    if (line >= 0) selectLines(line, line);
    emit stateChanged();
}

void ResultView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || selAnchor_ < 0) return;
    // The anchor is saved and restored around selectLines, so dragging always extends from the
    // line first pressed.
    const int anchor = selAnchor_;
    const int line = lineAt(event->position().toPoint().y());
    if (line >= 0) selectLines(anchor, line);
    selAnchor_ = anchor;
}

void ResultView::selectLines(int first, int last) {
    const int count = static_cast<int>(paintedLines_.size());
    if (count == 0) return;
    first = std::clamp(first, 0, count - 1);
    last = std::clamp(last, 0, count - 1);
    if (selAnchor_ < 0) selAnchor_ = first;
    selFirst_ = std::min(first, last);
    selLast_ = std::max(first, last);
    viewport()->update();
}

void ResultView::clearSelection() {
    // Repaints only when a selection existed, so repeated clears cost nothing.
    const bool had = selFirst_ >= 0;
    selAnchor_ = selFirst_ = selLast_ = -1;
    if (had) viewport()->update();
}

QString ResultView::selectedText() const {
    QString text;
    // With no selection selFirst_ is -1 and the loop does not run, so the text is empty. Each
    // selected line ends in a newline.
    for (int i = selFirst_; i >= 0 && i <= selLast_ && i < static_cast<int>(paintedLines_.size()); ++i)
        text += paintedLines_[static_cast<size_t>(i)].text + QLatin1Char('\n');
    return text;
}

// --- Export Data -----------------------------------------------------------------------------------

void ResultView::exportData() {
    // The chosen file's extension decides the format: ".json", in any case, writes JSON, and any
    // other name writes TSV. A failed write is reported with the message writeTextFile returns.
    if (!canExportData()) return;
    const DataSet& held = doc_.dataSet();
    const auto path =
        prompter_.savePath(held.name + ".tsv", "Tab-Separated Values (*.tsv)|*.tsv|JSON (*.json)|*.json||", "tsv");
    if (!path) return;
    const bool json = QString::fromStdString(*path).endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
    const std::string bytes = json ? renderJson(*tidy_) : renderTsv(tidyTable(*tidy_));
    if (const auto failure = writeTextFile(*path, bytes)) prompter_.message(*failure);
}

// --- Edit Copy ---------------------------------------------------------------------------------------

bool ResultView::canCopy() const { return !doc_.dataSet().readyForCalculation && !calculating_; }

// A selection of listing lines is copied as text. A plot is copied as both PNG and SVG, each only
// if it renders. Otherwise the whole data set file is copied. The clipboard takes ownership of the
// MIME data.
void ResultView::copyToClipboard() {
    if (!canCopy()) return;
    auto* mime = new QMimeData;
    const DataSet& held = doc_.dataSet();
    if (hasSelection() && !listing_.plotMode) {
        mime->setText(selectedText());
    } else if (listing_.plotMode) {
        const PlotTitles titles = plotTitlesOf(session_);
        if (const auto png = renderQtPicture(PictureFormat::Png, held, titles, screen_))
            mime->setImageData(QImage::fromData(QByteArray::fromStdString(*png), "PNG"));
        if (const auto svg = renderQtPicture(PictureFormat::Svg, held, titles, screen_))
            mime->setData(QStringLiteral("image/svg+xml"), QByteArray::fromStdString(*svg));
    } else {
        // The file's text with this platform's line ends.
        QString text = QString::fromStdString(renderDataSetFile(held));
        // Replaces CRLF line ends with LF so the copied text uses this platform's line ends.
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
        layout = onBeginPrinting(listing_, canvas, doc_.dataSet(), listing_.plotMode);
    }
    int first = 1;
    int last = layout.pageCount;
    // A page range is clamped to the document: from 2 to 9 on a 5-page layout prints pages 2 to 5,
    // and a missing end page means the last page.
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
        onDraw(listing_, canvas, doc_.dataSet(), {0, 0, caps.horzRes, caps.vertRes});
        ++printed;
    }
    painter.end();
    // listing_.printing is reset after the last page, so the next screen paint draws for the
    // screen again.
    listing_.printing = false;
    return printed;
}

}  // namespace mv
