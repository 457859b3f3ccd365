/*
 * Maps each stored parameter onto the CalcRequest field that holds it, through one switch that
 * entryFor, setRequestEntry, formRequest and fillForm all go through, so reading and writing a
 * parameter always touch the same field. Check fields travel as "1" or "0". RequestNotation
 * rewrites extended notation into plain entries in a fixed order: ion() fills the translator's
 * labels, products() reads product formulas with a copy of them, and userElements() turns them
 * into user-element data. applyNotation runs these three in that order and stops at the first
 * refusal.
 */
#include "control/request_fields.h"

#include "isodata/element_table.h"
#include "isodata/user_element.h"

#include <algorithm>

#include <type_traits>

namespace mv {

namespace {

// The table: calls use with the field of request that holds param's entry (a FieldEntry, an
// optional FieldEntry, or the optional choice of the component check). False for a parameter a
// request does not hold.
template <class Request, class Use>
bool withRequestField(Request& r, FormParam param, Use&& use) {
    // Each case hands use a reference to one request field, so a visitor with auto& can read it or
    // assign it.
    switch (param) {
    case FormParam::IonFormula: use(r.formula); return true;
    case FormParam::IonCharge: use(r.charge); return true;
    case FormParam::StopFA: use(r.stopFA); return true;
    // The save reminder lives in the session, not the request, so it is neither read nor set here.
    case FormParam::SaveReminder: return false;
    case FormParam::ListComponents: use(r.listComponents); return true;
    case FormParam::MaxIonsToList: use(r.maxIonsToList); return true;
    case FormParam::FirstListedPeak: use(r.firstListedPeak); return true;
    // Both parameters share lastListedPeak, so whichever is set last wins.
    case FormParam::LastListedPeak:
    case FormParam::LastListedFromPrecursorPeak: use(r.lastListedPeak); return true;
    case FormParam::MaxPrecursorPeak: use(r.maxPrecursorPeak); return true;
    case FormParam::PrecursorPeakIndex: use(r.precursorPeak); return true;
    case FormParam::MsSteps: use(r.msSteps); return true;
    case FormParam::Product1Formula: use(r.products[0].formula); return true;
    case FormParam::Product1Charge: use(r.products[0].charge); return true;
    case FormParam::Product1PeakIndex: use(r.products[0].peak); return true;
    case FormParam::Product2Formula: use(r.products[1].formula); return true;
    case FormParam::Product2Charge: use(r.products[1].charge); return true;
    case FormParam::Product2PeakIndex: use(r.products[1].peak); return true;
    case FormParam::Product3Formula: use(r.products[2].formula); return true;
    case FormParam::Product3Charge: use(r.products[2].charge); return true;
    }
    // Reached for any parameter the switch has no case for, which then counts as one the request
    // does not hold.
    return false;
}

}  // namespace

// Nullopt when the parameter is not held or its optional field is unset; the formula, a plain
// FieldEntry, always yields its text, even when empty.
std::optional<std::string> CalcRequest::entryFor(FormParam param) const {
    std::optional<std::string> entry;
    withRequestField(*this, param, [&entry](const auto& field) {
        using Held = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_same_v<Held, FieldEntry>) {
            entry = field.text;
        } else if constexpr (std::is_same_v<Held, std::optional<bool>>) {
            if (field) entry = *field ? "1" : "0";
        } else {
            if (field) entry = field->text;
        }
    });
    return entry;
}

// Inverse of entryFor: for the component check, any text other than "1", such as "0" or "yes",
// stores false rather than leaving it unset.
void setRequestEntry(CalcRequest& request, FormParam param, const std::string& text) {
    withRequestField(request, param, [&text](auto& field) {
        using Held = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_same_v<Held, std::optional<bool>>)
            field = text == "1";
        else
            field = FieldEntry(text);
    });
}

CalcRequest formRequest(const Form& form) {
    CalcRequest request;
    for (const Field& f : form.fields) {
        const auto param = paramOfField(form.resourceId, f.id);
        // Skipping disabled fields leaves their request fields unset, so a later fillForm keeps
        // whatever those fields show.
        if (!param || !f.enabled) continue;
        setRequestEntry(request, *param, f.kind == FieldKind::Check ? (f.checked ? "1" : "0") : f.text);
    }
    return request;
}

void fillForm(Form& form, const CalcRequest& request) {
    // Unlike formRequest, this does not check enabled, so a disabled field is still filled when
    // the request holds its entry.
    for (Field& f : form.fields) {
        const auto param = paramOfField(form.resourceId, f.id);
        if (!param) continue;
        const auto entry = request.entryFor(*param);
        if (!entry) continue;
        if (f.kind == FieldKind::Check)
            f.checked = *entry == "1";
        else
            f.text = *entry;
    }
}

void fillUserElementForm(Form& form, const UserElementEntry& data) {
    const bool accurate = form.resourceId == UsrElemDlg::kAccurateResource;
    form.setText(UsrElemDlg::lightFieldId(accurate), data.light.text);
    // Heavy isotopes beyond the dialog's rows are dropped; form rows past the data's count keep
    // their text.
    const size_t rows = std::min(data.heavy.size(), static_cast<size_t>(UsrElemDlg::kRows));
    for (size_t row = 0; row < rows; ++row) {
        const int r = static_cast<int>(row);
        form.setText(UsrElemDlg::heavyValueFieldId(accurate, r), data.heavy[row].first.text);
        form.setText(UsrElemDlg::heavyFAFieldId(accurate, r), data.heavy[row].second.text);
    }
}

UserElementEntry labelEntry(const LabelElement& label, bool accurate) {
    UserElementEntry entry;
    entry.light = FieldEntry(label.lightMass);
    for (const auto& h : label.heavy) {
        entry.heavy.emplace_back(accurate ? FieldEntry(h.mass) : FieldEntry(h.deltaA), FieldEntry(h.abundance));
        // exactHeavyMass runs parallel to heavy, one exact mass per row, only in the
        // mass-increment form.
        if (!accurate) entry.exactHeavyMass.push_back(h.mass);  // for the centroids
    }
    return entry;
}

std::string RequestNotation::ion(CalcRequest& r, bool formulaGiven) {
    // Reset before the active() check, so labels() is empty after an inactive call and never
    // carries labels from an earlier ion.
    translator_ = NotationTranslator{};
    if (!active()) return {};
    const auto formula = formulaGiven ? std::optional(r.formula.text) : std::nullopt;
    const auto charge = r.charge ? std::optional(r.charge->text) : std::nullopt;
    const Translation ion = translateIon(choice_, formula, charge, translator_, names_);
    // On a refusal the request is returned untouched; formula and charge change only once
    // translation succeeds.
    if (!ion.ok()) return ion.error;
    r.formula = plainFormulaText(ion.comp);
    // A charge given stays as typed: it agrees with the adduct, or the dialog's check refuses it.
    if (ion.charge && !r.charge) r.charge = FieldEntry(*ion.charge);
    return {};
}

std::string RequestNotation::products(CalcRequest& r, FormParam* refused) const {
    if (!active()) return {};
    // On a copy, so that a product dialog refused and entered again reads its formulas afresh.
    NotationTranslator translator = translator_;
    std::optional<FieldEntry> plain[3];
    for (int generation = 0; generation < 3; ++generation) {
        const auto& formula = r.products[generation].formula;
        if (!formula) continue;
        const Translation p = translator.formula(formula->text, false);
        if (!p.ok()) {
            if (refused) *refused = kProductFormulaParams[generation];
            return "the product formula '" + excerpt(formula->text) + "': " + p.error;
        }
        plain[generation] = plainFormulaText(p.comp);
    }
    // Written only after all three were read, so if product 1 reads and product 2 is refused,
    // product 1 stays as typed too.
    for (int generation = 0; generation < 3; ++generation)
        if (plain[generation]) r.products[generation].formula = std::move(plain[generation]);
    return {};
}

std::string RequestNotation::userElements(CalcRequest& r) const {
    if (!active()) return {};
    // The dialog asks exact masses when components are listed, which these two scans never do.
    const bool accurate =
        r.listComponents.value_or(false) && r.scan != ScanType::Precursor && r.scan != ScanType::Product;
    for (const LabelElement& l : labels()) {
        const std::string symbol = ElementTable::symbol(l.element);
        // Entries from earlier labels are already in the map when a refusal returns; a second
        // label on the same element is refused because the first one's entry is already held.
        if (r.userElements.count(l.element))
            return "--user-element " + symbol + ": " + symbol + " holds the isotope label " + l.label +
                   ", which brings its own isotope data";
        r.userElements[l.element] = labelEntry(l, accurate);
    }
    return {};
}

std::string applyNotation(const NotationChoice& choice, bool formulaGiven, CalcRequest& r) {
    RequestNotation notation(choice);
    // products() needs the labels that ion() collected, and userElements() turns those same labels
    // into data, so the order is fixed.
    if (std::string error = notation.ion(r, formulaGiven); !error.empty()) return error;
    if (std::string error = notation.products(r); !error.empty()) return error;
    return notation.userElements(r);
}

}  // namespace mv
