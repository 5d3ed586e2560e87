// The aceops tool: loads libaceops.so by its exported entry points, exactly as
// a host does, and runs it on a host-side octree.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "aceops/aceops.h"
#include "aceops_hostrt.h"
#include "uniform_octree.h"

namespace {

struct Library {
    void *handle = nullptr;
    decltype(&ACE_ALGORITHM_1) ace_setup = nullptr;
    decltype(&ACE_ALGORITHM_3_1) ace_release = nullptr;
    decltype(&aceops_hostrt_statistics) statistics = nullptr;
};

template <class F> F symbol(void *handle, const char *name) {
    void *address = dlsym(handle, name);
    if (address == nullptr) {
        std::fprintf(stderr, "aceops: %s not found: %s\n", name, dlerror());
        std::exit(1);
    }
    return reinterpret_cast<F>(address);
}

Library load(const std::string &path) {
    Library lib;
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib.handle == nullptr) {
        std::fprintf(stderr, "aceops: cannot load %s: %s\n", path.c_str(), dlerror());
        std::exit(1);
    }
    lib.ace_setup = symbol<decltype(lib.ace_setup)>(lib.handle, "ACE_ALGORITHM_1");
    lib.ace_release = symbol<decltype(lib.ace_release)>(lib.handle, "ACE_ALGORITHM_3_1");
    // The stand-in run time is the library's own dependency, searched through its handle.
    lib.statistics = symbol<decltype(lib.statistics)>(lib.handle, "aceops_hostrt_statistics");
    return lib;
}

int demo(const Library &lib) {
    const int finest_level = 3;
    aceops::tool::UniformOctree octree(finest_level, 1.0, 1);
    AceOperators ops;
    std::memset(&ops, 0, sizeof ops);
    ops.enabled = 1;
    ops.first_level = 2;
    ops.last_level = finest_level;
    ops.order = 2;
    const double k = 0.63;
    char method[10];
    std::memset(method, ' ', sizeof method);

    AceopsHostrtStatistics before, after_setup, after_release;
    lib.statistics(&before);
    lib.ace_setup(&k, &octree.geometry, &octree.tree, &ops, method);
    lib.statistics(&after_setup);
    lib.ace_release(&octree.tree, &ops);
    lib.statistics(&after_release);

    std::printf("aceops demo: uniform octree of levels 0..%d (%zu boxes, %zu interaction pairs)\n",
                finest_level, octree.box_count(), octree.pair_count());
    std::printf("ACE operators for levels %d..%d, order %d, k = %.2f: term count %d\n\n",
                ops.first_level, ops.last_level, ops.order, k, ops.term_count);
    std::printf("%-36s %12s\n", "what the run time saw", "count");
    std::printf("%-36s %12llu\n", "blocks allocated by set-up",
                static_cast<unsigned long long>(after_setup.allocations - before.allocations));
    std::printf("%-36s %12llu\n", "blocks freed by set-up (work tables)",
                static_cast<unsigned long long>(after_setup.releases - before.releases));
    std::printf("%-36s %12llu\n", "blocks left for the host",
                static_cast<unsigned long long>(after_setup.live_blocks - before.live_blocks));
    std::printf("%-36s %12llu\n", "peak bytes",
                static_cast<unsigned long long>(after_setup.peak_bytes));
    std::printf("%-36s %12llu\n", "blocks freed by release",
                static_cast<unsigned long long>(after_release.releases - after_setup.releases));
    std::printf("%-36s %12llu\n", "refused releases",
                static_cast<unsigned long long>(after_release.refused_releases - before.refused_releases));
    std::printf("%-36s %12llu\n", "blocks live after release",
                static_cast<unsigned long long>(after_release.live_blocks - before.live_blocks));
    const bool clean = after_release.live_blocks == before.live_blocks &&
                       after_release.refused_releases == before.refused_releases;
    std::printf("\nrelease returned every block: %s\n", clean ? "yes" : "NO");
    return clean ? 0 : 1;
}

void usage(std::FILE *out) {
    std::fprintf(out,
                 "usage: aceops [--library PATH] demo\n"
                 "  demo   set up and release ACE operators on a small uniform octree\n"
                 "The library is taken from --library, else $ACEOPS_LIBRARY, else the build tree.\n");
}

}  // namespace

int main(int argc, char **argv) {
    std::string path = ACEOPS_DEFAULT_LIBRARY;
    if (const char *env = std::getenv("ACEOPS_LIBRARY")) path = env;
    std::string command;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--library" && i + 1 < argc) {
            path = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return 0;
        } else if (command.empty() && arg[0] != '-') {
            command = arg;
        } else {
            std::fprintf(stderr, "aceops: unexpected argument '%s'\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (command != "demo") {
        if (!command.empty()) std::fprintf(stderr, "aceops: unknown command '%s'\n", command.c_str());
        usage(stderr);
        return 2;
    }
    return demo(load(path));
}
