// The document's save state: command enabling, the save prompts of File New and closing, spectrum
// numbering, and write failures that must change nothing.
#include "document/document.h"
#include "tests/support/held_result.h"

#include "tests/support/scripted_prompter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mv {
namespace {

// The exact prompt texts the document must show; the tests compare the prompter's message log
// against them word for word.
const char kDataSetQuestion[] = "Current data set is not saved, save it?";
const char kSpectrumQuestion[] = "Current spectrum is not saved, save it?";
// The filter every save dialog must be given, whether the data set or the spectrum is being saved.
const char kFilter[] = "Marvolen Files (*.txt)|*.txt|All Files (*.*)|*.*||";

// Also remembers the filter and default extension each save dialog was given.
class RecordingPrompter : public test::ScriptedPrompter {
public:
    std::vector<std::string> filters;
    std::vector<std::string> extensions;
    // Records what the dialog was offered and then hands over to the scripted prompter, so the
    // scripted path answers and the message log still apply.
    std::optional<std::string> savePath(const std::string& name, const std::string& filter,
                                        const std::string& extension) override {
        filters.push_back(filter);
        extensions.push_back(extension);
        return ScriptedPrompter::savePath(name, filter, extension);
    }
};

// A snapshot of the five command states, compared as a whole with the defaulted equality so each
// step of a test checks every command at once.
struct Enabling {
    bool save, saveAs, print, plot, display;
    bool operator==(const Enabling&) const = default;
};

Enabling enablingOf(const MarvolenDocument& doc) {
    return {doc.canSave(), doc.canSaveAs(), doc.canPrint(), doc.canPlot(), doc.canDisplayData()};
}

class DocumentTest : public ::testing::Test {
protected:
    // Each test gets its own unique directory from mkdtemp, so files written by one test never
    // meet another's.
    void SetUp() override {
        char pattern[] = "/tmp/mv_doc_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Only slot 0 holds a segment, starting at point 0 at m/z 100; every other slot is set to
        // -1.
        std::fill(std::begin(starts_), std::end(starts_), -1);
        std::fill(std::begin(startMz_), std::end(startMz_), -1.0);
        starts_[0] = 0;
        startMz_[0] = 100.0;
    }
    // Deletes the directory together with every file the test wrote into it.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // What the completion of a Regular calculation leaves in the document.
    void calculate(int number, bool listComponents = true) {
        // The fields set here are what the document reads for its title and command states. The
        // name MVSet<number> becomes the title, and listComponents false leaves Plot disabled.
        DataSet& ds = doc_.dataSet();
        ds.scanType = ScanType::Regular;
        ds.ionFormula = "CH4";
        ds.ionMassA0 = 100.0;
        ds.ionCharge = 1;
        test::resultOf(ds).peakFA[0] = 0.5;
        test::resultOf(ds).peakFA[1] = 0.5;
        ds.reportedFA = 0.9;
        ds.listComponentsOption = listComponents;
        ds.spectrumMode = false;
        ds.name = "MVSet" + std::to_string(number);
        doc_.dataSetStored();
    }
    // What Plot Spectrum leaves in the document: a two-point profile.
    void plot() {
        // Copies the fixture's arrays into the data set: two intensities, 1.0 and 2.0, so the
        // maximum is 2.0. spectrumPlotted then puts the spectrum on show, and the title becomes
        // the spectrum name.
        DataSet& ds = doc_.dataSet();
        ds.plotSegmentStarts = starts_;
        ds.plotSegmentStartMz = startMz_;
        ds.plotIntensities = intensities_;
        ds.plotPointCount = 2;
        ds.plotMaxIntensity = 2.0;
        ds.plotStep = 0.5;
        doc_.spectrumPlotted();
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // rfind starting at position 0 can only match at the very start, so this is a prefix test.
    static bool startsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

    MarvolenDocument doc_;
    RecordingPrompter prompter_;
    std::string dir_;
    // Sized to kPlotSegmentSlots so that plot() can assign them whole to the data set's fields.
    int32_t starts_[kPlotSegmentSlots];
    double startMz_[kPlotSegmentSlots];
    double intensities_[2] = {1.0, 2.0};
};

// Traces one document from empty through calculate, plot, display, save and New, checking title
// and enabling at each step.
TEST_F(DocumentTest, CommandEnablingThroughTheLifecycle) {
    EXPECT_TRUE(doc_.dataSet().readyForCalculation);
    EXPECT_EQ(enablingOf(doc_), (Enabling{false, false, false, false, false}));
    EXPECT_FALSE(doc_.canOpen());
    EXPECT_FALSE(doc_.canOpenRecent());

    calculate(1, false);
    EXPECT_EQ(doc_.title(), "MVSet1");
    EXPECT_FALSE(doc_.dataSet().readyForCalculation);
    EXPECT_EQ(enablingOf(doc_), (Enabling{true, true, true, false, false})) << "no components: no plot";

    ASSERT_TRUE(doc_.newDocument(prompter_));
    calculate(2);
    EXPECT_EQ(enablingOf(doc_), (Enabling{true, true, true, true, false}));
    plot();
    EXPECT_EQ(doc_.title(), "Spectrum1");
    EXPECT_EQ(enablingOf(doc_), (Enabling{true, true, true, true, true}));
    // Switching back to the data shows the set's name again and disables Display Data until the
    // next plot.
    doc_.displayData();
    EXPECT_EQ(doc_.title(), "MVSet2");
    EXPECT_EQ(enablingOf(doc_), (Enabling{true, true, true, true, false}));

    // One save disables Save until the next New; Save As stays.
    prompter_.savePaths = {path("a.txt")};
    // The only scripted path answers the dialog; saveCount becomes 1, and the title and path name
    // now follow the written file.
    ASSERT_TRUE(doc_.fileSave(prompter_));
    EXPECT_EQ(doc_.dataSet().saveCount, 1);
    EXPECT_EQ(enablingOf(doc_), (Enabling{false, true, true, true, false}));
    EXPECT_EQ(doc_.title(), "a.txt");
    EXPECT_EQ(doc_.pathName(), path("a.txt"));

    // No answers are scripted, and an unanswered question counts as No, as in the next test, so
    // New discards the unsaved spectrum and resets everything.
    ASSERT_TRUE(doc_.newDocument(prompter_));
    EXPECT_TRUE(doc_.dataSet().readyForCalculation);
    EXPECT_EQ(doc_.dataSet().saveCount, 0);
    EXPECT_EQ(doc_.title(), "");
    EXPECT_EQ(doc_.pathName(), "");
    EXPECT_EQ(enablingOf(doc_), (Enabling{false, false, false, false, false}));
}

// Without a plot only the data set is pending, so exactly one question is asked.
TEST_F(DocumentTest, NewAsksForTheDataSetOnlyWhenNothingWasPlotted) {
    calculate(1);
    ASSERT_TRUE(doc_.newDocument(prompter_));  // answered No
    EXPECT_EQ(prompter_.messages, std::vector<std::string>{kDataSetQuestion});
    EXPECT_TRUE(doc_.dataSet().readyForCalculation);
    EXPECT_FALSE(doc_.isModified());
    EXPECT_TRUE(doc_.dataSet().dataSetSaved);
}

TEST_F(DocumentTest, NewAsksForBothAndWritesEachWithItsDefaultName) {
    calculate(3);
    // Presetting number 2 makes the spectrum's default dialog name Spectrum2.txt; after that
    // spectrum is written, the number moves on to 3.
    doc_.dataSet().spectrumNumber = 2;
    doc_.dataSet().spectrumName = "Spectrum2";
    plot();
    prompter_.yesNoAnswers = {true, true};
    prompter_.savePaths = {path("set.txt"), path("spectrum.txt")};
    ASSERT_TRUE(doc_.newDocument(prompter_));
    EXPECT_EQ(prompter_.messages, (std::vector<std::string>{kDataSetQuestion, "save dialog: MVSet3.txt",
                                                            kSpectrumQuestion, "save dialog: Spectrum2.txt"}));
    EXPECT_EQ(prompter_.filters, (std::vector<std::string>{kFilter, kFilter}));
    EXPECT_EQ(prompter_.extensions, (std::vector<std::string>{"txt", "txt"}));
    // The data set is written as a data set although the plot was on show.
    EXPECT_TRUE(startsWith(contents(path("set.txt")), "Data for a simple mass spectrum\r\n"));
    EXPECT_TRUE(startsWith(contents(path("spectrum.txt")), "Isotope Cluster Mass Spectrum\r\n"));
    EXPECT_EQ(doc_.dataSet().spectrumNumber, 3);
    EXPECT_EQ(doc_.dataSet().pathName, path("spectrum.txt"));
    EXPECT_TRUE(doc_.dataSet().readyForCalculation);
    EXPECT_EQ(doc_.dataSet().saveCount, 0);
}

// Yes and then Cancel in the save dialog stops New and closing: the data set is kept (No at the
// question is how an item is discarded). An item already written stays written.
TEST_F(DocumentTest, CancelInTheSaveDialogStopsNewAndClosing) {
    calculate(1);
    plot();
    // The same cancelled answer is tried on New and on closing, and both must leave the document
    // exactly as it was.
    for (const bool closing : {false, true}) {
        prompter_.messages.clear();
        prompter_.yesNoAnswers = {true};
        prompter_.savePaths = {std::nullopt};
        EXPECT_FALSE(closing ? doc_.saveModified(prompter_) : doc_.newDocument(prompter_));
        EXPECT_EQ(prompter_.messages, (std::vector<std::string>{kDataSetQuestion, "save dialog: MVSet1.txt"}));
        EXPECT_FALSE(doc_.dataSet().readyForCalculation);
        EXPECT_TRUE(doc_.isModified());
        EXPECT_EQ(doc_.title(), "Spectrum1");
        EXPECT_FALSE(doc_.dataSet().dataSetSaved);
        EXPECT_FALSE(doc_.dataSet().spectrumSaved);
    }
    // A cancelled dialog writes nothing, not even under the default name.
    EXPECT_FALSE(std::filesystem::exists(path("MVSet1.txt")));

    // The data set written, the spectrum's dialog cancelled: only the spectrum is still unsaved.
    prompter_.messages.clear();
    prompter_.yesNoAnswers = {true, true};
    prompter_.savePaths = {path("set.txt"), std::nullopt};
    EXPECT_FALSE(doc_.newDocument(prompter_));
    // Four messages: the two questions, each followed by its dialog.
    EXPECT_EQ(prompter_.messages.size(), 4u);
    EXPECT_TRUE(std::filesystem::exists(path("set.txt")));
    EXPECT_TRUE(doc_.dataSet().dataSetSaved);
    EXPECT_FALSE(doc_.dataSet().spectrumSaved);
    EXPECT_FALSE(doc_.dataSet().readyForCalculation);
    EXPECT_TRUE(doc_.isModified());

    // Now only the spectrum is asked for; No discards it and New goes on.
    prompter_.messages.clear();
    prompter_.yesNoAnswers = {false};
    ASSERT_TRUE(doc_.newDocument(prompter_));
    EXPECT_EQ(prompter_.messages, (std::vector<std::string>{kSpectrumQuestion}));
    EXPECT_TRUE(doc_.dataSet().readyForCalculation);
}

// saveDocument writes whatever is on show. After displayData that is the data set; the second
// plot() puts the spectrum back on show for the second write.
TEST_F(DocumentTest, NothingIsAskedWhenBothAreSavedOrTheReminderIsOff) {
    calculate(1);
    plot();
    doc_.displayData();
    ASSERT_TRUE(doc_.saveDocument(path("set.txt"), prompter_));
    EXPECT_TRUE(doc_.isModified()) << "the spectrum is still unsaved";
    plot();
    ASSERT_TRUE(doc_.saveDocument(path("spectrum.txt"), prompter_));
    EXPECT_FALSE(doc_.isModified());
    ASSERT_TRUE(doc_.newDocument(prompter_));
    EXPECT_TRUE(prompter_.messages.empty());

    calculate(2);
    plot();
    // With the reminder off, New discards both unsaved items without asking anything.
    doc_.dataSet().saveReminder = false;
    ASSERT_TRUE(doc_.newDocument(prompter_));
    EXPECT_TRUE(prompter_.messages.empty());
    EXPECT_TRUE(doc_.dataSet().readyForCalculation);

    calculate(3);
    doc_.dataSet().saveReminder = false;
    ASSERT_TRUE(doc_.saveModified(prompter_));
    EXPECT_TRUE(prompter_.messages.empty());
    EXPECT_FALSE(doc_.isModified());
}

// The order of writing does not matter: the document stays modified until both are saved, and
// saveCount counts each write.
TEST_F(DocumentTest, SavingOneOfTheTwoLeavesTheDocumentModified) {
    // Spectrum first, then the data set.
    calculate(1);
    plot();
    ASSERT_TRUE(doc_.saveDocument(path("spectrum.txt"), prompter_));
    EXPECT_TRUE(doc_.dataSet().spectrumSaved);
    EXPECT_FALSE(doc_.dataSet().dataSetSaved);
    EXPECT_TRUE(doc_.isModified());
    doc_.displayData();
    ASSERT_TRUE(doc_.saveDocument(path("set.txt"), prompter_));
    EXPECT_FALSE(doc_.isModified());
    EXPECT_EQ(doc_.dataSet().saveCount, 2);
}

// Yes and a path at closing write the data set, and the modified flag clears.
TEST_F(DocumentTest, ClosingAsksThenClearsTheModifiedFlag) {
    calculate(1);
    prompter_.yesNoAnswers = {true};
    prompter_.savePaths = {path("MVSet1.txt")};
    ASSERT_TRUE(doc_.saveModified(prompter_));
    EXPECT_EQ(prompter_.messages, (std::vector<std::string>{kDataSetQuestion, "save dialog: MVSet1.txt"}));
    EXPECT_TRUE(std::filesystem::exists(path("MVSet1.txt")));
    EXPECT_FALSE(doc_.isModified());
}

// Three paths serve three Save As dialogs. The first offers Spectrum1 and takes that number;
// saving the same plot again offers the last path, s1.txt, and takes no new number; the next plot
// is named Spectrum2.
TEST_F(DocumentTest, SpectrumNumberAdvancesOncePerPlot) {
    calculate(1);
    plot();
    EXPECT_EQ(doc_.title(), "Spectrum1");
    prompter_.savePaths = {path("s1.txt"), path("s1again.txt"), path("s2.txt")};
    ASSERT_TRUE(doc_.fileSaveAs(prompter_));
    EXPECT_EQ(doc_.dataSet().spectrumNumber, 2);
    EXPECT_EQ(doc_.dataSet().spectrumName, "Spectrum2");
    ASSERT_TRUE(doc_.fileSaveAs(prompter_));  // the same plot again
    EXPECT_EQ(doc_.dataSet().spectrumNumber, 2);
    plot();
    EXPECT_EQ(doc_.title(), "Spectrum2");
    ASSERT_TRUE(doc_.fileSaveAs(prompter_));
    EXPECT_EQ(prompter_.messages, (std::vector<std::string>{"save dialog: Spectrum1.txt", "save dialog: s1.txt",
                                                            "save dialog: Spectrum2.txt"}));
    EXPECT_EQ(doc_.dataSet().spectrumNumber, 3);

    // A plot that is never saved uses up no number.
    plot();
    plot();
    EXPECT_EQ(doc_.title(), "Spectrum3");
    doc_.takeSpectrumNumber();  // e.g. a metafile export
    doc_.takeSpectrumNumber();
    EXPECT_EQ(doc_.dataSet().spectrumNumber, 4);
    EXPECT_EQ(doc_.dataSet().spectrumName, "Spectrum4");
}

// Each target fails differently: a directory, a file under a missing folder, and a full device.
// Each must report its own message and leave every save field untouched.
TEST_F(DocumentTest, AFailedWriteIsReportedAndChangesNothing) {
    struct Case {
        std::string target;
        std::string message;
    };
    std::vector<Case> cases = {
        {dir_, "Access to " + dir_ + " was denied."},
        {dir_ + "/missing/MVSet1.txt", "Could not write " + dir_ + "/missing/MVSet1.txt: No such file or directory."},
    };
    // /dev/full exists only on some systems, so its case is added only when it can be opened.
    if (std::ifstream("/dev/full")) cases.push_back({"/dev/full", "Disk full while accessing /dev/full."});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        for (bool spectrum : {false, true}) {
            SCOPED_TRACE(spectrum ? "spectrum" : "data set");
            // A fresh document each round. doc is a reference to doc_, so calculate() and plot(),
            // which work on doc_, act on it.
            MarvolenDocument& doc = doc_ = MarvolenDocument();
            RecordingPrompter prompter;
            calculate(1);
            plot();  // on show while either write fails
            // The failing item is answered Yes; when it is the spectrum, the data set is declined.
            prompter.yesNoAnswers = {!spectrum, true};
            // A single path: the failing write's dialog is the last one, and no further dialog may
            // follow.
            prompter.savePaths = {c.target};
            const std::string title = doc.title();

            EXPECT_FALSE(doc.newDocument(prompter)) << "New is abandoned";
            ASSERT_FALSE(prompter.messages.empty());
            EXPECT_EQ(prompter.messages.back(), c.message) << "and no further question follows";
            EXPECT_FALSE(doc.dataSet().readyForCalculation);
            EXPECT_TRUE(doc.isModified());
            EXPECT_FALSE(doc.dataSet().dataSetSaved);
            EXPECT_FALSE(doc.dataSet().spectrumSaved);
            EXPECT_EQ(doc.dataSet().saveCount, 0);
            // A failed spectrum write must use up no number, so the next save still offers
            // Spectrum1.
            EXPECT_EQ(doc.dataSet().spectrumNumber, 1);
            EXPECT_FALSE(doc.dataSet().spectrumNumberTaken);
            EXPECT_TRUE(doc.dataSet().spectrumMode) << "a later save writes what is shown";
            EXPECT_EQ(doc.title(), title);
            EXPECT_TRUE(doc.canSave());

            // Closing with the same failure keeps the program open; File Save As reports it too.
            prompter.messages.clear();
            prompter.yesNoAnswers = {!spectrum, true};
            // One path for the closing dialog and one for File Save As, each of which fails in the
            // same way.
            prompter.savePaths = {c.target, c.target};
            EXPECT_FALSE(doc.saveModified(prompter));
            EXPECT_TRUE(doc.isModified());
            EXPECT_FALSE(doc.fileSaveAs(prompter));
            EXPECT_EQ(prompter.messages.back(), c.message);
            // The failed Save As records no path name, and the title stays as it was before.
            EXPECT_EQ(doc.pathName(), "");
            EXPECT_EQ(doc.title(), title);
            EXPECT_EQ(doc.dataSet().saveCount, 0);
            EXPECT_EQ(doc.dataSet().spectrumNumber, 1);
        }
    }
}

}  // namespace
}  // namespace mv
