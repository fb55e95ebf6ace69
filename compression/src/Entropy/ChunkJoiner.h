// Joins the separately coded chunks of a frame into the frame's one bit stream: each chunk is coded
// starting at the bit where the previous one ended, so its first word shares the last stored word.
#pragma once

#include <cstdint>
#include <vector>

namespace Velmar::QM::Compression {

class ChunkJoiner {
public:
    // `dataWords` is sized beforehand to what the frame may need; the joiner never grows it.
    explicit ChunkJoiner(std::vector<uint32_t>& dataWords) : m_DataWords(dataWords) {}

    // Bit (0 to 31) inside its first word at which the next chunk is to be coded.
    uint32_t NextChunkStart() const { return m_Bit; }
    uint64_t WordCount() const { return m_WordCount; }

    // Where the words of a chunk of `chunkBits` bits, coded from NextChunkStart(), go: with
    // `orFirstWord` the chunk's word 0 is OR-ed into the last stored word; chunk words
    // [firstWord, firstWord + count) are stored from `destination` on. Only words that carry bits of
    // the chunk are placed, so a chunk without bits moves nothing.
    struct Placement {
        bool orFirstWord = false;
        uint32_t firstWord = 0;
        uint64_t count = 0;
        uint64_t destination = 0;
    };
    // Throws the runtime error "Coded frame exceeds its data words." when the chunk does not fit.
    Placement Place(uint64_t chunkBits) const;

    void OrIntoLastWord(uint32_t word);
    // Takes the chunk as stored (after its words were copied as placed).
    void Commit(const Placement& placement, uint64_t chunkBits);

    // Place, OR, copy and Commit for a chunk held in host memory.
    void Append(const uint32_t* chunkWords, uint64_t chunkWordCount, uint64_t chunkBits);

    // Cuts the data words to those written, keeping at least one.
    void Finish();

private:
    std::vector<uint32_t>& m_DataWords;
    uint64_t m_WordCount = 0;
    uint32_t m_Bit = 0;
};

} // namespace Velmar::QM::Compression
