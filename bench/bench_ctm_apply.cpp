#include "platform/x11/X11ColorTransform.h"
#include "support/VirtualDisplay.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

VirtualDisplay* server = nullptr;

Matrix3 correction(float green_from_red) {
    Matrix3 matrix = Matrix3::identity();
    matrix(1, 0) = green_from_red;
    return matrix;
}

// What the program does every second: the matrix is already on the screen.
void unchanged_reapply(benchmark::State& state) {
    X11ColorTransform transform(server->name().toStdString());
    const Matrix3 matrix = correction(0.25f);
    transform.apply(matrix);
    for (auto _ : state) {
        benchmark::DoNotOptimize(transform.apply(matrix));
    }
    transform.uninitialize();
}

// What a slider move costs: a new matrix is written and the guard is told.
void changed_apply(benchmark::State& state) {
    X11ColorTransform transform(server->name().toStdString());
    const Matrix3 matrices[2] = {correction(0.25f), correction(-0.5f)};
    int next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(transform.apply(matrices[next]));
        next = 1 - next;
    }
    transform.uninitialize();
}

BENCHMARK(unchanged_reapply)->Unit(benchmark::kMicrosecond);
BENCHMARK(changed_apply)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    VirtualDisplay display;
    QString error;
    if (!display.start(&error) || !display.add_ctm_property()) {
        std::fprintf(stderr, "No private X server with a CTM output: %s\n", qPrintable(error));
        return 1;
    }
    server = &display;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
