#pragma once

#include "base/prompter.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace mv {

struct DialogNotation;

// The desktop's prompter: message boxes, the form dialogs and the save-file dialog, all modal
// over the parent window.
class QtPrompter : public Prompter {
public:
    explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}

    void message(const std::string& text) override;
    bool retryCancel(const std::string& text) override;
    bool yesNo(const std::string& text) override;
    Answer yesNoCancel(const std::string& text) override;
    bool runForm(Form& form) override;
    std::optional<std::string> savePath(const std::string& defaultName, const std::string& filter,
                                        const std::string& defaultExtension) override;

    bool reopensRefusedForms() const override { return true; }

    void setParent(QWidget* parent) { parent_ = parent; }
    // The notation entries the parameter dialogs offer and translate; without them the dialogs
    // take plain formulas only.
    void setNotation(DialogNotation* notation) { notation_ = notation; }

private:
    QWidget* parent_;
    DialogNotation* notation_ = nullptr;
};

// A filter in the framework's form ("Name (*.txt)|*.txt|All Files (*.*)|*.*||") as Qt name
// filters ("Name (*.txt)", "All Files (*)").
QStringList qtNameFilters(const std::string& filter);
// The extension a Qt name filter names ("svg" for "Scalable Vector Graphics (*.svg)"); empty for
// one of every file.
QString typeExtension(const QString& type);

// The caption of the program's message boxes.
inline QString messageBoxTitle() { return QStringLiteral("Marvolen"); }

}  // namespace mv
