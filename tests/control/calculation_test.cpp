// The calculation sequence as a caller without any front end uses it: a request in, a data set or
// the program's own refusal out.

#include "control/calculation.h"
#include "document/data_set_file.h"
#include "isodata/element_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

namespace mv {
namespace {

CalcRequest glucose() {
    CalcRequest r;
    r.formula = "C6H12O6";
    return r;
}

// A data set holds its result: the next calculation on the workspace, listing another ion's
// components, leaves the data set before it as it was.
TEST(Calculation, ADataSetOutlivesTheWorkspacesNextCalculation) {
    auto ws = std::make_unique<CalcWorkspace>();
    CalcRequest first = glucose();
    first.listComponents = true;
    first.firstListedPeak = 0;
    first.lastListedPeak = 2;
    const CalcOutcome kept = runCalculation(first, *ws);
    ASSERT_TRUE(kept.ran);
    const std::string file = renderDataSetFile(kept.data);
    ASSERT_NE(file.find("\r\n(12C)6(1H)12(16O)6, "), std::string::npos);  // [A+0]'s one component

    CalcRequest second = first;
    second.formula = "C2H5Cl";
    ASSERT_TRUE(runCalculation(second, *ws).ran);
    EXPECT_EQ(renderDataSetFile(kept.data), file);
}

TEST(Calculation, ARequestGivesTheDataSetOfAFreshProgram) {
    CalcRequest r = glucose();
    r.charge = -2;
    r.stopFA = 0.99999;
    const CalcOutcome out = runCalculation(r, workspace());
    ASSERT_TRUE(out.ran) << ::testing::PrintToString(out.messages);
    EXPECT_FALSE(out.cancelled);
    EXPECT_FALSE(out.refusal);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(out.data.name, "MVSet1");
    EXPECT_EQ(out.data.ionCharge, -2);
    EXPECT_DOUBLE_EQ(out.data.reportedFA, 0.99999);
    // 6 x 12 + 12 x 1.007825 + 6 x 15.99491 + 2 x 0.000548579909065 (an anion keeps two more
    // electrons)
    EXPECT_NEAR(out.data.ionMassA0, 180.06445715981813, 1e-6);
    // [A+0]: every atom its lightest isotope.
    EXPECT_NEAR(out.data.peakFA()[0], std::pow(0.9893, 6) * std::pow(0.999885, 12) * std::pow(0.99757, 6), 1e-12);
}

TEST(Calculation, RefusalsComeBackAsTheProgramsMessageAndTheField) {
    const auto with = [](auto change) {
        CalcRequest r = glucose();
        change(r);
        return r;
    };
    const struct {
        const char* what;
        CalcRequest request;
        std::string message;
        std::optional<FormParam> param;
        std::string value;
    } cases[] = {
        {"charge 0", with([](CalcRequest& r) { r.charge = 0; }), "Precursor ion charge cannot be zero!", {}, ""},
        {"charge text", with([](CalcRequest& r) { r.charge = "one"; }), "Please enter an integer.",
         FormParam::IonCharge, "one"},
        {"stop value", with([](CalcRequest& r) { r.stopFA = 1.0; }), "Please enter a number between 0.5 and 0.99999.",
         FormParam::StopFA, "1"},
        {"formula", with([](CalcRequest& r) { r.formula = "C6H12Ox"; }), "Formula Entry Error", FormParam::IonFormula,
         "C6H12Ox"},
        {"product formula", with([](CalcRequest& r) {
             r.scan = ScanType::Product;
             r.products[0].formula = "C6h10O5";
         }),
         "Formula Entry Error", FormParam::Product1Formula, "C6h10O5"},
        {"listed peaks",
         with([](CalcRequest& r) {
             r.listComponents = true;
             r.firstListedPeak = 0;
             r.lastListedPeak = 166;
         }),
         "The number of individual peak indices requested is too large (>166)!",
         {},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CalcOutcome out = runCalculation(c.request, workspace());
        EXPECT_FALSE(out.ran);
        ASSERT_TRUE(out.refusal);
        EXPECT_EQ(out.refusal->message, c.message);
        EXPECT_EQ(out.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(out.refusal->param, c.param);
        EXPECT_EQ(out.refusal->value, c.value);
    }
}

TEST(Calculation, UserElementsComeFromTheRequest) {
    CalcRequest r;
    r.formula = "C6Jx";
    const CalcOutcome missing = runCalculation(r, workspace());
    ASSERT_TRUE(missing.refusal);
    EXPECT_EQ(missing.refusal->userElement, kFirstUserElement);
    EXPECT_EQ(missing.refusal->message, "");
    EXPECT_TRUE(missing.messages.empty());

    r.userElements[kFirstUserElement] = {12.0, {{1, 0.25}}};
    const CalcOutcome out = runCalculation(r, workspace());
    ASSERT_TRUE(out.ran) << ::testing::PrintToString(out.messages);
    // Jx: 0.75 at 12 and 0.25 at 13; [A+0] is 0.75 x 0.9893^6.
    EXPECT_NEAR(out.data.peakFA()[0], 0.75 * std::pow(0.9893, 6), 1e-12);
}

TEST(Calculation, CallsOnTheirOwnWorkspacesRunAtTheSameTime) {
    const char* formulas[] = {"C254H377N65O75S6", "C6H12O6", "C100H150N30O30S2", "H2O"};
    std::vector<CalcOutcome> alone;
    for (const char* f : formulas) {
        CalcRequest r;
        r.formula = f;
        alone.push_back(runCalculation(r, workspace()));
    }
    // Every workspace exists before the first thread starts: a growing vector would move the
    // pointers a running thread reads.
    std::vector<std::unique_ptr<CalcWorkspace>> spaces;
    for (size_t i = 0; i < std::size(formulas); ++i) spaces.push_back(std::make_unique<CalcWorkspace>());
    std::vector<CalcOutcome> together(std::size(formulas));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(formulas); ++i) {
        threads.emplace_back([&, i] {
            CalcRequest r;
            r.formula = formulas[i];
            together[i] = runCalculation(r, *spaces[i]);
        });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < std::size(formulas); ++i) {
        SCOPED_TRACE(formulas[i]);
        ASSERT_TRUE(together[i].ran);
        for (int s = 0; s < kPeakSlotCount; ++s)
            ASSERT_EQ(together[i].data.peakFA()[s], alone[i].data.peakFA()[s]) << s;
    }
}

TEST(Calculation, ANeutralLossListJudgedByThePassThatListedIt) {
    // The product ion's own pass reaches every listed peak, as the Regular scan of it does; the
    // longer loss pass afterwards must not make the lists look cut short.
    CalcRequest nl = glucose();
    nl.scan = ScanType::NeutralLoss;
    nl.products[0].formula = "C6H10O6";
    nl.listComponents = true;
    nl.firstListedPeak = 0;
    nl.lastListedPeak = 2;
    ASSERT_TRUE(runCalculation(nl, workspace()).ran);
    EXPECT_EQ(workspace().compHighMassMissing, 0);

    CalcRequest regular;
    regular.formula = "C6H10O6";
    regular.listComponents = true;
    regular.firstListedPeak = 0;
    regular.lastListedPeak = 2;
    ASSERT_TRUE(runCalculation(regular, workspace()).ran);
    EXPECT_EQ(workspace().compHighMassMissing, 0);
}

}  // namespace
}  // namespace mv
