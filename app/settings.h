#pragma once

#include <QString>

#include <optional>

// The program's settings, kept by QSettings under the organisation "Local AppWizard-Generated
// Applications" and the application "Marvolen" (~/.config/Local AppWizard-Generated
// Applications/Marvolen.conf). Calculation parameters are never stored.
namespace mv::settings {

inline constexpr const char* kOrganisation = "Local AppWizard-Generated Applications";
inline constexpr const char* kApplication = "Marvolen";

// Sets the names QSettings uses; called once at start-up before anything reads a setting.
void registerKey();

// The folder of the last file written, offered by the next save dialog.
QString saveFolder();
void setSaveFolder(const QString& folder);

// The folder and the file type (the dialog's name for it) of the last picture exported, offered by
// the next Export.
QString exportFolder();
void setExportFolder(const QString& folder);
QString exportType();
void setExportType(const QString& type);

// The resolution dialog's last choice: a user-selected resolution (and its value) or unit mass
// resolution; nothing until a plot has been made with the dialog.
struct ResolutionSetting {
    bool userSelected = false;
    double resolution = 1000.0;
};
std::optional<ResolutionSetting> lastResolution();
void setLastResolution(const ResolutionSetting& choice);

// The high-resolution view's last choice: resolving power, and the isotopologues kept (every one above
// a threshold, or the most probable up to a coverage), both values kept.
struct FineSetting {
    static constexpr double kMinResolvingPower = 100.0;
    static constexpr double kMaxResolvingPower = 1000000.0;
    static constexpr double kMinShare = 1e-12;  // the least threshold or coverage
    double resolvingPower = 100000.0;
    bool coverage = false;
    double threshold = 1e-6;
    double coverageValue = 0.99;
};
FineSetting lastFineSetting();
void setLastFineSetting(const FineSetting& choice);

// Whether the toolbar and the status bar are shown.
bool barVisible(const QString& bar);
void setBarVisible(const QString& bar, bool visible);

}  // namespace mv::settings
