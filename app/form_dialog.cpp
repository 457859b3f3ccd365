/*
 * Builds a parameter dialog from a Form and keeps a map from each field id to its widget. On OK,
 * the dialog reads the widgets into a copy of the form, validates the copy and, when it was given
 * notation entries, translates the formulas before it writes the copy back. The constructor picks
 * one of two layouts, sets the tab order, applies the check-box toggles, restores typed text from
 * the stored translations and places the focus. Toggles and notation enabling are applied again on
 * each change. readInto records each widget's enabled state, and translateNotation reads that
 * state to tell whether the formula was entered.
 */
#include "app/form_dialog.h"

#include "app/dialog_notation.h"
#include "control/parameter_forms.h"
#include "control/request_fields.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <vector>

namespace mv {

namespace {

// These resource ids pick the user-element layout (the first two) and the per-generation group
// boxes (the last two).
constexpr int kDeltaUserForm = 136;
constexpr int kAccurateUserForm = 138;
constexpr int kDaughtMS3Form = 134;
constexpr int kDaughtMS4Form = 135;

QString q(const std::string& s) { return QString::fromStdString(s); }

// True when the parameter is listed in kProductFormulaParams.
bool isProductFormula(FormParam p) {
    return std::find(std::begin(kProductFormulaParams), std::end(kProductFormulaParams), p) !=
           std::end(kProductFormulaParams);
}

// Which static text (a group box title) a field of a product-ion dialog sits under, or -1.
int generationGroup(int resource, int id) {
    // The split uses fixed id boundaries. In the MS3 form, field 1015 goes to group 0 and 1016 to
    // group 1. In the MS4 form, 1020 goes to 0, 1023 to 1 and 1024 to 2. The group number indexes
    // form_.texts.
    if (resource == kDaughtMS3Form) return id <= 1015 ? 0 : 1;
    if (resource == kDaughtMS4Form) return id <= 1020 ? 0 : (id <= 1023 ? 1 : 2);
    return -1;
}

}  // namespace

// For example, field 1012 gets the name "field1012", which lets code find the widget by name.
QString fieldObjectName(int id) { return QStringLiteral("field%1").arg(id); }

FormDialog::FormDialog(Form& form, QWidget* parent, DialogNotation* notation)
    : QDialog(parent), form_(form), notation_(notation) {
    setWindowTitle(q(form.caption));
    setObjectName(QStringLiteral("form%1").arg(form.resourceId));
    // The notation box is offered only when entries are given and the form has an ion formula
    // field. fieldOfParam returns 0 when there is no such field.
    ionForm_ = notation_ && fieldOfParam(form_, FormParam::IonFormula) != 0;
    if (form.resourceId == kDeltaUserForm || form.resourceId == kAccurateUserForm)
        buildUserElement();
    else
        build();
    // Tab order is the exchange order, whatever the visual arrangement.
    QWidget* previous = nullptr;
    // Widgets are linked in form field order, so Tab follows the order in which the form exchanges
    // its values, not the grid positions.
    for (const Field& f : form_.fields) {
        QWidget* w = widgets_.at(f.id);
        if (previous) setTabOrder(previous, w);
        previous = w;
    }
    // Applied after every widget exists, so a toggled field starts in its check box's state,
    // whatever its own enabled flag says.
    applyToggles();
    if (notation_) {
        // A formula stored as the translation of what was typed shows what was typed.
        for (const Field& f : form_.fields) {
            const auto typed = notation_->typed.find(f.id);
            auto* edit = qobject_cast<QLineEdit*>(fieldWidget(f.id));
            // Typed text is restored only while the stored plain formula still equals the field's
            // text. A parameter changed elsewhere keeps its own text.
            if (edit && typed != notation_->typed.end() && typed->second.plain == f.text)
                edit->setText(typed->second.text);
        }
        // Runs after the typed text is restored, so the formula and charge fields start disabled
        // if a peptide or an adduct is already stored.
        applyNotationEnabling();
    }
    QWidget* first = form_.fields.empty() ? nullptr : widgets_.at(form_.fields.front().id);
    // A focusFieldId of 0 means no preferred field. A preferred field that is disabled gives way
    // to the first field in exchange order.
    QWidget* focus = form_.focusFieldId != 0 ? fieldWidget(form_.focusFieldId) : nullptr;
    if (focus && focus->isEnabled()) {
        focus->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(focus)) edit->selectAll();
    } else if (first) {
        first->setFocus();
    }
}

void FormDialog::buildNotation(QVBoxLayout* top) {
    auto* box = new QGroupBox(QStringLiteral("Ion notation"), this);
    box->setObjectName(QStringLiteral("notationBox"));
    auto* grid = new QGridLayout(box);
    notationChoice_ = new QComboBox(box);
    notationChoice_->setObjectName(QStringLiteral("notationChoice"));
    notationChoice_->addItem(QStringLiteral("Plain: element symbols with counts"));
    notationChoice_->addItem(QStringLiteral("Extended: groups, hydrates, isotope labels"));
    // Index 1 means extended, and translateNotation reads the combo box with the same convention.
    notationChoice_->setCurrentIndex(notation_->extended ? 1 : 0);
    notationChoice_->setToolTip(QStringLiteral(
        "Extended reads CH3(CH2)4CH3, CuSO4.5H2O, [13C]2C4H12O6 and [13C:0.99]6H12O6; product formulas too."));
    adduct_ = new QLineEdit(notation_->adduct, box);
    adduct_->setObjectName(QStringLiteral("adductField"));
    adduct_->setPlaceholderText(QStringLiteral("[M+H]+, [M+Na]+, [M-H]-, [M+2H]2+, ..."));
    peptide_ = new QLineEdit(notation_->peptide, box);
    peptide_->setObjectName(QStringLiteral("peptideField"));
    peptide_->setPlaceholderText(QStringLiteral("one-letter residues, e.g. PEPTIDE"));
    carbamidomethyl_ = new QCheckBox(QStringLiteral("Carbamidomethyl C (+C2H3NO)"), box);
    carbamidomethyl_->setObjectName(QStringLiteral("carbamidomethylField"));
    carbamidomethyl_->setChecked(notation_->carbamidomethyl);
    oxidation_ = new QCheckBox(QStringLiteral("Oxidised M (+O)"), box);
    oxidation_->setObjectName(QStringLiteral("oxidationField"));
    oxidation_->setChecked(notation_->oxidation);
    // Each row is appended at the grid's current row count. The label is the field's buddy, so its
    // & mnemonic moves the focus to the field.
    auto addRow = [&](const QString& text, QWidget* w) {
        auto* label = new QLabel(text, box);
        label->setBuddy(w);
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(w, row, 1);
    };
    addRow(QStringLiteral("&Notation:"), notationChoice_);
    addRow(QStringLiteral("&Adduct of M (sets the charge):"), adduct_);
    addRow(QStringLiteral("Pep&tide in place of the formula:"), peptide_);
    auto* mods = new QHBoxLayout;
    mods->addWidget(carbamidomethyl_);
    mods->addWidget(oxidation_);
    mods->addStretch();
    grid->addLayout(mods, grid->rowCount(), 1);
    top->addWidget(box);
    // Only these two texts change what is enabled. The modification boxes have no effect on
    // enabling.
    connect(adduct_, &QLineEdit::textChanged, this, [this] { applyNotationEnabling(); });
    connect(peptide_, &QLineEdit::textChanged, this, [this] { applyNotationEnabling(); });
}

// A peptide takes the place of the formula and an adduct fixes the charge, so those fields rest
// while they are given; the modifications belong to the peptide.
void FormDialog::applyNotationEnabling() {
    // adduct_ is null unless buildNotation ran, which happens only for ion forms, so other forms
    // return here.
    if (!ionForm_ || !adduct_) return;
    const bool peptide = !peptide_->text().trimmed().isEmpty();
    // fieldWidget returns null for an id that has no widget, including the 0 that fieldOfParam
    // gives for a missing parameter.
    if (QWidget* formula = fieldWidget(fieldOfParam(form_, FormParam::IonFormula))) formula->setEnabled(!peptide);
    if (QWidget* charge = fieldWidget(fieldOfParam(form_, FormParam::IonCharge)))
        charge->setEnabled(adduct_->text().trimmed().isEmpty());
    carbamidomethyl_->setEnabled(peptide);
    oxidation_->setEnabled(peptide);
}

void FormDialog::refuse(const QString& message, QWidget* field) {
    QString text = message;
    // Refusals may begin with a lower-case name, such as the ones in dialogNotationNames, so the
    // first letter is raised.
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    if (field) {
        // The focus moves to the field before the message box opens and again after it closes,
        // because the modal box takes the focus while it is shown.
        field->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Marvolen"), text, QMessageBox::Ok, this);
    box.exec();
    if (field) field->setFocus(Qt::OtherFocusReason);
}

bool FormDialog::translateNotation(Form& entered) {
    if (ionForm_) {
        // The work is done on a copy. *notation_ is replaced only on success, so a refusal leaves
        // the stored entries as they were.
        DialogNotation next = *notation_;
        next.extended = notationChoice_->currentIndex() == 1;
        next.adduct = adduct_->text();
        next.peptide = peptide_->text();
        next.carbamidomethyl = carbamidomethyl_->isChecked();
        next.oxidation = oxidation_->isChecked();
        // Earlier translations are dropped. Only this run's formula is recorded below.
        next.typed.clear();
        next.entered = next.notation();
        // The formula field rests while a peptide takes its place, and the charge while an adduct
        // fixes it: neither is an entry then.
        CalcRequest request = formRequest(entered);
        const int formulaId = fieldOfParam(entered, FormParam::IonFormula);
        // This uses the enabled state recorded by readInto. It is false while a peptide has
        // disabled the formula field.
        const bool formulaGiven = entered.field(formulaId).enabled;
        // The text is kept as typed before ion() can change request.formula.text, so both the
        // typed and the plain form can be stored.
        const std::string typed = request.formula.text;
        if (const std::string error = next.entered.ion(request, formulaGiven); !error.empty()) {
            const NotationNames& names = dialogNotationNames();
            QWidget* field = fieldWidget(formulaId);
            // rfind(x, 0) == 0 tests whether the message starts with x. A message starting "The
            // peptide" or "The modification" focuses the peptide field, one starting "The adduct"
            // focuses the adduct field, and any other focuses the formula field.
            if (error.rfind(names.ion, 0) == 0) field = adduct_;
            if (error.rfind(names.peptide, 0) == 0 || error.rfind(names.mods, 0) == 0) field = peptide_;
            refuse(q(error), field);
            return false;
        }
        // A translation is remembered only while the extended notation is active and the formula
        // field was an entry.
        if (next.entered.active() && formulaGiven) next.typed[formulaId] = {q(typed), request.formula.text};
        // fillForm writes the translated values into entered, and accept then moves entered into
        // form_.
        fillForm(entered, request);
        *notation_ = std::move(next);
        return true;
    }
    // A product ion: its formulas read as the ion's were, with the ion's isotope labels.
    std::map<int, DialogNotation::Typed> typed;
    // Product forms have no notation box. Each product formula field present records its typed
    // text before translation.
    for (const FormParam p : kProductFormulaParams) {
        const int id = fieldOfParam(entered, p);
        if (id == 0) continue;
        notation_->typed.erase(id);
        typed[id].text = q(entered.field(id).text);
    }
    CalcRequest request = formRequest(entered);
    FormParam refused{};
    // refused names the parameter whose formula was refused, and that field is focused.
    if (const std::string error = notation_->entered.products(request, &refused); !error.empty()) {
        refuse(q(error), fieldWidget(fieldOfParam(entered, refused)));
        return false;
    }
    fillForm(entered, request);
    // The plain formula is paired with the typed text only while the stored notation is active.
    // Otherwise nothing is remembered for these fields.
    if (notation_->entered.active())
        for (auto& [id, t] : typed) {
            t.plain = entered.field(id).text;
            notation_->typed[id] = t;
        }
    return true;
}

QWidget* FormDialog::fieldWidget(int id) const {
    const auto it = widgets_.find(id);
    return it == widgets_.end() ? nullptr : it->second;
}

QWidget* FormDialog::makeFieldWidget(const Field& f) {
    QWidget* w = nullptr;
    // A check field becomes a radio button when it is listed in one of the form's radio groups,
    // and a check box otherwise.
    if (f.kind == FieldKind::Check) {
        QAbstractButton* box = nullptr;
        const auto group =
            std::find_if(form_.radioGroups.begin(), form_.radioGroups.end(),
                         [&](const std::vector<int>& g) { return std::find(g.begin(), g.end(), f.id) != g.end(); });
        if (group != form_.radioGroups.end()) {
            box = new QRadioButton(q(f.label), this);
            // There is one QButtonGroup per radio group, keyed by the group's index and created
            // when first needed. It makes the buttons in the group exclusive.
            QButtonGroup*& buttons = radioGroups_[group - form_.radioGroups.begin()];
            if (!buttons) buttons = new QButtonGroup(this);
            buttons->addButton(box);
            // A choice that enables an edit hands it the focus, ready for typing. Chosen with the
            // arrow keys, the button takes the focus itself right after its click, so the edit
            // takes it once more when that is done.
            const int id = f.id;
            connect(box, &QAbstractButton::clicked, this, [this, id] {
                focusToggledFields(id);
                // The queued call runs after the current event is done, which is after the button
                // has taken the focus on an arrow-key choice.
                QMetaObject::invokeMethod(
                    this, [this, id] { focusToggledFields(id); }, Qt::QueuedConnection);
            });
        } else {
            box = new QCheckBox(q(f.label), this);
        }
        box->setChecked(f.checked);
        // Any toggle of a button applies all toggles again, so a radio button being switched off
        // also disables its fields.
        connect(box, &QAbstractButton::toggled, this, [this] { applyToggles(); });
        w = box;
    } else {
        auto* edit = new QLineEdit(q(f.text), this);
        // Number edits are capped at 160 pixels wide. Text edits are not capped.
        if (f.kind != FieldKind::Text) edit->setMaximumWidth(160);
        // As the framework's limit on an edit: typing stops at the limit.
        if (f.kind == FieldKind::Text && f.maxChars > 0) edit->setMaxLength(f.maxChars);
        w = edit;
    }
    w->setObjectName(fieldObjectName(f.id));
    // This is the field's own state. applyToggles later overrides it for toggled fields.
    w->setEnabled(f.enabled);
    widgets_[f.id] = w;
    return w;
}

void FormDialog::build() {
    auto* top = new QVBoxLayout(this);
    // Fields toggled by a check box go into the group box of the form's first static text.
    std::map<int, bool> toggled;
    // These are the fields that some check box enables.
    for (const Toggle& t : form_.toggles)
        for (int id : t.fieldIds) toggled[id] = true;

    auto addRow = [this](QGridLayout* grid, const Field& f) {
        const int row = grid->rowCount();
        QWidget* w = makeFieldWidget(f);
        if (f.kind == FieldKind::Check) {
            grid->addWidget(w, row, 0, 1, 2);
        } else {
            auto* label = new QLabel(q(f.label), this);
            label->setWordWrap(true);
            label->setBuddy(w);
            label->setMinimumWidth(260);
            grid->addWidget(label, row, 0);
            grid->addWidget(w, row, 1);
        }
    };

    QGridLayout* mainGrid = new QGridLayout;
    top->addLayout(mainGrid);
    QGridLayout* componentGrid = nullptr;
    std::map<int, QGridLayout*> generationGrids;
    // Visual order: the MS4 dialog shows each generation's formula above its charge, although
    // the charge is exchanged first.
    std::vector<const Field*> visual;
    for (const Field& f : form_.fields) visual.push_back(&f);
    if (form_.resourceId == kDaughtMS4Form) {
        // The fields are sorted by id, with 1021 ranked at 1021.5. The sort is stable, so equal
        // ranks keep exchange order.
        std::stable_sort(visual.begin(), visual.end(), [](const Field* a, const Field* b) {
            auto rank = [](int id) { return id == 1021 ? 1021.5 : static_cast<double>(id); };
            return rank(a->id) < rank(b->id);
        });
    }
    for (const Field* f : visual) {
        const int group = generationGroup(form_.resourceId, f->id);
        // A generation group is used only if the form has a static text for it. Otherwise the
        // field falls through to the cases below.
        if (group >= 0 && group < static_cast<int>(form_.texts.size())) {
            QGridLayout*& grid = generationGrids[group];
            if (!grid) {
                auto* box = new QGroupBox(q(form_.texts[group]), this);
                grid = new QGridLayout(box);
                top->addWidget(box);
            }
            addRow(grid, *f);
        } else if (toggled.count(f->id) && !form_.texts.empty()) {
            if (!componentGrid) {
                auto* box = new QGroupBox(q(form_.texts.front()), this);
                componentGrid = new QGridLayout(box);
                top->addWidget(box);
            }
            addRow(componentGrid, *f);
        } else {
            addRow(mainGrid, *f);
        }
    }
    // Ion forms get the notation box. Other forms get a note instead, shown only when the stored
    // notation is active and the form has a product formula field.
    if (ionForm_) {
        buildNotation(top);
    } else if (notation_ && notation_->active() &&
               std::any_of(form_.fields.begin(), form_.fields.end(), [this](const Field& f) {
                   const auto p = paramOfField(form_.resourceId, f.id);
                   return p && isProductFormula(*p);
               })) {
        auto* note = new QLabel(QStringLiteral("Product formulas are read in the extended notation, with the "
                                               "isotope labels of the precursor."),
                                this);
        note->setObjectName(QStringLiteral("notationNote"));
        note->setWordWrap(true);
        top->addWidget(note);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes to the overriding accept, which validates before closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &FormDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FormDialog::reject);
    top->addWidget(buttons);
}

// The user-element dialogs: the lightest isotope's mass on top, then nine rows of heavy isotope
// and abundance in two columns (rows 1 to 5 on the left, 6 to 9 on the right).
void FormDialog::buildUserElement() {
    auto* top = new QVBoxLayout(this);
    auto* lightRow = new QHBoxLayout;
    // The first field is the lightest isotope's mass. texts[0] labels it, texts[1] and texts[2]
    // are the column headings, and texts[3] to texts[11] number the nine rows.
    const Field& light = form_.fields.front();
    auto* lightLabel = new QLabel(q(form_.texts.at(0)), this);
    QWidget* lightEdit = makeFieldWidget(light);
    lightLabel->setBuddy(lightEdit);
    lightRow->addWidget(lightLabel);
    lightRow->addWidget(lightEdit);
    lightRow->addStretch();
    top->addLayout(lightRow);

    // The two heading lines are laid out for fixed columns; their words become the column heads.
    const QRegularExpression gap(QStringLiteral("\\s{2,}"));
    const QStringList head1 = q(form_.texts.at(1)).trimmed().split(gap, Qt::SkipEmptyParts);
    const QStringList head2 = q(form_.texts.at(2)).trimmed().split(gap, Qt::SkipEmptyParts);
    auto* grid = new QGridLayout;
    // There are six headings, three per side. Column 3 is an empty spacer, so headings 3 to 5 are
    // placed in columns 4 to 6.
    for (int c = 0; c < 6; ++c) {
        QString text = c < head1.size() ? head1[c] : QString();
        if (c < head2.size()) text += QLatin1Char('\n') + head2[c];
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(label, 0, c + (c >= 3 ? 1 : 0));
    }
    grid->setColumnMinimumWidth(3, 24);
    for (int row = 0; row < 9; ++row) {
        // Row r uses fields 1+2r and 2+2r, so row 0 uses fields 1 and 2 and row 8 uses 17 and 18.
        // Row 5 goes to grid row 1, starting at column 4.
        const Field& value = form_.fields.at(1 + 2 * row);
        const Field& fa = form_.fields.at(2 + 2 * row);
        const int gridRow = 1 + (row < 5 ? row : row - 5);
        const int col = row < 5 ? 0 : 4;
        auto* number = new QLabel(q(form_.texts.at(3 + row)), this);
        number->setAlignment(Qt::AlignCenter);
        grid->addWidget(number, gridRow, col);
        grid->addWidget(makeFieldWidget(value), gridRow, col + 1);
        grid->addWidget(makeFieldWidget(fa), gridRow, col + 2);
    }
    top->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &FormDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FormDialog::reject);
    top->addWidget(buttons);
}

void FormDialog::readInto(Form& form) const {
    for (Field& f : form.fields) {
        const QWidget* w = widgets_.at(f.id);
        // The cast depends on the field kind, matching what makeFieldWidget created: buttons for
        // Check, line edits otherwise.
        if (f.kind == FieldKind::Check)
            f.checked = static_cast<const QAbstractButton*>(w)->isChecked();
        else
            f.text = static_cast<const QLineEdit*>(w)->text().toStdString();
        // The enabled state is kept so translateNotation can tell whether a field that was
        // disabled was an entry.
        f.enabled = w->isEnabled();
    }
}

void FormDialog::applyToggles() {
    for (const Toggle& t : form_.toggles) {
        const auto* box = qobject_cast<QAbstractButton*>(fieldWidget(t.checkId));
        // A toggle whose check id has no button widget is skipped.
        if (!box) continue;
        for (int id : t.fieldIds)
            if (QWidget* w = fieldWidget(id)) w->setEnabled(box->isChecked());
    }
}

void FormDialog::focusToggledFields(int checkId) {
    for (const Toggle& t : form_.toggles) {
        // Only the first field of the button's toggle is focused, and only when it is enabled.
        if (t.checkId != checkId || t.fieldIds.empty()) continue;
        QWidget* w = fieldWidget(t.fieldIds.front());
        if (!w || !w->isEnabled()) continue;
        w->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
    }
}

void FormDialog::accept() {
    // Reading and validation work on a copy, so a failure or a later refusal leaves form_
    // unchanged.
    Form entered = form_;
    readInto(entered);
    if (const auto failure = validateForm(entered)) {
        // The failing field takes the focus first, so it has it again the moment the box closes.
        QWidget* w = fieldWidget(failure->fieldId);
        if (w) {
            w->setFocus(Qt::OtherFocusReason);
            if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
        }
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Marvolen"), q(failure->message), QMessageBox::Ok, this);
        box.exec();
        if (w) w->setFocus(Qt::OtherFocusReason);
        return;
    }
    // When translation refuses, it has already shown the message and focused the field, and the
    // dialog stays open.
    if (notation_ && !translateNotation(entered)) return;
    // form_ refers to the caller's Form, and this is the only place it is written.
    form_ = std::move(entered);
    QDialog::accept();
}

}  // namespace mv
