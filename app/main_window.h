#pragma once

#include "app/dialog_notation.h"
#include "app/help_window.h"
#include "document/document.h"

#include <QMainWindow>
#include <QPointer>

#include <map>
#include <memory>

class QAction;
class QDockWidget;
class QLabel;
class QPrinter;

namespace mv {

class Prompter;
class ResultView;
class PeakTable;
class HighResWindow;

// Command ids of the menu entries, as the resources number them; tests find actions by them.
namespace Command {
inline constexpr int FileNew = 57600;
inline constexpr int FileOpen = 57601;
inline constexpr int FileSave = 57603;
inline constexpr int FileSaveAs = 57604;
inline constexpr int FilePrintSetup = 57606;
inline constexpr int FilePrint = 57607;
inline constexpr int FilePrintPreview = 57609;
inline constexpr int FileMruFile1 = 57616;
inline constexpr int AppExit = 57665;
inline constexpr int EditUndo = 57643;
inline constexpr int EditCut = 57635;
inline constexpr int EditCopy = 57634;
inline constexpr int EditPaste = 57637;
inline constexpr int ViewToolbar = 59392;
inline constexpr int ViewStatusBar = 59393;
inline constexpr int RegularScan = 32771;
inline constexpr int PrecursorScan = 32772;
inline constexpr int NeutralLossScan = 32773;
inline constexpr int ProductScan = 32774;
inline constexpr int MSnScans = 32775;
inline constexpr int GettingStarted = 32777;
inline constexpr int PlotSpectrum = 32779;
inline constexpr int DisplayData = 32780;
inline constexpr int ExportSpectrum = 32781;
inline constexpr int HelpFinder = 57667;
inline constexpr int ContextHelp = 57669;
inline constexpr int Help = 57670;
inline constexpr int AppAbout = 57664;
// Commands beside the original menus.
inline constexpr int ExportData = 32790;
inline constexpr int ViewPeakTable = 32791;
inline constexpr int ViewHighResolution = 32792;
}  // namespace Command

// The main frame with the single document and its view: menus, accelerators, toolbar, status bar,
// About box and help. The prompter answers every question the commands ask; the program passes
// none and gets the dialogs, tests pass their own.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(std::unique_ptr<Prompter> prompter = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    QAction* action(int commandId) const;
    ResultView& view() { return *view_; }
    MarvolenDocument& document() { return doc_; }
    Prompter& prompter() { return *prompter_; }
    QPrinter& printer();
    HelpWindow* helpWindow() const { return help_; }
    PeakTable& peakTable() { return *peakTable_; }
    QDockWidget* peakDock() const { return peakDock_; }
    DialogNotation& notation() { return notation_; }
    // The high-resolution view's window (made on first use; hidden until it shows something).
    HighResWindow& highResolution();

    // Enables and disables the commands from the document and the view, and sets the caption.
    void updateCommands();

public slots:
    void fileNew();
    void fileSave();
    void fileSaveAs();
    void filePrint();
    void filePrintPreview();
    void filePrintSetup();
    void showAbout();
    void showGettingStarted();
    void editCopy();
    // View High Resolution: the fine structure of the current ion in a window of its own.
    void showHighResolution();

signals:
    // The window was closed while a calculation ran: it is hidden and the worker asked to stop; the
    // close completes when the worker has stopped. The program ends here instead of waiting.
    void closedWhileCalculating();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* addCommand(QMenu* menu, int id, const QString& text, const QString& prompt,
                        const QList<QKeySequence>& keys = {});
    void createMenus();
    void createToolBar();

    MarvolenDocument doc_;
    std::unique_ptr<Prompter> prompter_;
    ResultView* view_ = nullptr;
    std::map<int, QAction*> actions_;
    std::unique_ptr<QPrinter> printer_;
    QPointer<HelpWindow> help_;
    QToolBar* toolBar_ = nullptr;
    QLabel* partialLabel_ = nullptr;
    QLabel* resolutionLabel_ = nullptr;  // the plotted spectrum's resolution, while a plot is shown
    DialogNotation notation_;
    PeakTable* peakTable_ = nullptr;
    QPointer<HighResWindow> highRes_;
    QDockWidget* peakDock_ = nullptr;  // in the status bar while a cancelled calculation's result is held
    bool closePending_ = false;        // closed while a calculation ran: close once it has stopped
};

}  // namespace mv
