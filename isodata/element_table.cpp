/*
 * Builds the start-up element table at compile time from one row per natural element. Each
 * element's heavy isotopes and abundances are packed into runs in flat arrays, and the element
 * keeps the start of its runs. A mutable global copy of that table is what the program reads, and
 * user-element entry writes only its user slots and the reserved tail. resetUserElements restores
 * those parts from the constant copy. Symbols map to element indices through a 26×27 lookup table,
 * built once from the capital-grouped symbol index.
 */
#include "isodata/element_table.h"

#include <array>

namespace mv {

namespace {

// One heavy isotope. It holds its mass number above the element's lightest isotope, its exact mass
// and its abundance fraction.
struct HeavyRow {
    int32_t deltaA;
    double mass;
    double abundance;
};

// One natural element: A0, mass and abundance of the lightest isotope, then its heavy isotopes in
// descending order of abundance. A monoisotopic element lists no heavy isotope and abundance 0.
struct NaturalRow {
    int32_t a0;
    double lightMass;
    double lightAbundance;
    // Only the first heavyCount entries of heavy are read; the rest stay zero.
    int32_t heavyCount;
    HeavyRow heavy[kMaxUserHeavyIsotopes];
};

// Masses and abundances of Pure Appl. Chem. 75, 683-800 (2003), with the program's rounding.
// One element a line, as the table is read.
// clang-format off
constexpr NaturalRow kNatural[kNaturalElementCount] = {
    {107, 106.90509, 0.51839, 1, {{2, 108.90476, 0.48161}}},  // Ag
    {27, 26.98154, 0, 0, {}},  // Al
    {36, 35.96755, 0.00337, 2, {{4, 39.96238, 0.996}, {2, 37.96273, 0.00063}}},  // Ar
    {75, 74.9216, 0, 0, {}},  // As
    {197, 196.96655, 0, 0, {}},  // Au
    {10, 10.01294, 0.1982, 1, {{1, 11.00931, 0.8018}}},  // B
    {130, 129.90631, 0.00106, 6, {{8, 137.90524, 0.71699}, {7, 136.90582, 0.11232}, {6, 135.90457, 0.07853}, {5, 134.90568, 0.06592}, {4, 133.9045, 0.02417}, {2, 131.90506, 0.00101}}},  // Ba
    {9, 9.01218, 0, 0, {}},  // Be
    {209, 208.98038, 0, 0, {}},  // Bi
    {79, 78.91834, 0.5069, 1, {{2, 80.91629, 0.4931}}},  // Br
    {12, 12.0, 0.9893, 1, {{1, 13.00335, 0.0107}}},  // C
    {40, 39.96259, 0.96941, 5, {{4, 43.95548, 0.02086}, {2, 41.95862, 0.00647}, {8, 47.95253, 0.00187}, {3, 42.95877, 0.00135}, {6, 45.95369, 0.00004}}},  // Ca
    {106, 105.90646, 0.0125, 7, {{8, 113.90336, 0.2873}, {6, 111.90276, 0.2413}, {5, 110.90418, 0.128}, {4, 109.90301, 0.1249}, {7, 112.9044, 0.1222}, {10, 115.90476, 0.0749}, {2, 107.90418, 0.0089}}},  // Cd
    {136, 135.90714, 0.00185, 3, {{4, 139.90544, 0.8845}, {6, 141.90924, 0.11114}, {2, 137.90599, 0.00251}}},  // Ce
    {35, 34.96885, 0.7576, 1, {{2, 36.9659, 0.2424}}},  // Cl
    {59, 58.9332, 0, 0, {}},  // Co
    {50, 49.94605, 0.04345, 3, {{2, 51.94051, 0.83789}, {3, 52.94065, 0.09501}, {4, 53.93888, 0.02365}}},  // Cr
    {133, 132.90545, 0, 0, {}},  // Cs
    {63, 62.9296, 0.6915, 1, {{2, 64.92779, 0.3085}}},  // Cu
    {156, 155.92428, 0.00056, 6, {{8, 163.92917, 0.2826}, {6, 161.9268, 0.25475}, {7, 162.92873, 0.24896}, {5, 160.92693, 0.18889}, {4, 159.92519, 0.02329}, {2, 157.92441, 0.00095}}},  // Dy
    {162, 161.92878, 0.00139, 5, {{4, 165.93029, 0.33503}, {6, 167.93237, 0.26978}, {5, 166.93205, 0.22869}, {8, 169.93546, 0.1491}, {2, 163.9292, 0.01601}}},  // Er
    {151, 150.91985, 0.4781, 1, {{2, 152.92123, 0.5219}}},  // Eu
    {19, 18.9984, 0, 0, {}},  // F
    {54, 53.93961, 0.05845, 3, {{2, 55.93494, 0.91754}, {3, 56.9354, 0.02119}, {4, 57.93328, 0.00282}}},  // Fe
    {69, 68.92558, 0.60108, 1, {{2, 70.92471, 0.39892}}},  // Ga
    {152, 151.91979, 0.002, 6, {{6, 157.9241, 0.2484}, {8, 159.92705, 0.2186}, {4, 155.92212, 0.2047}, {5, 156.92396, 0.1565}, {3, 154.92262, 0.148}, {2, 153.92086, 0.0218}}},  // Gd
    {70, 69.92425, 0.2038, 4, {{4, 73.92118, 0.3672}, {2, 71.92208, 0.2731}, {6, 75.9214, 0.0783}, {3, 72.92346, 0.0776}}},  // Ge
    {1, 1.007825, 0.999885, 1, {{1, 2.0141, 0.000115}}},  // H
    {3, 3.01603, 0.0000013, 1, {{1, 4.0026, 0.9999987}}},  // He
    {174, 173.94004, 0.0016, 5, {{6, 179.94655, 0.3508}, {4, 177.9437, 0.2728}, {3, 176.94322, 0.186}, {5, 178.94582, 0.1362}, {2, 175.9414, 0.0526}}},  // Hf
    {196, 195.96581, 0.0015, 6, {{6, 201.97063, 0.2986}, {4, 199.96831, 0.231}, {3, 198.96826, 0.1687}, {5, 200.97029, 0.1318}, {2, 197.96675, 0.0997}, {8, 203.97348, 0.0687}}},  // Hg
    {165, 164.93032, 0, 0, {}},  // Ho
    {127, 126.90447, 0, 0, {}},  // I
    {113, 112.90406, 0.0429, 1, {{2, 114.90388, 0.9571}}},  // In
    {191, 190.96059, 0.3727, 1, {{2, 192.96292, 0.6273}}},  // Ir
    {39, 38.96371, 0.93258, 2, {{2, 40.96183, 0.0673}, {1, 39.964, 0.00012}}},  // K
    {78, 77.92039, 0.00355, 5, {{6, 83.91151, 0.56988}, {8, 85.91062, 0.17279}, {4, 81.91349, 0.11593}, {5, 82.91414, 0.11499}, {2, 79.91638, 0.02286}}},  // Kr
    {138, 137.90711, 0.0009, 1, {{1, 138.90635, 0.9991}}},  // La
    {6, 6.01512, 0.07589, 1, {{1, 7.016, 0.92411}}},  // Li
    {175, 174.94077, 0.9741, 1, {{1, 175.94268, 0.0259}}},  // Lu
    {24, 23.98504, 0.7899, 2, {{2, 25.98259, 0.1101}, {1, 24.98584, 0.1}}},  // Mg
    {55, 54.93805, 0, 0, {}},  // Mn
    {92, 91.90681, 0.1477, 6, {{6, 97.90541, 0.2419}, {4, 95.90468, 0.1668}, {3, 94.90584, 0.159}, {8, 99.90748, 0.0967}, {5, 96.90602, 0.0956}, {2, 93.90509, 0.0923}}},  // Mo
    {14, 14.00307, 0.99636, 1, {{1, 15.00011, 0.00364}}},  // N
    {23, 22.98977, 0, 0, {}},  // Na
    {93, 92.90638, 0, 0, {}},  // Nb
    {142, 141.90772, 0.2716, 6, {{2, 143.91008, 0.2383}, {4, 145.91311, 0.1717}, {1, 142.90981, 0.1218}, {3, 144.91257, 0.083}, {6, 147.91689, 0.0574}, {8, 149.92089, 0.0562}}},  // Nd
    {20, 19.99244, 0.9048, 2, {{2, 21.99139, 0.0925}, {1, 20.99385, 0.0027}}},  // Ne
    {58, 57.93535, 0.68077, 4, {{2, 59.93079, 0.26223}, {4, 61.92835, 0.03634}, {3, 60.93106, 0.0114}, {6, 63.92797, 0.00926}}},  // Ni
    {16, 15.99491, 0.99757, 2, {{2, 17.99916, 0.00205}, {1, 16.99913, 0.00038}}},  // O
    {184, 183.95249, 0.0002, 6, {{8, 191.96148, 0.4078}, {6, 189.95845, 0.2626}, {5, 188.95815, 0.1615}, {4, 187.95584, 0.1324}, {3, 186.95575, 0.0196}, {2, 185.95384, 0.0159}}},  // Os
    {31, 30.97376, 0, 0, {}},  // P
    {231, 231.03588, 0, 0, {}},  // Pa
    {204, 203.97303, 0.0142, 3, {{4, 207.97664, 0.5235}, {2, 205.97445, 0.2415}, {3, 206.97588, 0.2208}}},  // Pb
    {102, 101.90561, 0.0102, 5, {{4, 105.90348, 0.2733}, {6, 107.9039, 0.2646}, {3, 104.90508, 0.2233}, {8, 109.90515, 0.1172}, {2, 103.90403, 0.1114}}},  // Pd
    {141, 140.90765, 0, 0, {}},  // Pr
    {190, 189.95993, 0.00014, 5, {{5, 194.96477, 0.33831}, {4, 193.96266, 0.32967}, {6, 195.96493, 0.25242}, {8, 197.96788, 0.07163}, {2, 191.96104, 0.00783}}},  // Pt
    {85, 84.91179, 0.7217, 1, {{2, 86.90919, 0.2783}}},  // Rb
    {185, 184.95296, 0.374, 1, {{2, 186.95575, 0.626}}},  // Re
    {103, 102.9055, 0, 0, {}},  // Rh
    {96, 95.9076, 0.0554, 6, {{6, 101.90435, 0.3155}, {8, 103.90543, 0.1862}, {5, 100.90558, 0.1706}, {3, 98.90594, 0.1276}, {4, 99.90422, 0.126}, {2, 97.90529, 0.0187}}},  // Ru
    {32, 31.97207, 0.9499, 3, {{2, 33.96787, 0.0425}, {1, 32.97146, 0.0075}, {4, 35.96708, 0.0001}}},  // S
    {121, 120.90382, 0.5721, 1, {{2, 122.90422, 0.4279}}},  // Sb
    {45, 44.95591, 0, 0, {}},  // Sc
    {74, 73.92248, 0.0089, 5, {{6, 79.91652, 0.4961}, {4, 77.91731, 0.2377}, {2, 75.91921, 0.0937}, {8, 81.9167, 0.0873}, {3, 76.91991, 0.0763}}},  // Se
    {28, 27.97693, 0.92223, 2, {{1, 28.97649, 0.04685}, {2, 29.97377, 0.03092}}},  // Si
    {144, 143.912, 0.0307, 6, {{8, 151.91973, 0.2675}, {10, 153.92221, 0.2275}, {3, 146.91489, 0.1499}, {5, 148.91718, 0.1382}, {4, 147.91482, 0.1124}, {6, 149.91727, 0.0738}}},  // Sm
    {112, 111.90482, 0.0097, 9, {{8, 119.9022, 0.3258}, {6, 117.90161, 0.2422}, {4, 115.90175, 0.1454}, {7, 118.90331, 0.0859}, {5, 116.90296, 0.0768}, {12, 123.90527, 0.0579}, {10, 121.90344, 0.0463}, {2, 113.90278, 0.0066}, {3, 114.90335, 0.0034}}},  // Sn
    {84, 83.91343, 0.0056, 3, {{4, 87.90562, 0.8258}, {2, 85.90926, 0.0986}, {3, 86.90888, 0.07}}},  // Sr
    {180, 179.94747, 0.00012, 1, {{1, 180.948, 0.99988}}},  // Ta
    {159, 158.92534, 0, 0, {}},  // Tb
    {120, 119.90403, 0.0009, 7, {{10, 129.90622, 0.3408}, {8, 127.90446, 0.3174}, {6, 125.9033, 0.1884}, {5, 124.90442, 0.0707}, {4, 123.90282, 0.0474}, {2, 121.90306, 0.0255}, {3, 122.90427, 0.0089}}},  // Te
    {232, 232.03805, 0, 0, {}},  // Th
    {46, 45.95263, 0.0825, 4, {{2, 47.94795, 0.7372}, {1, 46.95176, 0.0744}, {3, 48.94787, 0.0541}, {4, 49.94479, 0.0518}}},  // Ti
    {203, 202.97233, 0.2952, 1, {{2, 204.97441, 0.7048}}},  // Tl
    {169, 168.93421, 0, 0, {}},  // Tm
    {234, 234.04094, 0.00005, 2, {{4, 238.05078, 0.99275}, {1, 235.04392, 0.0072}}},  // U
    {50, 49.94716, 0.0025, 1, {{1, 50.94396, 0.9975}}},  // V
    {180, 179.94671, 0.0012, 4, {{4, 183.95093, 0.3064}, {6, 185.95436, 0.2843}, {2, 181.94821, 0.265}, {3, 182.95022, 0.1431}}},  // W
    {124, 123.9059, 0.00095, 8, {{8, 131.90415, 0.26909}, {5, 128.90478, 0.26401}, {7, 130.90508, 0.21232}, {10, 133.90539, 0.10436}, {12, 135.90722, 0.08857}, {6, 129.90351, 0.04071}, {4, 127.90353, 0.0191}, {2, 125.90427, 0.00089}}},  // Xe
    {89, 88.90585, 0, 0, {}},  // Y
    {168, 167.9339, 0.0013, 6, {{6, 173.93886, 0.3183}, {4, 171.93638, 0.2183}, {5, 172.93821, 0.1613}, {3, 170.93632, 0.1428}, {8, 175.94257, 0.1276}, {2, 169.93476, 0.0304}}},  // Yb
    {64, 63.92915, 0.48268, 4, {{2, 65.92604, 0.27975}, {4, 67.92485, 0.19024}, {3, 66.92713, 0.04102}, {6, 69.92533, 0.00631}}},  // Zn
    {90, 89.9047, 0.5145, 4, {{4, 93.90631, 0.1738}, {2, 91.90504, 0.1715}, {1, 90.90564, 0.1122}, {6, 95.90828, 0.028}}},  // Zr
};
// clang-format on

constexpr ElementTable buildInitialTable() {
    // Zero-initialised, so elements 84..89 start with no isotopes and a light mass of 0. The heavy
    // and abundance counters are the next free slots in the flat arrays.
    ElementTable t{};
    int32_t heavy = 0;
    int32_t abundance = 0;
    for (int e = 0; e < kNaturalElementCount; ++e) {
        const NaturalRow& row = kNatural[e];
        t.nominalMass[e] = row.a0;
        t.lightMass[e] = row.lightMass;
        t.heavyIsotopeCount[e] = row.heavyCount;
        // A monoisotopic element gets no runs: its firstHeavy and firstAbundance stay 0, and its
        // light abundance is not stored.
        if (row.heavyCount == 0) continue;
        t.firstHeavy[e] = heavy;
        t.firstAbundance[e] = abundance;
        // A run holds the light isotope's abundance first, then the heavy ones in row order. Ag
        // gets firstHeavy 0 and firstAbundance 0, with abundance[0]=0.51839, abundance[1]=0.48161
        // and heavyDeltaA[0]=2. Al is skipped, so Ar starts at heavy 1 and abundance 2.
        t.abundance[abundance++] = row.lightAbundance;
        for (int i = 0; i < row.heavyCount; ++i) {
            t.heavyDeltaA[heavy] = row.heavy[i].deltaA;
            t.heavyMass[heavy++] = row.heavy[i].mass;
            t.abundance[abundance++] = row.heavy[i].abundance;
        }
    }
    return t;
}

// Evaluated during compilation, so any write past an array in buildInitialTable is a compile
// error, not a runtime fault.
constexpr ElementTable kInitialTable = buildInitialTable();

// The number of flat-array slots the natural runs fill. It counts the heavy entries and, when
// abundances is set, one more per polyisotopic element for its light isotope.
constexpr int countNaturalEntries(bool abundances) {
    int n = 0;
    for (const NaturalRow& row : kNatural)
        if (row.heavyCount > 0) n += row.heavyCount + (abundances ? 1 : 0);
    return n;
}

// The user-element entries start right after the natural runs.
static_assert(countNaturalEntries(false) == kFirstUserHeavy);
// The abundance runs are one longer per polyisotopic element than the heavy runs, because each
// starts with the light isotope.
static_assert(countNaturalEntries(true) == kFirstUserAbundance);
// The reserved tails must hold all six user elements at their maximum: 9 heavy entries each and 10
// abundances each.
static_assert(kHeavyEntryCount - kFirstUserHeavy >= 6 * kMaxUserHeavyIsotopes);
static_assert(kAbundanceEntryCount - kFirstUserAbundance >= 6 * (kMaxUserHeavyIsotopes + 1));

// Constant-initialised, so it is ready before any other static initialiser could read it.
constinit ElementTable gTable = kInitialTable;

}  // namespace

// Symbols are read in pairs from symbols. For example, element 10 reads "C " and returns "C". An
// index outside 0..89 gives an empty string.
std::string ElementTable::symbol(int element) {
    if (element < 0 || element >= kElementCount) return {};
    std::string s(1, symbols[2 * element]);
    if (symbols[2 * element + 1] != ' ') s += symbols[2 * element + 1];
    return s;
}

namespace {

// The element of a capital and a second letter (' ' for none) in the symbol index, or -1.
int indexedElement(char capital, char second) {
    // Each non-capital character in the index is one element, in order. The first loop finds the
    // capital and counts the elements listed before it. For 'C' it skips "glrsu" (Ag..Au) and "
    // aeir" (B..Br), so e is 10 when C is found.
    const std::string_view index = ElementTable::symbolIndex;
    int e = 0;
    size_t p = 0;
    for (; p < index.size() && index[p] != capital; ++p)
        if (index[p] < 'A' || index[p] > 'Z') ++e;
    // The capital does not appear in the index.
    if (p == index.size()) return -1;
    // The characters after the capital, up to the next capital, are this letter's symbols.
    for (++p; p < index.size() && (index[p] < 'A' || index[p] > 'Z'); ++p, ++e)
        if (index[p] == second) return e;
    // The capital exists, but none of its symbols ends in second, as with "Cx".
    return -1;
}

}  // namespace

std::optional<int> elementIndex(std::string_view symbol) {
    // Only one capital, or a capital and a lowercase letter, can name an element; any other length
    // or byte gives nothing.
    if (symbol.empty() || symbol.size() > 2) return std::nullopt;
    const char capital = symbol[0];
    if (capital < 'A' || capital > 'Z') return std::nullopt;
    const char second = symbol.size() == 2 ? symbol[1] : ' ';
    if (symbol.size() == 2 && (second < 'a' || second > 'z')) return std::nullopt;

    // Every symbol looked up once: a formula reads one per element, and the index's scan cost a
    // small ion's row as much as the rest of reading its formula.
    static const auto elements = [] {
        // Rows are the capitals A..Z, and columns are a..z plus a final column for a one-letter
        // symbol. Pairs that name no element hold -1. The static local is built on the first call
        // only.
        std::array<int16_t, 26 * 27> all{};
        for (size_t c = 0; c < 26; ++c)
            for (size_t s = 0; s < 27; ++s)
                all[c * 27 + s] = static_cast<int16_t>(
                    indexedElement(static_cast<char>('A' + c), s == 26 ? ' ' : static_cast<char>('a' + s)));
        return all;
    }();
    // For "Ca", the row is 2 and the column is 0, so entry 54 holds 11, Ca's index.
    const auto row = static_cast<size_t>(capital - 'A');
    const auto column = second == ' ' ? size_t{26} : static_cast<size_t>(second - 'a');
    const int e = elements[row * 27 + column];
    if (e < 0) return std::nullopt;
    return e;
}

// The mutable table that the parsers, the user-element entry and the engines read.
ElementTable& elementTable() { return gTable; }

// Only the user elements and the reserved heavy and abundance tails are copied back from the
// constant table. The natural elements and their runs are never touched. Because the constant
// table zeroes those slots, every user element returns to having no isotopes.
void resetUserElements() {
    for (int e = kFirstUserElement; e < kElementCount; ++e) {
        gTable.nominalMass[e] = kInitialTable.nominalMass[e];
        gTable.lightMass[e] = kInitialTable.lightMass[e];
        gTable.heavyIsotopeCount[e] = kInitialTable.heavyIsotopeCount[e];
        gTable.firstHeavy[e] = kInitialTable.firstHeavy[e];
        gTable.firstAbundance[e] = kInitialTable.firstAbundance[e];
    }
    // The reserved heavy entries start right after the natural runs, as the static_asserts above
    // require.
    for (int h = kFirstUserHeavy; h < kHeavyEntryCount; ++h) {
        gTable.heavyDeltaA[h] = kInitialTable.heavyDeltaA[h];
        gTable.heavyMass[h] = kInitialTable.heavyMass[h];
    }
    // The abundance tail is reset the same way, from the first slot past the natural abundances to
    // the array's end.
    for (int a = kFirstUserAbundance; a < kAbundanceEntryCount; ++a) gTable.abundance[a] = kInitialTable.abundance[a];
}

// The constant table, with user slots empty. It is unaffected by any user-element entry made since
// start-up.
const ElementTable& initialElementTable() { return kInitialTable; }

}  // namespace mv
