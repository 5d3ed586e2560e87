#include "boundary/method.h"

#include <cstdint>

#include "aceops/fortran_runtime.h"

namespace aceops::boundary {

namespace {
constexpr char keyword[] = "TRELK";
constexpr int32_t keyword_length = sizeof keyword - 1;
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

}  // namespace aceops::boundary
