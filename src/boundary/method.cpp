#include "boundary/method.h"

#include "aceops/fortran_runtime.h"

namespace aceops::boundary {

namespace {
constexpr int32_t method_length = 10;
constexpr int32_t relation_equal = 2;
}  // namespace

bool method_is_trelk(const char *method) {
    return for_cpstr(method, method_length, "TRELK", 5, relation_equal) != 0;
}

}  // namespace aceops::boundary
