/* The public header is plain C: records and prototypes compile as C11. */
#include <stdio.h>
#include <string.h>

#include "aceops/aceops.h"

int main(void) {
    AceOperators ops;
    BoxRanges tree;
    memset(&ops, 0, sizeof ops);
    memset(&tree, 0, sizeof tree);
    /* Disabled: returns without touching anything. */
    ACE_ALGORITHM_3_1(&tree, &ops);
    if (ops.term_count != 0 || sizeof(AceOperators) != 1680 || sizeof(FmmOperators) != 1104) {
        fprintf(stderr, "unexpected record layout\n");
        return 1;
    }
    printf("C view of the records: AceOperators %u bytes, FmmOperators %u bytes\n",
           (unsigned)sizeof(AceOperators), (unsigned)sizeof(FmmOperators));
    return 0;
}
