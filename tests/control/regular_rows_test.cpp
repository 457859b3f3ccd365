// RegularRows against runCalculation: row after row on one workspace, every outcome, parameter and
// peak slot the same bits as a calculation of its own, whichever way the row went (entered row by
// row, its pass restored, refused, or through the whole sequence).

#include "control/regular_rows.h"
#include "document/data_set_file.h"
#include "isodata/element_table.h"
#include "tests/support/same_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace mv {
namespace {

// An extended value's significand and sign-exponent, without the padding of a long double.
template <class E>
std::pair<uint64_t, uint16_t> bitsOf(const E& x) {
    // For a long double only the first eight bytes (significand) and the two after them
    // (sign-exponent) are read, so any padding the object carries never enters the comparison.
    // Other types supply both parts through their own accessors. Equal values with different bits,
    // such as +0 and -0, still count as different.
    if constexpr (std::is_same_v<E, long double>) {
        uint64_t significand = 0;
        uint16_t signExponent = 0;
        std::memcpy(&significand, &x, sizeof significand);
        std::memcpy(&signExponent, reinterpret_cast<const unsigned char*>(&x) + sizeof significand,
                    sizeof signExponent);
        return {significand, signExponent};
    } else {
        return {x.significand(), x.signExponent()};
    }
}

// One step of the sequence: what labels the trace, request is run both ways, and cancelAtFirstPoll
// arms the poll hook on both workspaces for this row only.
struct Row {
    const char* what;
    CalcRequest request;
    bool cancelAtFirstPoll = false;
};

// A charge or stop left as nullopt leaves that field without an entry in the request, so the
// calculation takes its stored or default value.
CalcRequest ion(const std::string& formula, std::optional<FieldEntry> charge = std::nullopt,
                std::optional<FieldEntry> stop = std::nullopt) {
    CalcRequest r;
    r.formula = formula;
    r.charge = std::move(charge);
    r.stopFA = std::move(stop);
    return r;
}

// The order matters, since one workspace carries its state from row to row. Ions return after
// others have filled the slots (glucose after insulin at charge 5, insulin after glucose).
// Refusals come between runs that succeed. The last rows meet ions whose passes were held from
// earlier rows.
std::vector<Row> rows() {
    const std::string peptide = "C50H80N14O15S";
    const std::string insulin = "C254H377N65O75S6";
    CalcRequest listed = ion("C6H12O6");
    listed.listComponents = true;
    listed.firstListedPeak = 0;
    listed.lastListedPeak = 2;
    // The user element gets its data here, so this row runs where "CH4Jx", entered without data,
    // is refused.
    CalcRequest withJx = ion("CH4Jx2");
    withJx.userElements[kFirstUserElement] = {12.0, {{1, 0.25}}};
    CalcRequest product = ion(peptide);
    product.scan = ScanType::Product;
    product.products[0].formula = "C20H30N5O6";
    return {
        {"glucose", ion("C6H12O6")},
        {"a peptide", ion(peptide)},
        {"the peptide at charge 2", ion(peptide, 2)},
        {"at charge 3, typed with blanks", ion(peptide, " 3 ")},
        {"as an anion", ion(peptide, -2)},
        {"its elements in another order", ion("SO15N14H80C50", 2)},
        {"a sodium adduct: the same pass, another mass", ion(peptide + "Na", 1)},
        {"insulin, a wider cluster", ion(insulin, 5)},
        {"glucose restored into insulin's slots", ion("C6H12O6", 2)},
        {"insulin again after the small ion", ion(insulin, 4)},
        {"another stop value", ion("C6H12O6", 1, 0.99)},
        {"that stop value at charge 2", ion("C6H12O6", 2, 0.99)},
        {"the stop value as other text", ion("C6H12O6", 2, "0.990")},
        {"the default stop value typed", ion("C6H12O6", 2, "0.9999")},
        {"charge 0", ion("C6H12O6", 0)},
        {"a charge that is no integer", ion("C6H12O6", "two")},
        {"a stop value out of range", ion("C6H12O6", 1, 2.0)},
        {"a stop value that is no number", ion("C6H12O6", 1, "x")},
        {"a formula error", ion("Xy12")},
        {"an empty formula", ion("")},
        {"a formula too long for its field", ion(std::string(130, 'C'))},
        {"no polyisotopic element", ion("Na")},
        {"too many atoms", ion("C70000")},
        {"a user element without its data", ion("CH4Jx")},
        {"a user element with its data", withJx},
        {"the peptide after the whole sequence", ion(peptide, 2)},
        {"components listed", listed},
        {"a plain row after the components", ion("C6H12O6", 3)},
        {"another scan", product},
        {"cancelled where the pass first polls", ion(peptide, 1), true},
        {"the peptide after the cancelled pass", ion(peptide, 3)},
        {"insulin's pass held since before", ion(insulin, 1)},
    };
}

// Peak slots are checked first with ASSERT, so the first slot that differs ends the comparison.
// The fields after the loop are all compared even when one differs.
void expectSameWorkspace(const CalcWorkspace& a, const CalcWorkspace& b) {
    for (int s = 0; s < kPeakSlotCount; ++s) {
        ASSERT_EQ(bitsOf(a.peakFA[s]), bitsOf(b.peakFA[s])) << "peakFA " << s;
        // The excess is compared only when a carries it; a mismatch in excessCarried itself is
        // reported just below.
        if (a.excessCarried) {
            ASSERT_EQ(bitsOf(a.peakExcess[s]), bitsOf(b.peakExcess[s])) << "peakExcess " << s;
        }
    }
    EXPECT_EQ(a.excessCarried, b.excessCarried);
    EXPECT_TRUE(sameBits(a.clusterFAIon, b.clusterFAIon));
    EXPECT_EQ(a.beyondSlotsCount, b.beyondSlotsCount);
    EXPECT_EQ(a.levelsDone, b.levelsDone);
    EXPECT_EQ(a.scanType, b.scanType);
    EXPECT_EQ(a.peakSlotCount, b.peakSlotCount);
    EXPECT_TRUE(sameBits(a.stopFA, b.stopFA));
    EXPECT_TRUE(sameBits(a.reportedFA, b.reportedFA));
    EXPECT_TRUE(sameBits(a.reportedFA2, b.reportedFA2));
    EXPECT_EQ(a.listComponentsOption, b.listComponentsOption);
    EXPECT_EQ(a.listComponents, b.listComponents);
    EXPECT_EQ(a.firstListedPeak, b.firstListedPeak);
    EXPECT_EQ(a.lastListedPeak, b.lastListedPeak);
    EXPECT_EQ(a.maxIonsPerPeak, b.maxIonsPerPeak);
    EXPECT_TRUE(sameBits(a.userHeavyMass, b.userHeavyMass));
    EXPECT_TRUE(sameBits(a.ion.comp.count, b.ion.comp.count));
    EXPECT_EQ(a.ion.polyElemCount, b.ion.polyElemCount);
    EXPECT_EQ(a.ion.polyAtomTotal, b.ion.polyAtomTotal);
    EXPECT_EQ(a.ion.monoElemCount, b.ion.monoElemCount);
    EXPECT_TRUE(sameBits(a.ion.monoMass, b.ion.monoMass));
    EXPECT_EQ(a.lastPolyAtomTotal, b.lastPolyAtomTotal);
}

// Outcome, session, peak values and data set must match field for field. Each floating value is
// compared bit for bit through sameBits.
void expectSameOutcome(const CalcOutcome& a, const CalcOutcome& b) {
    EXPECT_EQ(a.ran, b.ran);
    EXPECT_EQ(a.cancelled, b.cancelled);
    EXPECT_EQ(a.messages, b.messages);
    // ASSERT, so neither refusal is dereferenced unless both are present.
    ASSERT_EQ(a.refusal.has_value(), b.refusal.has_value());
    if (a.refusal) {
        EXPECT_EQ(a.refusal->message, b.refusal->message);
        EXPECT_EQ(a.refusal->param, b.refusal->param);
        EXPECT_EQ(a.refusal->value, b.refusal->value);
        EXPECT_EQ(a.refusal->whileReading, b.refusal->whileReading);
        EXPECT_EQ(a.refusal->userElement, b.refusal->userElement);
    }
    const CalcSession &s = a.session, &t = b.session;
    EXPECT_EQ(s.ionFormula, t.ionFormula);
    EXPECT_EQ(s.ionCharge, t.ionCharge);
    EXPECT_TRUE(sameBits(s.ionMassA0, t.ionMassA0));
    EXPECT_EQ(s.ionFormulaText, t.ionFormulaText);
    EXPECT_EQ(s.saveReminder, t.saveReminder);
    EXPECT_EQ(s.maxIonsToList, t.maxIonsToList);
    EXPECT_EQ(s.formulaInCheck, t.formulaInCheck);
    EXPECT_EQ(s.dataSetCounter, t.dataSetCounter);
    for (int slot = 0; slot < kPeakSlots; ++slot)
        EXPECT_TRUE(sameBits(a.data.peakFA()[slot], b.data.peakFA()[slot])) << "peak " << slot;
    EXPECT_EQ(a.data.name, b.data.name);
    EXPECT_EQ(a.data.listComponentsOption, b.data.listComponentsOption);
    // Only whether each data set holds a result is compared, not the addresses of the two results.
    EXPECT_EQ(a.data.result != nullptr, b.data.result != nullptr);
    // The rendered file is compared only for a calculation that ran.
    if (a.ran) {
        EXPECT_EQ(renderDataSetFile(a.data), renderDataSetFile(b.data));
    }
}

// The context is the workspace itself (set just below), so the first poll of a pass sets its
// cancel request and the pass stops there in both runs.
void cancelAtPoll(void* context) {
    static_cast<CalcWorkspace*>(context)->cancelRequest.store(true, std::memory_order_relaxed);
}

// The parameter is the centroids setting, given alike to both workspaces; Bool below runs the
// sequence with false and with true.
class RegularRowsTest : public ::testing::TestWithParam<bool> {};

TEST_P(RegularRowsTest, EveryRowAsACalculationOfItsOwn) {
    // ws is driven by RegularRows and own by runCalculation. Both live through the whole sequence,
    // so each sees the same rows in the same order.
    auto ws = std::make_unique<CalcWorkspace>();
    auto own = std::make_unique<CalcWorkspace>();
    ws->centroids = own->centroids = GetParam();
    RegularRows regularRows(*ws);
    CalcHooks hooks;
    hooks.worker = WorkerThread::Calling;
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        for (CalcWorkspace* w : {ws.get(), own.get()}) {
            // The hook is set or cleared on every row, so a cancelling row does not leak into the
            // rows after it.
            w->cancelPollHook = row.cancelAtFirstPoll ? &cancelAtPoll : nullptr;
            w->cancelPollContext = w;
        }
        // outcome refers to what regularRows holds; it is read only before the next run call
        // replaces it.
        const CalcOutcome& outcome = regularRows.run(row.request, hooks);
        const CalcOutcome expected = runCalculation(row.request, *own, hooks);
        // Only the row that arms the hook may end cancelled.
        EXPECT_EQ(outcome.cancelled, row.cancelAtFirstPoll);
        expectSameOutcome(outcome, expected);
        expectSameWorkspace(*ws, *own);
    }
    // Rows of an ion met before: the charges, the blanks, the order of the elements, the adduct,
    // insulin and the stop values that read as the same number.
    EXPECT_GE(regularRows.passesRestored(), 9u);
}

INSTANTIATE_TEST_SUITE_P(Centroids, RegularRowsTest, ::testing::Bool());

// A row's data set holds its result. A copy kept while later rows run keeps what it held; a result
// nobody shares is refilled by the next row rather than made anew.
TEST(RegularRows, AKeptDataSetStaysAndAnUnsharedResultIsRefilled) {
    // Insulin is run first, so its result is the one the glucose row has to leave alone.
    auto ws = std::make_unique<CalcWorkspace>();
    RegularRows regularRows(*ws);
    CalcHooks hooks;
    hooks.worker = WorkerThread::Calling;
    CalcRequest insulin;
    insulin.formula = "C257H383N65O77S6";
    insulin.charge = 3;
    CalcRequest glucose;
    glucose.formula = "C6H12O6";

    // kept is a copy of the data set and shares the insulin result. The glucose run must therefore
    // hand out another result object and leave kept's file as it was.
    const DataSet kept = regularRows.run(insulin, hooks).data;
    const std::string insulinFile = renderDataSetFile(kept);
    const CalcResult* refilled = regularRows.run(glucose, hooks).data.result.get();
    EXPECT_NE(refilled, kept.result.get());
    EXPECT_EQ(renderDataSetFile(kept), insulinFile);

    // No copy of these data sets outlives its statement. The insulin run and the glucose run after
    // it each find the result unshared, refill the same object, and glucose gets back the pointer
    // it had before.
    EXPECT_EQ(renderDataSetFile(regularRows.run(insulin, hooks).data), insulinFile);
    EXPECT_EQ(regularRows.run(glucose, hooks).data.result.get(), refilled);
}

}  // namespace
}  // namespace mv
