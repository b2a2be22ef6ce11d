// Runs a fuzz target over saved inputs: replay <target> <folders...> runs the
// named target over every regular file under each folder (missing folders
// are skipped).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "replay_targets.h"

int main(int argc, char** argv) {
    const ReplayTarget* target = kReplayTargets;
    while (target->name && (argc < 2 || std::strcmp(target->name, argv[1]) != 0)) ++target;
    if (!target->name) {
        std::fprintf(stderr, "usage: %s <target> <folders...>; targets:", argv[0]);
        for (const ReplayTarget* t = kReplayTargets; t->name; ++t) std::fprintf(stderr, " %s", t->name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    size_t count = 0;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path dir(argv[i]);
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec)) continue;
        std::vector<std::filesystem::path> files;
        for (auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
            std::printf("%s\n", f.string().c_str());
            std::fflush(stdout);
            target->run(data.data(), data.size());
            ++count;
        }
    }
    // An empty run still exercises the target once.
    if (count == 0) target->run(nullptr, 0);
    std::printf("replayed %zu inputs\n", count);
    return 0;
}
