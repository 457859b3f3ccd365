/*
 * Reads and writes the program's persistent choices, each getter and setter opening its own
 * QSettings store, so no state is shared between calls beyond what the store holds. Folders and
 * the export type come back as stored strings, empty when never written. The resolution and
 * high-resolution readers take back only values inside the ranges the dialogs accept and otherwise
 * keep the structs' defaults. Bar visibility counts as shown until a setter stores otherwise.
 */
#include "app/settings.h"

#include <QCoreApplication>
#include <QSettings>

namespace mv::settings {

namespace {

// The names are passed explicitly, so reads and writes work the same whether or not registerKey
// has already set the application's names.
QSettings store() { return QSettings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication)); }

}  // namespace

void registerKey() {
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganisation));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplication));
}

QString saveFolder() { return store().value(QStringLiteral("Settings/SaveFolder")).toString(); }

void setSaveFolder(const QString& folder) { store().setValue(QStringLiteral("Settings/SaveFolder"), folder); }

QString exportFolder() { return store().value(QStringLiteral("Settings/ExportFolder")).toString(); }

void setExportFolder(const QString& folder) { store().setValue(QStringLiteral("Settings/ExportFolder"), folder); }

QString exportType() { return store().value(QStringLiteral("Settings/ExportType")).toString(); }

void setExportType(const QString& type) { store().setValue(QStringLiteral("Settings/ExportType"), type); }

// Whether anything is returned depends only on the UserResolution key. A stored resolution of 50,
// or one that is missing, still returns the stored choice but with the default resolution of 1000.
std::optional<ResolutionSetting> lastResolution() {
    QSettings s = store();
    if (!s.contains(QStringLiteral("Settings/UserResolution"))) return std::nullopt;
    bool ok = false;
    const double value = s.value(QStringLiteral("Settings/Resolution")).toDouble(&ok);
    ResolutionSetting choice;
    choice.userSelected = s.value(QStringLiteral("Settings/UserResolution")).toBool();
    // A value the dialog would refuse is not offered.
    if (ok && value >= 100.0 && value <= 1000000.0) choice.resolution = value;
    return choice;
}

void setLastResolution(const ResolutionSetting& choice) {
    QSettings s = store();
    s.setValue(QStringLiteral("Settings/UserResolution"), choice.userSelected);
    s.setValue(QStringLiteral("Settings/Resolution"), choice.resolution);
}

// Always returns a setting: each of the three values is read and range-checked on its own, so a
// stored threshold of 0 (below kMinShare) falls back to 1e-6 while a valid coverage beside it is
// still taken.
FineSetting lastFineSetting() {
    QSettings s = store();
    FineSetting choice;
    // Values the dialog would refuse are not offered.
    const auto read = [&s](const char* key, double low, double high, double& into) {
        bool ok = false;
        const double value = s.value(QLatin1String(key)).toDouble(&ok);
        if (ok && value >= low && value <= high) into = value;
    };
    read("HighResolution/ResolvingPower", FineSetting::kMinResolvingPower, FineSetting::kMaxResolvingPower,
         choice.resolvingPower);
    read("HighResolution/Threshold", FineSetting::kMinShare, 1.0, choice.threshold);
    read("HighResolution/Coverage", FineSetting::kMinShare, 1.0, choice.coverageValue);
    choice.coverage = s.value(QStringLiteral("HighResolution/ByCoverage"), false).toBool();
    return choice;
}

void setLastFineSetting(const FineSetting& choice) {
    QSettings s = store();
    s.setValue(QStringLiteral("HighResolution/ResolvingPower"), choice.resolvingPower);
    s.setValue(QStringLiteral("HighResolution/Threshold"), choice.threshold);
    s.setValue(QStringLiteral("HighResolution/Coverage"), choice.coverageValue);
    s.setValue(QStringLiteral("HighResolution/ByCoverage"), choice.coverage);
}

// The key is "Settings/" followed by the bar's name; a bar never stored is reported as visible.
bool barVisible(const QString& bar) { return store().value(QStringLiteral("Settings/") + bar, true).toBool(); }

void setBarVisible(const QString& bar, bool visible) { store().setValue(QStringLiteral("Settings/") + bar, visible); }

}  // namespace mv::settings
