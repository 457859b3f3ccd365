/*
 * Builds the single-document main window and routes each menu, toolbar and shortcut command to the
 * document, the result view, the peak table dock or a dialog. createMenus makes the actions once
 * and keeps them in actions_ by command id; the toolbar, updateCommands and tests look them up
 * through action(), so createMenus must run before any of them. After most commands and after the
 * view's stateChanged signal, updateCommands derives enablement, the caption and the status bar
 * labels again from the document and view state. A close requested while a calculation runs hides
 * the window and asks the worker to stop. The close finishes when the view reports the calculation
 * abandoned.
 */
#include "app/main_window.h"

#include "app/about_dialog.h"
#include "app/help_window.h"
#include "app/high_res_window.h"
#include "app/peak_table.h"
#include "app/qt_prompter.h"
#include "app/result_view.h"
#include "app/settings.h"
#include "base/textfmt.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolBar>
#include <QWhatsThis>

// The icons and help pages live in the library; a static library's resources need registering.
static void initResources() { Q_INIT_RESOURCE(marvolen); }

namespace mv {

namespace {

// Put back whenever the status bar's message becomes empty, for example after a hovered command's
// status tip is cleared, so the bar never stands blank.
const QString kIdleMessage = QStringLiteral("Ready");
// The High Resolution command's status tip while it is enabled; updateCommands swaps in the reason
// text whenever the command is disabled.
const QString kHighResolutionPrompt =
    QStringLiteral("Show the isotopic fine structure of the ion at a high resolving power");

}  // namespace

// The order of steps matters here. The prompter must exist before the view, which keeps a
// reference to it. The peak dock must exist before createMenus, which takes the dock's toggle
// action. createMenus must run before createToolBar, which looks actions up by id.
MainWindow::MainWindow(std::unique_ptr<Prompter> prompter, QWidget* parent)
    : QMainWindow(parent), prompter_(std::move(prompter)) {
    setObjectName(QStringLiteral("mainWindow"));
    initResources();
    // With no prompter passed in, the real dialogs are used, parented to this window.
    if (!prompter_) prompter_ = std::make_unique<QtPrompter>(this);
    setWindowIcon(QIcon(QStringLiteral(":/icons/marvolen.svg")));
    // Only the dialog prompter is given the notation; a prompter of another type passed in works
    // without it.
    if (auto* dialogs = dynamic_cast<QtPrompter*>(prompter_.get())) dialogs->setNotation(&notation_);
    view_ = new ResultView(doc_, workspace(), *prompter_, this);
    view_->setNotation(&notation_);
    view_->setWhatsThis(QStringLiteral("The results of the last calculation: the listing of its isotope cluster."));
    setCentralWidget(view_);
    peakTable_ = new PeakTable(this);
    peakDock_ = new QDockWidget(QStringLiteral("Peaks"), this);
    peakDock_->setObjectName(QStringLiteral("peakDock"));
    peakDock_->setWidget(peakTable_);
    peakDock_->setWhatsThis(QStringLiteral(
        "Every peak of the result with its exact centroid m/z, FA and relative intensity. Click a column head to "
        "sort; Ctrl+C copies the selected rows (or all) as tab-separated text."));
    addDockWidget(Qt::RightDockWidgetArea, peakDock_);
    createMenus();
    createToolBar();

    // When a message is cleared, showMessage(kIdleMessage) emits messageChanged again with
    // non-empty text, so the handler does not recurse further.
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& text) {
        if (text.isEmpty()) statusBar()->showMessage(kIdleMessage);
    });
    statusBar()->showMessage(kIdleMessage);
    // The partial and resolution labels start hidden; updateCommands sets their text and
    // visibility.
    partialLabel_ = new QLabel(statusBar());
    partialLabel_->setObjectName(QStringLiteral("partialResult"));
    partialLabel_->hide();
    statusBar()->addPermanentWidget(partialLabel_);
    resolutionLabel_ = new QLabel(statusBar());
    resolutionLabel_->setObjectName(QStringLiteral("plotResolution"));
    resolutionLabel_->hide();
    statusBar()->addPermanentWidget(resolutionLabel_);
    {
        // Blocking toggled keeps the two handlers from writing the just-read values back to the
        // settings while the check state is restored. Visibility is then applied by hand on the
        // next two lines.
        const QSignalBlocker blockToolbar(action(Command::ViewToolbar));
        const QSignalBlocker blockStatus(action(Command::ViewStatusBar));
        action(Command::ViewToolbar)->setChecked(settings::barVisible(QStringLiteral("ToolBar")));
        action(Command::ViewStatusBar)->setChecked(settings::barVisible(QStringLiteral("StatusBar")));
    }
    toolBar_->setVisible(action(Command::ViewToolbar)->isChecked());
    statusBar()->setVisible(action(Command::ViewStatusBar)->isChecked());

    connect(view_, &ResultView::stateChanged, this, &MainWindow::updateCommands);
    // The width cap applies only to a docked, visible table. For example, a 1200-pixel window
    // trims a 500-pixel dock to 400.
    connect(view_, &ResultView::calculationStored, this, [this] {
        peakTable_->showResult(view_->tidyResult());
        // The table takes a third of the window at most, so the listing or plot keeps the rest.
        if (peakDock_->isVisible() && !peakDock_->isFloating() && peakDock_->width() > width() / 3)
            resizeDocks({peakDock_}, {width() / 3}, Qt::Horizontal);
    });
    // Second half of a close requested mid-calculation. closeEvent set closePending_, so the
    // repeated close skips the save prompts, and with the view no longer calculating it is
    // accepted.
    connect(view_, &ResultView::calculationAbandoned, this, [this] {
        updateCommands();
        if (closePending_) close();
    });
    view_->setFocus();
    // Start-up runs File New on the fresh document: nothing to save, a ready, untitled document.
    doc_.newDocument(*prompter_);
    updateCommands();
}

// The view outlives this body (it is a child widget), the prompter and document do not: a running
// calculation is stopped while everything it may call back into still exists.
MainWindow::~MainWindow() { view_->abandonCalculation(); }

// Returns nullptr for an id never registered. Callers in this file dereference the result
// unchecked, so each id they use must have been added by createMenus.
QAction* MainWindow::action(int commandId) const {
    const auto it = actions_.find(commandId);
    return it == actions_.end() ? nullptr : it->second;
}

// The id goes into the object name, for example "command57600" for File New, and into the action's
// data. The prompt serves as both status tip and What's This text. Registering the same id twice
// replaces the earlier map entry.
QAction* MainWindow::addCommand(QMenu* menu, int id, const QString& text, const QString& prompt,
                                const QList<QKeySequence>& keys) {
    auto* a = new QAction(text, this);
    a->setObjectName(QStringLiteral("command%1").arg(id));
    a->setData(id);
    a->setStatusTip(prompt);
    a->setWhatsThis(prompt);
    if (!keys.isEmpty()) a->setShortcuts(keys);
    menu->addAction(a);
    actions_[id] = a;
    return a;
}

// Open, Recent File, Undo, Cut and Paste get no triggered handler; updateCommands keeps them
// disabled. Exit goes through close() and so through closeEvent's save prompts.
void MainWindow::createMenus() {
    using K = QKeySequence;
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    connect(addCommand(file, Command::FileNew, QStringLiteral("&New"), QStringLiteral("Create a new document"),
                       {K(Qt::CTRL | Qt::Key_N)}),
            &QAction::triggered, this, &MainWindow::fileNew);
    addCommand(file, Command::FileOpen, QStringLiteral("&Open..."), QStringLiteral("Open an existing document"),
               {K(Qt::CTRL | Qt::Key_O)});
    connect(addCommand(file, Command::FileSave, QStringLiteral("&Save"), QStringLiteral("Save the active document"),
                       {K(Qt::CTRL | Qt::Key_S)}),
            &QAction::triggered, this, &MainWindow::fileSave);
    connect(addCommand(file, Command::FileSaveAs, QStringLiteral("Save &As..."),
                       QStringLiteral("Save the active document with a new name")),
            &QAction::triggered, this, &MainWindow::fileSaveAs);
    connect(addCommand(file, Command::ExportSpectrum, QStringLiteral("&Export"),
                       QStringLiteral("Export the graph as an enhanced metafile"), {K(Qt::CTRL | Qt::Key_E)}),
            &QAction::triggered, this, [this] {
                view_->exportSpectrum();
                updateCommands();
            });
    connect(addCommand(file, Command::ExportData, QStringLiteral("Export &Data..."),
                       QStringLiteral("Write the results as tab-separated values (.tsv) or JSON (.json)"),
                       {K(Qt::CTRL | Qt::SHIFT | Qt::Key_E)}),
            &QAction::triggered, this, [this] {
                view_->exportData();
                updateCommands();
            });
    file->addSeparator();
    connect(addCommand(file, Command::FilePrint, QStringLiteral("&Print..."),
                       QStringLiteral("Print the active document"), {K(Qt::CTRL | Qt::Key_P)}),
            &QAction::triggered, this, &MainWindow::filePrint);
    connect(addCommand(file, Command::FilePrintPreview, QStringLiteral("Print Pre&view"),
                       QStringLiteral("Display full pages")),
            &QAction::triggered, this, &MainWindow::filePrintPreview);
    connect(addCommand(file, Command::FilePrintSetup, QStringLiteral("P&rint Setup..."),
                       QStringLiteral("Change the printer and printing options")),
            &QAction::triggered, this, &MainWindow::filePrintSetup);
    file->addSeparator();
    addCommand(file, Command::FileMruFile1, QStringLiteral("Recent File"), QStringLiteral("Open this document"));
    file->addSeparator();
    connect(addCommand(file, Command::AppExit, QStringLiteral("E&xit"),
                       QStringLiteral("Quit the application; prompts to save documents")),
            &QAction::triggered, this, &MainWindow::close);

    // Undo, Cut and Paste have no handlers: shown disabled, as the framework shows commands nobody
    // handles. Copy puts what the view shows on the clipboard.
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    addCommand(edit, Command::EditUndo, QStringLiteral("&Undo"), QStringLiteral("Undo the last action"),
               {K(Qt::CTRL | Qt::Key_Z), K(Qt::ALT | Qt::Key_Backspace)});
    edit->addSeparator();
    addCommand(edit, Command::EditCut, QStringLiteral("Cu&t"),
               QStringLiteral("Cut the selection and put it on the Clipboard"),
               {K(Qt::CTRL | Qt::Key_X), K(Qt::SHIFT | Qt::Key_Delete)});
    connect(addCommand(edit, Command::EditCopy, QStringLiteral("&Copy"),
                       QStringLiteral("Copy the selection and put it on the Clipboard"),
                       {K(Qt::CTRL | Qt::Key_C), K(Qt::CTRL | Qt::Key_Insert)}),
            &QAction::triggered, this, &MainWindow::editCopy);
    addCommand(edit, Command::EditPaste, QStringLiteral("&Paste"), QStringLiteral("Insert Clipboard contents"),
               {K(Qt::CTRL | Qt::Key_V), K(Qt::SHIFT | Qt::Key_Insert)});

    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* toolbar = addCommand(viewMenu, Command::ViewToolbar, QStringLiteral("&Toolbar"),
                                  QStringLiteral("Show or hide the toolbar"));
    toolbar->setCheckable(true);
    connect(toolbar, &QAction::toggled, this, [this](bool on) {
        toolBar_->setVisible(on);
        settings::setBarVisible(QStringLiteral("ToolBar"), on);
    });
    QAction* status = addCommand(viewMenu, Command::ViewStatusBar, QStringLiteral("&Status Bar"),
                                 QStringLiteral("Show or hide the status bar"));
    status->setCheckable(true);
    connect(status, &QAction::toggled, this, [this](bool on) {
        statusBar()->setVisible(on);
        settings::setBarVisible(QStringLiteral("StatusBar"), on);
    });
    // The dock's own toggle action is reused, so the menu check follows the dock even when the
    // dock is closed by its title bar. Its object name and map entry follow the same scheme as
    // addCommand so that action() finds it.
    QAction* peaks = peakDock_->toggleViewAction();
    peaks->setText(QStringLiteral("&Peak Table"));
    peaks->setObjectName(QStringLiteral("command%1").arg(Command::ViewPeakTable));
    peaks->setStatusTip(QStringLiteral("Show or hide the table of peaks with their exact centroid m/z"));
    viewMenu->addAction(peaks);
    actions_[Command::ViewPeakTable] = peaks;
    connect(addCommand(viewMenu, Command::ViewHighResolution, QStringLiteral("&High Resolution..."),
                       kHighResolutionPrompt),
            &QAction::triggered, this, &MainWindow::showHighResolution);

    QMenu* calc = menuBar()->addMenu(QStringLiteral("&Calculations"));
    struct CalcCommand {
        int id;
        const char* text;
        const char* prompt;
        Qt::Key key;
        ScanType scan;
    };
    // Each key is combined with Ctrl, so Regular Scan is Ctrl+R and MSn Scans is Ctrl+M.
    static const CalcCommand kCalcCommands[] = {
        {Command::RegularScan, "&Regular Scan", "Perform an isotope pattern calculation for a regular scan", Qt::Key_R,
         ScanType::Regular},
        {Command::PrecursorScan, "Pre&cursor MS/MS Scan",
         "Perform an isotope pattern calculation for a precursor ion scan", Qt::Key_K, ScanType::Precursor},
        {Command::NeutralLossScan, "&Neutral Loss MS/MS Scan",
         "Perform an isotope cluster pattern calculation for a neutral loss scan", Qt::Key_L, ScanType::NeutralLoss},
        {Command::ProductScan, "&Product MS/MS Scan",
         "Perform an isotope cluster pattern calculation for a product ion scan", Qt::Key_T, ScanType::Product},
        {Command::MSnScans, "&MSn Scans", "Perform isotope cluster calculations for MSn scans", Qt::Key_M,
         ScanType::MSn},
    };
    for (const CalcCommand& c : kCalcCommands) {
        QAction* a =
            addCommand(calc, c.id, QString::fromLatin1(c.text), QString::fromLatin1(c.prompt), {K(Qt::CTRL | c.key)});
        // Copied out so the lambda captures the scan type by value.
        const ScanType scan = c.scan;
        connect(a, &QAction::triggered, this, [this, scan] {
            view_->runCommand(scan);
            updateCommands();
        });
    }
    calc->addSeparator();
    connect(addCommand(calc, Command::PlotSpectrum, QStringLiteral("Plot &Spectrum"),
                       QStringLiteral("Plot the spectrum using individual component ion data"),
                       {K(Qt::CTRL | Qt::Key_U)}),
            &QAction::triggered, this, [this] {
                view_->plotSpectrum();
                updateCommands();
            });
    connect(addCommand(calc, Command::DisplayData, QStringLiteral("&Display Data"),
                       QStringLiteral("Return to the display of individual ion component data"),
                       {K(Qt::CTRL | Qt::Key_D)}),
            &QAction::triggered, this, [this] {
                view_->displayData();
                updateCommands();
            });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    // Help Topics and Getting Started open the same page.
    connect(addCommand(help, Command::HelpFinder, QStringLiteral("&Help Topics"), QStringLiteral("List Help topics"),
                       {K(Qt::Key_F1)}),
            &QAction::triggered, this, &MainWindow::showGettingStarted);
    connect(addCommand(help, Command::GettingStarted, QStringLiteral("&Getting Started"),
                       QStringLiteral("Display advice on how to use Marvolen")),
            &QAction::triggered, this, &MainWindow::showGettingStarted);
    help->addSeparator();
    connect(addCommand(help, Command::AppAbout, QStringLiteral("&About Marvolen..."),
                       QStringLiteral("Display program information, version number and copyright")),
            &QAction::triggered, this, &MainWindow::showAbout);

    // Added to the window itself rather than to a menu, so its Shift+F1 shortcut stays active even
    // while the toolbar is hidden.
    QAction* whatsThis = QWhatsThis::createAction(this);
    whatsThis->setObjectName(QStringLiteral("command%1").arg(Command::ContextHelp));
    whatsThis->setIcon(QIcon(QStringLiteral(":/icons/context_help.svg")));
    whatsThis->setShortcut(K(Qt::SHIFT | Qt::Key_F1));
    whatsThis->setStatusTip(QStringLiteral("Display help for clicked on buttons, menus and windows"));
    addAction(whatsThis);
    actions_[Command::ContextHelp] = whatsThis;
}

// The icons are set on the shared actions, so they appear in the menus too. Every action fetched
// here must already exist, or action() returns nullptr and the call crashes.
void MainWindow::createToolBar() {
    toolBar_ = addToolBar(QStringLiteral("Toolbar"));
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    toolBar_->setIconSize(QSize(16, 16));
    action(Command::FileNew)->setIcon(QIcon(QStringLiteral(":/icons/new.svg")));
    action(Command::FileSave)->setIcon(QIcon(QStringLiteral(":/icons/save.svg")));
    action(Command::FilePrint)->setIcon(QIcon(QStringLiteral(":/icons/print.svg")));
    action(Command::AppAbout)->setIcon(QIcon(QStringLiteral(":/icons/about.svg")));
    toolBar_->addAction(action(Command::FileNew));
    toolBar_->addAction(action(Command::FileSave));
    toolBar_->addSeparator();
    toolBar_->addAction(action(Command::FilePrint));
    toolBar_->addAction(action(Command::AppAbout));
    toolBar_->addAction(action(Command::ContextHelp));
    toolBar_->setWhatsThis(QStringLiteral("New, Save, Print, About and context help."));
}

// Made on first use and kept, so choices made in Print Setup carry over to Print and Print
// Preview.
QPrinter& MainWindow::printer() {
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

// The five scan commands are disabled while a calculation runs, so at most one runs at a time from
// the menus.
void MainWindow::updateCommands() {
    const bool running = view_->calculating();
    for (int id : {Command::RegularScan, Command::PrecursorScan, Command::NeutralLossScan, Command::ProductScan,
                   Command::MSnScans})
        action(id)->setEnabled(!running);
    // Nothing is ever read from a file.
    action(Command::FileOpen)->setEnabled(false);
    action(Command::FileMruFile1)->setEnabled(false);
    action(Command::FileSave)->setEnabled(doc_.canSave());
    action(Command::FileSaveAs)->setEnabled(doc_.canSaveAs());
    action(Command::FilePrint)->setEnabled(doc_.canPrint());
    action(Command::FilePrintPreview)->setEnabled(doc_.canPrint());
    action(Command::PlotSpectrum)->setEnabled(view_->canPlot());
    action(Command::DisplayData)->setEnabled(doc_.canDisplayData() && !running);
    action(Command::ExportSpectrum)->setEnabled(view_->canExport());
    action(Command::ExportData)->setEnabled(view_->canExportData());
    // Disabled, the prompt says why.
    const QString noHighResolution = highResolutionUnavailable(doc_.dataSet(), running);
    // An empty reason means the command is available.
    action(Command::ViewHighResolution)->setEnabled(noHighResolution.isEmpty());
    action(Command::ViewHighResolution)
        ->setStatusTip(noHighResolution.isEmpty() ? kHighResolutionPrompt : noHighResolution);
    // Clears the peak table whenever the view holds no tidy result. The table is filled only by
    // the calculationStored handler.
    if (!view_->tidyResult()) peakTable_->showResult(nullptr);
    for (int id : {Command::EditUndo, Command::EditCut, Command::EditPaste}) action(id)->setEnabled(false);
    action(Command::EditCopy)->setEnabled(view_->canCopy());

    // A cancelled calculation's result is listed and written as specified; the caption and the status
    // bar say that it is partial. The document's own title (the save dialog's default name) is kept.
    const QString partial = doc_.dataSet().readyForCalculation ? QString() : view_->partialNote();
    QString title = QString::fromStdString(doc_.title());
    if (!title.isEmpty() && !partial.isEmpty()) title += QStringLiteral(" (partial: ") + partial + QLatin1Char(')');
    setWindowTitle(title.isEmpty() ? QStringLiteral("Marvolen") : QStringLiteral("Marvolen - ") + title);
    partialLabel_->setText(partial.isEmpty() ? QString() : QStringLiteral("Partial result: ") + partial);
    partialLabel_->setVisible(!partial.isEmpty());
    const DataSet& held = doc_.dataSet();
    // The label follows the same test as Export. With %.0f, a plotResolution of 1234.6 reads
    // "Resolution 1235".
    const bool plotted = view_->canExport();
    resolutionLabel_->setText(
        plotted ? QStringLiteral("Resolution %1").arg(QString::fromStdString(formatC("%.0f", held.plotResolution)))
                : QString());
    resolutionLabel_->setVisible(plotted);
}

// The view is told only when newDocument reports success, leaving it untouched if the user backs
// out.
void MainWindow::fileNew() {
    if (doc_.newDocument(*prompter_)) view_->documentChanged();
    updateCommands();
}

void MainWindow::fileSave() {
    doc_.fileSave(*prompter_);
    updateCommands();
}

void MainWindow::fileSaveAs() {
    doc_.fileSaveAs(*prompter_);
    updateCommands();
}

// The guard repeats the enablement test because this public slot can be called while the command
// is disabled. Printing happens only when the dialog is accepted.
void MainWindow::filePrint() {
    if (!doc_.canPrint()) return;
    QPrintDialog dialog(&printer(), this);
    dialog.setObjectName(QStringLiteral("printDialog"));
    if (dialog.exec() == QDialog::Accepted) view_->printDocument(printer());
}

void MainWindow::filePrintPreview() {
    if (!doc_.canPrint()) return;
    QPrintPreviewDialog preview(&printer(), this);
    preview.setObjectName(QStringLiteral("printPreview"));
    // Called each time the preview needs its pages rendered, with the preview's printer.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { view_->printDocument(*p); });
    preview.exec();
}

// Changes are kept in the shared printer for later prints.
void MainWindow::filePrintSetup() {
    QPageSetupDialog dialog(&printer(), this);
    dialog.exec();
}

void MainWindow::showAbout() {
    AboutDialog about(this);
    about.exec();
}

// help_ is a QPointer, so a help window that was destroyed reads as null and a new one is made.
void MainWindow::showGettingStarted() {
    if (!help_) help_ = new HelpWindow(this);
    help_->showPage(QStringLiteral("qrc:/help/getting_started.html"));
}

void MainWindow::editCopy() { view_->copyToClipboard(); }

// Same QPointer pattern as the help window: remade if the previous one was destroyed.
HighResWindow& MainWindow::highResolution() {
    if (!highRes_) highRes_ = new HighResWindow(*prompter_, this);
    return *highRes_;
}

void MainWindow::showHighResolution() {
    // Repeats updateCommands' test, since the slot may be invoked while the command is disabled.
    if (!highResolutionUnavailable(doc_.dataSet(), view_->calculating()).isEmpty()) return;
    std::string refused;
    // When fineSourceOf yields no source, refused holds the text shown to the user.
    const auto source = fineSourceOf(doc_.dataSet(), view_->session(), workspace(), refused);
    if (!source) {
        prompter_->message(refused);
        return;
    }
    highResolution().open(*source);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The save prompts; a write that failed or a save dialog cancelled keeps the window open so
    // nothing is lost.
    if (!closePending_ && !doc_.saveModified(*prompter_)) {
        event->ignore();
        updateCommands();
        return;
    }
    // The help window is closed on either path past the save prompts.
    if (help_) help_->close();
    // The program's main connects closedWhileCalculating to an immediate exit. Without that
    // connection, the close completes in the calculationAbandoned handler in the constructor.
    if (view_->calculating()) {
        // The window goes at once; the worker stops at its next level and the close completes when
        // it reports back, with the event loop running meanwhile.
        closePending_ = true;
        view_->requestAbandon();
        hide();
        event->ignore();
        emit closedWhileCalculating();
        return;
    }
    event->accept();
}

}  // namespace mv
