#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "PLLib/Utility/PLLibStartup.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"

namespace kxpbench {

// The start and end every generated-tree benchmark shares: makes the tree (a failure ends the run
// with its message), points the environment and, when the tree carries one, the main bundle at it
// before anything reads a place, runs the main queue on this thread, starts the framework, runs
// the registered benchmarks, and tears down in the reverse order with the tree last.
template <class Tree, class AfterStartUp>
int runInGeneratedTree(std::unique_ptr<Tree>& tree, int argc, char** argv, AfterStartUp afterStartUp) {
    try {
        tree = std::make_unique<Tree>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    tree->useAsEnvironment();
    if constexpr (requires { tree->bundle(); }) platform::Bundle::setMainForTesting(tree->bundle());
    platform::dispatch::mainLoopDriver();
    pllib::startUp();
    afterStartUp();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    pllib::shutDown();
    platform::dispatch::shutdown();
    tree.reset();
    return 0;
}

template <class Tree>
int runInGeneratedTree(std::unique_ptr<Tree>& tree, int argc, char** argv) {
    return runInGeneratedTree(tree, argc, argv, [] {});
}

}  // namespace kxpbench
