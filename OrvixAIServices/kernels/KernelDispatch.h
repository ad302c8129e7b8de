#pragma once

// The instruction paths behind MatrixKernels.h, so that tests and benchmarks can run each one this processor
// offers, not only the one the dispatch would choose.

#include <QList>
#include <QString>

#include <optional>

namespace orvix::kernels {

// avx512Vnni: the AVX2 path with the products by x in 16-bit levels in AVX-512's VNNI and the attention in
// AVX-512's registers (the same bits).
enum class InstructionSet { plain, sse2, avx2FmaF16c, avx512Vnni };

QString instructionSetName(InstructionSet set);
// The widest path every thread may take, for benchmarks that measure on one processor what a smaller one runs:
// ORVIX_KERNEL_PATH set to one of instructionSetName's names caps the dispatch, hasAvx512Vnni() and the integer
// units (at avx2-fma-f16c, no AVX-VNNI either: a processor with AVX2 alone). Unset, nothing is capped; a name of
// no path is warned of and caps nothing. Read once, at the first product.
std::optional<InstructionSet> instructionSetCeiling();
// The cap that a value of ORVIX_KERNEL_PATH names, if any.
std::optional<InstructionSet> instructionSetCeilingNamed(const char* name);
// Whether this processor (and its system, which must keep the 512-bit registers) has AVX-512 F, BW, VL and VNNI:
// the decoder's products by x in 16-bit levels and the encoder's integer products then take VNNI.
bool hasAvx512Vnni();
// Best first; plain is always last.
QList<InstructionSet> availableInstructionSets();
// What the functions of MatrixKernels.h use on the calling thread now.
InstructionSet activeInstructionSet();

// Makes the calling thread's products use `set` (one of availableInstructionSets()) while it lives. The choice is
// the caller's: the pool's threads run the path their caller chose.
class ForcedInstructionSet {
public:
    explicit ForcedInstructionSet(InstructionSet set);
    ~ForcedInstructionSet();
    ForcedInstructionSet(const ForcedInstructionSet&) = delete;
    ForcedInstructionSet& operator=(const ForcedInstructionSet&) = delete;

private:
    int m_previous;
};

} // namespace orvix::kernels
