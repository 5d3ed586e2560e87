/* A host built against the installed tree: disabled calls change nothing and
 * leave no block behind in the stand-in run time. */
#include <aceops/aceops.h>
#include <aceops/aceops_hostrt.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    static TreeGeometry geometry;
    static BoxRanges tree;
    static LevelTable level;
    static FmmSettings settings;
    static AceOperators ace, ace_before;
    static FmmOperators fmm, fmm_before;
    const double k = 0.63;

    ace.term_count = -7;
    settings.enabled = 1; /* the level switch alone keeps the hybrid off */
    memcpy(&ace_before, &ace, sizeof ace);
    memcpy(&fmm_before, &fmm, sizeof fmm);

    ACE_ALGORITHM_1(&k, &geometry, &tree, &ace, "TRELK     ");
    ACE_ALGORITHM_3_1(&tree, &ace);
    FMM_ACE_ALGORITHM_1(&k, &geometry, &tree, &level, &settings, &fmm);
    FMM_ACE_ALGORITHM_3(&tree, &level, &settings, &fmm);

    if (memcmp(&ace, &ace_before, sizeof ace) != 0 || memcmp(&fmm, &fmm_before, sizeof fmm) != 0) {
        fprintf(stderr, "c consumer: a disabled call changed its record\n");
        return 1;
    }
    if (aceops_hostrt_live_blocks() != 0) {
        fprintf(stderr, "c consumer: the run time holds live blocks\n");
        return 1;
    }
    printf("c consumer: ok\n");
    return 0;
}
