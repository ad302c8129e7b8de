#pragma once

// The instruction paths behind WhisperKernels.h, so that tests and benchmarks can run each one this processor
// offers, not only the one the dispatch would choose.

#include <QList>
#include <QString>

namespace orvix::whisperkernels {

enum class InstructionSet { plain, sse2, avx2FmaF16c };

QString instructionSetName(InstructionSet set);
// Best first; plain is always last.
QList<InstructionSet> availableInstructionSets();
// What the functions of WhisperKernels.h use on the calling thread now.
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

} // namespace orvix::whisperkernels
