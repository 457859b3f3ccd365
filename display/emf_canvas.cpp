/*
 * Builds an enhanced metafile in memory as the Canvas subclass's drawing output. Each drawing call
 * first runs syncState, which compares the Canvas state with the values last written and records
 * only the differences: map mode, extents, origins, alignment, and new font and pen objects. The
 * call then appends its drawing record and widens the device-pixel bounds. Text is measured from a
 * fixed width table and fixed ascent and descent, not from a device. finish writes the closing
 * records once. It then builds the header last, because the header needs the total size, record
 * count, handle count and bounds known only at that point.
 */
#include "display/emf_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mv {

namespace {

// Arial's advance widths in thousandths of the em, for the printable ASCII characters 32 .. 126.
constexpr short kArialWidths[95] = {
    278,  278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // space .. /
    556,  556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // 0 .. ?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // @ .. O
    667,  778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // P .. _
    333,  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // ` .. o
    556,  556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};      // p .. ~
// Arial's ascent and descent in font units of a 2048-unit em.
constexpr int kAscent = 1854;
constexpr int kDescent = 434;
constexpr int kUnitsPerEm = 2048;

// syncState indexes this by MapMode's underlying value, so the order must follow the enum's Text,
// LoEnglish, HiEnglish, Isotropic.
constexpr uint32_t kMapModeValue[] = {1, 2, 3, 7};  // MM_TEXT, MM_LOENGLISH, MM_HIENGLISH, MM_ISOTROPIC
constexpr uint32_t kStockSystemFont = 0x8000000D;
constexpr uint32_t kStockBlackPen = 0x80000007;
constexpr uint32_t kStockWhiteBrush = 0x80000000;
constexpr uint32_t kStockNullBrush = 0x80000005;

// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// The cast writes the two's-complement pattern, so -1 becomes FF FF FF FF.
void puti(std::string& out, int v) { put32(out, static_cast<uint32_t>(v)); }
void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
// Writes the float's bit pattern as it is, not a converted integer.
void putFloat(std::string& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put32(out, bits);
}

// UTF-16LE of text; bytes outside ASCII become '?', as the drawing writes ASCII only.
std::string utf16(std::string_view text) {
    std::string out;
    // One UTF-16 unit per input byte: the two UTF-8 bytes of an accented letter become two '?'
    // characters.
    for (char c : text) put16(out, static_cast<unsigned char>(c) < 0x80 ? static_cast<uint16_t>(c) : uint16_t{'?'});
    return out;
}

// Records and the description must be multiples of 4 bytes: a size of 6 grows to 8.
void pad4(std::string& s) {
    while (s.size() % 4) s.push_back('\0');
}

}  // namespace

EmfCanvas::EmfCanvas(const DeviceCaps& reference, const Rect& frame, const std::string& application,
                     const std::string& picture)
    : Canvas(reference, false), reference_(reference), frame_(frame) {
    // Application name, a null, picture name, then two nulls, so the string ends doubly
    // terminated.
    description_ = utf16(application);
    put16(description_, 0);
    description_ += utf16(picture);
    put16(description_, 0);
    put16(description_, 0);
}

// A positive height is taken as the cell height. A negative one is the em size, scaled up by
// (ascent + descent) / em: -20 gives 20 × 2288 / 2048 = 22.34 → 22. Zero falls back to 16.
int EmfCanvas::cellHeight() const {
    const int h = font().height;
    if (h > 0) return h;
    if (h < 0) return static_cast<int>(std::lround(-h * double(kAscent + kDescent) / kUnitsPerEm));
    return 16;
}

int EmfCanvas::charWidth(char c) const {
    const int h = font().height;
    // The em size, found by undoing cellHeight's scaling: 22 gives about 19.69, and -20 gives 20.
    const double em = h > 0 ? h * double(kUnitsPerEm) / (kAscent + kDescent) : (h < 0 ? -h : 16);
    const unsigned char u = static_cast<unsigned char>(c);
    // Characters outside 32..126 count as 556 thousandths: at em 20, 20 × 556 / 1000 = 11.12 → 11.
    const int w = (u >= 32 && u < 127) ? kArialWidths[u - 32] : 556;
    return static_cast<int>(std::lround(em * w / 1000.0));
}

TextMetrics EmfCanvas::textMetrics() const {
    TextMetrics m;
    m.height = cellHeight();
    // Cell 22 gives ascent 22 × 1854 / 2288 = 17.83 → 18, so descent is 4.
    m.ascent = static_cast<int>(std::lround(m.height * double(kAscent) / (kAscent + kDescent)));
    m.descent = m.height - m.ascent;
    m.aveCharWidth = charWidth('x');
    m.maxCharWidth = charWidth('W');
    m.weight = font().weight;
    return m;
}

// The sum of rounded per-character widths, the same widths the text record's spacing array uses,
// so measured and drawn widths agree. Empty text has width 0.
Size EmfCanvas::textExtent(std::string_view text) const {
    int w = 0;
    for (char c : text) w += charWidth(c);
    return {w, cellHeight()};
}

// Type, then total size (8 + 4 per word), then the words: a one-word SetMapMode record is 12
// bytes. Every record is counted for the header.
void EmfCanvas::record(uint32_t type, const std::vector<uint32_t>& words) {
    std::string body;
    for (uint32_t w : words) put32(body, w);
    std::string rec;
    put32(rec, type);
    put32(rec, static_cast<uint32_t>(8 + body.size()));
    records_ += rec + body;
    ++recordCount_;
}

// The caller has already written the type and size into the bytes.
void EmfCanvas::appendRecord(const std::string& whole) {
    records_ += whole;
    ++recordCount_;
}

void EmfCanvas::syncState(bool objects) {
    auto u = [](int v) { return static_cast<uint32_t>(v); };
    // The first call writes every setting, because synced_ starts false. Later calls write only
    // what changed since the last record.
    if (!synced_ || mapMode() != mode_) {
        mode_ = mapMode();
        record(Emr::SetMapMode, {kMapModeValue[static_cast<int>(mode_)]});
        windowExt_ = viewportExt_ = Size{-1, -1};  // the mode resets them
    }
    // Only Isotropic takes explicit extents. The other modes fix their own.
    if (mode_ == MapMode::Isotropic) {
        if (windowExt() != windowExt_) {
            windowExt_ = windowExt();
            record(Emr::SetWindowExtEx, {u(windowExt_.cx), u(windowExt_.cy)});
        }
        if (viewportExt() != viewportExt_) {
            viewportExt_ = viewportExt();
            record(Emr::SetViewportExtEx, {u(viewportExt_.cx), u(viewportExt_.cy)});
        }
    }
    if (!synced_ || windowOrg() != windowOrg_) {
        windowOrg_ = windowOrg();
        record(Emr::SetWindowOrgEx, {u(windowOrg_.x), u(windowOrg_.y)});
    }
    if (!synced_ || viewportOrg() != viewportOrg_) {
        viewportOrg_ = viewportOrg();
        record(Emr::SetViewportOrgEx, {u(viewportOrg_.x), u(viewportOrg_.y)});
    }
    if (!synced_ || textAlign() != align_) {
        align_ = textAlign();
        record(Emr::SetTextAlign, {align_});
    }
    // The payload is 92 bytes after the handle: five ints, eight bytes, and a 64-byte face of at
    // most 31 characters plus nulls. Each change gets a fresh handle, and the old object is
    // deleted only after the new one is selected.
    if (objects && (!synced_ || !(font() == font_))) {
        font_ = font();
        const uint32_t handle = nextHandle_++;
        std::string rec;
        put32(rec, Emr::ExtCreateFontIndirectW);
        put32(rec, 8 + 4 + 92);
        put32(rec, handle);
        puti(rec, font_.height);
        puti(rec, font_.width);
        puti(rec, font_.escapement);
        puti(rec, font_.orientation);
        puti(rec, font_.weight);
        for (uint8_t b : {uint8_t(font_.italic), uint8_t(font_.underline), uint8_t(font_.strikeOut), font_.charSet,
                          font_.outPrecision, font_.clipPrecision, font_.quality, font_.pitchAndFamily})
            rec.push_back(static_cast<char>(b));
        std::string face = utf16(font_.faceName.substr(0, 31));
        face.resize(64, '\0');
        rec += face;
        appendRecord(rec);
        record(Emr::SelectObject, {handle});
        if (fontHandle_) record(Emr::DeleteObject, {fontHandle_});
        fontHandle_ = handle;
    }
    if (objects && (!synced_ || !(pen() == pen_))) {
        pen_ = pen();
        const uint32_t handle = nextHandle_++;
        // Packed red-low: r 255, g 0, b 0 gives 0x0000FF.
        const uint32_t colour = pen_.colour.r | (uint32_t(pen_.colour.g) << 8) | (uint32_t(pen_.colour.b) << 16);
        // The words are handle, style, width in logical units, an unused second width, and colour.
        record(Emr::CreatePen, {handle, 0u /* PS_SOLID */, u(pen_.width), 0u, colour});
        record(Emr::SelectObject, {handle});
        if (penHandle_) record(Emr::DeleteObject, {penHandle_});
        penHandle_ = handle;
    }
    // The objects=false call from finish also sets this, but it skips font and pen only when they
    // were written before.
    synced_ = true;
}

void EmfCanvas::include(double left, double top, double right, double bottom) {
    // Empty bounds are marked by right < left. The first drawing replaces them, later ones form
    // the union, and floor and ceil round outward, so 2.5..7.5 becomes 2..8.
    if (bounds_.right < bounds_.left) {  // nothing drawn yet
        bounds_ = {static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)),
                   static_cast<int>(std::ceil(right)), static_cast<int>(std::ceil(bottom))};
        return;
    }
    bounds_.left = std::min(bounds_.left, static_cast<int>(std::floor(left)));
    bounds_.top = std::min(bounds_.top, static_cast<int>(std::floor(top)));
    bounds_.right = std::max(bounds_.right, static_cast<int>(std::ceil(right)));
    bounds_.bottom = std::max(bounds_.bottom, static_cast<int>(std::ceil(bottom)));
}

void EmfCanvas::includeStroke(Point from, Point to) {
    const Point a = toDevice(from);
    const Point b = toDevice(to);
    // A 3-pixel pen on a device line from (10,10) to (20,10) covers x 8.5..21.5 and y 8.5..11.5,
    // stored as 8..22 and 8..12.
    const double half = devicePenWidth(pen()) / 2.0;
    include(std::min(a.x, b.x) - half, std::min(a.y, b.y) - half, std::max(a.x, b.x) + half, std::max(a.y, b.y) + half);
}

// The text's cell as a reader of the file draws it: placed by the alignment, turned by the
// escapement about the reference point.
void EmfCanvas::includeText(Point reference, std::string_view text, unsigned align) {
    const double w = deviceWidth(textExtent(text).cx);
    const double h = deviceHeight(cellHeight());
    const TextMetrics m = textMetrics();
    const double ascent = m.height > 0 ? h * m.ascent / m.height : h;
    const CellOffset o = alignedCellOffset(align, w, h, ascent);
    // Divides by 1800 and multiplies by π, treating the escapement as tenths of a degree: 900
    // turns a quarter turn.
    const double turn = seenEscapement(font().escapement) * std::acos(-1.0) / 1800.0;
    const double c = std::cos(turn);
    const double sn = std::sin(turn);
    const Point at = toDevice(reference);
    double left = at.x, top = at.y, right = at.x, bottom = at.y;
    // Rotates the cell's four corners about the reference point and keeps their bounding box. With
    // no turn this is at.x + u, at.y + v.
    for (double u : {o.u, o.u + w}) {
        for (double v : {o.v, o.v + h}) {
            // u along the text, v down it; on the device y grows downward.
            const double x = at.x + u * c + v * sn;
            const double y = at.y - u * sn + v * c;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    include(left, top, right, bottom);
}

void EmfCanvas::drawTextAt(Point reference, std::string_view text, unsigned align) {
    syncState();
    includeText(reference, text, align);
    const std::string chars = utf16(text);
    std::string str = chars;
    pad4(str);
    // The fixed part runs to byte 76: type, size, bounds, graphics mode, two floats, reference
    // point, count, string offset, options, rectangle and spacing offset. For "AB" the string
    // takes 4 bytes, the spacing array starts at 80 and the record is 88 bytes.
    constexpr uint32_t kStringOffset = 76;
    std::string rec;
    put32(rec, Emr::ExtTextOutW);
    put32(rec, static_cast<uint32_t>(kStringOffset + str.size() + 4 * text.size()));
    for (int v : {0, 0, -1, -1}) puti(rec, v);  // bounds not computed
    put32(rec, graphicsMode() == GraphicsMode::Advanced ? 2u : 1u);
    putFloat(rec, 0.0f);
    putFloat(rec, 0.0f);
    puti(rec, reference.x);
    puti(rec, reference.y);
    // A count of bytes, which matches the UTF-16 units because utf16 writes one unit per byte.
    put32(rec, static_cast<uint32_t>(text.size()));
    put32(rec, kStringOffset);
    put32(rec, 0);  // options
    for (int v : {0, 0, -1, -1}) puti(rec, v);
    put32(rec, static_cast<uint32_t>(kStringOffset + str.size()));
    rec += str;
    for (char c : text) puti(rec, charWidth(c));
    appendRecord(rec);
}

void EmfCanvas::drawLine(Point from, Point to) {
    syncState();
    auto u = [](int v) { return static_cast<uint32_t>(v); };
    // MoveToEx is skipped when the file's pen position already equals the start, so chained lineTo
    // calls write only LineTo records.
    if (!havePosition_ || !(position_ == from)) record(Emr::MoveToEx, {u(from.x), u(from.y)});
    record(Emr::LineTo, {u(to.x), u(to.y)});
    position_ = to;
    havePosition_ = true;
    includeStroke(from, to);
}

void EmfCanvas::drawRectangle(const Rect& r) {
    syncState();
    auto u = [](int v) { return static_cast<uint32_t>(v); };
    // A reader's default brush may be any colour: the frame is an outline over nothing.
    if (!hollowBrush_) {
        // Selected once per file. finish restores a stock brush only when this ran.
        record(Emr::SelectObject, {kStockNullBrush});
        hollowBrush_ = true;
    }
    record(Emr::Rectangle, {u(r.left), u(r.top), u(r.right), u(r.bottom)});
    includeStroke({r.left, r.top}, {r.right, r.bottom});
}

// The closing records are written on the first call only. Later calls rebuild the same bytes.
std::string EmfCanvas::finish() {
    if (!finished_) {
        // The fonts and pens selected back at the end are the device's own: stock objects.
        syncState(false);
        record(Emr::SelectObject, {kStockSystemFont});
        record(Emr::SelectObject, {kStockBlackPen});
        if (hollowBrush_) record(Emr::SelectObject, {kStockWhiteBrush});
        if (fontHandle_) record(Emr::DeleteObject, {fontHandle_});
        if (penHandle_) record(Emr::DeleteObject, {penHandle_});
        // An empty palette, its offset 16, and the record's own size 20 repeated.
        record(Emr::Eof, {0u, 16u, 20u});
        finished_ = true;
    }
    std::string desc = description_;
    pad4(desc);
    constexpr uint32_t kHeaderBase = 108;
    // The description follows the 108-byte fixed header. Application "A" and picture "B" make 10
    // bytes, that is 5 units, padded to 12, so the header is 120.
    const uint32_t headerSize = kHeaderBase + static_cast<uint32_t>(desc.size());
    std::string h;
    put32(h, Emr::Header);
    put32(h, headerSize);
    const Rect b = bounds_.right < bounds_.left ? Rect{0, 0, -1, -1} : bounds_;
    for (int v : {b.left, b.top, b.right, b.bottom}) puti(h, v);
    for (int v : {frame_.left, frame_.top, frame_.right, frame_.bottom}) puti(h, v);
    put32(h, 0x464D4520);  // " EMF"
    put32(h, 0x10000);
    // The whole file size. recordCount_ started at 1 to count the header itself.
    put32(h, static_cast<uint32_t>(headerSize + records_.size()));
    put32(h, recordCount_);
    // Handles are numbered from 1, so nextHandle_ counts them together with the reserved index 0.
    put16(h, static_cast<uint16_t>(nextHandle_));
    put16(h, 0);
    put32(h, static_cast<uint32_t>(description_.size() / 2));
    put32(h, kHeaderBase);
    put32(h, 0);  // palette entries
    puti(h, reference_.horzRes);
    puti(h, reference_.vertRes);
    puti(h, reference_.horzSize);
    puti(h, reference_.vertSize);
    put32(h, 0);  // pixel format
    put32(h, 0);
    put32(h, 0);  // OpenGL
    // Millimetres times 1000 give micrometres.
    puti(h, reference_.horzSize * 1000);
    puti(h, reference_.vertSize * 1000);
    return h + desc + records_;
}

}  // namespace mv
