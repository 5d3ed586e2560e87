#ifndef ACEOPS_BOUNDARY_METHOD_H
#define ACEOPS_BOUNDARY_METHOD_H

namespace aceops::boundary {

// True when the host's ten-character method argument is the keyword "TRELK"
// followed by blanks, as the host's run time compares texts.
bool method_is_trelk(const char *method);

}  // namespace aceops::boundary

#endif
