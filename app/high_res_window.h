#pragma once

// The high-resolution view of the current ion: the profile of its isotopic fine structure at a
// chosen resolving power, with its centroids and isotopologues as sticks, zoomed with the wheel or a
// dragged range, panned, read under the pointer and exported as the plot's pictures. It shows the ion
// of a Regular scan, the product ion spectrum of one precursor peak of a Product scan, or the last
// generation's product ion spectrum of an MSn scan; Precursor and Neutral Loss scans record spectra
// over precursors, so they have none.
//
// The window keeps what it was opened with (the ion's isotope data copied out), so it stays valid
// whatever the document does next. The fine structure, profile and centroids are computed off the
// user-interface thread: a large protein takes a second or more, and the window says it is busy.

#include "app/settings.h"
#include "display/fine_view.h"
#include "engine/fine_structure.h"

#include <QMainWindow>
#include <QPoint>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <mutex>
#include <vector>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;

namespace mv {

class Prompter;
struct CalcSession;
struct CalcWorkspace;
struct DataSet;
struct Form;

// Why the held data set has no high-resolution view; empty when it has one.
QString highResolutionUnavailable(const DataSet& held, bool calculating);

// The ion a high-resolution view is opened for.
struct FineSource {
    FineIon ion;   // the ion, or the product ion of a product ion spectrum (an MSn chain's last)
    FineIon loss;  // the neutral loss of a product ion spectrum
    bool product = false;
    // An MSn scan's dissociations, with the peaks it selected (the data set's): its last generation's
    // spectrum, which has no choice of peak. Empty for the other scans.
    std::vector<FineDissociation> chain;
    int32_t maxPrecursorPeak = 0;  // the precursor peaks the Product scan evaluated
    int32_t defaultPrecursorPeak = 0;
    std::string ionText;  // letters and digits, for the titles
    std::string precursorText;
    int32_t precursorCharge = 1;
    std::string name;  // the data set's, for the exported file's name
};

// The source of the data set held (a Regular, Product or MSn scan's), from the workspace's checked ions
// and the element table's isotope data; nothing with the fine structure's refusal in error.
std::optional<FineSource> fineSourceOf(const DataSet& held, const CalcSession& session, const CalcWorkspace& ws,
                                       std::string& error);

// What one computation asks for.
struct FineChoice {
    settings::FineSetting setting;
    int32_t precursorPeak = 0;  // product ion spectra only
    FineRequest request() const;
};

// The choice as a dialog: resolving power, threshold or coverage, and for a product ion spectrum the
// precursor peak. Ids of its fields:
namespace FineDlg {
inline constexpr int kResource = 2201;
inline constexpr int kResolvingPower = 2202;
inline constexpr int kPrecursorPeak = 2203;
inline constexpr int kByThreshold = 2204;
inline constexpr int kThreshold = 2205;
inline constexpr int kByCoverage = 2206;
inline constexpr int kCoverage = 2207;
}  // namespace FineDlg
Form fineForm(const FineSource& source, const FineChoice& choice);
FineChoice readFineForm(const Form& form, const FineSource& source);

// The view's computation: fine structure (or the one given, when only the resolving power changed),
// profile and centroids; a refusal's message in error. Once *cancel is set, the fine structure
// stops and is refused with kFineCancelled.
std::shared_ptr<const FineViewData> computeFineView(const FineSource& source, const FineChoice& choice,
                                                    std::shared_ptr<const FineStructure> reuse, std::string& error,
                                                    const std::atomic<bool>* cancel = nullptr);

// The graph: draws the view of its data over its range and handles the pointer and the keys.
//   wheel: zoom about the pointer; drag: zoom to the range dragged over; Shift+drag or the middle
//   button: pan; Left/Right: pan by a tenth; Up/Down, +/-: zoom about the middle; Home: everything.
class FinePlot : public QWidget {
    Q_OBJECT
public:
    explicit FinePlot(QWidget* parent = nullptr);

    void setData(std::shared_ptr<const FineViewData> data);
    const FineViewData* data() const { return data_.get(); }

    MzRange range() const { return range_; }
    // Keeps the range within the whole profile and at least a few profile steps wide.
    void setRange(MzRange range);
    void resetRange();
    // factor < 1 zooms in; mz stays where it is.
    void zoomAbout(double mz, double factor);
    void pan(double fraction);

    // Where the graph lies in the widget, as the last paint (or the next) lays it out.
    FineViewLayout currentLayout() const;
    // What the pointer at pos reads: its m/z and the profile's intensity there; empty outside the frame.
    QString readout(QPointF pos) const;

    QSize sizeHint() const override { return {900, 560}; }

signals:
    void rangeChanged();
    void pointerMoved(const QString& readout);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    FineViewStyle style() const;
    Rect area() const;

    std::shared_ptr<const FineViewData> data_;
    MzRange range_;
    // The last layout and what it was made for: the pointer's readout asks at every move.
    struct LaidOut {
        const FineViewData* data = nullptr;
        double lo = 0;
        double hi = 0;
        QSize size;
        FineViewLayout layout;
    };
    mutable LaidOut laidOut_;
    enum class Drag { None, Zoom, Pan } drag_ = Drag::None;
    QPointF dragStart_;
    QPointF dragAt_;
    MzRange dragRange_;
};

// The window: the graph, a toolbar (choices, reset, export), the pointer's readout and the busy note.
class HighResWindow : public QMainWindow {
    Q_OBJECT
public:
    HighResWindow(Prompter& prompter, QWidget* parent = nullptr);
    ~HighResWindow() override;

    // Asks the choices for source (the last ones offered) and starts computing; false when cancelled.
    bool open(const FineSource& source);
    // Asks the choices again for the present source.
    bool changeChoices();
    // Computes for the present source with these choices.
    void compute(const FineChoice& choice);

    bool busy() const { return running_; }
    // Drops the running computation's result; the view keeps what it showed.
    void cancel();
    // File Export of the view: the range shown, in the format the file's extension names.
    bool exportView();

    FinePlot& plot() { return *plot_; }
    const FineChoice& choice() const { return choice_; }
    QString pointerText() const;
    QString summaryText() const;

    // How a computation runs: by default on a thread of its own, told to stop when its result is no
    // longer wanted (Cancel, a newer choice, the window closed). Tests hand in their own launcher
    // and run the work when they choose; its result arrives as a queued call.
    using Launcher = std::function<void(std::function<void()> work)>;
    void setLauncher(Launcher launcher) { launcher_ = std::move(launcher); }

signals:
    // A computation has ended: shown, refused or dropped.
    void computed();

private:
    void finished(int generation, std::shared_ptr<const FineViewData> data, const std::string& error);
    void setBusy(bool busy);

    Prompter& prompter_;
    FinePlot* plot_ = nullptr;
    QLabel* pointer_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* busyText_ = nullptr;
    QProgressBar* busyBar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QAction* choices_ = nullptr;
    QAction* export_ = nullptr;

    std::optional<FineSource> source_;
    FineChoice choice_;
    std::optional<FineChoice> shownChoice_;  // what the data shown was computed with
    bool running_ = false;                   // the computation of the present choice has not ended
    int generation_ = 0;                     // of the present choice; a result of another is out of date
    Launcher launcher_;
    // Where computations hand their results in: cleared when the window goes, so that one still
    // running then finds nobody to tell.
    struct Mailbox {
        std::mutex lock;
        HighResWindow* window = nullptr;
    };
    std::shared_ptr<Mailbox> mailbox_;
    std::shared_ptr<std::atomic<bool>> stop_;  // the running computation's cancel flag
};

}  // namespace mv
