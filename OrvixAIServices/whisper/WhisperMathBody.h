#pragma once

// The body of the numeric steps, included by one source per instruction set. Each includes it after renaming
// Eigen's namespace, so that the templates it instantiates with AVX2 never stand in for those compiled for any
// processor (in this runtime or in another engine of the library), nor the other way round.

#ifndef WHISPER_MATH_NAMESPACE
#error "Define WHISPER_MATH_NAMESPACE and rename Eigen before including WhisperMathBody.h"
#endif

#include "WhisperMath.h"

#include <Eigen/Core>
#include <unsupported/Eigen/SpecialFunctions>

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace orvix::whispermath::WHISPER_MATH_NAMESPACE {

using MathMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstMathMap = Eigen::Map<const MathMatrix, Eigen::Unaligned, Eigen::OuterStride<>>;
using MathMap = Eigen::Map<MathMatrix, Eigen::Unaligned, Eigen::OuterStride<>>;
using MathRow = Eigen::Map<const Eigen::Matrix<float, 1, Eigen::Dynamic>>;

inline void linearPart(
    const float* x, int rows, int in, const float* w, int outBegin, int outCount, int out, const float* bias, float* y)
{
    const ConstMathMap input(x, rows, in, Eigen::OuterStride<>(in));
    const ConstMathMap weights(w + qsizetype(outBegin) * in, outCount, in, Eigen::OuterStride<>(in));
    MathMap result(y + outBegin, rows, outCount, Eigen::OuterStride<>(out));
    result.noalias() = input * weights.transpose();
    if (bias)
        result.rowwise() += MathRow(bias + outBegin, outCount);
}

inline void linear(const float* x, int rows, int in, const float* w, int out, const float* bias, float* y, int threads)
{
    const double work = double(rows) * in * out;
    // More parts than threads, taken in turn: a core that another process slows takes fewer of them.
    const int parts = work < 1e6 || threads <= 1 ? 1 : 3 * threads;
    if (parts == 1) {
        linearPart(x, rows, in, w, 0, out, out, bias, y);
        return;
    }
    if (rows >= 32 * parts) {
        // Many rows: each part takes a band of them against the whole weight matrix.
        const int band = (rows + parts - 1) / parts;
        parallelFor(parts, [&](int part) {
            const int begin = part * band;
            const int count = std::min(rows, begin + band) - begin;
            if (count > 0)
                linearPart(x + qsizetype(begin) * in, count, in, w, 0, out, out, bias, y + qsizetype(begin) * out);
        });
        return;
    }
    // Few rows: each part takes a band of the weights' rows, so each weight is read once.
    const int band = ((out + parts - 1) / parts + 7) / 8 * 8;
    parallelFor(parts, [&](int part) {
        const int begin = part * band;
        const int count = std::min(out, begin + band) - begin;
        if (count > 0)
            linearPart(x, rows, in, w, begin, count, out, bias, y);
    });
}

inline void gelu(float* x, qsizetype count)
{
    Eigen::Map<Eigen::ArrayXf> values(x, count);
    values = values * 0.5f * (1.0f + (values * float(M_SQRT1_2)).erf());
}

inline void layerNorm(const float* x, int rows, int width, const float* gamma, const float* beta, float* y)
{
    const ConstMathMap input(x, rows, width, Eigen::OuterStride<>(width));
    MathMap output(y, rows, width, Eigen::OuterStride<>(width));
    const Eigen::Map<const Eigen::Array<float, 1, Eigen::Dynamic>> scale(gamma, width);
    const Eigen::Map<const Eigen::Array<float, 1, Eigen::Dynamic>> shift(beta, width);
    // The centred row in an array kept by the thread (one allocated per row had cost the encoder a free per row
    // of each of its norms): the same type, so the same alignment and the same sums.
    thread_local Eigen::Array<float, 1, Eigen::Dynamic> centered;
    for (int r = 0; r < rows; ++r) {
        const float mean = input.row(r).mean();
        centered = input.row(r).array() - mean;
        const float variance = centered.square().sum() / float(width);
        output.row(r) = (centered / std::sqrt(variance + 1e-5f) * scale + shift).matrix();
    }
}

} // namespace orvix::whispermath::WHISPER_MATH_NAMESPACE

#include "WhisperGemmBody.h"
