// What the desktop takes beyond the plain dialogs, driven as a person would: the extended notation,
// adducts and peptides in the dialogs (the bytes marvolen-cli writes for the same words), their
// refusals keeping the dialog open, refusals after OK bringing the dialog back, the peak table with
// the exact centroids, Export Data, and the whole cluster's profile.

#include "app_test_support.h"
#include "modal_driver.h"

#include "app/peak_table.h"
#include "display/profile.h"
#include "isodata/formula.h"
#include "tidy/tidy.h"

#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>

using namespace mv;
using mv::test::ModalDriver;

namespace {

// The notation group of the ion dialog as a person fills it.
struct NotationEntry {
    bool extended = false;
    QString adduct;
    QString peptide;
    bool carbamidomethyl = false;
};

void fillNotation(QDialog* dialog, const NotationEntry& n) {
    auto* choice = dialog->findChild<QComboBox*>(QStringLiteral("notationChoice"));
    QVERIFY(choice);
    choice->setCurrentIndex(n.extended ? 1 : 0);
    dialog->findChild<QLineEdit*>(QStringLiteral("adductField"))->setText(n.adduct);
    dialog->findChild<QLineEdit*>(QStringLiteral("peptideField"))->setText(n.peptide);
    dialog->findChild<QCheckBox*>(QStringLiteral("carbamidomethylField"))->setChecked(n.carbamidomethyl);
}

void fillFields(QDialog* dialog, const std::map<int, QString>& values) {
    for (const auto& [id, text] : values) {
        QWidget* field = dialog->findChild<QWidget*>(fieldObjectName(id));
        QVERIFY2(field, qPrintable(QStringLiteral("no field %1").arg(id)));
        if (auto* box = qobject_cast<QAbstractButton*>(field))
            box->setChecked(text == QLatin1String("1"));
        else
            static_cast<QLineEdit*>(field)->setText(text);
    }
}

// The ion dialog with its notation group filled, then OK.
void notationForm(ModalDriver& driver, const std::map<int, QString>& values, const NotationEntry& n) {
    driver.add([values, n](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        QVERIFY2(dialog, qPrintable(ModalDriver::describe(w)));
        fillFields(dialog, values);
        fillNotation(dialog, n);
        QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
    });
}

// A message box whose text starts so; OK.
void boxStartingWith(ModalDriver& driver, const QString& start) {
    driver.add([start](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY2(box, qPrintable(ModalDriver::describe(w)));
        QVERIFY2(box->text().startsWith(start), qPrintable(box->text()));
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        QTimer::singleShot(0, ok, [ok] { ok->click(); });
    });
}

// The same dialog again: the field named has the focus and every field holds what was entered
// (shown); then the corrections and OK.
void correctedForm(ModalDriver& driver, const QString& focused, const std::map<int, QString>& shown,
                   const std::map<int, QString>& corrections) {
    driver.add([focused, shown, corrections](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        QVERIFY2(dialog, qPrintable(ModalDriver::describe(w)));
        QVERIFY2(dialog->focusWidget() && dialog->focusWidget()->objectName() == focused,
                 qPrintable(dialog->focusWidget() ? dialog->focusWidget()->objectName() : QStringLiteral("none")));
        for (const auto& [id, text] : shown) {
            QWidget* field = dialog->findChild<QWidget*>(fieldObjectName(id));
            QVERIFY(field);
            if (auto* box = qobject_cast<QAbstractButton*>(field))
                QCOMPARE(box->isChecked(), text == QLatin1String("1"));
            else
                QCOMPARE(static_cast<QLineEdit*>(field)->text(), text);
        }
        fillFields(dialog, corrections);
        QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
    });
}

// Glucose, C6H12O6, in the element table's masses: 6 x 12 + 12 x 1.007825 + 6 x 15.99491.
constexpr double kGlucose = 180.06336;

const TidyPeak* tidyPeak(const TidyResult& result, const std::string& table, const std::string& peak) {
    for (const TidyPeakTable& t : result.tables)
        if (t.name == table)
            for (const TidyPeak& p : t.peaks)
                if (p.peak == peak) return &p;
    return nullptr;
}

}  // namespace

class EntriesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    // File Save of the held data set; its bytes.
    QByteArray saved(MainWindow& window, ModalDriver& driver, const QString& name) {
        const QString path = dir_.filePath(name);
        driver.save(path);
        window.action(Command::FileSave)->trigger();
        return mv::test::fileBytes(path);
    }

private slots:
    void initTestCase() {
        mv::test::initAppTests();
        QVERIFY(dir_.isValid());
    }

    // Labels, enrichment, adducts and peptides typed into the dialogs give the data set marvolen-cli
    // writes for the same words; the ion's [A+0] mass is the hand-derived one and, where published,
    // the published m/z.
    void notationGivesTheCommandLinesBytes() {
        struct Case {
            const char* name;
            int command;
            std::map<int, QString> ion;
            NotationEntry notation;
            std::map<int, QString> product;  // empty: no product dialog
            QStringList cli;
            double massA0;     // hand derivation with the table's masses, 0: not checked
            double published;  // published monoisotopic m/z, 0: none
        };
        const double e = kElectronMass;
        const Case cases[] = {
            {"fixed label",
             Command::RegularScan,
             {{1000, "[13C]6H12O6"}, {1048, "0"}},
             {true, {}, {}, false},
             {},
             {"regular", "[13C]6H12O6", "--notation", "extended"},
             // six 13C at 13.00335 instead of 12
             kGlucose + 6 * 1.00335 - e,
             0},
            {"enriched label, components",
             Command::RegularScan,
             {{1000, "[13C:0.99]6H12O6"}, {1048, "1"}, {1070, "0"}, {1071, "2"}},
             {true, {}, {}, false},
             {},
             {"regular", "[13C:0.99]6H12O6", "--notation", "extended", "--components", "0:2"},
             0,
             0},
            {"sodium adduct",
             Command::RegularScan,
             {{1000, "C6H12O6"}, {1048, "0"}},
             {false, "[M+Na]+", {}, false},
             {},
             {"regular", "C6H12O6", "--ion", "[M+Na]+"},
             kGlucose + 22.98977 - e,
             203.05261},
            {"peptide with adduct",
             Command::RegularScan,
             {{1048, "0"}},
             {false, "[M+H]+", "PEPTIDE", false},
             {},
             {"regular", "--peptide", "PEPTIDE", "--ion", "[M+H]+"},
             // C34H53N7O15 + H
             34 * 12.0 + 54 * 1.007825 + 7 * 14.00307 + 15 * 15.99491 - e,
             800.36720},
            {"modified peptide, doubly charged",
             Command::RegularScan,
             {{1048, "0"}},
             {false, "[M+2H]2+", "LCmPEPTCK", true},
             {},
             {"regular", "--peptide", "LCmPEPTCK", "--mods", "carbamidomethyl", "--ion", "[M+2H]2+"},
             0,
             0},
            {"labels in a neutral loss",
             Command::NeutralLossScan,
             {{1000, "[13C]2C4H12O6"}, {1048, "0"}},
             {true, {}, {}, false},
             {{1011, "[13C]C4H10O5"}},
             {"neutral-loss", "[13C]2C4H12O6", "--product", "[13C]C4H10O5", "--notation", "extended"},
             0,
             0},
        };
        for (const Case& c : cases) {
            MainWindow window;
            ModalDriver driver;
            notationForm(driver, c.ion, c.notation);
            if (!c.product.empty()) driver.form(c.product);
            window.action(c.command)->trigger();
            QVERIFY2(mv::test::waitForStored(window), c.name);
            QVERIFY2(driver.unexpected.isEmpty(), qPrintable(QString::fromLatin1(c.name) + ": " + driver.log()));
            const double mass = window.document().dataSet().ionMassA0;
            if (c.massA0 != 0) QVERIFY2(std::abs(mass - c.massA0) < 1e-9, qPrintable(QString::number(mass, 'f', 8)));
            if (c.published != 0) QVERIFY2(std::abs(mass - c.published) < 1e-3, c.name);
            const QByteArray expected = mv::test::cliOutput(c.cli);
            QVERIFY2(!expected.isEmpty(), c.name);
            QCOMPARE(saved(window, driver, QString::fromLatin1(c.name) + ".txt"), expected);
            QVERIFY2(driver.done(), qPrintable(driver.log()));
        }
    }

    // A notation the translation refuses keeps the dialog open, the refusal naming the field, the
    // focus in that field; corrected, the calculation runs. The next dialog shows what was typed,
    // not its translation.
    void notationRefusalsKeepTheDialogOpen() {
        struct Case {
            const char* name;
            std::map<int, QString> ion;
            NotationEntry notation;
            QString message;  // the start of the message
            QString focused;
            std::function<void(QDialog*)> correct;
        };
        const Case cases[] = {
            {"unknown isotope",
             {{1000, "[14C]6H12O6"}},
             {true, {}, {}, false},
             "The formula '[14C]6H12O6': unknown isotope [14C] at position 1 (C has 12C, 13C)",
             fieldObjectName(1000),
             [](QDialog* d) {
                 d->findChild<QLineEdit*>(fieldObjectName(1000))->setText(QStringLiteral("[13C]6H12O6"));
             }},
            {"unknown adduct",
             {{1000, "C6H12O6"}},
             {false, "[M+Qq]+", {}, false},
             "The adduct '[M+Qq]+': ",
             QStringLiteral("adductField"),
             [](QDialog* d) {
                 d->findChild<QLineEdit*>(QStringLiteral("adductField"))->setText(QStringLiteral("[M+K]+"));
             }},
            {"unknown residue",
             {},
             {false, {}, "PEPTIDEZ", false},
             "The peptide: ",
             QStringLiteral("peptideField"),
             [](QDialog* d) {
                 d->findChild<QLineEdit*>(QStringLiteral("peptideField"))->setText(QStringLiteral("PEPTIDE"));
             }},
        };
        for (const Case& c : cases) {
            MainWindow window;
            ModalDriver driver;
            notationForm(driver, c.ion, c.notation);
            boxStartingWith(driver, c.message);
            const QString focused = c.focused;
            const auto correct = c.correct;
            driver.add([focused, correct](QWidget* w) {
                auto* dialog = qobject_cast<QDialog*>(w);
                QVERIFY(dialog);
                QCOMPARE(dialog->focusWidget()->objectName(), focused);
                correct(dialog);
                QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
            });
            window.action(Command::RegularScan)->trigger();
            QVERIFY2(mv::test::waitForStored(window), c.name);
            QVERIFY2(driver.done(), qPrintable(QString::fromLatin1(c.name) + ": " + driver.log()));
            QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.log()));
        }

        // The typed text comes back with the next dialog; the stored parameter is its translation.
        MainWindow window;
        ModalDriver driver;
        notationForm(driver, {{1000, "CH3(CH2)4CH3"}, {1048, "0"}}, {true, {}, {}, false});
        window.action(Command::RegularScan)->trigger();
        QVERIFY(mv::test::waitForStored(window));
        QCOMPARE(window.view().session().ionFormula, std::string("C6H14"));
        driver.box("Current data set is not saved, save it?", QMessageBox::No);
        window.action(Command::FileNew)->trigger();
        driver.cancelForm();
        window.action(Command::RegularScan)->trigger();
        QVERIFY2(driver.done(), qPrintable(driver.log()));
        QCOMPARE(driver.formContents.back().at(1000), QStringLiteral("CH3(CH2)4CH3"));
    }

    // What the desktop's dialogs refuse, the command line refuses for the same reason, each naming
    // the entry its own way; corrected alike, both write the same data set.
    void notationRefusalsAreTheCommandLines() {
        struct Case {
            const char* name;
            int command;
            std::map<int, QString> ion;
            NotationEntry notation;
            std::map<int, QString> product;  // empty: no product dialog
            QString dialogName;              // how the dialog's refusal names the entry
            QStringList cli;
            QString cliName;    // how the command line's refusal names it
            QString corrected;  // the object name of the field corrected, and its new text
            QString correction;
            QStringList correctedCli;
        };
        const Case cases[] = {
            {"unknown isotope",
             Command::RegularScan,
             {{1000, "[14C]6H12O6"}, {1048, "0"}},
             {true, {}, {}, false},
             {},
             "The formula",
             {"regular", "[14C]6H12O6", "--notation", "extended"},
             "the formula",
             fieldObjectName(1000),
             "[13C]6H12O6",
             {"regular", "[13C]6H12O6", "--notation", "extended"}},
            {"unknown adduct",
             Command::RegularScan,
             {{1000, "C6H12O6"}, {1048, "0"}},
             {false, "[M+Qq]+", {}, false},
             {},
             "The adduct",
             {"regular", "C6H12O6", "--ion", "[M+Qq]+"},
             "--ion",
             QStringLiteral("adductField"),
             "[M+K]+",
             {"regular", "C6H12O6", "--ion", "[M+K]+"}},
            {"adduct charge against its terms, with a peptide",
             Command::RegularScan,
             {{1048, "0"}},
             {false, "[M+H]2+", "PEPTIDE", false},
             {},
             "The adduct",
             {"regular", "--peptide", "PEPTIDE", "--ion", "[M+H]2+"},
             "--ion",
             QStringLiteral("adductField"),
             "[M+2H]2+",
             {"regular", "--peptide", "PEPTIDE", "--ion", "[M+2H]2+"}},
            {"unknown residue",
             Command::RegularScan,
             {{1048, "0"}},
             {false, {}, "PEPTIDEZ", false},
             {},
             "The peptide",
             {"regular", "--peptide", "PEPTIDEZ"},
             "--peptide",
             QStringLiteral("peptideField"),
             "PEPTIDE",
             {"regular", "--peptide", "PEPTIDE"}},
            {"product label the precursor lacks",
             Command::NeutralLossScan,
             {{1000, "[13C]2C4H12O6"}, {1048, "0"}},
             {true, {}, {}, false},
             {{1011, "[15N]C4H10O5"}},
             "The product formula",
             {"neutral-loss", "[13C]2C4H12O6", "--product", "[15N]C4H10O5", "--notation", "extended"},
             "the product formula",
             fieldObjectName(1011),
             "[13C]C4H10O5",
             {"neutral-loss", "[13C]2C4H12O6", "--product", "[13C]C4H10O5", "--notation", "extended"}},
        };
        for (const Case& c : cases) {
            QProcess cli;
            cli.start(QStringLiteral(MARVOLEN_CLI), QStringList(c.cli) << QStringLiteral("--no-progress"));
            QVERIFY(cli.waitForFinished(-1));
            QVERIFY2(cli.exitCode() != 0, c.name);
            const QString cliPrefix =
                QStringLiteral("marvolen-cli ") + c.cli.front() + QStringLiteral(": ") + c.cliName;
            const QString cliError = QString::fromUtf8(cli.readAllStandardError()).trimmed();
            QVERIFY2(cliError.startsWith(cliPrefix), qPrintable(cliError));

            MainWindow window;
            ModalDriver driver;
            notationForm(driver, c.ion, c.notation);
            if (!c.product.empty()) driver.form(c.product);
            QString shown;
            driver.add([&shown](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                QVERIFY2(box, qPrintable(ModalDriver::describe(w)));
                shown = box->text();
                QAbstractButton* ok = box->button(QMessageBox::Ok);
                QTimer::singleShot(0, ok, [ok] { ok->click(); });
            });
            const QString corrected = c.corrected, correction = c.correction;
            driver.add([corrected, correction](QWidget* w) {
                auto* dialog = qobject_cast<QDialog*>(w);
                QVERIFY(dialog);
                QCOMPARE(dialog->focusWidget()->objectName(), corrected);
                dialog->findChild<QLineEdit*>(corrected)->setText(correction);
                QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
            });
            window.action(c.command)->trigger();
            QVERIFY2(mv::test::waitForStored(window), c.name);
            QVERIFY2(driver.unexpected.isEmpty(), qPrintable(QString::fromLatin1(c.name) + ": " + driver.log()));
            QVERIFY2(shown.startsWith(c.dialogName), qPrintable(shown));
            QCOMPARE(shown.mid(c.dialogName.size()), cliError.mid(cliPrefix.size()));

            const QByteArray expected = mv::test::cliOutput(c.correctedCli);
            QVERIFY2(!expected.isEmpty(), c.name);
            QCOMPARE(saved(window, driver, QString::fromLatin1(c.name) + ".txt"), expected);
            QVERIFY2(driver.done(), qPrintable(driver.log()));
        }
    }

    // A refusal raised after OK brings the dialog back with every value as entered and the field in
    // question focused, instead of dropping the scan.
    void refusalAfterOkReopensTheDialog() {
        {
            MainWindow window;
            ModalDriver driver;
            driver.form({{1000, "C6H12O6"}, {1048, "1"}, {1070, "5"}, {1071, "3"}});
            driver.box("First individual component peak index cannot be greater than the last!");
            correctedForm(driver, fieldObjectName(1070), {{1000, "C6H12O6"}, {1048, "1"}, {1070, "5"}, {1071, "3"}},
                          {{1070, "0"}});
            window.action(Command::RegularScan)->trigger();
            QVERIFY(mv::test::waitForStored(window));
            QVERIFY2(driver.done(), qPrintable(driver.log()));
            QCOMPARE(window.document().dataSet().firstListedPeak, 0);
            QCOMPARE(window.document().dataSet().lastListedPeak, 3);
        }
        {
            // An MSn product with an element its parent lacks: the product dialog again.
            MainWindow window;
            ModalDriver driver;
            driver.form({{1007, "C20H30N2O5"}, {1008, "1"}, {1009, "2"}, {1010, "2"}});
            driver.form({{1011, "C10H15Cl"}, {1012, "1"}});
            driver.box("Element mismatch between product ion and precursor ion!");
            correctedForm(driver, fieldObjectName(1011), {{1011, "C10H15Cl"}, {1012, "1"}}, {{1011, "C10H15NO2"}});
            window.action(Command::MSnScans)->trigger();
            QVERIFY(mv::test::waitForStored(window));
            QVERIFY2(driver.done(), qPrintable(driver.log()));
            QVERIFY(driver.unexpected.isEmpty());
            const QByteArray expected = mv::test::cliOutput(
                {"msn", "C20H30N2O5", "--steps", "2", "--precursor-peak", "2", "--product", "C10H15NO2"});
            QCOMPARE(saved(window, driver, QStringLiteral("msn-corrected.txt")), expected);
        }
    }

    // The peak table lists every peak with its exact centroid m/z: A+1 of glucose at the abundance-
    // weighted mean of its three single substitutions (13C, 2H, 17O), derived by hand. Sorted by FA;
    // copied rows are the command line's TSV cells.
    void peakTableShowsTheExactCentroids() {
        MainWindow window;
        ModalDriver driver;
        QVERIFY(window.peakDock());
        driver.form({{1000, "C6H12O6"}, {1001, "1"}, {1048, "0"}});
        window.action(Command::RegularScan)->trigger();
        QVERIFY(mv::test::waitForStored(window));
        QTableWidget* table = window.peakTable().table();
        const TidyResult* result = window.view().tidyResult();
        QVERIFY(result);
        QCOMPARE(table->rowCount(), static_cast<int>(result->tables.at(0).peaks.size()));

        // A+1: each single substitution weighs n x (heavy abundance / light abundance).
        const double rC = 6 * 0.0107 / 0.9893;
        const double rH = 12 * 0.000115 / 0.999885;
        const double rO = 6 * 0.00038 / 0.99757;
        const double shift =
            (rC * (13.00335 - 12.0) + rH * (2.0141 - 1.007825) + rO * (16.99913 - 15.99491)) / (rC + rH + rO);
        const TidyPeak* a1 = tidyPeak(*result, "ion", "A+1");
        QVERIFY(a1);
        QVERIFY2(std::abs(a1->centroidMz - (kGlucose + shift - kElectronMass)) < 1e-9,
                 qPrintable(QString::number(a1->centroidMz, 'f', 9)));

        // Sorted by FA, largest first: A+0, then A+1.
        table->sortByColumn(4, Qt::DescendingOrder);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("A+0"));
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("A+1"));
        // Sorted by index, numerically: A+10 after A+9 would sort before A+2 as text.
        table->sortByColumn(2, Qt::AscendingOrder);
        for (int r = 0; r < table->rowCount(); ++r) QCOMPARE(table->item(r, 2)->text().toInt(), r);

        table->selectRow(1);
        window.peakTable().copy();
        const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(copied.size(), 2);
        QCOMPARE(copied.at(0), QStringLiteral("table\tpeak\tindex\tcentroid_mz\tfa\trel_int"));
        // The command line's row of A+1: kind scan table peak index formula mass mz centroid_mz fa rel_int.
        const QByteArray tsv = mv::test::cliOutput({"regular", "C6H12O6", "--format", "tsv"});
        QStringList cliRow;
        for (const QByteArray& line : tsv.split('\n'))
            if (line.startsWith("peak\tregular\tion\tA+1\t"))
                cliRow = QString::fromLatin1(line).split(QLatin1Char('\t'));
        QCOMPARE(cliRow.size(), 11);
        const QStringList row = copied.at(1).split(QLatin1Char('\t'));
        QCOMPARE(row, (QStringList{"ion", "A+1", "1", cliRow[8], cliRow[9], cliRow[10]}));
        QVERIFY(driver.unexpected.isEmpty());
    }

    // File Export Data writes exactly what marvolen-cli --format tsv or json writes, components and
    // labelled centroids included.
    void exportDataWritesTheCommandLinesBytes() {
        MainWindow window;
        ModalDriver driver;
        QVERIFY(!window.action(Command::ExportData)->isEnabled());
        notationForm(driver, {{1000, "[13C:0.99]6H12O6"}, {1048, "1"}, {1070, "0"}, {1071, "2"}},
                     {true, {}, {}, false});
        window.action(Command::RegularScan)->trigger();
        QVERIFY(mv::test::waitForStored(window));
        QVERIFY(window.action(Command::ExportData)->isEnabled());
        for (const QString& format : {QStringLiteral("tsv"), QStringLiteral("json")}) {
            const QString path = dir_.filePath(QStringLiteral("export.") + format);
            driver.save(path, QStringLiteral("tsv"),
                        format == QLatin1String("tsv") ? QStringLiteral("Tab-Separated Values (*.tsv)")
                                                       : QStringLiteral("JSON (*.json)"));
            window.action(Command::ExportData)->trigger();
            QVERIFY2(driver.done(), qPrintable(driver.log()));
            const QByteArray expected = mv::test::cliOutput(
                {"regular", "[13C:0.99]6H12O6", "--notation", "extended", "--components", "0:2", "--format", format});
            QVERIFY(!expected.isEmpty());
            QCOMPARE(mv::test::fileBytes(path), expected);
        }
        QVERIFY(driver.unexpected.isEmpty());
    }

    // Without components the label's dialog takes mass-number increments; the centroids still come
    // from the label's exact masses, as the command line's do.
    void labelledCentroidsWithoutComponentsAreTheCommandLines() {
        MainWindow window;
        ModalDriver driver;
        notationForm(driver, {{1000, "[13C:0.99]6H12O6"}, {1048, "0"}}, {true, {}, {}, false});
        window.action(Command::RegularScan)->trigger();
        QVERIFY(mv::test::waitForStored(window));
        const QString path = dir_.filePath(QStringLiteral("labelled.tsv"));
        driver.save(path, QStringLiteral("tsv"), QStringLiteral("Tab-Separated Values (*.tsv)"));
        window.action(Command::ExportData)->trigger();
        QVERIFY2(driver.done(), qPrintable(driver.log()));
        const QByteArray expected =
            mv::test::cliOutput({"regular", "[13C:0.99]6H12O6", "--notation", "extended", "--format", "tsv"});
        QVERIFY(!expected.isEmpty());
        QCOMPARE(mv::test::fileBytes(path), expected);
        QVERIFY(driver.unexpected.isEmpty());
    }

    // Without components Plot Spectrum draws the whole cluster: at unit mass resolution its peaks
    // (width 0.5, a 1-wide spacing) barely touch, so the profile's top is the FA of [A+0] of glucose,
    // 0.9893^6 x 0.999885^12 x 0.99757^6, sampled at its exact centroid.
    void plotWithoutComponentsShowsTheCluster() {
        MainWindow window;
        ModalDriver driver;
        driver.form({{1000, "C6H12O6"}, {1048, "0"}});
        window.action(Command::RegularScan)->trigger();
        QVERIFY(mv::test::waitForStored(window));
        QVERIFY(window.action(Command::PlotSpectrum)->isEnabled());
        driver.form({{ResolDlg::kUnitMass, "1"}});
        window.action(Command::PlotSpectrum)->trigger();
        QVERIFY2(driver.done(), qPrintable(driver.log()));
        const DataSet& held = window.document().dataSet();
        QVERIFY(held.spectrumMode);
        const double fa0 = std::pow(0.9893, 6) * std::pow(0.999885, 12) * std::pow(0.99757, 6);
        // [A+1] (FA 0.065) adds exp(-1.003^2 ln 2 / 0.25^2) = 1.4e-5 of itself.
        QVERIFY2(std::abs(held.plotMaxIntensity - fa0) < 1e-5 * fa0,
                 qPrintable(QString::number(held.plotMaxIntensity)));
        QCOMPARE(held.plotStep, 0.5 / 20.0);
        QVERIFY(window.view().clusterNote().isEmpty());
        // The status bar says the resolution: M / (0.5 z) for unit mass resolution.
        auto* resolution = window.findChild<QLabel*>(QStringLiteral("plotResolution"));
        QVERIFY(resolution && !resolution->isHidden());
        QCOMPARE(resolution->text(), QStringLiteral("Resolution 360"));
        QVERIFY(driver.unexpected.isEmpty());
    }

    // Components of a few light peaks of a 23 kDa protein hold next to nothing of its cluster: the
    // plot says so and offers the cluster, whose profile then peaks at the most abundant peak.
    void negligibleComponentsOfferTheCluster() {
        MainWindow window;
        window.resize(900, 600);
        window.show();
        ModalDriver driver;
        driver.form({{1000, "C1000H1600N280O300S8"}, {1048, "1"}, {1070, "0"}, {1071, "2"}, {1068, "12"}});
        window.action(Command::RegularScan)->trigger();
        QVERIFY2(mv::test::waitForStored(window), qPrintable(driver.log()));
        driver.form({{ResolDlg::kUnitMass, "1"}});
        window.action(Command::PlotSpectrum)->trigger();
        QVERIFY2(driver.done(), qPrintable(driver.log()));
        QVERIFY2(window.view().clusterNote().startsWith(QStringLiteral("The plotted components hold only ")),
                 qPrintable(window.view().clusterNote()));
        auto* offer = window.view().findChild<QFrame*>(QStringLiteral("clusterOffer"));
        QVERIFY(offer && offer->isVisible());
        auto* button = offer->findChild<QPushButton*>(QStringLiteral("plotWholeCluster"));
        QVERIFY(button);

        driver.form({{ResolDlg::kUnitMass, "1"}});
        button->click();
        QVERIFY2(driver.done(), qPrintable(driver.log()));
        QVERIFY(window.view().clusterNote().isEmpty());
        QVERIFY(!offer->isVisible());
        double largest = 0;
        for (const TidyPeak& p : window.view().tidyResult()->tables.at(0).peaks) largest = std::max(largest, p.fa);
        const double top = window.document().dataSet().plotMaxIntensity;
        // Neighbours 1 apart add at most exp(-ln 2 x 16) = 1.5e-5 of themselves.
        QVERIFY2(std::abs(top - largest) < 1e-3 * largest, qPrintable(QString::number(top / largest)));
        QVERIFY(driver.unexpected.isEmpty());
    }
};

QTEST_MAIN(EntriesTest)
#include "test_entries.moc"
