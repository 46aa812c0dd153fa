#pragma once
// The start of a benchmark program without windows: the Qt application the clients need, then
// the benchmarks named on the command line.
#include <QCoreApplication>
#include <benchmark/benchmark.h>

inline int RunCoreBenchmarks(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
