// Rendering cost of the content model on a plain bitmap with the bundled
// default layout: every part at once, and one job line changing.

#include "BoardContent.h"
#include "Layout.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace ledboard;

namespace {

struct TestBoard {
    Layout Config;
    BitmapSurface Surface{192, 32};
    BoardContent Model;

    TestBoard() {
        Config.LoadFromIniFile(LEDBOARD_DATA_DIR "/layouts/default.ini");
        Model.SetConfig(&Config);
        if (Model.Fonts().size() != 3)
            throw std::runtime_error("default layout fonts not found");
        Model.Matrix = &Surface;
        Model.SetLocked(true);
        Model.SetBusNo(17);
        Model.SetJob1("Linia 5 \xA3\xF3\x64\x9F Kaliska");
        Model.SetJob2("Peron 3 \x9F\x72\xF3\x64\xB3o");
        Model.SetReadyList("5;17;230");
        Model.SetQueueList("12 34 56 78 91");
        Model.SetLocked(false);
    }
};

// What a command with "Refresh all" costs: bus number, both job lines, ready
// list, queue title and queue list.
void BM_FullRender(benchmark::State& state) {
    TestBoard board;
    for (auto _ : state) {
        board.Model.Refresh(jpAllButTime);
        benchmark::DoNotOptimize(board.Surface.Bitmap().Data().data());
    }
}
BENCHMARK(BM_FullRender);

// Every part with the inverse ready list and the clock as well.
void BM_FullRenderInverseWithClock(benchmark::State& state) {
    TestBoard board;
    board.Model.ReadyListInverse = true;
    board.Model.SetTime("12:34:56");
    for (auto _ : state) {
        board.Model.Refresh(jpAllButTime | jpTime);
        benchmark::DoNotOptimize(board.Surface.Bitmap().Data().data());
    }
}
BENCHMARK(BM_FullRenderInverseWithClock);

// The usual update: one job line changes and only its region is drawn.
void BM_SingleJobLineChange(benchmark::State& state) {
    TestBoard board;
    board.Model.Refresh(jpAllButTime);
    const std::string texts[2] = {"Linia 7 Warszawa Centralna", "Linia 9 Pozna\xF1 G\xB3\xF3wny"};
    int i = 0;
    for (auto _ : state) {
        board.Model.SetJob1(texts[i ^= 1]);
        benchmark::DoNotOptimize(board.Surface.Bitmap().Data().data());
    }
}
BENCHMARK(BM_SingleJobLineChange);

} // namespace

BENCHMARK_MAIN();
