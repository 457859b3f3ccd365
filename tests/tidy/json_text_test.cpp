#include "tidy/tidy.h"

#include <gtest/gtest.h>

#include <string>

namespace mv {
namespace {

// A text as the JSON result writes it, taken from the name member.
std::string jsonText(const std::string& text) {
    TidyResult r;
    r.name = text;
    const std::string out = renderJson(r);
    const std::string key = "\"name\":";
    const size_t at = out.find(key);
    if (at == std::string::npos) return "(no name member)";
    const size_t end = out.find(",\"cancelled\"", at);
    return out.substr(at + key.size(), end - at - key.size());
}

TEST(JsonText, EscapesWhatJsonRequiresAndKeepsUtf8) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"MVSet1", R"("MVSet1")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\r\t", R"("\n\r\t")"},
        {"\x01 \x1f~\x7f", R"("\u0001 \u001f~\u007f")"},
        {"CuSO4\xc2\xb7H2O", "\"CuSO4\xc2\xb7H2O\""},  // U+00B7 stays as its UTF-8 bytes
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // four-byte character
        // Bytes that start no UTF-8 character are written as the code point of the byte.
        {"x\xe9y", R"("x\u00e9y")"},
        {"\xc3", R"("\u00c3")"},                      // cut short at the end
        {"\xc0\xaf", R"("\u00c0\u00af")"},            // overlong form of '/'
        {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},  // a surrogate's code point
    };
    for (const Case& c : cases) EXPECT_EQ(jsonText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mv
