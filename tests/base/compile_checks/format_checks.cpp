// Compiled, not run, by the FormatCChecks tests: each REFUSE_* case must not compile, the file without
// one must.
#include "base/textfmt.h"

#include <string>

std::string check(int i, long long ll, double d, long double ld, const char* s, void* p) {
    std::string r = mv::formatC("%d %lld %.3f %.5LE %s %5.*f", i, ll, d, ld, s, 2, d);
#if defined(REFUSE_POINTER)
    r += mv::formatC("%p", p);
#elif defined(REFUSE_HEX_FLOAT)
    r += mv::formatC("%a", d);
#elif defined(REFUSE_WRITE_BACK)
    r += mv::formatC("%n", &i);
#elif defined(REFUSE_DOUBLE_FOR_L)
    r += mv::formatC("%Lf", d);
#elif defined(REFUSE_WIDE_FOR_INT)
    r += mv::formatC("%d", ll);
#elif defined(REFUSE_MISSING_ARGUMENT)
    r += mv::formatC("%d %d", i);
#elif defined(REFUSE_STRING_OBJECT)
    r += mv::formatC("%s", std::string(s));
#elif defined(REFUSE_BOOL_FOR_INT)
    r += mv::formatC("%d", i > 0);
#endif
    (void)p;
    return r;
}
