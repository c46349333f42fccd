// Block copies of the dot bitmap: the glyph-sized blocks the rendering
// writes, and the whole-board copy the board window makes for every update.
#include "DotBitmap.h"
#include "DotPicture.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace ledboard;

namespace {

DotBitmap RandomBoard() {
    DotBitmap bitmap(192, 32);
    std::mt19937 rng(1);
    ByteBuffer data(bitmap.Data().size());
    for (uint8_t& byte : data)
        byte = static_cast<uint8_t>(rng());
    bitmap.PutBits(data, 0, 0, 0, 0);
    return bitmap;
}

// (x, y, width, height): a glyph at an odd column, a job line, the ready list.
void Rectangles(benchmark::internal::Benchmark* b) {
    b->Args({3, 1, 7, 10});
    b->Args({13, 8, 150, 8});
    b->Args({5, 0, 60, 32});
    b->Args({8, 0, 64, 32}); // band-aligned, for comparison
}

void BM_GetBitsRect(benchmark::State& state) {
    const DotBitmap bitmap = RandomBoard();
    const auto x = static_cast<uint16_t>(state.range(0)), y = static_cast<uint16_t>(state.range(1));
    const auto w = static_cast<uint16_t>(state.range(2)), h = static_cast<uint16_t>(state.range(3));
    ByteBuffer block;
    for (auto _ : state) {
        bitmap.GetBits(block, x, y, w, h);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_GetBitsRect)->Apply(Rectangles);

void BM_PutBitsRect(benchmark::State& state) {
    DotBitmap bitmap = RandomBoard();
    const auto x = static_cast<uint16_t>(state.range(0)), y = static_cast<uint16_t>(state.range(1));
    const auto w = static_cast<uint16_t>(state.range(2)), h = static_cast<uint16_t>(state.range(3));
    const ByteBuffer block(static_cast<std::size_t>((w + 7) / 8) * h, 0x5A);
    for (auto _ : state) {
        bitmap.PutBits(block, x, y, w, h);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PutBitsRect)->Apply(Rectangles);

void BM_GetBitsWhole(benchmark::State& state) {
    const DotBitmap bitmap = RandomBoard();
    ByteBuffer block;
    for (auto _ : state) {
        bitmap.GetBits(block, 0, 0, 0, 0);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(state.iterations() * 768);
}
BENCHMARK(BM_GetBitsWhole);

void BM_PutBitsWhole(benchmark::State& state) {
    DotBitmap bitmap = RandomBoard();
    const ByteBuffer block(768, 0xA5);
    for (auto _ : state) {
        bitmap.PutBits(block, 0, 0, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 768);
}
BENCHMARK(BM_PutBitsWhole);

// The whole board as an unaligned rectangle would cost without the fast path.
void BM_GetBitsWholeBoardShifted(benchmark::State& state) {
    const DotBitmap bitmap = RandomBoard();
    ByteBuffer block;
    for (auto _ : state) {
        bitmap.GetBits(block, 1, 0, 0, 0);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_GetBitsWholeBoardShifted);

void BM_InvertRect(benchmark::State& state) {
    DotBitmap bitmap = RandomBoard();
    for (auto _ : state) {
        bitmap.Invert(5, 3, 60, 20);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InvertRect);

// The preview of the whole board from ready dot images, as the view paints
// it, at the board window's default zoom and at 100 %.
void BM_RenderDotPicture(benchmark::State& state) {
    const DotBitmap bitmap = RandomBoard();
    LedDotAppearance params(6, 6);
    params.SetDotWidth(4.75);
    params.SetDotHeight(4.75);
    params.SetOnColor(clRed);
    params.SetOffColor(0x0F0F40);
    params.SetZoom(static_cast<int32_t>(state.range(0)));
    const DotImages images = MakeDotImages(params, 96, 96, clBlack);
    for (auto _ : state) {
        QImage picture = RenderDotPicture(bitmap, images);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_RenderDotPicture)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_MakeDotImages(benchmark::State& state) {
    LedDotAppearance params(6, 6);
    params.SetDotWidth(4.75);
    params.SetDotHeight(4.75);
    params.SetGlow(40);
    params.SetZoom(100);
    for (auto _ : state) {
        DotImages images = MakeDotImages(params, 96, 96, clBlack);
        benchmark::DoNotOptimize(images.On.constBits());
    }
}
BENCHMARK(BM_MakeDotImages)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
