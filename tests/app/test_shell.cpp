// The window's shell and dialogs: menus, accelerators, prompts and toolbar; the form dialogs built
// from the parameter forms (tab order, toggles, validation), the user-element dialogs; About and
// Getting Started; the settings key and the desktop entry.

#include "app_test_support.h"
#include "modal_driver.h"

#include "app/about_dialog.h"
#include "app/form_dialog.h"
#include "control/parameter_entry.h"
#include "control/parameter_forms.h"
#include "isodata/element_table.h"
#include "isodata/user_element.h"

#include <QLabel>
#include <QMenuBar>
#include <QTextBrowser>
#include <QToolBar>

using namespace mv;
using mv::test::ModalDriver;

namespace {

// Fields of a dialog in tab order, starting from its first field.
std::vector<int> tabOrder(FormDialog& dialog, const Form& form) {
    // Starts at the widget of the form's first field and reads its id from the object name:
    // "field1000" loses its five-letter prefix through mid(5) and gives 1000. Exactly one id is
    // recorded per form field, so the result can be compared entry by entry with exchangeOrder.
    std::vector<int> ids;
    QWidget* w = dialog.fieldWidget(form.fields.front().id);
    for (size_t i = 0; i < form.fields.size(); ++i) {
        ids.push_back(w->objectName().mid(5).toInt());
        // The do-while always advances at least once, then skips labels, buttons and any other
        // widget whose name lacks the "field" prefix. Every field widget must carry that name, or
        // it is never recorded.
        do {
            w = w->nextInFocusChain();
        } while (!w->objectName().startsWith(QLatin1String("field")));
    }
    return ids;
}

// The expected tab order is the order in which the form declares its fields.
std::vector<int> exchangeOrder(const Form& form) {
    std::vector<int> ids;
    for (const Field& f : form.fields) ids.push_back(f.id);
    return ids;
}

}  // namespace

// Qt Test runs each private slot in turn on fresh windows and dialogs; slots ending in _data
// supply the table rows for the slot of the same name.
class ShellTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { mv::test::initAppTests(); }

    void menusAcceleratorsAndPrompts_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("prompt");
        // A row's name is the menu text, so a failure names the command. A missing prompt becomes
        // an empty QString, which skips the status-tip check.
        auto row = [](int id, const char* menu, const char* text, const char* keys, const char* prompt = nullptr) {
            QTest::newRow(text) << id << QString::fromLatin1(menu) << QString::fromLatin1(text)
                                << QString::fromLatin1(keys) << (prompt ? QString::fromLatin1(prompt) : QString());
        };
        row(Command::FileNew, "&File", "&New", "Ctrl+N");
        row(Command::FileOpen, "&File", "&Open...", "Ctrl+O");
        row(Command::FileSave, "&File", "&Save", "Ctrl+S");
        // An empty keys string means the action must have no shortcut at all, because joining an
        // empty list gives "".
        row(Command::FileSaveAs, "&File", "Save &As...", "");
        row(Command::ExportSpectrum, "&File", "&Export", "Ctrl+E", "Export the graph as an enhanced metafile");
        row(Command::ExportData, "&File", "Export &Data...", "Ctrl+Shift+E",
            "Write the results as tab-separated values (.tsv) or JSON (.json)");
        row(Command::FilePrint, "&File", "&Print...", "Ctrl+P");
        row(Command::FilePrintPreview, "&File", "Print Pre&view", "");
        row(Command::FilePrintSetup, "&File", "P&rint Setup...", "");
        row(Command::AppExit, "&File", "E&xit", "");
        // Several sequences are listed in the order the action returns them, joined with ", ".
        row(Command::EditUndo, "&Edit", "&Undo", "Ctrl+Z, Alt+Backspace");
        row(Command::EditCut, "&Edit", "Cu&t", "Ctrl+X, Shift+Del");
        row(Command::EditCopy, "&Edit", "&Copy", "Ctrl+C, Ctrl+Ins");
        row(Command::EditPaste, "&Edit", "&Paste", "Ctrl+V, Shift+Ins");
        row(Command::ViewToolbar, "&View", "&Toolbar", "");
        row(Command::ViewStatusBar, "&View", "&Status Bar", "");
        row(Command::ViewPeakTable, "&View", "&Peak Table", "");
        row(Command::RegularScan, "&Calculations", "&Regular Scan", "Ctrl+R",
            "Perform an isotope pattern calculation for a regular scan");
        row(Command::PrecursorScan, "&Calculations", "Pre&cursor MS/MS Scan", "Ctrl+K",
            "Perform an isotope pattern calculation for a precursor ion scan");
        row(Command::NeutralLossScan, "&Calculations", "&Neutral Loss MS/MS Scan", "Ctrl+L",
            "Perform an isotope cluster pattern calculation for a neutral loss scan");
        row(Command::ProductScan, "&Calculations", "&Product MS/MS Scan", "Ctrl+T",
            "Perform an isotope cluster pattern calculation for a product ion scan");
        row(Command::MSnScans, "&Calculations", "&MSn Scans", "Ctrl+M",
            "Perform isotope cluster calculations for MSn scans");
        row(Command::PlotSpectrum, "&Calculations", "Plot &Spectrum", "Ctrl+U",
            "Plot the spectrum using individual component ion data");
        row(Command::DisplayData, "&Calculations", "&Display Data", "Ctrl+D",
            "Return to the display of individual ion component data");
        row(Command::HelpFinder, "&Help", "&Help Topics", "F1");
        row(Command::GettingStarted, "&Help", "&Getting Started", "", "Display advice on how to use Marvolen");
        row(Command::AppAbout, "&Help", "&About Marvolen...", "");
    }

    void menusAcceleratorsAndPrompts() {
        QFETCH(int, id);
        QFETCH(QString, menu);
        QFETCH(QString, text);
        QFETCH(QString, keys);
        QFETCH(QString, prompt);
        MainWindow window;
        QAction* a = window.action(id);
        QVERIFY(a);
        QCOMPARE(a->text(), text);
        QStringList shortcuts;
        for (const QKeySequence& k : a->shortcuts()) shortcuts << k.toString();
        // Undo, for example, returns "Ctrl+Z" and "Alt+Backspace", which join to "Ctrl+Z,
        // Alt+Backspace". Order and count must both match.
        QCOMPARE(shortcuts.join(QStringLiteral(", ")), keys);
        if (!prompt.isEmpty()) QCOMPARE(a->statusTip(), prompt);
        bool inMenu = false;
        // Only the direct actions of the top-level menu with the expected text count, so an action
        // that sits in another menu fails even if its text is right.
        for (QAction* top : window.menuBar()->actions())
            if (top->text() == menu && top->menu()->actions().contains(a)) inMenu = true;
        QVERIFY2(inMenu, qPrintable(text + QStringLiteral(" is not in ") + menu));
    }

    void menuBarToolbarAndStatusBar() {
        MainWindow window;
        QStringList menus;
        for (QAction* top : window.menuBar()->actions()) menus << top->text();
        QCOMPARE(menus, (QStringList{"&File", "&Edit", "&View", "&Calculations", "&Help"}));

        auto* toolbar = window.findChild<QToolBar*>(QStringLiteral("toolBar"));
        QVERIFY(toolbar);
        const QList<QAction*> buttons = toolbar->actions();
        // Six entries: five command buttons and one separator at index 2.
        QCOMPARE(buttons.size(), 6);
        QCOMPARE(buttons[0], window.action(Command::FileNew));
        QCOMPARE(buttons[1], window.action(Command::FileSave));
        QVERIFY(buttons[2]->isSeparator());
        QCOMPARE(buttons[3], window.action(Command::FilePrint));
        QCOMPARE(buttons[4], window.action(Command::AppAbout));
        QCOMPARE(buttons[5], window.action(Command::ContextHelp));
        QCOMPARE(window.action(Command::ContextHelp)->shortcut().toString(), QStringLiteral("Shift+F1"));
        // Every button other than the separator must carry an icon.
        for (QAction* b : buttons) QVERIFY(b->isSeparator() || !b->icon().isNull());

        // The bars can be hidden from the View menu, and the choice is kept in the settings.
        window.action(Command::ViewToolbar)->trigger();
        QVERIFY(!window.action(Command::ViewToolbar)->isChecked());
        QVERIFY(toolbar->isHidden());
        // The settings are opened with the same organisation and application constants, so this
        // reads the value the window wrote.
        QSettings settings(QString::fromLatin1(settings::kOrganisation), QString::fromLatin1(settings::kApplication));
        QCOMPARE(settings.value(QStringLiteral("Settings/ToolBar")).toBool(), false);
        // A window built after the change starts with the toolbar action unchecked, so the setting
        // is read back at construction.
        MainWindow second;
        QVERIFY(!second.action(Command::ViewToolbar)->isChecked());
        // Triggering it again stores true, which also leaves the toolbar shown for later tests.
        second.action(Command::ViewToolbar)->trigger();
        QVERIFY(settings.value(QStringLiteral("Settings/ToolBar")).toBool());
    }

    void settingsKey() {
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Local AppWizard-Generated Applications"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Marvolen"));
    }

    // Label order is the order findChildren returns. Labels with empty text are skipped, so an
    // image-only label does not upset the list.
    void aboutBox() {
        AboutDialog about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About Marvolen"));
        QStringList texts;
        for (QLabel* l : about.findChildren<QLabel*>())
            if (!l->text().isEmpty()) texts << l->text();
        QCOMPARE(texts,
                 (QStringList{"Marvolen Version 2.13", "NOTE: This Version uses 80-bit floating point math routines,",
                              "providing more accurate results for large molecules.",
                              "Source of isotopic data:", "Pure Appl. Chem., Vol. 75, pp 683-800, 2003"}));
        // The first label holds the picture rather than text.
        QVERIFY(!about.findChildren<QLabel*>().first()->pixmap().isNull());
    }

    void gettingStartedOpensTheBundledPage() {
        MainWindow window;
        window.action(Command::GettingStarted)->trigger();
        QVERIFY(window.helpWindow());
        QVERIFY(window.helpWindow()->isVisible());
        QCOMPARE(window.helpWindow()->browser()->documentTitle(), QStringLiteral("Getting Started with Marvolen"));
        QVERIFY(window.helpWindow()->browser()->toPlainText().contains(QStringLiteral("Regular Scan")));
    }

    // Help names every menu command and explains the notation; its window opens wholly on the
    // screen, whatever the main window's place.
    void helpCoversEveryCommandAndOpensOnScreen() {
        MainWindow window;
        // The negative position puts the main window partly off the screen, so a help window
        // placed beside it would spill over unless it is kept within the available area.
        window.move(-500, -400);
        window.show();
        window.action(Command::HelpFinder)->trigger();
        HelpWindow* help = window.helpWindow();
        QVERIFY(help && help->isVisible());
        // simplified() folds line breaks and runs of spaces, so a command name wrapped across
        // lines in the page still matches.
        const QString page = help->browser()->toPlainText().simplified();
        // findChildren searches recursively, so the actions of submenus are checked as well as
        // those of the top-level menus.
        for (QMenu* menu : window.menuBar()->findChildren<QMenu*>()) {
            for (QAction* a : menu->actions()) {
                if (a->isSeparator() || a->text().isEmpty()) continue;
                QString text = a->text();
                // Mnemonics and ellipses are stripped, so "&Open..." is looked up as "Open".
                text.remove(QLatin1Char('&')).remove(QStringLiteral("..."));
                // The recent-file entry's text varies, so the page only needs to mention recent
                // files generically.
                if (a->data().toInt() == Command::FileMruFile1) text = QStringLiteral("recent file");
                QVERIFY2(page.contains(text, Qt::CaseInsensitive), qPrintable(text));
            }
        }
        // These notation samples must appear verbatim, case included, unlike the command names
        // above.
        for (const char* words : {"[M+Na]+", "[13C]2C4H12O6", "[13C:0.99]6H12O6", "CuSO4.5H2O", "PEPTIDE",
                                  "Carbamidomethyl", "Export Data", "centroid"})
            QVERIFY2(page.contains(QLatin1String(words)), words);
        const QRect available = help->screen()->availableGeometry();
        QVERIFY2(available.contains(help->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4 outside %5x%6")
                                                                      .arg(help->x())
                                                                      .arg(help->y())
                                                                      .arg(help->width())
                                                                      .arg(help->height())
                                                                      .arg(available.width())
                                                                      .arg(available.height())));
    }

    // Tab order follows the exchange order, also where it differs from the visual order (the second
    // generation's charge before its formula); each form's check box enables its group.
    void formDialogsTabInExchangeOrder() {
        CalcWorkspace& ws = workspace();
        // Each form is built from stored parameters that have been reset, so the test does not
        // depend on what earlier tests entered.
        resetStoredParameters(ws);
        CalcSession session;
        std::vector<Form> forms;
        // Indices 0 to 3 are the four ion forms. Indices 4 to 6 are the tandem MSn forms for 2, 3
        // and 4 steps. Indices 7 and 8 are the user-element forms.
        for (ScanType scan : {ScanType::Regular, ScanType::Precursor, ScanType::Product, ScanType::MSn})
            forms.push_back(ionParameterForm(scan, session, ws));
        for (int steps : {2, 3, 4}) {
            ws.msSteps = steps;
            forms.push_back(tandemParameterForm(ScanType::MSn, session, ws));
        }
        // msSteps is put back to 2 for the tests that follow.
        ws.msSteps = 2;
        forms.push_back(userElementForm(84, false));
        forms.push_back(userElementForm(88, true));
        for (Form& form : forms) {
            FormDialog dialog(form);
            QCOMPARE(dialog.windowTitle(), QString::fromStdString(form.caption));
            QCOMPARE(tabOrder(dialog, form), exchangeOrder(form));
        }
        // tabOrder and exchangeOrder would agree for any declared order, so one fixed id is pinned
        // in the four-step tandem form to tie the exchange order to a known field.
        QCOMPARE(forms[6].fields[3].id, 1022);
        QCOMPARE(forms[8].caption, std::string("Data for User Element Qy"));
    }

    void listingCheckBoxEnablesItsGroup() {
        CalcSession session;
        // After the reset, the listing check box (1048) starts unchecked. That is why its group
        // starts disabled while the formula field stays enabled.
        resetStoredParameters(workspace());
        Form form = ionParameterForm(ScanType::Regular, session, workspace());
        FormDialog dialog(form);
        auto* check = qobject_cast<QCheckBox*>(dialog.fieldWidget(1048));
        QVERIFY(check && !check->isChecked());
        for (int id : {1068, 1070, 1071}) QVERIFY(!dialog.fieldWidget(id)->isEnabled());
        QVERIFY(dialog.fieldWidget(1000)->isEnabled());
        check->click();
        for (int id : {1068, 1070, 1071}) QVERIFY(dialog.fieldWidget(id)->isEnabled());
        // A second click must disable the group again, so the enabling follows the box both ways
        // rather than only once.
        check->click();
        for (int id : {1068, 1070, 1071}) QVERIFY(!dialog.fieldWidget(id)->isEnabled());
    }

    // A refused field keeps the dialog open and the form untouched; OK with good values fills it.
    void validationKeepsTheDialogOpen_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("charge not an integer") << 1001 << "1.5"
                                               << "Please enter an integer.";
        QTest::newRow("stop below range") << 1002 << "0.49999"
                                          << "Please enter a number between 0.5 and 0.99999.";
        QTest::newRow("stop not a number") << 1002 << "abc"
                                           << "Please enter a number.";
        // 129 characters is one over the limit named in the message.
        QTest::newRow("formula too long")
            << 1000 << QString(129, QLatin1Char('C')) << "Please enter no more than 128 characters.";
    }

    void validationKeepsTheDialogOpen() {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        CalcSession session;
        resetStoredParameters(workspace());
        Form form = ionParameterForm(ScanType::Regular, session, workspace());
        const Form before = form;
        FormDialog dialog(form);
        dialog.show();
        auto* edit = qobject_cast<QLineEdit*>(dialog.fieldWidget(field));
        // QLineEdit::setText truncates to maxLength, so the limit is raised first. Otherwise the
        // 129-character text would be cut before the dialog's own validation sees it.
        edit->setMaxLength(32767);
        edit->setText(text);
        ModalDriver driver;
        // The driver expects exactly this message box during accept() and dismisses it. Any other
        // box lands in unexpected.
        driver.box(message);
        dialog.accept();
        QVERIFY2(driver.done(), qPrintable(driver.log()));
        QVERIFY(dialog.isVisible());
        // A result of 0 means the dialog was not accepted.
        QCOMPARE(dialog.result(), 0);
        // Focus goes back to the refused edit so the user can correct it.
        QCOMPARE(dialog.focusWidget(), edit);
        QCOMPARE(form.field(field).text, before.field(field).text);

        // Both the formula and charge rows get valid values here. The stop row first gets "1",
        // which is above its 0.5 to 0.99999 range, so it is then set to "0.5", the lower bound.
        edit->setText(field == 1000 ? QStringLiteral("C6H12O6") : QStringLiteral("1"));
        if (field == 1002) edit->setText(QStringLiteral("0.5"));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // On acceptance the edit's text is written back into the form field.
        QCOMPARE(QString::fromStdString(form.field(field).text), edit->text());
        QVERIFY(driver.unexpected.isEmpty());
    }

    // The user-element dialogs of a formula with Jx and Jz: the first keeps the resource's title;
    // with components listed the accurate-mass form asks for exact masses.
    void userElementDialogsInACalculation() {
        MainWindow window;
        ModalDriver driver;
        // The queued forms are answered in the order the calculation asks: the ion form, then Jx's
        // dialog, then Jz's.
        driver.form({{1000, "C6H12O6JxJz"}, {1048, "0"}});
        driver.form({{1026, "12.0"}, {1027, "2"}, {1036, "0.1"}, {1028, "1"}, {1037, "0.3"}});
        driver.form({{1026, "20.0"}});
        window.action(Command::RegularScan)->trigger();
        QVERIFY(mv::test::waitForStored(window));
        // mid(1) drops the ion form, leaving the two user-element dialogs in the order they
        // appeared.
        QCOMPARE(driver.seen.mid(1), (QStringList{"form:Data for User ELEMENT Jx", "form:Data for User Element Jz"}));
        QCOMPARE(elementTable().heavyIsotopeCount[84], 2);
        QCOMPARE(elementTable().abundance[266], 0.6);

        // FileNew asks about the unsaved data set, and answering No discards it.
        driver.box("Current data set is not saved, save it?", QMessageBox::No);
        window.action(Command::FileNew)->trigger();
        // The listing check box is turned on here, which is what makes the Qz dialog ask for exact
        // masses.
        driver.form({{1000, "C6H12O6Qz"}, {1048, "1"}, {1070, "0"}, {1071, "2"}});
        driver.form({{1049, "100.0"}, {1050, "100.4"}, {1051, "0.2"}});
        driver.box("Delta mass cannot be less than or equal to zero.");
        window.action(Command::RegularScan)->trigger();
        QVERIFY2(driver.done(), qPrintable(driver.log()));
        // The refusal box must come directly after the Qz form, with no further dialog in between.
        QCOMPARE(driver.seen.last(), QStringLiteral("box:Delta mass cannot be less than or equal to zero."));
        QCOMPARE(driver.seen.at(driver.seen.size() - 2), QStringLiteral("form:Data for User Element Qz"));
        // After the refusal the data set still reports itself ready for calculation.
        QVERIFY(window.document().dataSet().readyForCalculation);
        QVERIFY(driver.unexpected.isEmpty());
    }

    void desktopEntry() {
        // MARVOLEN_SOURCE_DIR is joined to the relative path by string-literal concatenation at
        // compile time.
        QFile entry(QStringLiteral(MARVOLEN_SOURCE_DIR "/app/marvolen.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        // The checks match whole lines, so a key with trailing spaces or a different case fails.
        // Only the group header's position is fixed, as the first line.
        const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
        for (const char* line : {"Type=Application", "Name=Marvolen", "Exec=marvolen", "Icon=marvolen"})
            QVERIFY2(lines.contains(QString::fromLatin1(line)), line);
        QVERIFY(QFile::exists(QStringLiteral(MARVOLEN_SOURCE_DIR "/app/resources/icons/marvolen.svg")));
    }
};

// QTEST_MAIN supplies main(), which creates the application object and runs every slot of
// ShellTest.
QTEST_MAIN(ShellTest)
#include "test_shell.moc"
