#pragma once

#include "base/form.h"
#include "base/prompter.h"

#include <array>

namespace mv {

// The two forms of the user-element dialog and their fields: the delta-mass form (CUsrElemDlg,
// components not listed) and the accurate-mass form (CMVUserDlg, components listed). Each has the
// lightest isotope's mass and nine rows of a heavy isotope's value and fractional abundance.
namespace UsrElemDlg {
inline constexpr int kRows = 9;
inline constexpr int kDeltaResource = 136;
inline constexpr int kDeltaLightId = 1026;
inline constexpr int kDeltaFirstValueId = 1027;  // row k: 1027 + k
inline constexpr int kDeltaFirstFAId = 1036;     // row k: 1036 + k
inline constexpr int kAccurateResource = 138;
inline constexpr int kAccurateLightId = 1049;
// The accurate form's edits are numbered down the left column, then the right one.
inline constexpr std::array<int, kRows> kAccurateValueIds = {1050, 1054, 1058, 1062, 1066, 1052, 1056, 1060, 1064};
inline constexpr std::array<int, kRows> kAccurateFAIds = {1051, 1055, 1059, 1063, 1067, 1053, 1057, 1061, 1065};

inline constexpr int lightFieldId(bool accurate) { return accurate ? kAccurateLightId : kDeltaLightId; }
inline constexpr int heavyValueFieldId(bool accurate, int row) {
    return accurate ? kAccurateValueIds[row] : kDeltaFirstValueId + row;
}
inline constexpr int heavyFAFieldId(bool accurate, int row) {
    return accurate ? kAccurateFAIds[row] : kDeltaFirstFAId + row;
}
}  // namespace UsrElemDlg

// Where the next user element's heavy isotopes and abundances go in the element table.
struct UserElementCursors {
    int heavy = 204;
    int abundance = 266;
};

// The user-element dialog for element (84..89) in its delta-mass form (components off) or its
// accurate-mass form (components on), with all values 0 and the title for that element.
Form userElementForm(int element, bool accurateMass);

// Asks for the isotope data of a user element through the prompter's form, checks it and writes
// it into the element table at the cursors, which advance. False after Cancel or a refusal
// (its message already shown).
bool enterUserElement(int element, bool listComponentsOption, UserElementCursors& cursors, Prompter& prompter);

}  // namespace mv
