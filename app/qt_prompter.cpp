#include "app/qt_prompter.h"

#include "app/dialog_notation.h"
#include "app/form_dialog.h"
#include "app/settings.h"
#include "display/profile.h"
#include "display/spectrum_export.h"
#include "isodata/user_element.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

namespace mv {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
                                QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, messageBoxTitle(), q(text), buttons, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Names file types by their suffix only. The default provider reads the start of files of unknown
// type to find their kind, which blocks on a pipe or a device file in the folder shown.
class SuffixIconProvider : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QStringLiteral("Folder");
        return info.suffix().isEmpty() ? QStringLiteral("File") : info.suffix().toUpper() + QStringLiteral(" File");
    }
};

}  // namespace

QStringList qtNameFilters(const std::string& filter) {
    const QStringList parts = q(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString name = parts[i];
        // "*.*" means every file in the framework, "*" in Qt.
        name.replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
        filters << name;
    }
    return filters;
}

QString typeExtension(const QString& type) {
    static const QRegularExpression pattern(QStringLiteral("\\(\\*\\.(\\w+)\\)"));
    const QRegularExpressionMatch m = pattern.match(type);
    return m.hasMatch() ? m.captured(1) : QString();
}

void QtPrompter::message(const std::string& text) { ask(parent_, QMessageBox::Warning, text, QMessageBox::Ok); }

bool QtPrompter::retryCancel(const std::string& text) {
    return ask(parent_, QMessageBox::Warning, text, QMessageBox::Retry | QMessageBox::Cancel) == QMessageBox::Retry;
}

bool QtPrompter::yesNo(const std::string& text) {
    return ask(parent_, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

Prompter::Answer QtPrompter::yesNoCancel(const std::string& text) {
    const int answer =
        ask(parent_, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Yes) return Answer::Yes;
    return answer == QMessageBox::No ? Answer::No : Answer::Cancel;
}

bool QtPrompter::runForm(Form& form) {
    const bool userElement =
        form.resourceId == UsrElemDlg::kDeltaResource || form.resourceId == UsrElemDlg::kAccurateResource;
    if (userElement && notation_) {
        // An isotope label brings its own isotope data: the dialog is answered with it unseen.
        if (const LabelElement* label = notation_->labelOf(form.subject)) {
            fillUserElementForm(form, labelEntry(*label, form.resourceId == UsrElemDlg::kAccurateResource));
            if (!validateForm(form)) return true;
        }
    }
    const bool resolution = form.resourceId == ResolDlg::kResource;
    if (resolution) {
        if (const auto last = settings::lastResolution()) {
            form.setNumber(ResolDlg::kResolution, last->resolution);
            form.setCheck(ResolDlg::kUnitMass, !last->userSelected);
            form.setCheck(ResolDlg::kUserSelected, last->userSelected);
            form.applyToggles();
        }
    }
    FormDialog dialog(form, parent_, notation_);
    if (dialog.exec() != QDialog::Accepted) return false;
    if (resolution) {
        const bool user = form.checkValue(ResolDlg::kUserSelected);
        // Unit mass resolution keeps the last user resolution for the next time it is chosen.
        const auto last = settings::lastResolution();
        settings::setLastResolution(
            {user, user ? form.numberValue(ResolDlg::kResolution) : (last ? last->resolution : 1000.0)});
    }
    return true;
}

std::optional<std::string> QtPrompter::savePath(const std::string& defaultName, const std::string& filter,
                                                const std::string& defaultExtension) {
    QFileDialog dialog(parent_, QStringLiteral("Save As"));
    dialog.setObjectName(QStringLiteral("saveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList types = qtNameFilters(filter);
    dialog.setNameFilters(types);
    dialog.setDefaultSuffix(q(defaultExtension));
    // A name typed without an extension takes the one of the file type chosen (the default one
    // for "All Files").
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, defaultExtension](const QString& name) {
        const QString extension = typeExtension(name);
        dialog.setDefaultSuffix(extension.isEmpty() ? q(defaultExtension) : extension);
    });
    static SuffixIconProvider icons;
    dialog.setIconProvider(&icons);

    // The export offers the folder and the type of the last picture; the other saves the folder of
    // the last file.
    const bool picture = filter == kExportFilter;
    QString name = q(defaultName);
    QString folder = picture ? settings::exportFolder() : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = settings::saveFolder();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) dialog.setDirectory(folder);
    const QString lastType = picture ? settings::exportType() : QString();
    if (types.contains(lastType)) {
        dialog.selectNameFilter(lastType);
        if (const QString extension = typeExtension(lastType); !extension.isEmpty()) {
            dialog.setDefaultSuffix(extension);
            name = QFileInfo(name).completeBaseName() + QLatin1Char('.') + extension;
        }
    }
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    const QString chosenFolder = QFileInfo(path).absolutePath();
    if (picture) {
        settings::setExportFolder(chosenFolder);
        // The type the file is written as: the one its extension names, else the one chosen.
        QString written = dialog.selectedNameFilter();
        for (const QString& type : types)
            if (typeExtension(type).compare(QFileInfo(path).suffix(), Qt::CaseInsensitive) == 0) written = type;
        settings::setExportType(written);
    } else {
        settings::setSaveFolder(chosenFolder);
    }
    return path.toStdString();
}

}  // namespace mv
