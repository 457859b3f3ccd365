#pragma once

#include "base/scan_type.h"
#include "control/session.h"
#include "control/workers.h"
#include "display/listing.h"
#include "display/plot.h"
#include "document/document.h"
#include "engine/workspace.h"
#include "tidy/tidy.h"
#include "app/progress_dialog.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <optional>
#include <vector>

class QFrame;
class QPrinter;

namespace mv {

class Prompter;
struct DialogNotation;

// The program's only view: it owns the calculation commands with their stored parameters, runs the
// worker, the timer and the progress dialog, and draws the welcome screen, the listing, the plotted
// spectrum or nothing through the shared drawing code, on the screen and on printers.
class ResultView : public QAbstractScrollArea, public CalcTarget {
    Q_OBJECT
public:
    ResultView(MarvolenDocument& document, CalcWorkspace& ws, Prompter& prompter, QWidget* parent = nullptr);
    ~ResultView() override;

    // --- Calculation commands ---
    void runCommand(ScanType scan);
    bool calculating() const { return calculating_; }
    // Closing: ask the running calculation to stop at its next level and wait for its thread;
    // its result is not stored.
    void abandonCalculation();
    // The same without waiting: the worker stops at its next level and calculationAbandoned follows
    // once it has; the event loop runs on meanwhile.
    void requestAbandon();
    bool abandoning() const { return abandoning_; }
    StopCalcDialog* progressDialog() const { return progress_; }
    // The progress timer's period (5000 ms). Tests set 0, which keeps the timer off, and fire the
    // ticks themselves with progressTick(), so that nothing they check depends on time.
    void setProgressInterval(int ms) { progressIntervalMs_ = ms; }
    int progressInterval() const { return progressIntervalMs_; }
    void progressTick() { onCalcTimer(); }
    bool progressTimerActive() const { return timer_.isActive(); }

    // --- CalcTarget ---
    bool readyForCalculation() const override;
    void prepareForCalculation() override;

    // --- Plot commands: refused unless the document and the view allow them ---
    // Plot Spectrum: the listed components' profile; without components, the whole cluster's.
    void plotSpectrum();
    bool canPlot() const;
    // The whole cluster's profile from its peaks' exact centroids, whether components were listed
    // or not; offered when the plotted components hold a negligible share of the cluster.
    void plotCluster();
    bool canPlotCluster() const;
    // What the plot says of its components' share of the cluster; empty when nothing needs saying.
    const QString& clusterNote() const { return clusterNote_; }
    // Components holding less than this share of their cluster's FA are negligible.
    static constexpr double kNegligibleShare = 0.01;
    void displayData();
    void exportSpectrum();
    bool canExport() const;
    const PlotScreen& plotScreen() const { return screen_; }

    // --- Printing: the page count of a job on this printer, and the job itself ---
    int printDocument(QPrinter& printer);

    // The document was reset or changed: repaint everything.
    void documentChanged();

    // When the data set held is the partial result of a cancelled calculation: where it stopped
    // ("cancelled at total FA 0.98765"); empty otherwise.
    const QString& partialNote() const { return partialNote_; }

    // --- Edit Copy: the data set's file text, or the plot as an image and SVG ---
    bool canCopy() const;
    void copyToClipboard();

    // --- The results as data: the tidy model of the data set held, for the peak table and Export
    // Data (nothing while no data set is held) ---
    const TidyResult* tidyResult() const { return tidy_ ? &*tidy_ : nullptr; }
    // File Export Data: the results as TSV or JSON, the bytes marvolen-cli --format tsv|json writes.
    void exportData();
    bool canExportData() const { return tidy_.has_value() && !calculating_; }

    // --- Selecting listing lines with the mouse; Edit Copy copies them while any are selected ---
    bool hasSelection() const { return selFirst_ >= 0; }
    // The selected lines as text, one per line.
    QString selectedText() const;
    void clearSelection();
    // The listing lines of the last screen paint (content pixels: scroll position included).
    struct PaintedLine {
        int top = 0;
        int bottom = 0;
        int left = 0;
        int right = 0;
        QString text;
    };
    const std::vector<PaintedLine>& paintedLines() const { return paintedLines_; }
    // One text as a paint placed it (viewport pixels).
    struct PaintedText {
        QRect rect;
        QString text;
    };
    // Selects lines first..last of paintedLines (as a drag over them does).
    void selectLines(int first, int last);

    // The extended notation's entries: isotope labels bring their isotopes' exact masses.
    void setNotation(const DialogNotation* notation) { notation_ = notation; }

    ListingView& listingView() { return listing_; }
    CalcSession& session() { return session_; }
    const ScrollSizes& scrollSizes() const { return sizes_; }

signals:
    // Something the enabling of commands or the title depends on has changed.
    void stateChanged();
    // A calculation's result has been stored in the document.
    void calculationStored();
    // A calculation given up by requestAbandon has ended; nothing was stored.
    void calculationAbandoned();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void startProgressTimer();
    void onCalcTimer();
    void onPartTwo();
    void onCalcComplete(bool cancelled);
    void noteCancellation(bool cancelled);
    void scrollToTop();
    void setScrollSizes(const ScrollSizes& sizes);
    void updateScrollBars();
    int lineAt(int viewportY) const;
    const TidyPeakTable* plottedTable() const;
    void plotShown();
    void placeClusterOffer();
    void notePaintedLines(std::vector<PaintedText>& noted);

    MarvolenDocument& doc_;
    CalcWorkspace& ws_;
    Prompter& prompter_;
    CalcSession session_;
    ListingView listing_;
    PlotScreen screen_;         // the display the plot was last painted on, in its own pixels, for the export
    PlotScreen paintedScreen_;  // the same as the canvas saw it (device-independent pixels)
    ScrollSizes sizes_;
    CalcRunner runner_;
    QTimer timer_;
    QPointer<StopCalcDialog> progress_;
    int progressIntervalMs_ = 5000;
    bool calculating_ = false;
    bool abandoning_ = false;
    QString partOneCancelledAt_;  // the first part's total when it was cancelled (two-part scans)
    QString partialNote_;
    std::optional<TidyResult> tidy_;
    const DialogNotation* notation_ = nullptr;
    std::vector<PaintedLine> paintedLines_;
    QString clusterNote_;
    QFrame* clusterOffer_ = nullptr;
    int selAnchor_ = -1;
    int selFirst_ = -1;
    int selLast_ = -1;
};

}  // namespace mv
