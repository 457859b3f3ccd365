/*
 * Provides the fine-structure view. Free functions decide whether a data set can be shown, gather
 * its ion, product and loss, or MSn chain into a FineSource, build the Form for resolving power
 * and isotopologue selection, and compute FineViewData. FinePlot draws that data, zooms and pans
 * it, and caches its layout per data, range and size. HighResWindow runs the form through the
 * Prompter and computes on a detached thread. The result comes back through a shared mailbox, and
 * a generation counter discards runs that were superseded or cancelled. open sets the source that
 * changeChoices and exportView need.
 */
#include "app/high_res_window.h"

#include "app/device_caps.h"
#include "base/form.h"
#include "base/prompter.h"
#include "base/scan_type.h"
#include "base/textfmt.h"
#include "control/fine_calculation.h"
#include "control/session.h"
#include "document/data_set.h"
#include "document/data_set_file.h"
#include "engine/workspace.h"
#include "isodata/element_table.h"
#include "picture/picture_writer.h"
#include "picture/qt_canvas.h"

#include <QAction>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <thread>

namespace mv {

namespace {

// One wheel notch of 120 units scales the range by 1/1.25, so one notch forward zooms in to 0.8 of
// the span.
constexpr double kWheelStep = 1.25;  // zoom per notch of the wheel
constexpr double kKeyZoom = 1.5;
// The arrow keys pan by 10 percent of the visible span.
constexpr double kKeyPan = 0.1;
// The length is measured horizontally, between the press and the release.
constexpr int kMinDrag = 4;  // pixels: a shorter drag is a click

// Tick labels and titles a little larger than the interface's text, so that they read at a glance.
int viewFontHeight(const QWidget& widget) {
    const QFontInfo info(widget.font());
    // The result is never below 10 pixels. A 14-pixel font gives 14 × 11 / 10 = 15 in integer
    // arithmetic.
    return std::max(10, info.pixelSize() * 11 / 10);
}

// The English locale groups thousands, so 12345 becomes "12,345".
QString countText(size_t n) { return QLocale(QLocale::English).toString(static_cast<qulonglong>(n)); }

}  // namespace

// --- What the view is opened for ------------------------------------------------------------------

QString highResolutionUnavailable(const DataSet& held, bool calculating) {
    if (calculating) return QStringLiteral("Not while a calculation runs.");
    // readyForCalculation means the data set holds entries but no result yet.
    if (held.readyForCalculation)
        return QStringLiteral(
            "Run a Regular, a Product MS/MS or an MSn calculation first: the view shows its ion or product ions.");
    switch (held.scanType) {
    case ScanType::Regular:
    case ScanType::Product:
    case ScanType::MSn: return {};
    case ScanType::Precursor:
    case ScanType::NeutralLoss:
        return QStringLiteral(
            "A precursor or neutral loss scan records its spectra over precursors: there is no fine structure of "
            "one ion to show.");
    }
    // Reached only for a scanType value outside the cases above.
    return QStringLiteral("This data set has no fine structure to show.");
}

std::optional<FineSource> fineSourceOf(const DataSet& held, const CalcSession& session, const CalcWorkspace& ws,
                                       std::string& error) {
    error.clear();
    const ElementTable& table = elementTable();
    FineSource source;
    source.name = held.name;
    if (held.scanType == ScanType::Product) {
        source.product = true;
        // The loss is converted with charge 0, and only after the product ion succeeded.
        error = fineIonOf(ws.product, session.product1Charge, table, ws.userHeavyMass, source.ion);
        if (error.empty()) error = fineIonOf(ws.loss, 0, table, ws.userHeavyMass, source.loss);
        source.ionText = session.product1FormulaText;
        source.precursorText = session.ionFormulaText;
        source.precursorCharge = session.ionCharge;
        source.maxPrecursorPeak = held.maxPrecursorPeak;
        // The precursor peak whose product ion spectrum holds the most.
        double most = -1;
        const PeakFAs fa = held.peakFA();
        // The FAs form a triangle: precursor peak p starts at slot 0+1+…+p and holds p+1 entries.
        // So p=0 uses slot 0, p=1 uses slots 1 and 2, and p=2 uses slots 3 to 5. "slot += ++p"
        // advances p before adding it, and the loop stops at maxPrecursorPeak or at the end of the
        // slots.
        for (int32_t p = 0, slot = 0; p <= held.maxPrecursorPeak && slot + p < kPeakSlotCount; slot += ++p) {
            double sum = 0;
            for (int32_t j = 0; j <= p; ++j) sum += fa[slot + j];
            // The comparison is strict, so ties go to the lowest peak. Starting from -1 ensures
            // peak 0 is chosen even when every sum is 0.
            if (sum > most) {
                most = sum;
                source.defaultPrecursorPeak = p;
            }
        }
    } else if (held.scanType == ScanType::MSn) {
        const int32_t charges[3] = {session.product1Charge, session.product2Charge, session.product3Charge};
        const std::string* const texts[3] = {&session.product1FormulaText, &session.product2FormulaText,
                                             &session.product3FormulaText};
        // msSteps is clamped to 2 to 4, giving an index of 0 to 2. For example, msSteps 3 selects
        // the second product's charge and formula.
        const auto last = static_cast<size_t>(std::clamp(held.msSteps, 2, 4)) - 2;
        error = fineMsnChainOf(ws, charges[last], source.ion, source.chain);
        source.ionText = *texts[last];
        source.precursorText = session.ionFormulaText;
        source.precursorCharge = session.ionCharge;
    } else {
        error = fineIonOf(ws.ion, session.ionCharge, table, ws.userHeavyMass, source.ion);
        source.ionText = session.ionFormulaText;
    }
    if (!error.empty()) return std::nullopt;
    return source;
}

FineRequest FineChoice::request() const {
    FineRequest r;
    r.mode = setting.coverage ? FineRequest::Mode::Coverage : FineRequest::Mode::Threshold;
    // Coverage mode takes coverageValue. Threshold mode takes threshold.
    r.value = setting.coverage ? setting.coverageValue : setting.threshold;
    return r;
}

Form fineForm(const FineSource& source, const FineChoice& choice) {
    using settings::FineSetting;
    Form form;
    form.resourceId = FineDlg::kResource;
    form.caption = "High Resolution";
    form.texts = {"Isotopologues kept"};
    // Ranged number fields are checked against min and max when the form is validated.
    const auto number = [](int id, const char* label, double min, double max) {
        Field f;
        f.id = id;
        f.label = label;
        f.kind = FieldKind::Number;
        f.ranged = true;
        f.min = min;
        f.max = max;
        return f;
    };
    const auto radio = [](int id, const char* label) {
        Field f;
        f.id = id;
        f.label = label;
        f.kind = FieldKind::Check;
        return f;
    };
    form.fields.push_back(number(FineDlg::kResolvingPower, "Resolving power (m/z / FWHM)",
                                 FineSetting::kMinResolvingPower, FineSetting::kMaxResolvingPower));
    // Only product sources get the precursor peak field, with a range of 0 to maxPrecursorPeak.
    if (source.product) {
        Field peak;
        peak.id = FineDlg::kPrecursorPeak;
        peak.label = "Precursor peak A+k dissociated: k";
        peak.kind = FieldKind::Integer;
        peak.ranged = true;
        peak.min = 0;
        peak.max = source.maxPrecursorPeak;
        form.fields.push_back(peak);
    }
    form.fields.push_back(radio(FineDlg::kByThreshold, "Every isotopologue above a threshold"));
    form.fields.push_back(
        number(FineDlg::kThreshold, "Threshold (fraction of the most abundant)", FineSetting::kMinShare, 1.0));
    form.fields.push_back(radio(FineDlg::kByCoverage, "The most probable isotopologues up to a coverage"));
    form.fields.push_back(
        number(FineDlg::kCoverage, "Coverage (fraction of the total probability)", FineSetting::kMinShare, 1.0));
    // Each radio button enables its own value field, and being in one radio group makes the two
    // choices exclusive in FormDialog.
    form.toggles = {{FineDlg::kByThreshold, {FineDlg::kThreshold}}, {FineDlg::kByCoverage, {FineDlg::kCoverage}}};
    form.radioGroups = {{FineDlg::kByThreshold, FineDlg::kByCoverage}};
    form.setNumber(FineDlg::kResolvingPower, choice.setting.resolvingPower);
    if (source.product)
        form.setInt(FineDlg::kPrecursorPeak, std::clamp(choice.precursorPeak, 0, source.maxPrecursorPeak));
    form.setCheck(FineDlg::kByThreshold, !choice.setting.coverage);
    form.setNumber(FineDlg::kThreshold, choice.setting.threshold);
    form.setCheck(FineDlg::kByCoverage, choice.setting.coverage);
    form.setNumber(FineDlg::kCoverage, choice.setting.coverageValue);
    // Sets the enabled states before the form is shown, so only the chosen mode's value field is
    // enabled.
    form.applyToggles();
    return form;
}

FineChoice readFineForm(const Form& form, const FineSource& source) {
    FineChoice choice;
    choice.setting.resolvingPower = form.numberValue(FineDlg::kResolvingPower);
    choice.setting.coverage = form.checkValue(FineDlg::kByCoverage);
    choice.setting.threshold = form.numberValue(FineDlg::kThreshold);
    choice.setting.coverageValue = form.numberValue(FineDlg::kCoverage);
    // Sources that are not products always take peak 0.
    choice.precursorPeak = source.product ? form.intValue(FineDlg::kPrecursorPeak) : 0;
    return choice;
}

std::shared_ptr<const FineViewData> computeFineView(const FineSource& source, const FineChoice& choice,
                                                    std::shared_ptr<const FineStructure> reuse, std::string& error,
                                                    const std::atomic<bool>* cancel) {
    error.clear();
    // With a structure to reuse, the isotopologue computation is skipped and only the profile and
    // centroids are recomputed.
    if (!reuse) {
        auto structure = std::make_shared<FineStructure>();
        FineRequest request = choice.request();
        request.cancel = cancel;
        // A non-empty chain means MSn, which takes precedence over the product flag.
        const bool ok =
            !source.chain.empty() ? computeMsnFineStructure(source.ion, source.chain, request, *structure, error)
            : source.product
                ? computeProductFineStructure(source.ion, source.loss, choice.precursorPeak, request, *structure, error)
                : computeFineStructure(source.ion, request, *structure, error);
        // Failure or cancellation returns null, with the callee's error left in error.
        if (!ok) return nullptr;
        reuse = std::move(structure);
    }
    auto data = std::make_shared<FineViewData>();
    data->structure = std::move(reuse);
    // The profile depends on the resolving power, and the centroids are found from that profile.
    data->profile = fineProfile(*data->structure, choice.setting.resolvingPower);
    data->centroids = fineCentroids(*data->structure, data->profile);
    data->ionText = source.ionText;
    data->charge = source.ion.charge;
    if (source.product) {
        data->precursorText = source.precursorText;
        data->precursorCharge = source.precursorCharge;
        data->precursorPeak = choice.precursorPeak;
    }
    if (!source.chain.empty()) {
        data->precursorText = source.precursorText;
        data->precursorCharge = source.precursorCharge;
        for (const FineDissociation& d : source.chain) data->selectedPeaks.push_back(d.parentPeak);
    }
    return data;
}

// --- The graph ------------------------------------------------------------------------------------

FinePlot::FinePlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("finePlot"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void FinePlot::setData(std::shared_ptr<const FineViewData> data) {
    data_ = std::move(data);
    resetRange();
}

// The range is clamped. A non-finite or non-positive span becomes the full range. A span narrower
// than least is widened about its middle. A span wider than the full range becomes it, and
// otherwise the range is shifted inside. For example, with a full range of 500–502, the range
// 499.5–500.5 becomes 500–501.
void FinePlot::setRange(MzRange r) {
    if (!data_) return;
    const MzRange full = fullFineRange(*data_);
    // Narrower than a few profile steps shows nothing more.
    const double least = std::max(4 * data_->profile.step, 1e-12 * std::abs(full.hi));
    if (!(r.span() > 0) || !std::isfinite(r.lo) || !std::isfinite(r.hi)) r = full;
    if (r.span() < least) {
        const double middle = 0.5 * (r.lo + r.hi);
        r = {middle - least / 2, middle + least / 2};
    }
    if (r.span() >= full.span()) {
        r = full;
    } else if (r.lo < full.lo) {
        r = {full.lo, full.lo + r.span()};
    } else if (r.hi > full.hi) {
        r = {full.hi - r.span(), full.hi};
    }
    range_ = r;
    update();
    // Emitted even when the range did not change.
    emit rangeChanged();
}

void FinePlot::resetRange() {
    range_ = data_ ? fullFineRange(*data_) : MzRange{};
    update();
    emit rangeChanged();
}

void FinePlot::zoomAbout(double mz, double factor) {
    // The m/z under the pointer keeps its place. For example, range 100–110, mz 104 and factor 0.5
    // give 102–107.
    setRange({mz - (mz - range_.lo) * factor, mz + (range_.hi - mz) * factor});
}

void FinePlot::pan(double fraction) {
    // For example, a fraction of 0.1 on a span of 10 shifts the range by 1. setRange stops it at
    // the ends of the cluster.
    const double shift = fraction * range_.span();
    setRange({range_.lo + shift, range_.hi + shift});
}

FineViewStyle FinePlot::style() const {
    FineViewStyle s;
    s.fontHeight = viewFontHeight(*this);
    s.tick = std::max(4, s.fontHeight / 3);
    return s;
}

// This is the widget's rectangle with 4-pixel margins at the sides and 2-pixel margins at the top
// and bottom.
Rect FinePlot::area() const { return {4, 2, width() - 4, height() - 2}; }

FineViewLayout FinePlot::currentLayout() const {
    if (!data_) return {};
    // The layout is recomputed only when the data pointer, either end of the range or the widget
    // size differs from the cached values.
    LaidOut& last = laidOut_;
    if (last.data != data_.get() || last.lo != range_.lo || last.hi != range_.hi || last.size != size()) {
        // Laid out with the same fonts as the paint: text is measured in pixels whatever the device.
        QImage scratch(1, 1, QImage::Format_RGB32);
        QPainter painter(&scratch);
        QtCanvas canvas(painter, screenDeviceCaps(*this), false);
        last = {data_.get(), range_.lo, range_.hi, size(), fineViewLayout(canvas, style(), area(), *data_, range_)};
    }
    return last.layout;
}

QString FinePlot::readout(QPointF pos) const {
    if (!data_) return {};
    const FineViewLayout l = currentLayout();
    // A pointer outside the plot frame gives an empty readout.
    if (pos.x() < l.frame.left || pos.x() > l.frame.right || pos.y() < l.frame.top || pos.y() > l.frame.bottom)
        return {};
    const double mz = l.mzAt(pos.x());
    const double at = fineProfileAt(data_->profile, mz);
    // Decimals grow as the view narrows: a span of 1 gives 4 decimals, and a span of 0.001 gives
    // 7. The result is clamped to 4–7.
    const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(l.range.span() / 10000.0))), 4, 7);
    const double percent = l.scale > 0 ? 100.0 * at / l.scale : 0.0;
    return QStringLiteral("m/z %1   intensity %2 %")
        .arg(QString::fromStdString(formatC("%.*f", decimals, mz)),
             QString::fromStdString(percent < 0.01 && percent > 0 ? formatC("%.2e", percent)
                                                                  : formatC("%.2f", percent)));
}

void FinePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!data_) return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    QtCanvas canvas(painter, screenDeviceCaps(*this), false);
    canvas.setBackgroundMode(BackgroundMode::Transparent);
    const FineViewLayout layout = currentLayout();
    drawFineView(canvas, style(), area(), layout, *data_);
    if (drag_ == Drag::Zoom) {
        // The zoom band spans the frame's full height, between the press and the pointer.
        const QRectF band(QPointF(std::min(dragStart_.x(), dragAt_.x()), layout.frame.top),
                          QPointF(std::max(dragStart_.x(), dragAt_.x()), layout.frame.bottom));
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlpha(60);
        painter.fillRect(band, fill);
    }
}

void FinePlot::wheelEvent(QWheelEvent* event) {
    if (!data_) return;
    const double notches = event->angleDelta().y() / 120.0;
    // A wheel that only reports horizontal movement gives 0 and is ignored.
    if (notches == 0) return;
    const FineViewLayout l = currentLayout();
    const double x =
        std::clamp(event->position().x(), static_cast<double>(l.frame.left), static_cast<double>(l.frame.right));
    zoomAbout(l.mzAt(x), std::pow(kWheelStep, -notches));
    emit pointerMoved(readout(event->position()));
    event->accept();
}

void FinePlot::mousePressEvent(QMouseEvent* event) {
    if (!data_) return;
    // The middle button, or Shift with the left button, pans. The left button alone zooms to a
    // dragged range, and other buttons are ignored.
    const bool panning = event->button() == Qt::MiddleButton ||
                         (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    if (panning)
        drag_ = Drag::Pan;
    else if (event->button() == Qt::LeftButton)
        drag_ = Drag::Zoom;
    else
        return;
    dragStart_ = dragAt_ = event->position();
    // Panning shifts from the range at the press, not the current range, so repeated moves do not
    // add up.
    dragRange_ = range_;
    event->accept();
}

void FinePlot::mouseMoveEvent(QMouseEvent* event) {
    emit pointerMoved(readout(event->position()));
    if (drag_ == Drag::None) return;
    dragAt_ = event->position();
    if (drag_ == Drag::Pan) {
        const FineViewLayout l = currentLayout();
        // At least one pixel is used to avoid dividing by zero. Dragging to the right gives a
        // negative shift, which shows lower m/z.
        const double perPixel = dragRange_.span() / std::max(1, l.frame.right - l.frame.left);
        const double shift = (dragStart_.x() - dragAt_.x()) * perPixel;
        setRange({dragRange_.lo + shift, dragRange_.hi + shift});
    } else {
        update();
    }
}

void FinePlot::mouseReleaseEvent(QMouseEvent* event) {
    // A zoom drag shorter than kMinDrag is a click and changes nothing. Pan drags also end in the
    // else branch.
    if (drag_ == Drag::Zoom && std::abs(event->position().x() - dragStart_.x()) >= kMinDrag) {
        const FineViewLayout l = currentLayout();
        const double a = l.mzAt(dragStart_.x());
        const double b = l.mzAt(event->position().x());
        // drag_ is cleared before setRange so the repaint it triggers draws no band.
        drag_ = Drag::None;
        setRange({std::min(a, b), std::max(a, b)});
    } else {
        drag_ = Drag::None;
        update();
    }
    event->accept();
}

void FinePlot::keyPressEvent(QKeyEvent* event) {
    if (!data_) {
        QWidget::keyPressEvent(event);
        return;
    }
    const double middle = 0.5 * (range_.lo + range_.hi);
    switch (event->key()) {
    case Qt::Key_Home: resetRange(); break;
    case Qt::Key_Left: pan(-kKeyPan); break;
    case Qt::Key_Right: pan(kKeyPan); break;
    case Qt::Key_Up:
    case Qt::Key_Plus:
    case Qt::Key_Equal: zoomAbout(middle, 1 / kKeyZoom); break;
    case Qt::Key_Down:
    case Qt::Key_Minus: zoomAbout(middle, kKeyZoom); break;
    case Qt::Key_Escape:
        // Escape cancels a running drag. Without a drag, the key is passed on unhandled.
        if (drag_ == Drag::None) {
            QWidget::keyPressEvent(event);
            return;
        }
        drag_ = Drag::None;
        update();
        break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

// Clears the readout when the pointer leaves the plot.
void FinePlot::leaveEvent(QEvent*) { emit pointerMoved(QString()); }

// --- The window -----------------------------------------------------------------------------------

HighResWindow::HighResWindow(Prompter& prompter, QWidget* parent)
    : QMainWindow(parent, Qt::Window), prompter_(prompter) {
    setObjectName(QStringLiteral("highResWindow"));
    setWindowTitle(QStringLiteral("High Resolution - Marvolen"));
    plot_ = new FinePlot(this);
    plot_->setWhatsThis(QStringLiteral(
        "The profile at the resolving power chosen (black), its centroids (red, labelled with their m/z) and the "
        "isotopologues (blue). Wheel: zoom about the pointer; drag: zoom to the range; Shift+drag or the middle "
        "button: pan; arrow keys: pan and zoom; Home: the whole cluster."));
    // The readout and the summary above the graph, where status tips do not hide them.
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* info = new QHBoxLayout;
    info->setContentsMargins(8, 4, 8, 4);
    column->addLayout(info);
    column->addWidget(plot_, 1);
    setCentralWidget(central);

    QToolBar* bar = addToolBar(QStringLiteral("High Resolution"));
    bar->setObjectName(QStringLiteral("highResToolBar"));
    bar->setMovable(false);
    choices_ = bar->addAction(QStringLiteral("&Resolving Power..."), this, [this] { changeChoices(); });
    choices_->setObjectName(QStringLiteral("highResChoices"));
    choices_->setStatusTip(QStringLiteral("Choose the resolving power and the isotopologues kept"));
    QAction* reset = bar->addAction(QStringLiteral("Reset &View"), plot_, &FinePlot::resetRange);
    reset->setObjectName(QStringLiteral("highResReset"));
    reset->setStatusTip(QStringLiteral("Show the whole cluster (Home)"));
    export_ = bar->addAction(QStringLiteral("&Export..."), this, [this] { exportView(); });
    export_->setObjectName(QStringLiteral("highResExport"));
    export_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    export_->setStatusTip(QStringLiteral("Export the view as a picture: metafile, SVG, PDF or PNG"));
    export_->setEnabled(false);

    pointer_ = new QLabel(this);
    pointer_->setObjectName(QStringLiteral("highResPointer"));
    // The minimum width is sized for the widest expected readout, so the summary beside it does
    // not jump as the text changes.
    pointer_->setMinimumWidth(
        pointer_->fontMetrics().horizontalAdvance(QStringLiteral("m/z 00000.0000000   "
                                                                 "intensity 100.00 %")));
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("highResSummary"));
    busyText_ = new QLabel(QStringLiteral("Computing the fine structure..."), this);
    busyText_->setObjectName(QStringLiteral("highResBusy"));
    busyBar_ = new QProgressBar(this);
    // A range of 0 to 0 makes the bar show busy rather than progress.
    busyBar_->setRange(0, 0);
    busyBar_->setMaximumWidth(120);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("highResCancel"));
    connect(cancel_, &QPushButton::clicked, this, &HighResWindow::cancel);
    summary_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    info->addWidget(pointer_);
    info->addWidget(summary_, 1);
    statusBar()->addPermanentWidget(busyText_);
    statusBar()->addPermanentWidget(busyBar_);
    statusBar()->addPermanentWidget(cancel_);
    setBusy(false);
    connect(plot_, &FinePlot::pointerMoved, pointer_, &QLabel::setText);
    resize(plot_->sizeHint() + QSize(0, 80));
    // The mailbox is shared with the worker threads and outlives the window. Its window pointer is
    // cleared on destruction.
    mailbox_ = std::make_shared<Mailbox>();
    mailbox_->window = this;
    // launcher_ starts each computation on a detached thread.
    launcher_ = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

HighResWindow::~HighResWindow() {
    // Stops a running computation. Clearing window under the lock means a worker that finishes
    // later posts nothing.
    if (stop_) *stop_ = true;
    const std::lock_guard<std::mutex> hold(mailbox_->lock);
    mailbox_->window = nullptr;
}

bool HighResWindow::open(const FineSource& source) {
    FineChoice choice;
    choice.setting = settings::lastFineSetting();
    choice.precursorPeak = source.defaultPrecursorPeak;
    Form form = fineForm(source, choice);
    // If the form is cancelled, nothing changes and the window stays as it was.
    if (!prompter_.runForm(form)) return false;
    choice = readFineForm(form, source);
    settings::setLastFineSetting(choice.setting);
    source_ = source;
    // Cleared so that a structure from an earlier source is never reused.
    shownChoice_.reset();
    plot_->setData(nullptr);
    export_->setEnabled(false);
    summary_->clear();
    compute(choice);
    show();
    raise();
    activateWindow();
    plot_->setFocus();
    return true;
}

bool HighResWindow::changeChoices() {
    if (!source_) return false;
    Form form = fineForm(*source_, choice_);
    if (!prompter_.runForm(form)) return false;
    const FineChoice choice = readFineForm(form, *source_);
    settings::setLastFineSetting(choice.setting);
    compute(choice);
    return true;
}

void HighResWindow::compute(const FineChoice& choice) {
    if (!source_) return;
    choice_ = choice;
    // A computation still running for an earlier choice is stopped, and its end goes unheard.
    if (stop_) *stop_ = true;
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // Each run gets a new generation, and finished ignores results from any other.
    const int generation = ++generation_;
    running_ = true;
    setBusy(true);
    // Only the resolving power changed: the isotopologues shown serve again.
    std::shared_ptr<const FineStructure> reuse;
    // The structure is reused only when mode, value and precursor peak all match, which means only
    // the resolving power changed.
    if (shownChoice_ && plot_->data() && shownChoice_->request().mode == choice.request().mode &&
        shownChoice_->request().value == choice.request().value && shownChoice_->precursorPeak == choice.precursorPeak)
        reuse = plot_->data()->structure;
    // The source and choice are copied, and the mailbox and stop flag are shared, so the worker
    // never touches the window directly.
    launcher_([mailbox = mailbox_, stop = stop_, generation, source = *source_, choice,
               reuse = std::move(reuse)]() mutable {
        std::string error;
        std::shared_ptr<const FineViewData> view = computeFineView(source, choice, std::move(reuse), error, stop.get());
        // The window pointer is read and the result posted under the lock that the destructor
        // takes, so the two cannot interleave.
        const std::lock_guard<std::mutex> hold(mailbox->lock);
        if (HighResWindow* window = mailbox->window)
            QMetaObject::invokeMethod(
                window,
                [window, generation, view = std::move(view), error] { window->finished(generation, view, error); },
                Qt::QueuedConnection);
    });
}

void HighResWindow::finished(int generation, std::shared_ptr<const FineViewData> view, const std::string& error) {
    // A result from a superseded or cancelled run is dropped.
    if (generation != generation_) return;
    running_ = false;
    setBusy(false);
    if (!view) {
        prompter_.message(error);
        // A failure while nothing is shown hides the window. A failure while earlier data is shown
        // keeps that data.
        if (!plot_->data()) hide();
    } else {
        // Records the choice behind the shown data, which is used for reuse and for the summary.
        shownChoice_ = choice_;
        plot_->setData(std::move(view));
        export_->setEnabled(true);
        summary_->setText(summaryText());
    }
    emit computed();
}

void HighResWindow::cancel() {
    if (!running_) return;
    *stop_ = true;
    // Bumping the generation makes the cancelled run's result be ignored when it arrives.
    ++generation_;
    running_ = false;
    setBusy(false);
    if (!plot_->data()) hide();
    emit computed();
}

void HighResWindow::setBusy(bool busy) {
    busyText_->setVisible(busy);
    busyBar_->setVisible(busy);
    cancel_->setVisible(busy);
}

QString HighResWindow::pointerText() const { return pointer_->text(); }

QString HighResWindow::summaryText() const {
    const FineViewData* shownData = plot_->data();
    if (!shownData) return {};
    const FineStructure& fs = *shownData->structure;
    // Falls back to choice_ when no choice has been shown yet.
    const FineChoice& shown = shownChoice_ ? *shownChoice_ : choice_;
    const QString kept = shown.setting.coverage ? QStringLiteral("coverage %1").arg(shown.setting.coverageValue)
                                                : QStringLiteral("threshold %1").arg(shown.setting.threshold);
    return QStringLiteral("%1 isotopologues (%2, total %3), %4 centroids at R = %5")
        .arg(countText(fs.species.size()), kept, QString::fromStdString(formatC("%.6f", fs.total)),
             countText(shownData->centroids.size()),
             QString::fromStdString(formatC("%.0f", shownData->profile.resolvingPower)));
}

bool HighResWindow::exportView() {
    const FineViewData* shown = plot_->data();
    if (!shown || !source_) return false;
    // For example, a source named "sample" at R 100000 suggests "sample-R100000.emf".
    const std::string name = formatC("%s-R%.0f.emf", source_->name.c_str(), shown->profile.resolvingPower);
    const auto path = prompter_.savePath(name, kExportFilter, "emf");
    if (!path) return false;
    // pictureFormatFor picks the format from the chosen path.
    const PictureFormat format = pictureFormatFor(*path);
    const MzRange range = plot_->range();
    const std::optional<std::string> bytes =
        format == PictureFormat::Emf
            ? std::optional<std::string>(renderFineViewMetafile(*shown, range, physicalDisplay(*this)))
            : renderQtDrawing(format, "Isotopic Fine Structure",
                              [&](Canvas& canvas, const MetafileSizes& sizes, Size viewportExt) {
                                  drawFineViewPicture(canvas, sizes, viewportExt, *shown, range);
                              });
    // A picture that failed to render counts as not written, like a failed write.
    const bool written = bytes && !writeTextFile(*path, *bytes);
    if (!written) prompter_.message(format == PictureFormat::Emf ? kMetafileNotCopied : kPictureNotWritten);
    return written;
}

}  // namespace mv
