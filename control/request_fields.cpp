#include "control/request_fields.h"

#include "isodata/element_table.h"

#include <type_traits>

namespace mv {

namespace {

// The table: calls use with the field of request that holds param's entry (a FieldEntry, an
// optional FieldEntry, or the optional choice of the component check). False for a parameter a
// request does not hold.
template <class Request, class Use>
bool withRequestField(Request& r, FormParam param, Use&& use) {
    switch (param) {
    case FormParam::IonFormula: use(r.formula); return true;
    case FormParam::IonCharge: use(r.charge); return true;
    case FormParam::StopFA: use(r.stopFA); return true;
    case FormParam::SaveReminder: return false;
    case FormParam::ListComponents: use(r.listComponents); return true;
    case FormParam::MaxIonsToList: use(r.maxIonsToList); return true;
    case FormParam::FirstListedPeak: use(r.firstListedPeak); return true;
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
    return false;
}

}  // namespace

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

void setRequestEntry(CalcRequest& request, FormParam param, const std::string& text) {
    withRequestField(request, param, [&text](auto& field) {
        using Held = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_same_v<Held, std::optional<bool>>)
            field = text == "1";
        else
            field = FieldEntry(text);
    });
}

std::string applyNotation(const NotationChoice& choice, bool formulaGiven, CalcRequest& r) {
    if (!choice.active()) return {};
    const auto formula = formulaGiven ? std::optional(r.formula.text) : std::nullopt;
    const auto charge = r.charge ? std::optional(r.charge->text) : std::nullopt;

    NotationTranslator translator;
    const Translation ion = translateIon(choice, formula, charge, translator);
    if (!ion.ok()) return ion.error;
    r.formula = plainFormulaText(ion.comp);
    // A --charge given stays as typed: it agrees with the adduct, or the dialog's check refuses it.
    if (ion.charge && !r.charge) r.charge = FieldEntry(*ion.charge);

    for (auto& product : r.products) {
        if (!product.formula) continue;
        const Translation p = translator.formula(product.formula->text, false);
        if (!p.ok()) return "the product formula '" + excerpt(product.formula->text) + "': " + p.error;
        product.formula = plainFormulaText(p.comp);
    }

    // The dialog asks exact masses when components are listed, which these two scans never do.
    const bool accurate =
        r.listComponents.value_or(false) && r.scan != ScanType::Precursor && r.scan != ScanType::Product;
    for (const LabelElement& l : translator.labels()) {
        const std::string symbol = ElementTable::symbol(l.element);
        if (r.userElements.count(l.element))
            return "--user-element " + symbol + ": " + symbol + " holds the isotope label " + l.label +
                   ", which brings its own isotope data";
        UserElementEntry entry;
        entry.light = FieldEntry(l.lightMass);
        for (const auto& h : l.heavy) {
            entry.heavy.emplace_back(accurate ? FieldEntry(h.mass) : FieldEntry(h.deltaA), FieldEntry(h.abundance));
            if (!accurate) entry.exactHeavyMass.push_back(h.mass);  // for the centroids
        }
        r.userElements[l.element] = std::move(entry);
    }
    return {};
}

}  // namespace mv
