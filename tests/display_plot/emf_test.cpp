/*
 * Checks the metafile export of the spectrum plot by parsing the written bytes back. Small
 * little-endian readers pull 32-bit fields and ASCII-range UTF-16 text out of the file, and
 * records() splits it into the chain of EMF records. Each test then checks header fields, record
 * kinds, geometry and texts against a one-segment profile. ExportFixture gives every test a
 * document holding that profile, a scripted prompter that supplies save paths, and a temporary
 * path that is removed afterwards. One test also runs an external converter and inspects the SVG
 * it produces.
 */
#include "display/emf_canvas.h"
#include "display/spectrum_export.h"

#include "tests/display_plot/plot_fixture.h"
#include "tests/support/scripted_prompter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mv {
namespace {

using test::ProfileFixture;

// Builds the little-endian value from the highest byte down, so each shift moves earlier bytes up;
// bytes 20 45 4D 46 give 0x464D4520. The cast to unsigned char keeps bytes above 0x7F from
// sign-extending. Callers must keep at + 4 within the string.
uint32_t u32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}
// Same four bytes read as signed, for coordinates, heights and escapements that may be negative.
int32_t i32(const std::string& b, size_t at) { return static_cast<int32_t>(u32(b, at)); }
// Keeps only the low byte of each UTF-16LE unit, so only ASCII text reads back correctly; chars
// counts units, not bytes.
std::string utf16At(const std::string& b, size_t at, size_t chars) {
    std::string s;
    for (size_t i = 0; i < chars; ++i) s.push_back(static_cast<char>(b[at + 2 * i]));
    return s;
}

// size is the record's own stored length in bytes, so at + size is where the next record starts.
struct EmfRecord {
    uint32_t type;
    size_t at;
    uint32_t size;
};

// Steps from offset 0 by each record's size field. It stops at a size below 8, a size that is not
// a multiple of 4, or a record running past the end, so a broken chain gives a shorter list
// instead of reading out of range. The tests compare that length with the header's record count.
std::vector<EmfRecord> records(const std::string& b) {
    std::vector<EmfRecord> out;
    for (size_t at = 0; at + 8 <= b.size();) {
        const uint32_t size = u32(b, at + 4);
        if (size < 8 || size % 4 || at + size > b.size()) break;
        out.push_back({u32(b, at), at, size});
        at += size;
    }
    return out;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 907 and 605 are 240 mm and 160 mm at 1920 / 508 pixels per millimetre (907.1 and 604.7),
// rounded.
TEST(Metafile, SizesOnA1920PixelDisplayOf508Millimetres) {
    const MetafileSizes s = metafileSizes(PlotScreen{508, 1920, 286, 1080});
    EXPECT_EQ(s.width, 907);
    EXPECT_EQ(s.height, 605);
    EXPECT_EQ(s.fontHeight, 20);
    EXPECT_EQ(s.tick, 12);
    EXPECT_EQ(s.labelGap, 18);
    EXPECT_EQ(s.penWidth, 2);
}

// The process id in the path keeps concurrent test runs from writing the same file.
struct ExportFixture : ::testing::Test {
    ProfileFixture f{{100.0}};
    MarvolenDocument doc;
    test::ScriptedPrompter prompter;
    std::string path =
        (std::filesystem::temp_directory_path() / ("mv_emf_" + std::to_string(::getpid()) + ".emf")).string();
    PlotTitles titles{"C6H12O6", "", "", ""};
    PlotScreen screen{508, 1920, 286, 1080};

    // The data set is copied in first because spectrumPlotted works on doc.dataSet(), which the
    // numbering test reads back.
    void SetUp() override {
        doc.dataSet() = f.data;
        doc.spectrumPlotted();
    }
    void TearDown() override { std::remove(path.c_str()); }
};

TEST_F(ExportFixture, TheFileReadsBackWithHeaderFrameDescriptionAndDrawing) {
    prompter.savePaths.push_back(path);
    ASSERT_TRUE(exportSpectrum(doc, prompter, titles, screen));
    const std::string b = readFile(path);
    ASSERT_GE(b.size(), 108u);
    EXPECT_EQ(u32(b, 0), Emr::Header);
    // Header offsets 24 to 36 hold the frame in 0.01 mm, 48 the file size, 52 the record count, 60
    // and 64 the description's length and offset.
    EXPECT_EQ(u32(b, 40), 0x464D4520u);  // " EMF"
    EXPECT_EQ((std::vector<int32_t>{i32(b, 24), i32(b, 28), i32(b, 32), i32(b, 36)}),
              (std::vector<int32_t>{0, 0, 24000, 16000}));  // 240 mm x 160 mm in 0.01 mm
    EXPECT_EQ(u32(b, 48), b.size());
    // "Marvolen" (8), a NUL, the 29-character title and two NULs make 40 units.
    const uint32_t nDesc = u32(b, 60);
    ASSERT_EQ(nDesc, 40u);
    EXPECT_EQ(utf16At(b, u32(b, 64), nDesc), std::string("Marvolen\0Isotope Cluster Mass Spectrum\0\0", 40));

    const auto recs = records(b);
    EXPECT_EQ(recs.size(), u32(b, 52));
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs.back().type, Emr::Eof);
    EXPECT_EQ(recs.back().at + recs.back().size, b.size());

    std::map<uint32_t, int> count;
    std::vector<std::string> texts;
    std::vector<int32_t> fontHeights, escapements, penWidths;
    bool isotropic = false;
    // Only records the picture needs; the graphics mode travels in each text record (a stray
    // record 67 would be read as SelectClipPath and clip everything away in viewers).
    const std::set<uint32_t> known{Emr::Header,           Emr::SetWindowExtEx,   Emr::SetWindowOrgEx,
                                   Emr::SetViewportExtEx, Emr::SetViewportOrgEx, Emr::Eof,
                                   Emr::SetMapMode,       Emr::SetTextAlign,     Emr::MoveToEx,
                                   Emr::SelectObject,     Emr::CreatePen,        Emr::DeleteObject,
                                   Emr::Rectangle,        Emr::LineTo,           Emr::ExtCreateFontIndirectW,
                                   Emr::ExtTextOutW};
    // An ExtTextOutW record keeps its graphics mode at +24, reference point at +36, character
    // count at +44 and text offset, relative to the record, at +48. A font's LOGFONTW starts at
    // +12 with its escapement at +20 and face name at +40. A pen's width is at +16.
    for (const auto& r : recs) {
        EXPECT_TRUE(known.count(r.type)) << "record type " << r.type;
        ++count[r.type];
        if (r.type == Emr::ExtTextOutW) {
            EXPECT_EQ(u32(b, r.at + 24), 2u);  // GM_ADVANCED
        }
        // Map mode 7 is MM_ISOTROPIC.
        if (r.type == Emr::SetMapMode && u32(b, r.at + 8) == 7) isotropic = true;
        if (r.type == Emr::SetWindowExtEx) {
            EXPECT_EQ((std::pair{i32(b, r.at + 8), i32(b, r.at + 12)}), (std::pair{907, 605}));
        }
        if (r.type == Emr::ExtCreateFontIndirectW) {
            fontHeights.push_back(i32(b, r.at + 12));
            escapements.push_back(i32(b, r.at + 20));
            EXPECT_EQ(utf16At(b, r.at + 12 + 28, 5), "Arial");
        }
        if (r.type == Emr::CreatePen) penWidths.push_back(i32(b, r.at + 16));
        if (r.type == Emr::Rectangle) {
            EXPECT_EQ((std::vector<int32_t>{i32(b, r.at + 8), i32(b, r.at + 12), i32(b, r.at + 16), i32(b, r.at + 20)}),
                      (std::vector<int32_t>{90, 30, 861, 484}));
        }
        if (r.type == Emr::ExtTextOutW) texts.push_back(utf16At(b, r.at + u32(b, r.at + 48), u32(b, r.at + 44)));
    }
    // The single frame, at least 73 lines, the 20-unit font from metafileSizes, an upward axis
    // title (escapement 900, in tenths of a degree) and one pen of width 2.
    EXPECT_TRUE(isotropic);
    EXPECT_EQ(count[Emr::Rectangle], 1);
    EXPECT_GE(count[Emr::LineTo], 60 + 6 + 7);  // profile, intensity ticks, m/z ticks
    EXPECT_EQ(fontHeights.front(), 20);
    EXPECT_NE(std::find(escapements.begin(), escapements.end(), 900), escapements.end());
    EXPECT_EQ(penWidths, std::vector<int32_t>{2});
    for (const char* t : {"0", "100", "Relative Intensity", "100.00", "Mass/Charge",
                          "Spectrum of the Isotope Cluster of ", "[C", "12", "]", "+1"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
}

// The header's bounds enclose everything drawn, rotated axis title and title formulas included, and
// the frame is drawn with a hollow brush selected (a reader's default brush may be black).
TEST_F(ExportFixture, BoundsEncloseTheTextsAndTheFrameIsHollow) {
    // The metafile is rendered straight to a string, with no prompter involved; rclBounds sits at
    // offsets 8 to 20.
    const std::string b = renderSpectrumMetafile(f.data, titles, screen);
    const Rect bounds{i32(b, 8), i32(b, 12), i32(b, 16), i32(b, 20)};
    // On the 907 x 605 picture (20-pixel font, 15-pixel small font, tick 12, gap 18, pen 2): the
    // axis title's cell, turned upwards with its bottom at x = left / 2 = 45, reaches x = 25; the
    // title line lies at 484 + 18 + 20 + 30 = 552 and its subscripts 10 lower, 15 high, to 577.
    EXPECT_LE(bounds.left, 25);
    EXPECT_GE(bounds.bottom, 577);
    EXPECT_LE(bounds.right, 907);
    EXPECT_LE(bounds.bottom, 605);
    EXPECT_GE(bounds.top, 0);
    const auto recs = records(b);
    bool hollow = false;
    for (const auto& r : recs) {
        // A stock-object handle carries the high bit; index 5 is NULL_BRUSH.
        if (r.type == Emr::SelectObject && u32(b, r.at + 8) == 0x80000005u) hollow = true;  // NULL_BRUSH
        if (r.type == Emr::Rectangle) {
            EXPECT_TRUE(hollow) << "the frame is drawn before a hollow brush is selected";
        }
        if (r.type == Emr::ExtTextOutW) {
            const Point at{i32(b, r.at + 36), i32(b, r.at + 40)};  // the reference point
            EXPECT_TRUE(at.x >= bounds.left && at.x <= bounds.right && at.y >= bounds.top && at.y <= bounds.bottom)
                << utf16At(b, r.at + u32(b, r.at + 48), u32(b, r.at + 44));
        }
    }
}

// An independent reader (emf2svg, Debian's emf2svg package) shows the whole picture: the title, the
// axis titles and the labels inside the drawing it converts to, and an outlined, unfilled frame.
TEST_F(ExportFixture, AnIndependentConverterShowsTheWholePicture) {
    // On CI a missing tool fails the test instead of skipping it, so the check cannot quietly drop
    // out.
    if (std::system("command -v emf2svg-conv > /dev/null 2>&1") != 0) {
        if (std::getenv("CI")) FAIL() << "emf2svg-conv is missing: scripts/deps.sh installs it";
        GTEST_SKIP() << "emf2svg-conv is not installed";
    }
    {
        // The stream is scoped so it is flushed and closed before the converter reads the file.
        std::ofstream out(path, std::ios::binary);
        out << renderSpectrumMetafile(f.data, titles, screen);
    }
    const std::string svgPath = path + ".svg";
    ASSERT_EQ(std::system(("emf2svg-conv -i '" + path + "' -o '" + svgPath + "'").c_str()), 0);
    const std::string svg = readFile(svgPath);
    std::remove(svgPath.c_str());
    ASSERT_FALSE(svg.empty());

    // The drawing shown: the picture's width and height, moved by its translation.
    auto number = [&](const std::string& key, size_t from = 0) {
        const size_t at = svg.find(key, from);
        return at == std::string::npos ? -1.0 : std::atof(svg.c_str() + at + key.size());
    };
    const double width = number("width=\"");
    const double height = number("height=\"");
    const size_t translate = svg.find("translate(");
    ASSERT_NE(translate, std::string::npos);
    // The offset 10 skips "translate("; negating the translation gives the drawing's origin in the
    // SVG's coordinates.
    const double dx = -std::atof(svg.c_str() + translate + 10);
    const double dy = -std::atof(svg.c_str() + svg.find(',', translate) + 1);
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);

    std::vector<std::string> shown;
    // The offset 9 skips "<![CDATA["; a text element without CDATA is recorded as empty.
    for (size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
        const size_t end = svg.find("</text>", at);
        ASSERT_NE(end, std::string::npos);
        const std::string element = svg.substr(at, end - at);
        const size_t open = element.find("<![CDATA[");
        const std::string text =
            open == std::string::npos ? "" : element.substr(open + 9, element.find("]]>") - open - 9);
        const double x = std::atof(element.c_str() + element.find(" x=\"") + 4);
        const double y = std::atof(element.c_str() + element.find(" y=\"") + 4);
        // Baselines lie inside the drawing (the upward axis title is placed by its own turn).
        if (element.find("rotate(") == std::string::npos) {
            EXPECT_TRUE(x >= dx && x <= dx + width && y >= dy && y <= dy + height) << text << " at " << x << "," << y;
        }
        shown.push_back(text);
    }
    for (const char* t : {"Spectrum of the Isotope Cluster of ", "Relative Intensity", "Mass/Charge", "100.00", "[C"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), t), shown.end()) << t;
    // The first rect is taken to be the frame, which must be outlined and unfilled.
    const size_t rect = svg.find("<rect");
    ASSERT_NE(rect, std::string::npos);
    const std::string frame = svg.substr(rect, svg.find("/>", rect) - rect);
    EXPECT_NE(frame.find("fill=\"none\""), std::string::npos) << frame;
}

TEST_F(ExportFixture, NumberingAndFailedWrite) {
    // Each export consumes one save path, and each dialog's proposed name is logged in messages.
    // Both exports propose Spectrum1 because no new plot came between them.
    prompter.savePaths = {path, path};
    ASSERT_TRUE(exportSpectrum(doc, prompter, titles, screen));
    ASSERT_TRUE(exportSpectrum(doc, prompter, titles, screen));
    doc.spectrumPlotted();  // a new plot takes the next number
    prompter.savePaths = {std::string("/nonexistent-dir/x.emf")};
    EXPECT_FALSE(exportSpectrum(doc, prompter, titles, screen));
    EXPECT_EQ(prompter.messages, (std::vector<std::string>{"save dialog: Spectrum1.emf", "save dialog: Spectrum1.emf",
                                                           "save dialog: Spectrum2.emf", kMetafileNotCopied}));
    EXPECT_EQ(doc.dataSet().spectrumName, "Spectrum3");  // the failed export still took its number
    // Cancel leaves the numbering.
    doc.spectrumPlotted();
    // With savePaths used up, the prompter gives no path, and this counts as a cancel: the number
    // is neither advanced nor marked taken.
    EXPECT_FALSE(exportSpectrum(doc, prompter, titles, screen));
    EXPECT_EQ(doc.dataSet().spectrumNumber, 3);
    EXPECT_FALSE(doc.dataSet().spectrumNumberTaken);
}

}  // namespace
}  // namespace mv
