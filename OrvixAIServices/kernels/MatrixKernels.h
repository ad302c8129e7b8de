#pragma once

// Matrix–vector products for the decoders (Whisper's, the language model's), which handle one token at a time, so
// that their matrices are read once per step and its time goes into streaming weights from memory. The vector
// instructions are chosen at run time (a user's processor may lack AVX2); rows are split across a small pool of threads
// of our own.

#include <QList>
#include <QString>
#include <QtGlobal>

namespace orvix::kernels {

// y = W x (+ bias when not null); W row-major rows×cols in IEEE half; threads ≥ 1.
void matVecF16(const quint16* weights, int rows, int cols, const float* x, const float* bias, float* y, int threads);
void matVecF32(const float* weights, int rows, int cols, const float* x, const float* bias, float* y, int threads);

// IEEE half conversions; toHalf rounds to nearest, ties to even. Both keep subnormals, infinities and NaN (a NaN
// stays a quiet NaN of the same sign with its payload's leading bits), as the processors' F16C instructions do.
quint16 toHalf(float value);
float fromHalf(quint16 value);

// Symmetric int8 with a scale per row, or per group of `group` columns of a row: W[r][c] ≈ scale(r, c) *
// q[r*cols + c], q in [-127, 127]. With groups, scales holds each row's groups one after another (the last group
// of a row may be shorter) and the products multiply each weight by its scale before the sum; a scale per row
// multiplies the row's sum.
struct Int8Matrix {
    QList<qint8> values;
    QList<float> scales;
    int rows = 0;
    int cols = 0;
    int group = 0; // columns per scale; 0 for one scale per row
    // Scales per row: 1, or the groups.
    int scalesPerRow() const { return group > 0 ? (cols + group - 1) / group : 1; }
};
// `group` is 0 or a positive multiple of 16 (the kernels' column step); throws std::invalid_argument otherwise.
Int8Matrix quantizeInt8(const float* weights, int rows, int cols, int group = 0);
// Throws std::invalid_argument when the matrix's lists do not have its shape.
void matVecInt8(const Int8Matrix& w, const float* x, const float* bias, float* y, int threads);

// The same product over x quantised first, over a scale of its own, to as many 16-bit levels as keep a row's
// sum of products within 32 bits (int16InputLevels), so that each 16 weights take one widening and one integer
// multiply-add: the sums are integers, exact in any order, and each row's is scaled once (in double precision,
// x's scale times the row's) before the bias. A NaN or infinity in x makes every result NaN. Other bits than
// matVecInt8's, the same on every instruction path and any number of threads. Only for a scale per row and at most
// 16,909,320 columns (one level): throws std::invalid_argument for a matrix with groups, more columns, or lists
// that do not have its shape.
void matVecInt8Int16(const Int8Matrix& w, const float* x, const float* bias, float* y, int threads);
// The levels of x for a product of `cols` columns: 32,767 up to 516 columns, fewer beyond (8,256 for 2,048).
int int16InputLevels(int cols);

// Y = X Wᵀ for `tokens` vectors at once (a prompt's tokens): x holds them one after another (`cols` each), y gets
// `rows` results for each in the same order. Each weight is read once for several vectors, and every result has
// exactly the bits the matrix–vector product above gives for its vector alone, so a prompt computed at once and
// token by token agree. No bias.
void matMatF16(const quint16* weights, int rows, int cols, const float* x, int tokens, float* y, int threads);
// Throws std::invalid_argument when the matrix's lists do not have its shape.
void matMatInt8(const Int8Matrix& w, const float* x, int tokens, float* y, int threads);
// matVecInt8Int16 for `tokens` vectors at once, each quantised over its own scale: each result has the bits
// matVecInt8Int16 gives for its vector alone.
void matMatInt8Int16(const Int8Matrix& w, const float* x, int tokens, float* y, int threads);

// Which vector instructions were chosen at run time ("avx2-fma-f16c", "sse2", "plain"), for logs and benchmarks.
QString instructionSetName();

} // namespace orvix::kernels
