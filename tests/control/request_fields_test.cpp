// The one table between a request's fields and the dialogs' stored parameters: what a front end
// sets for a parameter is what the dialog's field is filled with, and nothing else.

#include "control/request_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mv {
namespace {

const FormParam kTextParams[] = {
    FormParam::IonFormula,
    FormParam::IonCharge,
    FormParam::StopFA,
    FormParam::MaxIonsToList,
    FormParam::FirstListedPeak,
    FormParam::LastListedPeak,
    FormParam::LastListedFromPrecursorPeak,
    FormParam::MaxPrecursorPeak,
    FormParam::PrecursorPeakIndex,
    FormParam::MsSteps,
    FormParam::Product1Formula,
    FormParam::Product1Charge,
    FormParam::Product1PeakIndex,
    FormParam::Product2Formula,
    FormParam::Product2Charge,
    FormParam::Product2PeakIndex,
    FormParam::Product3Formula,
    FormParam::Product3Charge,
};

// The two listed-peak fields of the Product and Regular dialogs store one parameter.
bool sameParameter(FormParam a, FormParam b) {
    const auto last = [](FormParam p) {
        return p == FormParam::LastListedPeak || p == FormParam::LastListedFromPrecursorPeak;
    };
    return a == b || (last(a) && last(b));
}

TEST(RequestFields, AnEntrySetIsReadBackByItsParameterAndNoOther) {
    for (const FormParam set : kTextParams) {
        CalcRequest r;
        setRequestEntry(r, set, "42");
        for (const FormParam read : kTextParams) {
            const auto entry = r.entryFor(read);
            if (sameParameter(set, read))
                EXPECT_EQ(entry, "42") << static_cast<int>(set) << " read as " << static_cast<int>(read);
            else if (read == FormParam::IonFormula)
                EXPECT_EQ(entry, "") << static_cast<int>(set);  // a request always enters its formula
            else
                EXPECT_FALSE(entry) << static_cast<int>(set) << " also set " << static_cast<int>(read);
        }
        EXPECT_FALSE(r.entryFor(FormParam::ListComponents));
    }
}

TEST(RequestFields, TheProductsAreKeptByGeneration) {
    CalcRequest r;
    setRequestEntry(r, FormParam::Product2Formula, "C2H4O2");
    setRequestEntry(r, FormParam::Product2PeakIndex, "3");
    setRequestEntry(r, FormParam::Product3Charge, "2");
    ASSERT_TRUE(r.products[1].formula && r.products[1].peak && r.products[2].charge);
    EXPECT_EQ(r.products[1].formula->text, "C2H4O2");
    EXPECT_EQ(r.products[1].peak->text, "3");
    EXPECT_EQ(r.products[2].charge->text, "2");
    EXPECT_FALSE(r.products[0].formula || r.products[2].formula);
}

TEST(RequestFields, TheComponentCheckIsAChoiceAndTheSaveReminderNoRequestsEntry) {
    CalcRequest r;
    setRequestEntry(r, FormParam::ListComponents, "1");
    EXPECT_EQ(r.listComponents, true);
    EXPECT_EQ(r.entryFor(FormParam::ListComponents), "1");
    setRequestEntry(r, FormParam::ListComponents, "0");
    EXPECT_EQ(r.entryFor(FormParam::ListComponents), "0");
    setRequestEntry(r, FormParam::SaveReminder, "1");
    EXPECT_FALSE(r.entryFor(FormParam::SaveReminder));
}

}  // namespace
}  // namespace mv
