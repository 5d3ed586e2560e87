/*
 * Compares the host's method text with the keyword: through the run time, locally without a
 * run-time call, or loosely to spot a near miss. The text is taken as ten characters and needs no
 * terminating null.
 */
#include "boundary/method.h"

#include <cstdint>
#include <string>

#include "aceops/fortran_runtime.h"

namespace aceops::boundary {

namespace {
constexpr const char *keyword = method_keyword;
constexpr int32_t keyword_length = 5;
// The quiet comparison indexes the keyword up to this length, so the two must agree.
static_assert(std::char_traits<char>::length(method_keyword) == keyword_length);
constexpr int32_t method_length = 10;
constexpr int32_t relation_equal = 2;
}  // namespace

bool method_is_keyword(const char *method) {
    return for_cpstr(method, method_length, keyword, keyword_length, relation_equal) != 0;
}

bool method_is_keyword_quietly(const char *method) {
    for (int32_t i = 0; i < method_length; ++i)
        if (method[i] != (i < keyword_length ? keyword[i] : ' ')) return false;
    return true;
}

bool method_resembles_keyword(const char *method) {
    std::string letters;
    for (int32_t i = 0; i < method_length; ++i) {
        const char c = method[i];
        // Blanks are dropped wherever they stand, so "Tr elk" also becomes "TRELK".
        if (c != ' ') letters += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return letters == keyword && !method_is_keyword_quietly(method);
}

}  // namespace aceops::boundary
