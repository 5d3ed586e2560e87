// The method argument of ACE_ALGORITHM_1: ten characters, compared with the
// keyword "TRELK" as the host's run time compares texts (the shorter padded
// with blanks), so it matches exactly when it is the keyword in upper case
// followed by five blanks.
#ifndef ACEOPS_BOUNDARY_METHOD_H
#define ACEOPS_BOUNDARY_METHOD_H

namespace aceops::boundary {

inline constexpr const char *method_keyword = "TRELK";

// Through the host's run time (for_cpstr): the comparison a set-up makes,
// and a call the host's run time sees.
bool method_is_keyword(const char *method);

// The same comparison made here, without a run-time call: for checks that
// must leave the call sequence untouched.
bool method_is_keyword_quietly(const char *method);

// Not the keyword, but the keyword once case and blanks are ignored
// ("trelk", " TRELK"): text a host almost certainly meant as the keyword.
bool method_resembles_keyword(const char *method);

}  // namespace aceops::boundary

#endif
