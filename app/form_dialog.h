#pragma once

#include "base/form.h"

#include <QString>

#include <QDialog>

#include <cstddef>
#include <map>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace mv {

struct DialogNotation;

// A parameter dialog built from a Form: a label and an edit per field (or a check box or radio
// button), group
// boxes from the form's static texts, tab order in exchange order, and the toggled fields enabled
// by their check boxes. OK validates like the dialog framework: the first failing field's message
// is shown, the focus goes into that field, and the dialog stays open. Only an accepted dialog
// writes the entries back into the form.
//
// Given the notation entries, the ion dialogs also offer the extended notation, an adduct and a
// peptide, and the product dialogs read their formulas in the notation chosen: OK translates them
// into the plain formulas (and the adduct's charge) the form takes, or shows the refusal and
// stays open with the field in question focused.
class FormDialog : public QDialog {
    Q_OBJECT
public:
    FormDialog(Form& form, QWidget* parent = nullptr, DialogNotation* notation = nullptr);

    // The widget of a field (QLineEdit, QCheckBox or QRadioButton), also found by the object name
    // "field<id>".
    QWidget* fieldWidget(int id) const;

    void accept() override;

private:
    void build();
    void buildUserElement();
    QWidget* makeFieldWidget(const Field& f);
    void readInto(Form& form) const;
    void applyToggles();
    void focusToggledFields(int checkId);
    void buildNotation(QVBoxLayout* top);
    void applyNotationEnabling();
    // Translates the formulas of an entered form in place; false after a refusal shown.
    bool translateNotation(Form& entered);
    void refuse(const QString& message, QWidget* field);

    Form& form_;
    std::map<int, QWidget*> widgets_;
    std::map<std::ptrdiff_t, QButtonGroup*> radioGroups_;
    DialogNotation* notation_ = nullptr;
    bool ionForm_ = false;
    QComboBox* notationChoice_ = nullptr;
    QLineEdit* adduct_ = nullptr;
    QLineEdit* peptide_ = nullptr;
    QCheckBox* carbamidomethyl_ = nullptr;
    QCheckBox* oxidation_ = nullptr;
};

// Object name of a field's widget.
QString fieldObjectName(int id);

}  // namespace mv
