#pragma once
// Runs the benchmarks of a program that needs widgets: offscreen unless a platform is set.
#include <QApplication>
#include <QtGlobal>

#include <benchmark/benchmark.h>

inline void RunWidgetBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
