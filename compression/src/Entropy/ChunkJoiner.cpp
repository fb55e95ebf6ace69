/*
 * Joins coded chunks, each a run of 32-bit words with a bit count, end to end into the
 * preallocated m_DataWords. Append asks Place where the chunk's words go, ORs the chunk's first
 * word into the partly filled last word when m_Bit is not zero, copies the rest, then lets Commit
 * advance m_WordCount and m_Bit. Finish then cuts the array down to the words written, keeping at
 * least one.
 */
#include "Entropy/ChunkJoiner.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace Velmar::QM::Compression {

ChunkJoiner::Placement ChunkJoiner::Place(uint64_t chunkBits) const
{
    // For example, m_Bit 20 and 50 chunk bits span (20+50+31)/32 = 3 words: the first is ORed into
    // the last word, two are copied, and m_Bit becomes 70 % 32 = 6.
    const uint64_t spanned = (m_Bit + chunkBits + 31) / 32; // words from the chunk's word 0
    Placement placement;
    if (m_Bit != 0) {
        assert(m_WordCount > 0);
        placement.orFirstWord = chunkBits > 0;
        placement.firstWord = 1;
        placement.count = spanned - 1;
    } else {
        placement.count = spanned;
    }
    placement.destination = m_WordCount;
    // The min keeps the subtraction from wrapping if m_WordCount ever exceeds the array size.
    if (placement.count > m_DataWords.size() - std::min<uint64_t>(m_WordCount, m_DataWords.size()))
        throw std::runtime_error("Coded frame exceeds its data words.");
    return placement;
}

void ChunkJoiner::OrIntoLastWord(uint32_t word)
{
    assert(m_WordCount > 0 && m_WordCount <= m_DataWords.size());
    m_DataWords[m_WordCount - 1] |= word;
}

void ChunkJoiner::Commit(const Placement& placement, uint64_t chunkBits)
{
    m_WordCount = placement.destination + placement.count;
    m_Bit = uint32_t((m_Bit + chunkBits) % 32);
}

void ChunkJoiner::Append(const uint32_t* chunkWords, uint64_t chunkWordCount, uint64_t chunkBits)
{
    const Placement placement = Place(chunkBits);
    if (placement.firstWord + placement.count > chunkWordCount || (placement.orFirstWord && chunkWordCount == 0))
        throw std::runtime_error("Coded chunk is shorter than its bit count.");
    if (placement.orFirstWord)
        OrIntoLastWord(chunkWords[0]);
    std::copy_n(chunkWords + placement.firstWord, placement.count, m_DataWords.begin() + ptrdiff_t(placement.destination));
    Commit(placement, chunkBits);
}

void ChunkJoiner::Finish()
{
    // Growing only happens when nothing was written, giving one zero word; otherwise this shrinks
    // to m_WordCount.
    m_DataWords.resize(std::max<uint64_t>(1, m_WordCount), 0);
}

} // namespace Velmar::QM::Compression
